// Arbitrary bytes as a disk image: mounting, walking every directory, reading every file
// and then changing the file system must never crash, whatever the boot sector, FAT and
// directories claim. A refused image must come with a reason.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/image/fat_volume.h"

namespace {

using quim::fat::Dir;
using quim::fat::Entry;
using quim::fat::Volume;

void Walk(Volume& v, uint32_t cluster, int depth, std::set<uint32_t>& seen) {
  if (depth > 6 || !seen.insert(cluster).second) return;
  const Dir* d = v.ReadDir(cluster);
  if (!d) return;
  std::vector<Entry> entries = d->entries;  // the directory may be read again below
  for (const Entry& e : entries) {
    if (e.alias == "." || e.alias == "..") continue;
    if (Volume::Lookup(*v.ReadDir(cluster), e.longName) < 0) __builtin_trap();
    if (e.attr & 0x10) {
      if (e.cluster >= 2) Walk(v, e.cluster, depth + 1, seen);
      continue;
    }
    std::vector<uint32_t> chain;
    if (!v.Chain(e.cluster, chain)) continue;
    uint64_t room = uint64_t{chain.size()} * v.geo().ClusterBytes();
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({uint64_t{e.size}, room, uint64_t{1} << 16}));
    std::vector<uint8_t> buf(n);
    v.ReadData(chain, 0, buf.data(), n);
  }
}

void Change(Volume& v) {
  Entry file, dir;
  if (v.AddEntry(0, "A Long Name.txt", true, 0x20, 0, 0, file)) {
    std::vector<uint32_t> chain;
    uint32_t done = 0;
    std::vector<uint8_t> data(5000, 0x5A);
    v.WriteData(0, file, chain, 100, data.data(), static_cast<uint32_t>(data.size()), done);
    v.Truncate(0, file, chain, 10);
    v.RemoveEntry(0, file, true);
  }
  // A file whose entry waits for its data, beside one written at once behind it.
  Entry held, after;
  if (v.AddEntry(0, "Held \xe6\x97\xa5\xf0\x9f\x98\x80.bin", true, 0x20, 0, 0, held, -1, true)) {
    std::vector<uint32_t> chain;
    uint32_t done = 0;
    std::vector<uint8_t> data(3000, 0x33);
    v.WriteData(0, held, chain, 0, data.data(), static_cast<uint32_t>(data.size()), done);
    v.AddEntry(0, "con", true, 0x20, 0, 0, after);
    v.CommitEntry(0, held);
  }
  if (v.MakeDir(0, "Sub Dir", true, dir)) {
    Entry inner;
    v.AddEntry(dir.cluster, "INNER.TXT", false, 0x20, 0, 0, inner);
    v.SetParentOf(dir.cluster, 0);
  }
  v.SetLabel("FUZZED");
  v.SetLabel("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = ::memfd_create("image", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  // The input is the start of the image: the rest up to the size the boot sector claims
  // reads as zeros, so that short inputs reach the larger file systems too.
  if (size >= 36) {
    uint64_t bps = data[11] | (data[12] << 8);
    uint64_t total = data[19] | (data[20] << 8);
    if (!total) total = data[32] | (data[33] << 8) | (data[34] << 16) | (uint64_t{data[35]} << 24);
    uint64_t want = bps * total;
    if (want > size && want <= (64u << 20)) (void)::ftruncate(fd, static_cast<off_t>(want));
  }
  for (int pass = 0; pass < 2; ++pass) {
    std::string why;
    std::unique_ptr<Volume> v = Volume::Mount(fd, false, why);
    if (!v) {
      if (why.empty()) __builtin_trap();
      break;
    }
    std::set<uint32_t> seen;
    Walk(*v, 0, 0, seen);
    // The second pass reads what the first one wrote.
    if (pass == 0) Change(*v);
  }
  ::close(fd);
  return 0;
}
