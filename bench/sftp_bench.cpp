// Remote drives against OpenSSH's own tools on loopback, on the same data of an sshd of the
// benchmark's own: a large file down and up against scp, a large directory listed against
// `sftp -b` ls -l, and many small files copied out as a directory against `sftp -r`. Each
// side pays its connection, as a user does at a drive's first use. Prints the ratios
// (Quim's time over the tool's); exit code 1 when one is above its bar.
// Usage: sftp_bench [--small] [--loose factor]
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "peer_tool.h"
#include "platform/dos_calls.h"
#include "platform/sftp_test_server.h"

namespace quim {
namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Since;

struct Setup {
  test::TestSshd& server;
  std::string local;  // C:
  std::vector<std::string> ssh;  // the options every OpenSSH tool is given

  Setup(test::TestSshd& s, const std::string& dir) : server(s), local(dir) {
    const std::string sshDir = s.home() + "/.ssh";
    test::WriteText(sshDir + "/config", "");
    ssh = {"-F", sshDir + "/config", "-i", sshDir + "/id_ed25519", "-o", "IdentitiesOnly=yes",
           "-o", "UserKnownHostsFile=" + sshDir + "/known_hosts", "-o", "StrictHostKeyChecking=yes",
           "-o", "BatchMode=yes", "-P", std::to_string(s.port())};
    ::setenv("HOME", s.home().c_str(), 1);
    ::unsetenv("SSH_AUTH_SOCK");
    test::WriteText(sshDir + "/known_hosts", s.KnownLine());
  }
  // A fresh start of the file layer: R: not yet connected.
  void Remap() const {
    const std::string map = "C=" + local + ";R=sftp://" + server.user() + "@127.0.0.1:" +
                            std::to_string(server.port()) + server.remote();
    ::setenv("QUIM_DRIVES", map.c_str(), 1);
    HostFilesInit();
  }
  std::vector<std::string> Tool(const std::string& tool, std::vector<std::string> args) const {
    // scp and sftp both spell the port -P.
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), ssh.begin(), ssh.end());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  std::string Remote(const std::string& path) const { return server.user() + "@127.0.0.1:" + path; }
};

bool Copy(const std::string& from, const std::string& to) {
  uint16_t in = 0, out = 0;
  if (!DosOpen(from, kOpenRead, in)) return false;
  if (!DosCreate(to, 0, out, true)) {
    DosClose(in);
    return false;
  }
  uint64_t done = 0;
  bool readFailed = false;
  bool ok = DosCopyRange(in, out, UINT64_MAX / 2, done, readFailed);
  uint32_t time = 0;
  ok = ok && DosGetHandleTime(in, time) && DosSetHandleTime(out, time);
  DosClose(in);
  return DosClose(out) && ok;
}

// A directory copied out as the file commands walk it: a search, then each file.
bool CopyDir(const std::string& from, const std::string& to) {
  if (!DosMkDir(to, true)) return false;
  DosSearchRec rec;
  std::vector<std::string> names;
  bool more = LfnHostFindFirst(from + "\\*", kAttrAny, 0, rec);
  while (more) {
    if (!(rec.attr & kAttrDirectory)) names.push_back(rec.name.str());
    more = LfnHostFindNext(rec);
  }
  LfnHostFindClose(rec);
  for (const std::string& n : names)
    if (!Copy(from + "\\" + n, to + "\\" + n)) return false;
  return true;
}

std::size_t ListAll(const std::string& dir) {
  DosSearchRec rec;
  std::size_t n = 0;
  bool more = LfnHostFindFirst(dir + "\\*", kAttrAny, 0, rec);
  while (more) {
    ++n;
    more = LfnHostFindNext(rec);
  }
  LfnHostFindClose(rec);
  return n;
}

struct Result {
  const char* name;
  double quim, peer, bar;
};

