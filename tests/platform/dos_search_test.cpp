// Searches by mask over directories whose names were never given aliases yet, and the
// question whether a mask may find a file in a directory, asked of the names alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_calls.h"
#include "platform/host/host_files.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

constexpr uint8_t kAllButLabel = kAttrAny & ~kAttrVolume;

// Names whose aliases take every form: their own 8.3 name, numeric tails of one and two
// digits, a tail for an 8.3 name another entry took first, names that look like tails,
// characters that fold to '_', leading dots, several dots, no extension, non-ASCII.
const std::vector<std::string> kNames = {
    "readme.txt", "README.TXT", "Report Final.txt", "report draft.txt", "PROGRA~1.TXT",
    "Program Files.txt", "Program Data.txt", "archive.tar.gz", "x.y.z", "a+b.txt", ".config",
    "noext", "longname with blanks", "r\xC3\xA9sum\xC3\xA9.doc", "\xE6\x97\xA5\xE6\x9C\xAC.txt",
    "bad\xFF.txt", "back\\slash.txt", "ab.c.txt", "1.txt", "old.bak", "Old Draft.bak",
};

void MakeNames(const test::TempDrive& drive) {
  for (const std::string& n : kNames) drive.WriteFile("d/" + n, "x");
  for (int i = 1; i <= 12; ++i) drive.WriteFile("d/longname" + std::to_string(100 + i) + ".txt", "x");
  drive.MakeDir("d/Sub Directory.txt");
  drive.MakeDir("d/SUBDIR");
}

// The host names a search of pattern in C:\D finds.
std::set<std::string> Found(const std::string& pattern, bool lfn) {
  std::set<std::string> out;
  DosSearchRec rec;
  const std::string path = "C:\\D\\" + pattern;
  bool ok = lfn ? LfnHostFindFirst(path, kAllButLabel, 0, rec) : DosFindFirst(path, kAllButLabel, rec);
  for (; ok; ok = lfn ? LfnHostFindNext(rec) : DosFindNext(rec))
    if (rec.ref != 0) out.insert(HostNameOfRef(rec.ref));
  return out;
}

// What matching pattern against the names of every entry, all named, finds.
std::set<std::string> Matching(const std::string& pattern, bool lfn, bool filesOnly) {
  std::set<std::string> out;
  DosSearchRec rec;
  for (bool ok = LfnHostFindFirst("C:\\D\\*", kAllButLabel, 0, rec); ok; ok = LfnHostFindNext(rec)) {
    if (rec.ref == 0 || (filesOnly && (rec.attr & kAttrDirectory))) continue;
    const std::string alias = rec.shortName.empty() ? rec.name.str() : rec.shortName.str();
    if (lfn ? host::MatchLong(pattern, rec.name.view()) || host::MatchLong(pattern, alias)
            : host::Match83(pattern, alias))
      out.insert(HostNameOfRef(rec.ref));
  }
  return out;
}

struct MaskCase {
  const char* pattern;
  bool lfn;
};

const MaskCase kMasks[] = {
    {"*.TXT", false},       {"*.TX", false},          {"PROGRA~?.TXT", false}, {"*~1.*", false},
    {"LONGN~1?.TXT", false}, {"README~1.TXT", false}, {"?????~1.TXT", false},  {"R*.DOC", false},
    {"*.", false},          {"_~1", false},           {"XY~1.Z", false},       {"LONGWI~1", false},
    {"BAD_~1.TXT", false},  {"*.NOM", false},         {"ZZZ*.*", false},       {"OLDDRA~1.BAK", false},
    {"SUBDIR~1.TXT", false}, {"*.*", false},
    {"*.txt", true},        {"*~1.txt", true},        {"*~12.TXT", true},      {"longn~1?.txt", true},
    {"*.tar.gz", true},     {"*.gz", true},           {"program*", true},      {"*files*", true},
    {"*.", true},           {"abc.*", true},          {"readme~1.txt", true},  {"*1.TXT", true},
    {"*E.TXT", true},       {"*.nomatch", true},      {"*~1", true},           {"_~1", true},
    {"*T.TXT", true},       {"*~1.bak", true},        {"sub*", true},          {"*", true},
};

// A search names a directory's entries only once one of them may match: the masks find
// exactly what matching every named entry finds, in a directory read afresh for each.
TEST(DosSearch, AMaskFindsWhatMatchingEveryNameFinds) {
  test::TempDrive drive;
  MakeNames(drive);
  for (const MaskCase& c : kMasks) {
    SCOPED_TRACE(std::string(c.pattern) + (c.lfn ? " long" : " plain"));
    drive.Reinit();
    const std::set<std::string> found = Found(c.pattern, c.lfn);
    EXPECT_EQ(found, Matching(c.pattern, c.lfn, false));
  }
}

