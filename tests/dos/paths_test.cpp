#include "dos/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/temp_drive.h"

namespace quim {
namespace {

TEST(Paths, BackslashRules) {
  struct Case { const char* in; const char* add; const char* strip; const char* root; } cases[] = {
      {"", "\\", "", ""},
      {"C:\\", "C:\\", "C:\\", "C:"},
      {"C:\\DOS\\", "C:\\DOS\\", "C:\\DOS", "C:\\DOS\\"},
      {"C:\\DOS", "C:\\DOS\\", "C:\\DOS", "C:\\DOS"},
      {"AB\\", "AB\\", "AB", "AB"},  // three characters but no drive: not a root
      {"\\", "\\", "", "\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddBackslash(c.in).view(), c.add) << c.in;
    EXPECT_EQ(StripBackslash(c.in).view(), c.strip) << c.in;
    EXPECT_EQ(RootToDrive(c.in).view(), c.root) << c.in;
  }
}

TEST(Paths, MakeShortName) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"MY FILE.TX:", "MYFILE.TX"},
      {"readme.txt", "readme.txt"},         // case is the caller's business
      {"VERYLONGNAME", "VERYLONG"},         // no dot: the first eight
      {"VERYLONGNAME.TEXT", "VERYLONG.TEX"},
      {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},     // dot at position 9
      {"ABCDEFGHI.TXT", "ABCDEFGH.TXT"},    // dot beyond 9: still the first eight
      {"A.B.C.D", "A.B.C"},                 // the extension runs from the first dot
      {"C:\\DIR\\X.Y", "CDIRX.Y"},
      {".CFG", ".CFG"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeShortName(c.in).view(), c.out) << c.in;
  ShortStr<80> typed = "LONG NAME WITH BLANKS.DOCUMENT";
  MakeShortName(typed);
  EXPECT_EQ(typed.view(), "LONGNAME.DOC");
}

TEST(Paths, ShortenPath) {
  struct Case { const char* in; std::size_t max; const char* out; } cases[] = {
      {"C:\\AAA\\BBB\\CCC\\DDD\\FILE.TXT", 20, "C:\\AAA\\...\\DDD\\FILE.TXT"},
      {"C:\\AAA\\BBB\\CCC\\DDD\\FILE.TXT", 27, "C:\\AAA\\BBB\\CCC\\DDD\\FILE.TXT"},
      {"C:\\AAA\\BBB\\CCC\\DDD\\FILE.TXT", 26, "C:\\AAA\\...\\CCC\\DDD\\FILE.TXT"},
      {"C:\\VERYLONGDIRECTORYNAME\\X", 10, "C:\\VERYLONGDIRECTORYNAME\\X"},
      {"C:\\A\\VERYLONGFILENAMEINDEED.TXT", 10, "C:\\A\\VERYLONGFILENAMEINDEED.TXT"},
      {"C:\\AAA\\BBB\\CCCCCCCCCCCCCCCCCCCC", 12, "C:\\AAA\\BBB\\CCCCCCCCCCCCCCCCCCCC"},
      {"C:\\AAA\\BBB\\CCC\\D", 12, "C:\\AAA\\...\\CCC\\D"},  // not shorter: the rule allows it
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortenPath(c.in, c.max).view(), c.out) << c.in << " " << c.max;
}

TEST(Paths, LengthLimits) {
  struct Case { std::size_t len; bool dir, path, longPath; } cases[] = {
      {65, true, true, true}, {66, false, true, true}, {79, false, true, true},
      {80, false, false, true}, {248, false, false, true}, {249, false, false, false},
  };
  for (const Case& c : cases) {
    std::string p(c.len, 'A');
    EXPECT_EQ(DirPathFits(p), c.dir) << c.len;
    EXPECT_EQ(PathFits(p), c.path) << c.len;
    EXPECT_EQ(LongPathFits(p), c.longPath) << c.len;
  }
}

// Drive C: with a file and a directory, a PATH directory beside it; the process works in
// C:\.
class PathsOnDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.WriteFile("HERE.TXT", "x");
    drive_.MakeDir("SUBDIR");
    drive_.WriteFile("bin/TOOL.HLP", "x");
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }
  test::TempDrive drive_;
  std::string oldPath_;
};

TEST_F(PathsOnDrive, IsPlainFile) {
  struct Case { const char* path; bool plain; } cases[] = {
      {"C:\\HERE.TXT", true}, {"here.txt", true}, {"C:\\SUBDIR", false},
      {"C:\\NONE.TXT", false}, {"", false}, {"C:\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainFile(c.path), c.plain) << c.path;
}

TEST_F(PathsOnDrive, FindOnPath) {
  const std::string bin = drive_.Host("bin");
  struct Case { std::string pathVar; const char* name; bool ok; std::string found; } cases[] = {
      {"", "HERE.TXT", true, "HERE.TXT"},                       // as named
      {"/nowhere:" + bin, "TOOL.HLP", true, bin + "/TOOL.HLP"},  // host PATH, ':'
      {"/nowhere;" + bin + "/", "TOOL.HLP", true, bin + "/TOOL.HLP"},
      {"::" + bin + ":", "TOOL.HLP", true, bin + "/TOOL.HLP"},   // empty elements skipped
      {"/nowhere", "TOOL.HLP", false, "TOOL.HLP"},
      {bin, "SUBDIR", false, "SUBDIR"},                          // a directory is no file
      {bin, "", false, ""},
  };
  for (const Case& c : cases) {
    setenv("PATH", c.pathVar.c_str(), 1);
    LongStr found = "junk";
    EXPECT_EQ(FindOnPath(c.name, found), c.ok) << c.pathVar << " " << c.name;
    EXPECT_EQ(found.view(), c.found) << c.pathVar << " " << c.name;
  }
  // A DOS directory on PATH is joined with a backslash; its drive colon separates nothing.
  drive_.WriteFile("SUBDIR/IN.HLP", "x");
  setenv("PATH", "C:\\SUBDIR", 1);
  LongStr found;
  EXPECT_TRUE(FindOnPath("IN.HLP", found));
  EXPECT_EQ(found.view(), "C:\\SUBDIR\\IN.HLP");
}

}  // namespace
}  // namespace quim
