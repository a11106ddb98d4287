#include "dos/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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
    EXPECT_EQ(WithoutFinalBackslash(c.in), c.strip) << c.in;
    EXPECT_EQ(RootToDrive(c.in).view(), c.root) << c.in;
  }
  // Past the limit of a stored path nothing is cut.
  const std::string deep = "C:\\" + std::string(300, 'D') + "\\";
  EXPECT_EQ(WithoutFinalBackslash(deep), deep.substr(0, deep.size() - 1));
}

TEST(Paths, DirectoryAndLeafParts) {
  struct Case {
    const char* path;
    const char* dir;
    const char* leaf;
  } cases[] = {
      {"C:\\DIR\\FILE.TXT", "C:\\DIR\\", "FILE.TXT"},
      {"C:\\FILE.TXT", "C:\\", "FILE.TXT"},
      {"C:FILE.TXT", "C:", "FILE.TXT"},
      {"FILE.TXT", "", "FILE.TXT"},
      {"C:\\DIR\\", "C:\\DIR\\", ""},
      {"SUB\\a/b", "SUB\\", "a/b"},  // in a DOS path '/' is a character of the name
      {"/home/me/.config/quim/QUIM.CFG", "/home/me/.config/quim/", "QUIM.CFG"},
      {"/", "/", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirPart(c.path), c.dir) << c.path;
    EXPECT_EQ(LeafPart(c.path), c.leaf) << c.path;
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
  const std::string twoLevels = "D:\\" + std::string(48, 'A') + "\\" + std::string(40, 'B');
  struct Case { std::string in; std::size_t max; std::string out; } cases[] = {
      // The first level stays; whole directories after it become "...".
      {"C:\\AAA\\BBB\\CCC\\DDD\\FILE.TXT", 20, "C:\\AAA\\...\\FILE.TXT"},
      {"C:\\AAA\\BBB\\CCC\\DDD\\FILE.TXT", 23, "C:\\AAA\\...\\DDD\\FILE.TXT"},
      {"C:\\AAA\\BBB\\CCC\\DDD\\FILE.TXT", 26, "C:\\AAA\\...\\DDD\\FILE.TXT"},
      {"C:\\AAA\\BBB\\CCC\\DDD\\FILE.TXT", 27, "C:\\AAA\\BBB\\CCC\\DDD\\FILE.TXT"},
      {"C:\\AAA\\BBBBBBBBBBBBBBBBBBBB\\CCC\\FILE.TXT", 28, "C:\\AAA\\...\\CCC\\FILE.TXT"},
      {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD", 36, "C:\\AAAAAAAA\\...\\CCCCCCCC\\DDDDDDDD"},
      {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD", 30, "C:\\AAAAAAAA\\...\\DDDDDDDD"},
      {"C:\\AAA\\BBB\\CCC\\D", 12, "C:\\AAA\\...\\D"},
      // A directory's final backslash is no boundary: its name stays.
      {"C:\\AAA\\BBB\\CCC\\DDD\\", 16, "C:\\AAA\\...\\DDD\\"},
      // A long first level goes too, still by whole directories.
      {"C:\\VERYLONGDIRECTORYNAME\\X", 10, "C:\\...\\X"},
      {"C:\\VERYLONGDIRECTORYNAME\\BB\\X", 11, "C:\\...\\BB\\X"},
      // Only a last name longer than the room is cut: its end is kept.
      {"C:\\A\\VERYLONGFILENAMEINDEED.TXT", 16, "C:\\...\\NDEED.TXT"},
      {twoLevels, 40, "D:\\...\\" + std::string(33, 'B')},
      {"C:\\AAA\\BBB", 5, "A\\BBB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortenPath(c.in, c.max).view(), c.out) << c.in << " " << c.max;
}

// Whatever its shape, a shortened path never takes more than its room, and one that fits is
// shown whole. Nothing is cut inside a name but a last name longer than the room.
TEST(Paths, ShortenPathKeepsToItsRoom) {
  std::vector<std::string> paths;
  for (std::size_t first : {1, 8, 30, 120})
    for (std::size_t levels : {0, 1, 3, 40})
      for (std::size_t last : {1, 12, 60, 200}) {
        std::string p = "C:\\" + std::string(first, 'F');
        for (std::size_t l = 0; l < levels; ++l) p += "\\D" + std::to_string(l);
        p += "\\" + std::string(last, 'L');
        paths.push_back(p.substr(0, 255));
      }
  for (const std::string& p : paths)
    for (std::size_t max = 1; max <= 100; ++max) {
      const LongStr r = ShortenPath(p, max);
      ASSERT_LE(r.size(), max) << p << " " << max;
      if (p.size() <= max) {
        EXPECT_EQ(r.view(), p);
      } else {
        EXPECT_EQ(r.view().back(), p.back()) << p << " " << max << ": the end is always shown";
        const std::string last = p.substr(p.rfind('\\'));
        const std::string first = p.substr(0, p.find('\\', 3) + 1);
        if (6 + last.size() <= max) {
          EXPECT_TRUE(r.view().ends_with(last)) << p << " " << max << ": " << r.view();
        }
        if (first.size() + 3 + last.size() <= max) {
          EXPECT_TRUE(r.view().starts_with(first)) << p << " " << max << ": " << r.view();
        }
      }
    }
}

TEST(Paths, LengthLimits) {
  // A directory counts with the backslash that ends it in the tree.
  struct Case { std::string text; bool dir, path, longPath; } cases[] = {
      {std::string(254, 'A'), true, true, true},
      {std::string(255, 'A'), false, true, true},
      {std::string(254, 'A') + "\\", true, true, true},
      {std::string(255, 'A') + "\\", false, false, false},
      {std::string(256, 'A'), false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirPathFits(c.text), c.dir) << c.text.size();
    EXPECT_EQ(PathFits(c.text), c.path) << c.text.size();
    EXPECT_EQ(LongPathFits(c.text), c.longPath) << c.text.size();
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
