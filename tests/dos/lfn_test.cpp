// The long-name services on a temporary drive, with and without a long-name host.
#include "dos/lfn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "base/dos_time.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

// The drive is a member, so it is already set up when SetUp calls DetectLfn. That order matters,
// because detection fills the globals HostWindowsVersion and LfnActive from the host in place at
// that moment.
class Lfn : public ::testing::Test {
 protected:
  test::TempDrive drive;
  void SetUp() override { DetectLfn(); }
};

TEST_F(Lfn, DetectsTheWindowsHost) {
  EXPECT_EQ(HostWindowsVersion, 0x0A04);
  EXPECT_EQ(LfnActive, 1);
}

// The search state lives in the record, which is passed back to LfnFindNext until it fails.
// Running out of matches ends the search by itself, so the later close is harmless and another
// LfnFindNext reports a bad handle. A search left before its end has to be closed by the caller.
TEST_F(Lfn, FindFillsTheRecordAndClosesAtTheEnd) {
  drive.WriteFile("README.TXT", "12345");
  drive.WriteFile("Long File Name.txt");
  struct Want {
    std::string name, shortName;
  };
  std::vector<Want> got;
  LfnSearchRec rec;
  for (bool ok = LfnFindFirst("C:\\*", kAttrAny, rec); ok; ok = LfnFindNext(rec))
    got.push_back({rec.name.str(), rec.shortName.str()});
  EXPECT_EQ(LastDosError, kErrNoMoreFiles);
  ASSERT_EQ(got.size(), 2u);
  // The order of the matches is not relied on, so each one is recognised by its name.
  for (const Want& w : got) {
    if (w.name == "README.TXT") EXPECT_EQ(w.shortName, "README.TXT");  // no alias: itself
    else EXPECT_EQ(w.shortName, "LONGFI~1.TXT");
  }
  // The finished search is gone; a close after it does nothing.
  LfnFindClose(rec);
  EXPECT_FALSE(LfnFindNext(rec));
  EXPECT_EQ(LastDosError, kErrBadHandle);
  ASSERT_TRUE(LfnFindFirst("C:\\readme.*", kAttrAny, rec));
  EXPECT_EQ(rec.size, 5u);
  LfnFindClose(rec);
  // No match at all gives the same error as reaching the end of a search.
  EXPECT_FALSE(LfnFindFirst("C:\\nothing*", kAttrAny, rec));
  EXPECT_EQ(LastDosError, kErrNoMoreFiles);
}

// The fourth argument of LfnFindFirst names attributes a match must have, whereas the second
// merely admits them. The plain files and the pipe drop out, while a link to a directory counts as
// a directory.
TEST_F(Lfn, ARequiredDirectoryBitFindsTheDirectoriesBelowAndLinksToThemOnly) {
  drive.WriteFile("top/a.txt");
  drive.WriteFile("top/.hidden");
  drive.MakeDir("top/Sub One");
  drive.MakeDir("top/.cache");
  std::filesystem::create_directory_symlink(drive.Host("top/Sub One"), drive.Host("top/link"));
  ::mkfifo(drive.Host("top/pipe").c_str(), 0600);
  std::vector<std::string> got;
  LfnSearchRec rec;
  for (bool ok = LfnFindFirst("C:\\TOP\\*", 0x16, rec, kAttrDirectory); ok; ok = LfnFindNext(rec))
    got.push_back(rec.name.str());
  // Sorted by byte value, so ".cache" comes before "Sub One", and the lower-case "link" comes
  // last.
  std::sort(got.begin(), got.end());
  // The walk wants what lies below: "." and ".." are left out.
  EXPECT_EQ(got, (std::vector<std::string>{".cache", "Sub One", "link"}));
}

