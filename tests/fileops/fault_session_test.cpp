// Copy, move and directory copy on a sick disk: a preloaded shim fails the system calls the
// write path makes (ENOSPC, EIO, EINTR, short writes) at a chosen call, and a kill -9 stops
// the program in the middle of a large file. Each run is a child process of its own; the
// source stays whole, and the target's name shows a complete file or nothing, with no
// temporary left beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fileops_fixture.h"
#include "support/test_child.h"

namespace quim {
namespace {

using test::ChildReport;
using test::ChildRun;
using test::Stage;
using test::TwoDrives;

constexpr uint16_t kEnter = 13;
constexpr uint16_t kEsc = 27;
constexpr std::size_t kBigSize = 3'000'000;
enum : uint8_t { kScanUp = 0x48, kScanDown = 0x50, kScanCtrlF3 = 0x60 };

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  return s;
}

// Enough small files for a copy that takes many at once.
constexpr int kManyFiles = 300;
std::string ManyName(int i) { return "many " + std::to_string(i) + ".txt"; }

std::string Env(const char* name) {
  const char* v = ::getenv(name);
  return v ? v : "";
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ",") + n;
  return s;
}

std::string Compared(const std::string& path, const std::string& want) {
  if (!TwoDrives::Exists(path)) return "missing";
  return TwoDrives::Read(path) == want ? "same" : "differs";
}

// The child: C:\BIG.BIN copied ("c") or moved ("m") to D:\, or C:\SRC copied into C:\DST
// from the tree ("t"); the faults count from the last key on, for calls on the target side.
// It reports where its drives are (its files go with it when it ends), what the screens
// showed and what the disk holds after.
TEST(FaultChild, DISABLED_CopyMoveOrTreeCopy) {
  TwoDrives t;
  const std::string op = Env("QUIM_CHILD_OP");
  ChildReport("base=" + std::filesystem::path(t.C("")).parent_path().string());
  if (op == "t") {
    t.WriteC("SRC/BIG.BIN", Pattern(kBigSize));
    t.WriteC("SRC/SMALL.TXT", "small");
    t.session().drive().MakeDir("DST");
    t.Run({{{'d'}}, {{ExtKey(kScanDown)}}, {{ExtKey(kScanDown)}}, {{ExtKey(kScanCtrlF3)}},
           {{ExtKey(kScanUp)}}, {{kEnter}}, {{'y'}, [&] {
             // A listing is read again only after a change: one comes just before.
             if (!Env("QUIM_CHILD_ARM").empty()) t.WriteC("SRC/LATE.TXT", "late");
             test::ArmFaults(t.C(Env("QUIM_CHILD_ARM").empty() ? "DST" : Env("QUIM_CHILD_ARM")));
           }}, {{kEsc}},
           {{kEsc}}, {{kEsc}}});
  } else if (op == "n") {
    for (int i = 0; i < kManyFiles; ++i) t.WriteC(ManyName(i), "small file " + std::to_string(i));
    std::vector<uint16_t> keys(kManyFiles, ' ');
    keys.push_back('c');
    keys.push_back('d');
    t.Run({{keys}, {{kEnter}, [&] { test::ArmFaults(t.D("")); }}, {{kEsc}}, {{kEsc}}, {{kEsc}}});
  } else {
    t.WriteC("BIG.BIN", Pattern(kBigSize));
    t.Run({{{static_cast<uint16_t>(op[0]), 'd'}}, {{kEnter}, [&] { test::ArmFaults(t.D("")); }}});
  }
  test::DisarmFaults();
  const std::string big = Pattern(kBigSize);
  if (op == "n") {
    // Each name on D: is a source's, and holds all of it.
    int whole = 0, other = 0;
    for (const std::string& name : Names(t.D("")))
      (TwoDrives::Read(t.D(name)) == TwoDrives::Read(t.C(name)) ? whole : other)++;
    int sources = 0;
    for (int i = 0; i < kManyFiles; ++i) sources += TwoDrives::Read(t.C(ManyName(i))) == "small file " + std::to_string(i);
    ChildReport("whole=" + std::to_string(whole));
    ChildReport("other=" + std::to_string(other));
    ChildReport("sources=" + std::to_string(sources));
  } else if (op == "t") {
    ChildReport("source=" + Compared(t.C("SRC/BIG.BIN"), big) + Compared(t.C("SRC/SMALL.TXT"), "small"));
    ChildReport("names=" + Joined(Names(t.C("DST/SRC"))));
    ChildReport("target=" + Compared(t.C("DST/SRC/BIG.BIN"), big));
  } else {
    ChildReport("source=" + Compared(t.C("BIG.BIN"), big));
    ChildReport("names=" + Joined(Names(t.D(""))));
    ChildReport("target=" + Compared(t.D("BIG.BIN"), big));
  }
  ChildReport("screens:\n" + t.AllShots());
}

