// Directory listing through the long-name search against find(1) on the same tree, in the
// same run. Exits non-zero when Quim takes more than twice as long as find.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "peer_tool.h"
#include "dos/lfn.h"
#include "platform/dos_calls.h"

namespace {

using quim::bench::Clock;
using quim::bench::Since;

long ListFlat(const std::string& dosDir) {
  quim::LfnSearchRec rec;
  long n = 0;
  uint64_t bytes = 0;
  for (bool ok = quim::LfnFindFirst(dosDir + "\\*", quim::kAttrAny, rec); ok; ok = quim::LfnFindNext(rec)) {
    ++n;
    bytes += rec.size;
  }
  return n + static_cast<long>(bytes & 1);
}

long Walk(const std::string& dosDir) {
  quim::LfnSearchRec rec;
  long dirs = 0;
  for (bool ok = quim::LfnFindFirst(dosDir + "\\*.*", 0x16, rec); ok; ok = quim::LfnFindNext(rec)) {
    if (!(rec.attr & quim::kAttrDirectory) || rec.name == "." || rec.name == "..") continue;
    std::string sub = dosDir + "\\" + rec.name.str();
    ++dirs;
    if (!quim::HostNoDescend(sub)) dirs += Walk(sub);
  }
  return dirs;
}

struct Best {
  double quim = 1e9, find = 1e9;
  double Ratio() const { return quim / find; }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // A second argument repeats only the Quim side that many times, for a profiler; a third
  // takes every bar that many times (the test suite's run on a busy machine).
  int profile = argc > 2 ? std::atoi(argv[2]) : 0;
  const double loose = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 1.0;
  const double listBar = 1.5 * loose, walkBar = 2.0 * loose;
  // A fourth argument ("list" or "walk") keeps the profiler's repeats to one side.
  const std::string only = argc > 4 ? argv[4] : "";
  std::string base = (std::filesystem::temp_directory_path() / "quim-bench-XXXXXX").string();
  if (!mkdtemp(base.data())) return 2;
  std::string flat = base + "/flat", tree = base + "/tree", home = base + "/home";
  std::filesystem::create_directories(flat);
  std::filesystem::create_directories(home);
  for (int i = 0; i < 10000; ++i) std::ofstream(flat + "/file " + std::to_string(i) + ".txt") << i;
  int made = 0;
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 10; ++b)
      for (int c = 0; c < 48; ++c, ++made)
        std::filesystem::create_directories(tree + "/dir" + std::to_string(a) + "/sub" + std::to_string(b) + "/leaf" + std::to_string(c));
  made += 110;
  setenv("QUIM_DRIVES", ("C=" + flat + ";D=" + tree).c_str(), 1);
  setenv("QUIM_HOME", home.c_str(), 1);
  unsetenv("QUIM_LFN");

  for (int i = 0; i < profile; ++i) {
    quim::HostFilesInit();
    quim::DetectLfn();
    if (only != "walk") ListFlat("C:");
    quim::HostFilesInit();
    if (only != "list") Walk("D:");
  }
  Best list, walk;
  long listed = 0, walked = 0;
  for (int r = 0; r < rounds; ++r) {
    // A fresh start each round, so that no listing is reused.
    quim::HostFilesInit();
    quim::DetectLfn();
    auto t0 = Clock::now();
    listed = ListFlat("C:");
    list.quim = std::min(list.quim, Since(t0));
    list.find = std::min(list.find, quim::bench::TimePeer({"find", flat, "-maxdepth", "1", "-printf", "%s %T@ %m\\n"}));

    quim::HostFilesInit();
    t0 = Clock::now();
    walked = Walk("D:");
    walk.quim = std::min(walk.quim, Since(t0));
    walk.find = std::min(walk.find, quim::bench::TimePeer({"find", tree, "-type", "d"}));
  }
  std::printf("listing 10000 files: quim %.1f ms, find %.1f ms, ratio %.2f (%ld entries)\n", list.quim * 1e3,
              list.find * 1e3, list.Ratio(), listed);
  std::printf("walking %d directories: quim %.1f ms, find %.1f ms, ratio %.2f (%ld found)\n", made,
              walk.quim * 1e3, walk.find * 1e3, walk.Ratio(), walked);
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  bool ok = list.Ratio() <= listBar && walk.Ratio() <= walkBar && walked == made && listed >= 10000;
  if (!ok)
    std::printf("FAILED: a ratio is above its bar (listing %.1f, walk %.1f) or the walk missed entries\n",
                listBar, walkBar);
  return ok ? 0 : 1;
}
