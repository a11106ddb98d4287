// Remote drives against OpenSSH's own tools on loopback, on the same data of an sshd of the
// benchmark's own: a large file down and up against scp, a large directory listed against
// `sftp -b` ls -l, and many small files copied out as a directory against `sftp -r`. Each
// side pays its connection, as a user does at a drive's first use. Prints the ratios
// (Quim's time over the tool's); exit code 1 when one is above its bar.
// Usage: sftp_bench [--small] [--loose factor] [--big-mb n] [--entries n] [--files n] [--only text]
// (--only: the measures whose names hold text)
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
  int port;           // where Quim and the peers reach the server (sshd, or a proxy before it)
  std::vector<std::string> ssh;  // the options every OpenSSH tool is given

  Setup(test::TestSshd& s, const std::string& dir, int through = 0)
      : server(s), local(dir), port(through ? through : s.port()) {
    const std::string sshDir = s.home() + "/.ssh";
    test::WriteText(sshDir + "/config", "");
    ssh = {"-F", sshDir + "/config", "-i", sshDir + "/id_ed25519", "-o", "IdentitiesOnly=yes",
           "-o", "UserKnownHostsFile=" + sshDir + "/known_hosts", "-o", "StrictHostKeyChecking=yes",
           "-o", "BatchMode=yes", "-P", std::to_string(port)};
    ::setenv("HOME", s.home().c_str(), 1);
    ::unsetenv("SSH_AUTH_SOCK");
    test::WriteText(sshDir + "/known_hosts", s.KnownLine(false, port));
  }
  // A fresh start of the file layer: R: not yet connected.
  void Remap() const {
    const std::string map = "C=" + local + ";R=sftp://" + server.user() + "@127.0.0.1:" +
                            std::to_string(port) + server.remote();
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

int Run(bool small, double loose, long bigMb, int entriesWanted, int filesWanted, const std::string& only) {
  test::TestSshd server;
  if (!server.up()) {
    std::printf("sftp_bench: sshd cannot start here, nothing measured\n");
    return 0;
  }
  char tmpl[] = "/tmp/quim-sftp-bench-XXXXXX";
  const std::string local = ::mkdtemp(tmpl);
  Setup s(server, local);
  const std::string remote = server.remote();
  const uint64_t bigSize = bigMb > 0 ? uint64_t(bigMb) << 20 : small ? (uint64_t{32} << 20) : (uint64_t{1} << 30);
  const int entries = entriesWanted > 0 ? entriesWanted : small ? 1000 : 10000;
  const int smallFiles = filesWanted > 0 ? filesWanted : small ? 100 : 1000;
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
  bool failed = false;
  // Each side twice, taking turns, each time after the disk has settled (what the last
  // side wrote is not paid by the next); the better time of each side counts.
  auto measure = [&](const Setup& at, const char* name, double bar, const std::function<bool()>& quimSide,
                     const std::vector<std::string>& peer, const std::function<void()>& clean) {
    if (std::string(name).find(only) == std::string::npos) return;
    double q = 1e9, p = 1e9;
    for (int round = 0; round < 2 && !failed; ++round) {
      clean();
      ::sync();
      at.Remap();
      const auto t0 = Clock::now();
      if (!quimSide()) {
        std::fprintf(stderr, "%s: failed with error %u\n", name, LastDosError);
        failed = true;
      }
      q = std::min(q, Since(t0));
      clean();
      ::sync();
      p = std::min(p, bench::TimePeer(peer));
    }
    clean();
    results.push_back({name, q, p, bar});
  };
  measure(s, "large file down (vs scp)", 1.2, [] { return Copy("R:\\big.bin", "C:\\down.bin"); },
          s.Tool("scp", {"-q", s.Remote(remote + "/big.bin"), local + "/down.bin"}),
          [&] { fs::remove(local + "/down.bin"); });
  measure(s, "large file up (vs scp)", 1.2, [] { return Copy("C:\\up.bin", "R:\\up.bin"); },
          s.Tool("scp", {"-q", local + "/up.bin", s.Remote(remote + "/up.bin")}),
          [&] { fs::remove(remote + "/up.bin"); });
  // The same copies over a link 20 ms away each way, both sides through the same proxy.
  {
    test::DelayLine far(server.port(), 20);
    const Setup f(server, local, far.port());
    measure(f, "large file down, 20 ms away (vs scp)", 1.2, [] { return Copy("R:\\big.bin", "C:\\down.bin"); },
            f.Tool("scp", {"-q", f.Remote(remote + "/big.bin"), local + "/down.bin"}),
            [&] { fs::remove(local + "/down.bin"); });
    measure(f, "large file up, 20 ms away (vs scp)", 1.2, [] { return Copy("C:\\up.bin", "R:\\up.bin"); },
            f.Tool("scp", {"-q", local + "/up.bin", f.Remote(remote + "/up.bin")}),
            [&] { fs::remove(remote + "/up.bin"); });
  }
  test::WriteText(server.home() + "/.ssh/known_hosts", server.KnownLine());
  fs::remove(remote + "/big.bin");
  fs::remove(remote + "/up.bin");

  // A large directory listed.
  fs::create_directories(remote + "/many");
  for (int i = 0; i < entries; ++i) test::WriteText(remote + "/many/entry number " + std::to_string(i) + ".txt", "x");
  test::WriteText(local + "/ls.batch", "ls -l " + remote + "/many\n");
  measure(s, "large directory listed (vs sftp -b ls -l)", 1.2,
          [&] { return ListAll("R:\\many") == static_cast<std::size_t>(entries) + 2; },
          s.Tool("sftp", {"-q", "-b", local + "/ls.batch", server.user() + "@127.0.0.1"}), [] {});
  fs::remove_all(remote + "/many");

  // Many small files copied out as a directory.
  fs::create_directories(remote + "/small");
  const std::string four(4096, 's');
  for (int i = 0; i < smallFiles; ++i) test::WriteText(remote + "/small/f" + std::to_string(i) + ".dat", four);
  test::WriteText(local + "/get.batch", "get -r " + remote + "/small " + local + "/small\n");
  measure(s, "small files out as a directory (vs sftp -r)", 1.5, [] { return CopyDir("R:\\small", "C:\\small"); },
          s.Tool("sftp", {"-q", "-b", local + "/get.batch", server.user() + "@127.0.0.1"}),
          [&] { fs::remove_all(local + "/small"); });
  fs::remove_all(remote + "/small");
  (void)::chdir("/");  // the layer keeps the working directory on C:
  fs::remove_all(local);

  if (failed) return 2;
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
  long bigMb = 0;
  int entries = 0, files = 0;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--small") == 0) small = true;
    else if (std::strcmp(argv[i], "--loose") == 0 && i + 1 < argc) loose = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--big-mb") == 0 && i + 1 < argc) bigMb = std::atol(argv[++i]);
    else if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc) entries = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) files = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
  }
  return quim::Run(small, loose, bigMb, entries, files, only);
}