struct Outcome {
  std::string base;
  ChildRun run;
  std::string C(const std::string& rel) const { return base + "/drive/" + rel; }
  std::string D(const std::string& rel) const { return base + "/d" + (rel.empty() ? "" : "/" + rel); }
  ~Outcome() {
    std::error_code ec;
    if (!base.empty()) std::filesystem::remove_all(base, ec);
  }
};

void RunFaulted(Outcome& o, const std::string& op, std::vector<std::string> env,
                const std::function<void(int)>& whileRunning = {}) {
  env.push_back("QUIM_CHILD_OP=" + op);
  // C: and D: share a file system: a move between them would rename, and write nothing.
  if (op == "m") env.push_back("QUIM_TEST_XDEV=1");
  o.run = test::RunChild("FaultChild.DISABLED_CopyMoveOrTreeCopy", env, true, whileRunning);
  o.base = test::ReportValue(o.run.report, "base");
}

struct Fault {
  const char* call;
  const char* error;
  int at;
  int times;           // 0: every call from `at` on
  bool kernelCopyOff;  // copy_file_range missing: the plain writes carry the data
  const char* message; // shown on failure; nullptr: the copy succeeds
};

std::vector<std::string> FaultEnv(const Fault& f) {
  std::vector<std::string> env = {std::string("QUIM_FAULT_CALL=") + f.call,
                                  std::string("QUIM_FAULT_ERRNO=") + f.error,
                                  "QUIM_FAULT_AT=" + std::to_string(f.at),
                                  "QUIM_FAULT_TIMES=" + std::to_string(f.times)};
  if (f.kernelCopyOff) env.push_back("QUIM_FAULT_OFF=copy_file_range");
  return env;
}

const std::vector<Fault>& FileFaults() {
  static const std::vector<Fault> faults = {
      {"copy_file_range", "ENOSPC", 2, 0, false, "Insufficient disk space."},
      {"copy_file_range", "EIO", 2, 0, false, nullptr},  // taken again by plain writes
      {"copy_file_range", "EINTR", 2, 1, false, nullptr},
      {"copy_file_range", "SHORT", 1, 0, false, nullptr},
      {"write", "EIO", 3, 0, true, "Target disk is damaged"},
      {"write", "ENOSPC", 2, 0, true, "Insufficient disk space."},
      {"write", "EINTR", 2, 1, true, nullptr},
      {"write", "SHORT", 1, 0, true, nullptr},
      {"openat", "ENOSPC", 1, 0, false, "Cannot create targetfile."},
      {"openat", "EIO", 1, 0, false, "Cannot create targetfile."},
      {"linkat", "EIO", 1, 0, false, "Failure while copying:"},
      {"linkat", "EINTR", 1, 1, false, nullptr},
  };
  return faults;
}

TEST(FaultSession, CopyAndMoveEndWithTheMessageAndLeaveNoPartialFile) {
  const std::string big = Pattern(kBigSize);
  for (const char* op : {"c", "m"}) {
    for (const Fault& f : FileFaults()) {
      SCOPED_TRACE(std::string(op[0] == 'c' ? "copy, " : "move, ") + f.call + " " + f.error + " at " +
                   std::to_string(f.at));
      Outcome o;
      RunFaulted(o, op, FaultEnv(f));
      ASSERT_FALSE(o.base.empty()) << o.run.output;
      EXPECT_EQ(o.run.status, 0) << o.run.output;
      const std::string& r = o.run.report;
      if (f.message) {
        EXPECT_NE(r.find(f.message), std::string::npos) << r;
        EXPECT_EQ(test::ReportValue(r, "source"), "same") << r;
        // Neither a partial target nor a temporary beside it.
        EXPECT_EQ(test::ReportValue(r, "names"), "") << r;
      } else {
        EXPECT_EQ(test::ReportValue(r, "target"), "same") << r;
        EXPECT_EQ(test::ReportValue(r, "names"), "BIG.BIN") << r;
        EXPECT_EQ(test::ReportValue(r, "source"), op[0] == 'c' ? "same" : "missing") << r;
      }
    }
  }
}

