// Where the help file is looked for: as named (the current directory), the program
// directory, the executable's directory, PATH, then the share/quim directory beside the
// executable's (an installed tree); the first place that has it wins.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "help/help_file.h"
#include "platform/dos_calls.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

// Seven cases walk down the search order: each deletes all five copies of the file, writes back
// the ones its bit mask names, and checks both the result of FindHelpFile and the path it stores.
// PATH is replaced for the whole walk and put back after the loop.
TEST(HelpLookup, FirstPlaceThatHasTheFileWins) {
  test::TempDrive drive;
  const char* oldPath = std::getenv("PATH");
  // The text is copied before setenv runs, as that call may leave the pointer from getenv
  // dangling.
  const std::string savedPath = oldPath ? oldPath : "";
  drive.MakeDir("prefix/bin");
  drive.MakeDir("prefix/share/quim");
  drive.MakeDir("bin");
  const std::string exeDir = drive.Host("prefix/bin") + "/";
  // The first entry has no file, so the search must go on to the second.
  setenv("PATH", ("/nowhere:" + drive.Host("bin")).c_str(), 1);
  const std::string here = drive.Host("QUIM.HLP"), home = drive.home() + "/QUIM.HLP",
                    exe = exeDir + "QUIM.HLP", bin = drive.Host("bin") + "/QUIM.HLP",
                    share = drive.Host("prefix/share/quim") + "/QUIM.HLP";
  enum { kHere = 1, kHome = 2, kExe = 4, kBin = 8, kShare = 16 };
  struct Case { int where; bool ok; std::string found; } cases[] = {
      {kHere | kHome | kExe | kBin | kShare, true, "QUIM.HLP"},
      {kHome | kExe | kBin | kShare, true, ProgramDir() + "QUIM.HLP"},
      {kExe | kBin | kShare, true, exe},
      {kBin | kShare, true, bin},
      {kShare, true, share},
      {kHere | kBin, true, "QUIM.HLP"},
      {0, false, "QUIM.HLP"},
  };
  for (const Case& c : cases) {
    for (const std::string& p : {here, home, exe, bin, share}) std::remove(p.c_str());
    if (c.where & kHere) drive.WriteFile("QUIM.HLP", "x");
    if (c.where & kHome) drive.WriteFile("../home/QUIM.HLP", "x");
    if (c.where & kExe) drive.WriteFile("prefix/bin/QUIM.HLP", "x");
    if (c.where & kBin) drive.WriteFile("bin/QUIM.HLP", "x");
    if (c.where & kShare) drive.WriteFile("prefix/share/quim/QUIM.HLP", "x");
    drive.Reinit();
    // Old text in the result must go: when nothing is found it has to hold the bare name, as the
    // last case expects.
    LongStr found = "junk";
    EXPECT_EQ(FindHelpFile(kHelpFileName, found, exeDir), c.ok) << c.where;
    EXPECT_EQ(found.view(), c.found) << c.where;
  }
  setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
}  // namespace quim