// False only where no file can match, whether the directory was just searched or not, and
// a directory that matches is no file.
TEST(DosSearch, WhetherAMaskMayFindAFile) {
  test::TempDrive drive;
  MakeNames(drive);
  for (const MaskCase& c : kMasks) {
    for (const bool justRead : {false, true}) {
      SCOPED_TRACE(std::string(c.pattern) + (c.lfn ? " long" : " plain") + (justRead ? " just read" : ""));
      drive.Reinit();
      if (justRead) Found("*.*", false);
      LastDosError = 77;
      const bool may = HostFilesMayMatch("C:\\D\\" + std::string(c.pattern), c.lfn);
      EXPECT_EQ(LastDosError, 77);
      EXPECT_EQ(may, !Matching(c.pattern, c.lfn, true).empty());
    }
  }
  EXPECT_FALSE(HostFilesMayMatch("C:\\D\\SUB*.TXT", true));  // a directory only
  EXPECT_TRUE(HostFilesMayMatch("C:\\NONE\\*.*", true));    // its search tells what is wrong
}

// The directory a search just read answers from its listing only while that is the one the
// path leads to and holds what the layer itself changed there since.
TEST(DosSearch, AnAnswerAfterChangesSinceTheSearch) {
  struct Case {
    const char* name;
    void (*change)(const test::TempDrive&);
  };
  const Case cases[] = {
      {"a file made through the layer",
       [](const test::TempDrive&) {
         uint16_t h = 0;
         ASSERT_TRUE(DosCreate("C:\\P\\A\\NEW.TXT", 0, h, false));
         DosClose(h);
       }},
      {"the directory renamed and another made in its place",
       [](const test::TempDrive& drive) {
         ASSERT_TRUE(DosRename("C:\\P\\A", "C:\\P\\B", true));
         drive.WriteFile("P/A/new.txt", "n");
       }},
      {"a directory on the way renamed and another made in its place",
       [](const test::TempDrive& drive) {
         ASSERT_TRUE(DosRename("C:\\P", "C:\\Q", true));
         drive.WriteFile("P/A/new.txt", "n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDrive drive;
    drive.WriteFile("P/A/old.dat", "o");
    DosSearchRec rec;
    ASSERT_TRUE(DosFindFirst("C:\\P\\A\\*.*", kAllButLabel, rec));
    ASSERT_FALSE(HostFilesMayMatch("C:\\P\\A\\*.TXT", false));
    c.change(drive);
    EXPECT_TRUE(HostFilesMayMatch("C:\\P\\A\\*.TXT", false));
  }
}

// The reference a search hands out for the entry at path.
HostRef RefOf(const std::string& path) {
  DosSearchRec rec;
  EXPECT_TRUE(LfnHostFindFirst(path, kAllButLabel, 0, rec)) << path;
  LfnHostFindClose(rec);
  return rec.ref;
}

int OpenDescriptors() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator()));
}

// A directory searched by reference is read only while it is the entry the reference
// named: one put in its place is never listed (nor a link put in a link's place), a link is
// still followed, and no search leaves a descriptor open behind it.
TEST(DosSearch, ADirectorySearchedByReference) {
  struct Case {
    const char* name;
    const char* dir;                        // what is searched, by its reference
    void (*change)(const test::TempDrive&);  // after the reference was taken
    const char* found;                      // the host name found, nullptr: the search fails
  };
  const Case cases[] = {
      {"unchanged", "d", [](const test::TempDrive&) {}, "f.txt"},
      {"replaced by another directory of its name", "d",
       [](const test::TempDrive& drive) {
         ASSERT_EQ(::rename(drive.Host("d").c_str(), drive.Host("old").c_str()), 0);
         drive.WriteFile("d/other.txt", "o");
       },
       nullptr},
      {"a link to a directory", "ln", [](const test::TempDrive&) {}, "f.txt"},
      // Made while the old one still holds its inode, so that the new link is another
      // entry whatever the file system gives out.
      {"a link replaced by one to another directory", "ln",
       [](const test::TempDrive& drive) {
         drive.WriteFile("e/other.txt", "o");
         ASSERT_EQ(::symlink(drive.Host("e").c_str(), drive.Host("ln2").c_str()), 0);
         ASSERT_EQ(::rename(drive.Host("ln2").c_str(), drive.Host("ln").c_str()), 0);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDrive drive;
    drive.WriteFile("d/f.txt", "f");
    ASSERT_EQ(::symlink(drive.Host("d").c_str(), drive.Host("ln").c_str()), 0);
    const DosPath dir = "C:\\" + IdentifiedName(c.dir, RefOf(std::string("C:\\") + c.dir));
    c.change(drive);
    const int descriptors = OpenDescriptors();
    const uint32_t stale = HostStaleRefs();
    for (const bool lfn : {false, true}) {
      DosSearchRec rec;
      const bool ok = lfn ? LfnHostFindFirst(dir + "\\*.TXT", kAllButLabel, 0, rec)
                          : DosFindFirst(dir + "\\*.TXT", kAllButLabel, rec);
      ASSERT_EQ(ok, c.found != nullptr) << lfn;
      if (ok) {
        EXPECT_EQ(HostNameOfRef(rec.ref), c.found);
        EXPECT_FALSE(lfn ? LfnHostFindNext(rec) : DosFindNext(rec));  // which ends it
      } else {
        EXPECT_EQ(LastDosError, kErrPathNotFound);
      }
    }
    if (!c.found) {
      EXPECT_GT(HostStaleRefs(), stale);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

}  // namespace
}  // namespace quim