TEST_F(Lfn, NamesAndPaths) {
  drive.WriteFile("Program Files/My Text File.txt", "x");
  ShortStr<255> longName, path;
  ShortStr<12> shortName;
  // The result is the long form of the last component alone. LongPathOf below converts the whole
  // path.
  ASSERT_TRUE(LongNameOf("C:\\PROGRA~1\\MYTEXT~1.TXT", longName));
  EXPECT_EQ(longName.str(), "My Text File.txt");
  EXPECT_EQ(LongNameOrEmpty("C:\\PROGRA~1\\NONE").str(), "");
  ASSERT_TRUE(ShortNameOf("C:\\Program Files\\My Text File.txt", shortName));
  EXPECT_EQ(shortName.str(), "MYTEXT~1.TXT");
  // A marker value, to show that ShortPathOf leaves LastDosError alone both when it succeeds and
  // when it fails. On failure it also empties the path.
  LastDosError = 77;
  ASSERT_TRUE(ShortPathOf("C:\\Program Files\\My Text File.txt", path));
  EXPECT_EQ(path.str(), "C:\\PROGRA~1\\MYTEXT~1.TXT");
  EXPECT_FALSE(ShortPathOf("C:\\none", path));
  EXPECT_EQ(path.str(), "");
  EXPECT_EQ(LastDosError, 77);  // untouched either way
  ASSERT_TRUE(LongPathOf("C:\\PROGRA~1\\MYTEXT~1.TXT", path));
  EXPECT_EQ(path.str(), "C:\\Program Files\\My Text File.txt");
  // The directory is entered by its alias, yet LfnGetCurDir reports the long name.
  ASSERT_TRUE(DosChDir("C:\\PROGRA~1"));
  ASSERT_TRUE(LfnGetCurDir(CurDirDrive::Current(), path));
  EXPECT_EQ(path.str(), "C:\\Program Files");
  ASSERT_TRUE(LfnGetCurDir(CurDirDrive::Letter('C'), path));
  EXPECT_EQ(path.str(), "C:\\Program Files");
  EXPECT_FALSE(LfnGetCurDir(CurDirDrive::Letter('I'), path));
  EXPECT_EQ(LastDosError, kErrInvalidDrive);
}

// The steps build on each other: the folder must exist before the files, and it can be removed
// only after one file has been moved out and the other erased.
TEST_F(Lfn, MakeCreateRenameEraseUnderLongNames) {
  ASSERT_TRUE(LfnMkDir("C:\\New Folder"));
  EXPECT_TRUE(std::filesystem::is_directory(drive.Host("New Folder")));
  ASSERT_TRUE(LfnCreateNew("C:\\New Folder\\a long name.txt", 0));
  drive.WriteFile("New Folder/keep me.txt", "kept");
  EXPECT_FALSE(LfnCreateNew("C:\\New Folder\\Keep Me.txt", 0));
  EXPECT_EQ(LastDosError, kErrFileExists);
  // Read directly from the host, to prove that the refused create did not truncate the existing
  // file, whose name differs in case alone.
  std::ifstream in(drive.Host("New Folder/keep me.txt"));
  std::string content;
  in >> content;
  EXPECT_EQ(content, "kept");
  // The source is given by alias and in capitals, and the target lies in another directory, so
  // this is a move as well.
  ASSERT_TRUE(LfnRename("C:\\NEWFOL~1\\A LONG NAME.TXT", "C:\\Moved Here.txt"));
  EXPECT_TRUE(std::filesystem::exists(drive.Host("Moved Here.txt")));
  EXPECT_FALSE(LfnRename("C:\\none", "C:\\x"));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
  ASSERT_TRUE(LfnErase("C:\\moved here.txt"));
  ASSERT_TRUE(LfnErase("C:\\New Folder\\keep me.txt"));
  ASSERT_TRUE(LfnRmDir("C:\\New Folder"));
  EXPECT_TRUE(std::filesystem::is_empty(drive.root()));
  drive.WriteFile("t.txt");
  uint32_t v = PackDosTime({1999, 12, 31, 23, 59, 58});
  // Action 3 stores the time and action 4 reads it back. The variable is cleared between them, so
  // the final comparison cannot pass on the old value.
  ASSERT_TRUE(LfnFileTimes("C:\\t.txt", 3, v));
  v = 0;
  ASSERT_TRUE(LfnFileTimes("C:\\t.txt", 4, v));
  EXPECT_EQ(v, PackDosTime({1999, 12, 31, 23, 59, 58}));
}

