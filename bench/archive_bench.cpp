// Archive drives against bsdtar on the same archives, in the same run: listing every
// directory of a zip of 100,000 entries (against bsdtar -tf), copying everything out of a
// tar.zst of 1 GB through the DOS calls as the copy commands make them (against bsdtar -x),
// and the first screen of the last member of a zip of 1 GB (a start of the drive, an open,
// a seek to the end and back, one screen of reads; under 50 ms).
// Usage: archive_bench [--scale N] [--loose L]: sizes divided by N, bars multiplied by L.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/lfn.h"
#include "peer_tool.h"
#include "platform/dos_calls.h"

namespace {

namespace fs = std::filesystem;
using quim::bench::Clock;
using quim::bench::Since;

int Shell(const std::string& cmd) {
  const int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 1;
}

// Text that compresses about as source code does.
std::string Text(std::size_t n, unsigned start) {
  static const char* words[] = {"int ", "return ", "static ", "const ", "void ", "struct ", "if (", ") {\n",
                                "}\n", "for (", "; ++i", " = ", "nullptr", "std::string ", "// ", "value"};
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) {
    start = start * 1103515245u + 12345u;
    s += words[(start >> 16) & 15];
    if (((start >> 8) & 7) == 0) s += std::to_string(start % 1000);
  }
  s.resize(n);
  return s;
}

void Start(const std::string& drives) {
  setenv("QUIM_DRIVES", drives.c_str(), 1);
  quim::HostFilesInit();
  quim::DetectLfn();
}

long Scan(const std::string& dir) {
  quim::LfnSearchRec rec;
  long n = 0;
  std::vector<std::string> subs;
  for (bool ok = quim::LfnFindFirst(dir + "\\*", quim::kAttrAny, rec); ok; ok = quim::LfnFindNext(rec)) {
    if (rec.name == "." || rec.name == "..") continue;
    ++n;
    if (rec.attr & quim::kAttrDirectory) subs.push_back(dir + "\\" + rec.name.str());
  }
  for (const std::string& s : subs) n += Scan(s);
  return n;
}

// Everything below from into to, file by file under the names of the entries.
bool CopyOut(const std::string& from, const std::string& to, std::vector<char>& buf) {
  quim::LfnSearchRec rec;
  struct Item {
    std::string name;
    bool dir;
    uint64_t size;
  };
  std::vector<Item> items;
  for (bool ok = quim::LfnFindFirst(from + "\\*", quim::kAttrAny, rec); ok; ok = quim::LfnFindNext(rec))
    if (rec.name != "." && rec.name != "..")
      items.push_back({rec.name.str(), (rec.attr & quim::kAttrDirectory) != 0, rec.size});
  // Files first, then the directories, as the directory copy goes.
  for (const Item& i : items) {
    if (i.dir) continue;
    uint16_t in = 0, out = 0;
    if (!quim::DosOpen(from + "\\" + i.name, quim::kOpenRead, in)) return false;
    bool ok = quim::DosCreate(to + "\\" + i.name, 0, out, true);
    uint64_t done = 0;
    bool readFailed = false;
    uint32_t time = 0;
    if (ok) ok = quim::DosCopyRange(in, out, i.size, done, readFailed) && quim::DosGetHandleTime(in, time) &&
                 quim::DosSetHandleTime(out, time);
    if (out) ok = quim::DosClose(out) && ok;
    quim::DosClose(in);
    if (!ok) return false;
  }
  for (const Item& i : items) {
    if (!i.dir) continue;
    if (!quim::DosMkDir(to + "\\" + i.name, true)) return false;
    if (!CopyOut(from + "\\" + i.name, to + "\\" + i.name, buf)) return false;
  }
  return true;
}

struct Result {
  const char* what;
  double quim = 1e9, peer = 1e9, bar = 0;
  double Ratio() const { return quim / peer; }
};

}  // namespace

