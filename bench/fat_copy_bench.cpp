// Copying files of 4 KB into a subdirectory of a FAT16 or FAT32 image: Quim's DOS calls (as
// the copy engine makes them: open, read, create, write, set the time, close; a tree makes
// its directories as it goes) against one mcopy of the same files into a fresh image, in
// the same run. Exits non-zero above the bar (2.0 unless given) or when fsck.fat finds
// fault with Quim's image.
// Usage: fat_copy_bench rounds files short|long [fat16|fat32] [flat|tree] [bar]
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "peer_tool.h"
#include "platform/dos_calls.h"

namespace {

using quim::bench::Clock;
using quim::bench::Since;

int Shell(const std::string& cmd) {
  int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 1;
}

bool FreshImage(const std::string& img, bool fat32, int files) {
  std::filesystem::remove(img);
  // Room for the files with a third to spare, and mkfs.fat's own cluster size: a FAT32
  // needs 65,525 clusters at least, 512 MB of them with its 4 KB clusters.
  const long kb = std::max<long>(fat32 ? 512 * 1024 : 32 * 1024, long{files} * 6);
  const std::string options = fat32 ? "-F 32" : "-F 16";
  return Shell("mkfs.fat -C " + options + " '" + img + "' " + std::to_string(kb)) == 0 &&
         Shell("mmd -i '" + img + "' ::TARGET") == 0;
}

bool CopyOne(const std::string& from, const std::string& to, std::vector<char>& buf) {
  uint16_t in = 0, out = 0;
  if (!quim::DosOpen(from, quim::kOpenRead, in)) return false;
  bool ok = quim::DosCreate(to, 0, out, true);
  uint32_t got = 0, put = 0, time = 0;
  // A short read is the end, as the copy engine takes it.
  while (ok && quim::DosRead(in, buf.data(), static_cast<uint32_t>(buf.size()), got) && got > 0) {
    ok = quim::DosWrite(out, buf.data(), got, put) && put == got;
    if (got < buf.size()) break;
  }
  if (ok) ok = quim::DosGetHandleTime(in, time) && quim::DosSetHandleTime(out, time);
  if (out) ok = quim::DosClose(out) && ok;
  quim::DosClose(in);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  // "long" names need long-name entries and numbered aliases; "short" ones are plain 8.3.
  bool longNames = !(argc > 3 && std::string(argv[3]) == "short");
  const bool fat32 = argc > 4 && std::string(argv[4]) == "fat32";
  // A tree: directories of 100 files, ten of them below each of the first level.
  const bool tree = argc > 5 && std::string(argv[5]) == "tree";
  const double bar = argc > 6 ? std::atof(argv[6]) : 2.0;
  std::string base = (std::filesystem::temp_directory_path() / "quim-fatbench-XXXXXX").string();
  if (!mkdtemp(base.data())) return 2;
  std::string src = base + "/src", home = base + "/home", img = base + "/disk.img";
  std::filesystem::create_directories(src);
  std::filesystem::create_directories(home);
  std::string block(4096, 'q');
  std::vector<std::string> names, dirs;  // below src, '/' between the parts
  for (int i = 0; i < files; ++i) {
    std::string dir;
    if (tree) {
      const int d = i / 100;
      dir = (longNames ? "folder " : "D") + std::to_string(d / 10);
      if (d % 10) dir += (longNames ? "/inner folder " : "/S") + std::to_string(d % 10);
      if (dirs.empty() || dirs.back() != dir) {
        if (d % 10 == 0 || dirs.empty()) dirs.push_back(dir.substr(0, dir.find('/')));
        if (d % 10) dirs.push_back(dir);
        std::filesystem::create_directories(src + "/" + dir);
      }
      dir += "/";
    }
    names.push_back(dir + (longNames ? "file number " + std::to_string(i) + ".dat" : "F" + std::to_string(i) + ".DAT"));
    block[0] = static_cast<char>(i);
    std::ofstream(src + "/" + names.back(), std::ios::binary) << block;
  }
  auto dos = [](std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  };
  setenv("QUIM_HOME", home.c_str(), 1);
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  unsetenv("QUIM_LFN");
  double quimBest = 1e9, mcopyBest = 1e9;
  bool clean = true;
  std::vector<char> buf(64 * 1024);
  for (int r = 0; r < rounds; ++r) {
    if (!FreshImage(img, fat32, files)) {
      std::printf("FAILED: mkfs.fat or mmd could not make the image\n");
      return 2;
    }
    setenv("QUIM_DRIVES", ("C=" + src + ";A=" + img).c_str(), 1);
    quim::HostFilesInit();
    auto t0 = Clock::now();
    std::size_t made = 0;
    for (const std::string& n : names) {
      // A directory is made before its first file, as a tree copy goes.
      while (made < dirs.size() && n.compare(0, dirs[made].size() + 1, dirs[made] + "/") == 0) {
        if (!quim::DosMkDir("A:\\TARGET\\" + dos(dirs[made]), true)) {
          std::printf("FAILED: making %s (error %u)\n", dirs[made].c_str(), quim::LastDosError);
          return 1;
        }
        ++made;
      }
      if (!CopyOne("C:\\" + dos(n), "A:\\TARGET\\" + dos(n), buf)) {
        std::printf("FAILED: copying %s (error %u)\n", n.c_str(), quim::LastDosError);
        return 1;
      }
    }
    quimBest = std::min(quimBest, Since(t0));
    setenv("QUIM_DRIVES", ("C=" + src).c_str(), 1);
    quim::HostFilesInit();  // lets go of the image
    if (Shell("fsck.fat -n '" + img + "'") != 0) clean = false;

    if (!FreshImage(img, fat32, files)) return 2;
    t0 = Clock::now();
    // One mcopy for all files, as a user would run it; the time includes starting it.
    if (Shell("cd '" + src + "' && mcopy " + std::string(tree ? "-s " : "") + "-p -i '" + img + "' * ::TARGET/") != 0) {
      std::printf("FAILED: mcopy\n");
      return 2;
    }
    mcopyBest = std::min(mcopyBest, Since(t0));
  }
  double ratio = quimBest / mcopyBest;
  std::printf("copying %d files of 4 KB with %s names into %s of a %s image: quim %.1f ms, mcopy %.1f ms, ratio %.2f\n",
              files, longNames ? "long" : "short", tree ? "a tree in a subdirectory" : "a subdirectory",
              fat32 ? "FAT32" : "FAT16", quimBest * 1e3, mcopyBest * 1e3, ratio);
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  bool ok = ratio <= bar && clean;
  if (!clean) std::printf("FAILED: fsck.fat found fault with Quim's image\n");
  if (ratio > bar) std::printf("FAILED: the ratio is above %.1f\n", bar);
  return ok ? 0 : 1;
}