int Run(bool small, double loose) {
  test::TestSshd server;
  if (!server.up()) {
    std::printf("sftp_bench: sshd cannot start here, nothing measured\n");
    return 0;
  }
  char tmpl[] = "/tmp/quim-sftp-bench-XXXXXX";
  const std::string local = ::mkdtemp(tmpl);
  Setup s(server, local);
  const std::string remote = server.remote();
  const uint64_t bigSize = small ? (uint64_t{32} << 20) : (uint64_t{1} << 30);
  const int entries = small ? 1000 : 10000;
  const int smallFiles = small ? 100 : 1000;
  std::vector<Result> results;

  // One large file of random-looking bytes, on the server and here.
  {
    std::vector<char> block(1 << 20);
    uint64_t x = 88172645463325252ull;
    for (char& c : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>(x);
    }
    std::ofstream a(remote + "/big.bin", std::ios::binary), b(local + "/up.bin", std::ios::binary);
    for (uint64_t done = 0; done < bigSize; done += block.size()) {
      a.write(block.data(), static_cast<std::streamsize>(block.size()));
      b.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  {
    s.Remap();
    auto t0 = Clock::now();
    if (!Copy("R:\\big.bin", "C:\\down.bin")) return std::fprintf(stderr, "copy down failed: %u\n", LastDosError), 2;
    const double q = Since(t0);
    fs::remove(local + "/down.bin");
    const double p = bench::TimePeer(s.Tool("scp", {"-q", s.Remote(remote + "/big.bin"), local + "/down.bin"}));
    results.push_back({"large file down (vs scp)", q, p, 1.2});
  }
  {
    s.Remap();
    auto t0 = Clock::now();
    if (!Copy("C:\\up.bin", "R:\\up.bin")) return std::fprintf(stderr, "copy up failed: %u\n", LastDosError), 2;
    const double q = Since(t0);
    fs::remove(remote + "/up.bin");
    const double p = bench::TimePeer(s.Tool("scp", {"-q", local + "/up.bin", s.Remote(remote + "/up.bin")}));
    results.push_back({"large file up (vs scp)", q, p, 1.2});
  }
  fs::remove(remote + "/big.bin");
  fs::remove(remote + "/up.bin");

  // A large directory listed.
  fs::create_directories(remote + "/many");
  for (int i = 0; i < entries; ++i) test::WriteText(remote + "/many/entry number " + std::to_string(i) + ".txt", "x");
  {
    s.Remap();
    auto t0 = Clock::now();
    const std::size_t n = ListAll("R:\\many");
    const double q = Since(t0);
    if (n != static_cast<std::size_t>(entries) + 2) return std::fprintf(stderr, "listed %zu\n", n), 2;
    test::WriteText(local + "/ls.batch", "ls -l " + remote + "/many\n");
    const double p = bench::TimePeer(s.Tool("sftp", {"-q", "-b", local + "/ls.batch", server.user() + "@127.0.0.1"}));
    results.push_back({"large directory listed (vs sftp -b ls -l)", q, p, 1.2});
  }
  fs::remove_all(remote + "/many");

  // Many small files copied out as a directory.
  fs::create_directories(remote + "/small");
  const std::string four(4096, 's');
  for (int i = 0; i < smallFiles; ++i) test::WriteText(remote + "/small/f" + std::to_string(i) + ".dat", four);
  {
    s.Remap();
    auto t0 = Clock::now();
    if (!CopyDir("R:\\small", "C:\\small")) return std::fprintf(stderr, "directory copy failed: %u\n", LastDosError), 2;
    const double q = Since(t0);
    fs::remove_all(local + "/small");
    test::WriteText(local + "/get.batch", "get -r " + remote + "/small " + local + "/small\n");
    const double p = bench::TimePeer(s.Tool("sftp", {"-q", "-b", local + "/get.batch", server.user() + "@127.0.0.1"}));
    results.push_back({"small files out as a directory (vs sftp -r)", q, p, 1.5});
  }
  fs::remove_all(remote + "/small");
  (void)::chdir("/");  // the layer keeps the working directory on C:
  fs::remove_all(local);

  int status = 0;
  std::printf("remote drives over SFTP%s:\n", small ? " (small)" : "");
  for (const Result& r : results) {
    const double ratio = r.quim / r.peer, bar = r.bar * loose;
    std::printf("  %-46s quim %7.3fs  peer %7.3fs  ratio %5.2f  bar %4.2f%s\n", r.name, r.quim, r.peer, ratio, bar,
                ratio > bar ? "  ABOVE" : "");
    if (ratio > bar) status = 1;
  }
  return status;
}

}  // namespace
}  // namespace quim

int main(int argc, char** argv) {
  bool small = false;
  double loose = 1.0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--small") == 0) small = true;
    else if (std::strcmp(argv[i], "--loose") == 0 && i + 1 < argc) loose = std::atof(argv[++i]);
  }
  return quim::Run(small, loose);
}
