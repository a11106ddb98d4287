// Arbitrary bytes as an archive file: reading its index, naming and looking up every entry
// and reading every member (forward, then a step back) must never crash, whatever the
// headers claim. A refused archive must come with a reason.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive/archive_stream.h"

namespace {

using quim::arc::Archive;
using quim::arc::Kind;
using quim::arc::Member;

void Walk(const std::shared_ptr<Archive>& a) {
  quim::arc::Index& index = a->index;
  const int32_t count = static_cast<int32_t>(index.nodes.size());
  for (int32_t d = 0; d < count; ++d) {
    if (index.nodes[static_cast<std::size_t>(d)].kind != Kind::kDir) continue;
    index.NameDir(d);
    for (int32_t k : index.nodes[static_cast<std::size_t>(d)].kids) {
      const quim::arc::Node& n = index.nodes[static_cast<std::size_t>(k)];
      // Every entry is reached by its alias; its exact name finds it.
      if (index.Lookup(d, n.alias) < 0 || index.LookupHost(d, n.name) != k) __builtin_trap();
      if (n.name.empty() || n.name == "." || n.name == ".." || n.name.find('/') != std::string::npos)
        __builtin_trap();
    }
  }
  std::vector<char> buf(1 << 16);
  for (int32_t k = 0; k < count && k < 64; ++k) {
    std::unique_ptr<Member> m = Member::Open(a, k);
    if (!m) continue;
    uint32_t done = 0;
    if (!m->Read(buf.data(), static_cast<uint32_t>(buf.size()), done)) continue;
    m->pos = done / 2;
    m->Read(buf.data(), 4096, done);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = ::memfd_create("archive", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  std::string why;
  std::shared_ptr<Archive> a = Archive::FromFd(fd, why);  // takes the descriptor
  if (!a) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  Walk(a);
  return 0;
}
