// Where the help file is looked for: as named (the current directory), the program
// directory, the executable's directory, then PATH; the first place that has it wins.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "help/help_file.h"
#include "platform/dos_calls.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

TEST(HelpLookup, FirstPlaceThatHasTheFileWins) {
  test::TempDrive drive;
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  drive.MakeDir("exe");
  drive.MakeDir("bin");
  const std::string exeDir = drive.Host("exe") + "/";
  setenv("PATH", ("/nowhere:" + drive.Host("bin")).c_str(), 1);
  const std::string here = drive.Host("QUIM.HLP"), home = drive.home() + "/QUIM.HLP",
                    exe = exeDir + "QUIM.HLP", bin = drive.Host("bin") + "/QUIM.HLP";
  enum { kHere = 1, kHome = 2, kExe = 4, kBin = 8 };
  struct Case { int where; bool ok; std::string found; } cases[] = {
      {kHere | kHome | kExe | kBin, true, "QUIM.HLP"},
      {kHome | kExe | kBin, true, ProgramDir() + "QUIM.HLP"},
      {kExe | kBin, true, exe},
      {kBin, true, bin},
      {kHere | kBin, true, "QUIM.HLP"},
      {0, false, "QUIM.HLP"},
  };
  for (const Case& c : cases) {
    for (const std::string& p : {here, home, exe, bin}) std::remove(p.c_str());
    if (c.where & kHere) drive.WriteFile("QUIM.HLP", "x");
    if (c.where & kHome) drive.WriteFile("../home/QUIM.HLP", "x");
    if (c.where & kExe) drive.WriteFile("exe/QUIM.HLP", "x");
    if (c.where & kBin) drive.WriteFile("bin/QUIM.HLP", "x");
    drive.Reinit();
    LongStr found = "junk";
    EXPECT_EQ(FindHelpFile(kHelpFileName, found, exeDir), c.ok) << c.where;
    EXPECT_EQ(found.view(), c.found) << c.where;
  }
  setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
}  // namespace quim
