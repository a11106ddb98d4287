// Copying 1,000 files of 4 KB into a 32 MB FAT16 image: Quim's DOS calls (as the copy
// engine makes them: open, read, create, write, set the time, close) against one mcopy of
// the same files into a fresh image, in the same run. Exits non-zero above a ratio of 2.0
// or when fsck.fat finds fault with Quim's image.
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

bool FreshImage(const std::string& img) {
  std::filesystem::remove(img);
  return Shell("mkfs.fat -C -F 16 '" + img + "' 32768") == 0 && Shell("mmd -i '" + img + "' ::TARGET") == 0;
}

bool CopyOne(const std::string& from, const std::string& to, std::vector<char>& buf) {
  uint16_t in = 0, out = 0;
  if (!quim::DosOpen(from, quim::kOpenRead, in)) return false;
  bool ok = quim::DosCreate(to, 0, out, true);
  uint32_t got = 0, put = 0, time = 0;
  while (ok && quim::DosRead(in, buf.data(), static_cast<uint32_t>(buf.size()), got) && got > 0)
    ok = quim::DosWrite(out, buf.data(), got, put) && put == got;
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
  std::string base = (std::filesystem::temp_directory_path() / "quim-fatbench-XXXXXX").string();
  if (!mkdtemp(base.data())) return 2;
  std::string src = base + "/src", home = base + "/home", img = base + "/disk.img";
  std::filesystem::create_directories(src);
  std::filesystem::create_directories(home);
  std::string block(4096, 'q');
  std::vector<std::string> names;
  for (int i = 0; i < files; ++i) {
    names.push_back(longNames ? "file number " + std::to_string(i) + ".dat" : "F" + std::to_string(i) + ".DAT");
    block[0] = static_cast<char>(i);
    std::ofstream(src + "/" + names.back(), std::ios::binary) << block;
  }
  setenv("QUIM_HOME", home.c_str(), 1);
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  unsetenv("QUIM_LFN");
  double quimBest = 1e9, mcopyBest = 1e9;
  bool clean = true;
  std::vector<char> buf(64 * 1024);
  for (int r = 0; r < rounds; ++r) {
    if (!FreshImage(img)) {
      std::printf("FAILED: mkfs.fat or mmd could not make the image\n");
      return 2;
    }
    setenv("QUIM_DRIVES", ("C=" + src + ";A=" + img).c_str(), 1);
    quim::HostFilesInit();
    auto t0 = Clock::now();
    for (const std::string& n : names)
      if (!CopyOne("C:\\" + n, "A:\\TARGET\\" + n, buf)) {
        std::printf("FAILED: copying %s (error %u)\n", n.c_str(), quim::LastDosError);
        return 1;
      }
    quimBest = std::min(quimBest, Since(t0));
    setenv("QUIM_DRIVES", ("C=" + src).c_str(), 1);
    quim::HostFilesInit();  // lets go of the image
    if (Shell("fsck.fat -n '" + img + "'") != 0) clean = false;

    if (!FreshImage(img)) return 2;
    t0 = Clock::now();
    // One mcopy for all files, as a user would run it; the time includes starting it.
    if (Shell("cd '" + src + "' && mcopy -p -i '" + img + "' * ::TARGET/") != 0) {
      std::printf("FAILED: mcopy\n");
      return 2;
    }
    mcopyBest = std::min(mcopyBest, Since(t0));
  }
  double ratio = quimBest / mcopyBest;
  std::printf("copying %d files of 4 KB with %s names into FAT16: quim %.1f ms, mcopy %.1f ms, ratio %.2f\n", files,
              longNames ? "long" : "short", quimBest * 1e3, mcopyBest * 1e3, ratio);
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  bool ok = ratio <= 2.0 && clean;
  if (!clean) std::printf("FAILED: fsck.fat found fault with Quim's image\n");
  if (ratio > 2.0) std::printf("FAILED: the ratio is above 2.0\n");
  return ok ? 0 : 1;
}
