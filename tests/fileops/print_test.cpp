// Print (Ctrl-F3) through the whole program: to a file device, and to PRN through a fake
// spooler on PATH.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/settings.h"
#include "base/strings.h"
#include "fileops_fixture.h"
#include "panel/file_table.h"

namespace quim {
namespace {

using test::Stage;
using test::TwoDrives;

constexpr uint16_t kEsc = 27;
const uint16_t kCtrlF3 = ExtKey(0x60);

using test::FlagsOf;

// PATH for one test: a directory of its own, given back at the end.
class PathScope {
 public:
  explicit PathScope(const std::string& dir) {
    const char* old = ::getenv("PATH");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("PATH", dir.c_str(), 1);
  }
  ~PathScope() {
    if (had_) ::setenv("PATH", old_.c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  bool had_ = false;
  std::string old_;
};

void WriteScript(const std::string& path, const std::string& body) {
  TwoDrives::Write(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

TEST(PrintSession, ToAFileDevice) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;  // before Ctrl-F3
    bool escAtOnce;
    const char* before;          // the device file's content before, nullptr: none
    std::string want;
    uint16_t aFlags, bFlags;
  };
  const std::string big(300, 'x');
  const std::vector<Case> cases = {
      {"tagged files, each with header and trailer, appended", {' ', ' '}, false, "old|",
       "old|<H>alpha\f<H>" + big + "\f", kFlagWasTagged, kFlagWasTagged},
      {"the highlighted file without tags; the device is made", {}, false, nullptr, "<H>alpha\f", 0, 0},
      {"an empty file prints header and trailer only", {' ', ' ', ' '}, false, nullptr,
       "<H>alpha\f<H>" + big + "\f<H>\f", kFlagWasTagged, kFlagWasTagged},
      // a.txt is shorter than one write step: sent whole before the key is seen.
      {"Esc stops the first file; the trailer still goes out", {' ', ' '}, true, nullptr,
       "<H>alpha\f", kFlagTagged, kFlagTagged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    t.WriteC("a.txt", "alpha");
    t.WriteC("b.txt", big);
    t.WriteC("c.txt", "");
    if (c.before) t.WriteD("out.prn", c.before);
    std::vector<uint16_t> keys = c.keys;
    keys.push_back(kCtrlF3);
    if (c.escAtOnce) keys.push_back(kEsc);
    t.Run({{keys, [] {
              Settings.printDevice = "D:\\out.prn";
              Settings.printHeader = "<H>";
              Settings.printTrailer = "\f";
            }}});
    EXPECT_EQ(TwoDrives::Read(t.D("out.prn")), c.want) << t.AllShots();
    EXPECT_EQ(FlagsOf("a.txt"), c.aFlags);
    EXPECT_EQ(FlagsOf("b.txt"), c.bFlags);
    EXPECT_EQ(t.Shown("File Print Panel"), 0);  // closed again before the main loop waits
  }
}

TEST(PrintSession, EscDuringALongFileKeepsItsTag) {
  TwoDrives t;
  t.WriteC("a.txt", std::string(5000, 'x'));
  t.Run({{{' ', kCtrlF3, kEsc}, [] {
            Settings.printDevice = "D:\\out.prn";
            Settings.printHeader = "";
            Settings.printTrailer = "<T>";
          }}});
  const std::string out = TwoDrives::Read(t.D("out.prn"));
  EXPECT_EQ(out, std::string(128, 'x') + "<T>") << t.AllShots();
  EXPECT_EQ(FlagsOf("a.txt"), kFlagTagged);
}

TEST(PrintSession, ToPrnThroughTheSpooler) {
  struct Case {
    const char* name;
    const char* spooler;  // "lpr", "lp" or nullptr for none
    const char* body;     // %s: the output file
    std::string want;     // what the spooler got
    const char* message;  // shown, or nullptr
    const char* aborted;  // the closing report, or nullptr
    uint16_t flags;
  };
  const std::vector<Case> cases = {
      {"lpr gets the job on its standard input", "lpr", "/bin/cat > '%s'\n", "<H>alpha\f", nullptr,
       nullptr, kFlagWasTagged},
      {"lp when there is no lpr", "lp", "/bin/cat > '%s'\n", "<H>alpha\f", nullptr, nullptr, kFlagWasTagged},
      {"no spooler: the device cannot be opened", nullptr, "", "<missing>", "Cannot open printing device",
       nullptr, kFlagTagged},
      {"a spooler that refuses the job", "lpr", "/bin/cat > '%s'\nexit 1\n", "<H>alpha\f",
       "Error writing to printing device", "Printer not ready.", kFlagTagged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    t.WriteC("a.txt", "alpha");
    const std::string bin = t.D("bin");
    std::filesystem::create_directories(bin);
    const std::string job = t.D("job.out");
    if (c.spooler) {
      std::string body = c.body;
      const std::size_t at = body.find("%s");
      if (at != std::string::npos) body.replace(at, 2, job);
      WriteScript(bin + "/" + c.spooler, body);
    }
    PathScope path(bin);
    t.Run({{{' ', kCtrlF3}, [] {
              Settings.printDevice = "prn:";
              Settings.printHeader = "<H>";
              Settings.printTrailer = "\f";
            }},
           {{kEsc}},  // the reports, if any; the main panel ignores Esc
           {{kEsc}}});
    EXPECT_EQ(TwoDrives::Read(job), c.want) << t.AllShots();
    if (c.message) {
      EXPECT_EQ(t.Shown(c.message), 1);
    }
    EXPECT_EQ(t.Shown("Printing aborted."), c.aborted ? 1 : 0);
    if (c.aborted) {
      EXPECT_EQ(t.Shown(c.aborted), 1);
    }
    EXPECT_EQ(FlagsOf("a.txt"), c.flags);
    EXPECT_FALSE(TwoDrives::Exists(t.C("prn"))) << "PRN is no file";
  }
}

}  // namespace
}  // namespace quim