// Does not use the fixture, because the drive has to be created with long names switched off
// before DetectLfn runs.
TEST(LfnPlainDos, GuardedCallsDoNothing) {
  test::TempDrive drive({"QUIM_LFN=0"});
  drive.WriteFile("FILE.TXT");
  DetectLfn();
  EXPECT_EQ(HostWindowsVersion, 0);
  EXPECT_EQ(LfnActive, 0);
  ShortStr<255> path = "preset";
  // The guarded calls must return before they reach the host, so this marker survives all of them.
  // The unguarded search afterwards does set an error.
  LastDosError = 1234;
  EXPECT_FALSE(LfnRename("C:\\FILE.TXT", "C:\\OTHER.TXT"));
  EXPECT_FALSE(LfnMkDir("C:\\DIR"));
  EXPECT_FALSE(LfnRmDir("C:\\DIR"));
  EXPECT_FALSE(LfnErase("C:\\FILE.TXT"));
  EXPECT_FALSE(LfnCreateNew("C:\\NEW.TXT", 0));
  EXPECT_FALSE(LongPathOf("C:\\FILE.TXT", path));
  EXPECT_FALSE(LfnGetCurDir(CurDirDrive::Current(), path));
  EXPECT_EQ(LastDosError, 1234);
  EXPECT_TRUE(std::filesystem::exists(drive.Host("FILE.TXT")));
  EXPECT_FALSE(std::filesystem::exists(drive.Host("DIR")));
  EXPECT_FALSE(std::filesystem::exists(drive.Host("NEW.TXT")));
  // The unguarded search asks the host, which has no long-name functions.
  LfnSearchRec rec;
  EXPECT_FALSE(LfnFindFirst("C:\\*", kAttrAny, rec));
  EXPECT_EQ(LastDosError, kErrLfnUnsupported);
}

// An extension counts only when its dot is near the end. The dot of ".html", five characters from
// the end, is accepted, but the one in ".PROFILE", eight from the end, is not, and the text stays
// a name. In "C:\\D.X\\FI" the dot is also five from the end, so the directory part stops at the
// backslash before it.
TEST(LfnSplit, LongPaths) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"C:\\TEXTS\\LETTER.DOC", "C:\\TEXTS\\", "LETTER", ".DOC"},
      {"C:\\TEXTS\\report.html", "C:\\TEXTS\\", "report", ".htm"},
      {"C:\\TEXTS\\READ.ME.NOW", "C:\\TEXTS\\", "READ.ME", ".NOW"},
      {"C:\\TEXTS\\noextension", "C:\\TEXTS\\", "noextension", ""},
      {"A", "", "A", ""},
      {"C:\\", "C:\\", "", ""},
      {".PROFILE", "", ".PROFILE", ""},
      {".LOG", "", ".", ".LOG"},
      {"Report.final.html", "", "Report.final", ".htm"},
      {"a.jpeg", "", "a", ".jpe"},
      {"C:\\D.X\\FI", "C:\\", "D", ".X\\F"},  // the scan does not stop at a backslash
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    ShortStr<255> dir, name;
    // Four characters including the dot, which is why ".html" comes back as ".htm" and ".jpeg" as
    // ".jpe".
    ShortStr<4> ext;
    SplitLongPath(c.path, dir, name, ext);
    EXPECT_EQ(dir.str(), c.dir) << c.path;
    EXPECT_EQ(name.str(), c.name) << c.path;
    EXPECT_EQ(ext.str(), c.ext) << c.path;
    // The two single-part helpers must agree with the full split for the same path.
    EXPECT_EQ(LongNameBody(c.path).str(), c.name);
    EXPECT_EQ(LongNameExt(c.path).str(), c.ext);
  }
}

}  // namespace
}  // namespace quim