int main(int argc, char** argv) {
  int scale = 1;
  double loose = 1.0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--scale")) scale = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--loose")) loose = std::max(1.0, std::atof(argv[i + 1]));
  }
  const int rounds = 4;
  std::string base = (fs::temp_directory_path() / "quim-arcbench-XXXXXX").string();
  if (!mkdtemp(base.data())) return 2;
  // A gigabyte or two of files: they go whatever ends the run.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{base};
  const std::string home = base + "/home", out = base + "/out";
  fs::create_directories(home);
  fs::create_directories(out);
  setenv("QUIM_HOME", home.c_str(), 1);
  unsetenv("QUIM_LFN");

  // 100,000 entries: 100 directories of 1,000 small files with long names.
  const int dirs = 100, perDir = std::max(10, 1000 / scale);
  const std::string manyZip = base + "/many.zip";
  {
    const std::string py = "import zipfile\nz=zipfile.ZipFile('" + manyZip + "','w')\n"
                           "for d in range(" + std::to_string(dirs) + "):\n"
                           "  for f in range(" + std::to_string(perDir) + "):\n"
                           "    z.writestr('project part %d/source file number %d.txt' % (d, f), 'x')\nz.close()\n";
    std::ofstream(base + "/many.py") << py;
    if (Shell("python3 '" + base + "/many.py'") != 0) return 2;
  }
  // 1 GB of files in a tree, as a tar.zst and as a zip.
  const uint64_t total = (uint64_t{1} << 30) / static_cast<uint64_t>(scale);
  const std::size_t fileSize = 1 << 20;
  const int files = static_cast<int>(std::max<uint64_t>(8, total / fileSize));
  const std::string tree = base + "/tree", tarZst = base + "/big.tar.zst", bigZip = base + "/big.zip";
  for (int i = 0; i < files; ++i) {
    const std::string dir = tree + "/module " + std::to_string(i % 16) + "/part " + std::to_string(i % 5);
    fs::create_directories(dir);
    std::ofstream(dir + "/unit " + std::to_string(i) + ".cpp", std::ios::binary) << Text(fileSize, static_cast<unsigned>(i));
  }
  // The zip's last member comes after all the rest.
  fs::create_directories(base + "/last");
  std::ofstream(base + "/last/zzz last member.txt") << Text(100000, 99);
  if (Shell("cd '" + tree + "' && bsdtar --zstd -cf '" + tarZst + "' .") != 0) return 2;
  if (Shell("bsdtar --format zip -cf '" + bigZip + "' -C '" + tree + "' . -C '" + base + "/last' 'zzz last member.txt'") != 0)
    return 2;
  fs::remove_all(tree);

  Result list{"listing the zip", 1e9, 1e9, 1.2 * loose};
  Result copy{"copying the tar.zst out", 1e9, 1e9, 1.2 * loose};
  double view = 1e9;
  long listed = 0;
  std::vector<char> buf(1 << 16);
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    Start("C=" + out + ";Z=" + manyZip);
    listed = Scan("Z:");
    list.quim = std::min(list.quim, Since(t0));
    list.peer = std::min(list.peer, quim::bench::TimePeer({"bsdtar", "-tf", manyZip}));

    const std::string mine = out + "/quim", theirs = out + "/bsdtar";
    fs::remove_all(mine);
    fs::remove_all(theirs);
    fs::create_directories(mine);
    fs::create_directories(theirs);
    Start("C=" + out + ";Z=" + tarZst);
    // Each goes first every other round: the one after writes while the other's gigabyte
    // is written back.
    if (r % 2) copy.peer = std::min(copy.peer, quim::bench::TimePeer({"bsdtar", "-xf", tarZst, "-C", theirs}));
    t0 = Clock::now();
    if (!CopyOut("Z:", "C:\\quim", buf)) {
      std::fprintf(stderr, "copy out failed: error %u\n", quim::LastDosError);
      return 2;
    }
    copy.quim = std::min(copy.quim, Since(t0));
    if (r % 2 == 0) copy.peer = std::min(copy.peer, quim::bench::TimePeer({"bsdtar", "-xf", tarZst, "-C", theirs}));
    if (r == 0 && Shell("diff -r '" + theirs + "' '" + mine + "'") != 0) {
      std::fprintf(stderr, "the copy differs from what bsdtar extracted\n");
      return 2;
    }
    fs::remove_all(mine);
    fs::remove_all(theirs);

    // The copy's drive goes first: its teardown is no part of opening the zip.
    Start("C=" + out);
    t0 = Clock::now();
    Start("C=" + out + ";Z=" + bigZip);
    uint16_t h = 0;
    uint64_t size = 0, at = 0;
    uint32_t done = 0;
    bool ok = quim::DosOpen("Z:\\zzz last member.txt", quim::kOpenRead, h) && quim::DosSeek(h, 0, 2, size) &&
              quim::DosSeek(h, 0, 0, at);
    for (int row = 0; ok && row < 22; ++row) ok = quim::DosRead(h, buf.data(), 80, done) && done == 80;
    quim::DosClose(h);
    if (!ok) {
      std::fprintf(stderr, "the last member could not be read: error %u\n", quim::LastDosError);
      return 2;
    }
    view = std::min(view, Since(t0));
  }
  std::printf("listing every directory of a zip of %d entries: quim %.1f ms, bsdtar -tf %.1f ms, ratio %.2f "
              "(%ld listed)\n",
              dirs * perDir, list.quim * 1e3, list.peer * 1e3, list.Ratio(), listed);
  std::printf("copying %d MB out of a tar.zst: quim %.1f ms, bsdtar -x %.1f ms, ratio %.2f\n",
              static_cast<int>(total >> 20), copy.quim * 1e3, copy.peer * 1e3, copy.Ratio());
  std::printf("first screen of the last member of a zip of %d MB: quim %.1f ms (bar 50 ms)\n",
              static_cast<int>(total >> 20), view * 1e3);
  const bool ok = list.Ratio() <= list.bar && copy.Ratio() <= copy.bar && view <= 0.050 * loose &&
                  listed == dirs * perDir + dirs;
  if (!ok) std::printf("FAILED: above a bar (ratios %.2f and %.2f, 50 ms)\n", list.bar, copy.bar);
  return ok ? 0 : 1;
}