TEST(FaultSession, DirectoryCopyStopsWithTheMessageAndLeavesNoPartialFile) {
  const std::string big = Pattern(kBigSize);
  const std::vector<Fault> faults = {
      {"copy_file_range", "ENOSPC", 2, 0, false, "Can't copy file:"},
      {"write", "EIO", 2, 0, true, "Can't copy file:"},
      {"write", "SHORT", 1, 0, true, nullptr},
      {"openat", "EIO", 1, 0, false, "Error detected:"},
      {"linkat", "ENOSPC", 1, 0, false, "Can't copy file:"},
      {"getdents64", "EIO", 1, 0, false, "Error detected:"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(std::string(f.call) + " " + f.error);
    Outcome o;
    std::vector<std::string> env = FaultEnv(f);
    // The listing that fails is the source's.
    if (std::string(f.call) == "getdents64") env.push_back("QUIM_CHILD_ARM=SRC");
    RunFaulted(o, "t", env);
    ASSERT_FALSE(o.base.empty()) << o.run.output;
    EXPECT_EQ(o.run.status, 0) << o.run.output;
    const std::string& r = o.run.report;
    EXPECT_EQ(test::ReportValue(r, "source"), "samesame") << r;
    const std::string names = test::ReportValue(r, "names");
    if (f.message) {
      EXPECT_NE(r.find(f.message), std::string::npos) << r;
      // What was copied before the failure stays; nothing half-written or temporary does.
      EXPECT_EQ(names.find(".quim-"), std::string::npos) << r;
      if (names.find("BIG.BIN") != std::string::npos) {
        EXPECT_EQ(test::ReportValue(r, "target"), "same") << r;
      }
    } else {
      EXPECT_EQ(names, "BIG.BIN,SMALL.TXT") << r;
      EXPECT_EQ(test::ReportValue(r, "target"), "same") << r;
    }
  }
}

// Many small tagged files copied many at once onto a disk that fails part of the way: the
// first file the failure meets is reported as a copy of it alone would be, and every name
// the target then holds is a whole copy, with no temporary beside them.
TEST(FaultSession, ManyFilesStopAtTheFirstFailureAndLeaveOnlyWholeFiles) {
  const std::vector<Fault> faults = {
      {"openat", "ENOSPC", 60, 0, false, "Cannot create targetfile."},
      {"copy_file_range", "ENOSPC", 40, 0, false, "Insufficient disk space."},
      {"copy_file_range", "EIO", 40, 0, false, nullptr},  // taken again by plain writes
      {"linkat", "EIO", 90, 0, false, "Failure while copying:"},
      {"linkat", "EINTR", 20, 5, false, nullptr},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(std::string(f.call) + " " + f.error);
    Outcome o;
    RunFaulted(o, "n", FaultEnv(f));
    ASSERT_FALSE(o.base.empty()) << o.run.output;
    EXPECT_EQ(o.run.status, 0) << o.run.output;
    const std::string& r = o.run.report;
    EXPECT_EQ(test::ReportValue(r, "sources"), std::to_string(kManyFiles)) << r;
    EXPECT_EQ(test::ReportValue(r, "other"), "0") << r;
    if (f.message) {
      EXPECT_NE(r.find(f.message), std::string::npos) << r;
      EXPECT_LT(std::stoi(test::ReportValue(r, "whole")), kManyFiles) << r;
    } else {
      EXPECT_EQ(test::ReportValue(r, "whole"), std::to_string(kManyFiles)) << r;
    }
  }
}

// Killed while the data is on its way: the target's name never shows a truncated file.
TEST(FaultSession, KillInTheMiddleOfACopyLeavesNoFileUnderTheTargetName) {
  for (const char* op : {"c", "m"}) {
    SCOPED_TRACE(op);
    Outcome o;
    const std::string mark = std::filesystem::temp_directory_path() / ("quim-stopped-" + std::to_string(::getpid()));
    std::filesystem::remove(mark);
    bool stopped = false;
    RunFaulted(o, op,
               {"QUIM_FAULT_CALL=copy_file_range", "QUIM_FAULT_ERRNO=STOP", "QUIM_FAULT_AT=2",
                "QUIM_FAULT_MARK=" + mark},
               [&](int pid) {
                 stopped = test::WaitForFile(mark, 60);
                 ::kill(pid, SIGKILL);
               });
    std::filesystem::remove(mark);
    ASSERT_TRUE(stopped) << o.run.output;
    EXPECT_EQ(o.run.signal, SIGKILL);
    ASSERT_FALSE(o.base.empty());
    EXPECT_TRUE(TwoDrives::Read(o.C("BIG.BIN")) == Pattern(kBigSize));
    for (const std::string& name : Names(o.D(""))) EXPECT_EQ(name.rfind(".quim-", 0), 0u) << name;
    EXPECT_FALSE(TwoDrives::Exists(o.D("BIG.BIN")));
  }
}

}  // namespace
}  // namespace quim
