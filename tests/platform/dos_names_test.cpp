// Aliases, lookups by every name, wildcard matching and the odd inputs of path resolution.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_calls.h"
#include "platform/host/host_files.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

// Runs the alias pass on a bare list of names, without a drive. All names go into one
// AssignAliases call, because an alias depends on the other names in the directory. The result is
// keyed by host name, so callers need not know in what order the entries come back.
std::map<std::string, std::string> Aliases(const std::vector<std::string>& hostNames) {
  std::vector<host::NameEntry> entries;
  for (const auto& n : hostNames) {
    host::NameEntry e;
    e.host = n;
    entries.push_back(e);
  }
  host::AssignAliases(entries);
  std::map<std::string, std::string> out;
  for (const auto& e : entries) out[e.host] = e.alias;
  return out;
}

TEST(DosNames, AliasesWithCollisionsAndOddCharacters) {
  struct Case {
    std::vector<std::string> names;
    std::map<std::string, std::string> want;
  };
  // A name that is already a valid upper-case 8.3 name keeps itself, and the others share the
  // numbers left in byte order of their host names, not in list order. So PROGRA~1.TXT stays,
  // "Program Data.txt" takes ~2 and "Program Files.txt" takes ~3, although Files is listed first.
  // Likewise "Readme.txt" sorts before "readme.txt" and gets the plain README.TXT.
  const Case cases[] = {
      {{"Program Files.txt", "Program Data.txt", "PROGRA~1.TXT"},
       {{"PROGRA~1.TXT", "PROGRA~1.TXT"}, {"Program Data.txt", "PROGRA~2.TXT"}, {"Program Files.txt", "PROGRA~3.TXT"}}},
      {{"readme.txt", "README.TXT"}, {{"README.TXT", "README.TXT"}, {"readme.txt", "README~1.TXT"}}},
      {{"readme.txt", "Readme.txt"}, {{"Readme.txt", "README.TXT"}, {"readme.txt", "README~1.TXT"}}},
      {{"Program Files", ".config", "a+b.txt", "my file.c", "archive.tar.gz", "file.tar.gz", "x.y.z"},
       {{"Program Files", "PROGRA~1"}, {".config", "CONFIG~1"}, {"a+b.txt", "A_B~1.TXT"},
        {"my file.c", "MYFILE~1.C"}, {"archive.tar.gz", "ARCHIV~1.GZ"}, {"file.tar.gz", "FILETA~1.GZ"}, {"x.y.z", "XY~1.Z"}}},
      {{"r\xC3\xA9sum\xC3\xA9.doc", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "bad\xFF.txt"},
       {{"r\xC3\xA9sum\xC3\xA9.doc", "R\x90SUM\x90.DOC"}, {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "__~1.TXT"},
        {"bad\xFF.txt", "BAD_~1.TXT"}}},
      {{"a", "A", "..."}, {{"A", "A"}, {"a", "A~1"}, {"...", "_~1"}}},
  };
  for (const Case& c : cases) {
    auto got = Aliases(c.names);
    // Indexing the map adds an empty alias for a host name that is missing, so a lost entry shows
    // up as a mismatch.
    for (const auto& [host, alias] : c.want) EXPECT_EQ(got[host], alias) << host;
  }
}

TEST(DosNames, NumericTailShrinksTheStemFromTen) {
  std::vector<std::string> names;
  // Counting from 101 keeps three digits in each name, so byte order and number order agree and
  // the expected tails can be read off directly.
  for (int i = 1; i <= 11; ++i) names.push_back("longname" + std::to_string(100 + i) + ".txt");
  auto got = Aliases(names);
  EXPECT_EQ(got["longname101.txt"], "LONGNA~1.TXT");
  EXPECT_EQ(got["longname109.txt"], "LONGNA~9.TXT");
  // The tail grows by one digit, so the stem gives one up: LONGNA~9 and LONGN~10 are both eight
  // characters long.
  EXPECT_EQ(got["longname110.txt"], "LONGN~10.TXT");
  EXPECT_EQ(got["longname111.txt"], "LONGN~11.TXT");
}

TEST(DosNames, Valid83) {
  // The limits are one to eight characters, then optionally a dot with one to three more. An empty
  // stem, an empty extension or a second dot fails, while bytes from 0x80 up are accepted.
  const std::pair<const char*, bool> cases[] = {
      {"README.TXT", true}, {"A", true}, {"ABCDEFGH.ABC", true}, {"ABCDEFGHI", false},
      {"A.ABCD", false},    {"A.", false}, {".A", false},       {"A B", false},
      {"A.B.C", false},     {"A+B", false}, {"{~}'`^.!#$", true}, {"\x80\xFF", true}};
  for (auto [name, valid] : cases) EXPECT_EQ(host::IsValid83(name), valid) << name;
}

TEST(DosNames, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    // The answers expected from Match83 and from MatchLong for the same pair.
    bool plain, lfn;
  };
  const Case cases[] = {
      {"*.*", "README.TXT", true, true},    {"*.*", "NOEXT", true, true},
      {"*", "NOEXT", true, true},           {"*", "README.TXT", false, true},
      {"*.TXT", "readme.txt", true, true},  {"READ????.*", "README.TXT", true, false},
      {"R?ADME.TXT", "README.TXT", true, true}, {"A*", "ABC.DEF", false, true},
      {"*.*", ".", true, true},             {"*.*", "..", true, true},
      {"*.TXT", "..", false, false},        {"prog*", "Program Files", true, true},
      // What follows a star is ignored by the 8.3 rules.
      {"*files", "Program Files", true, true}, {"*.tar.gz", "x.tar.gz", true, true},
      {"*.tar.gz", "x.tar.bz2", true, false},
      {"ABC.*", "ABC", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::Match83(c.pattern, c.name), c.plain) << c.pattern << " " << c.name;
    EXPECT_EQ(host::MatchLong(c.pattern, c.name), c.lfn) << c.pattern << " " << c.name;
  }
}

class DosNamesOnDrive : public ::testing::Test {
 protected:
  test::TempDrive drive;

  // The reference a search for path hands out.
  HostRef RefOf(const DosPath& path) {
    DosSearchRec rec;
    EXPECT_TRUE(LfnHostFindFirst(path, kAttrAny, 0, rec)) << path.shown();
    LfnHostFindClose(rec);
    return rec.ref;
  }
};

TEST_F(DosNamesOnDrive, EveryNameReachesTheEntry) {
  drive.WriteFile("Program Files/readme.txt", "inner");
  // Its alias PROGRA~1.TXT differs from the directory's PROGRA~1 by the extension, so both get the
  // number 1 and the paths below must tell them apart.
  drive.WriteFile("Program Files.txt", "long");
  drive.WriteFile("r\xC3\xA9sum\xC3\xA9.doc", "utf8");
  drive.WriteFile("bad\xFF.txt", "not utf8");
  struct Case {
    const char* path;
    const char* content;
  };
  // In these paths \x82 is the single DOS byte for the UTF-8 pair C3 A9, and \x90 is its
  // upper-case form. The question mark in the last path is no wildcard: it is how the long name
  // shows the byte that has no DOS character.
  const Case cases[] = {
      {"C:\\Program Files\\readme.txt", "inner"},  // host names
      {"C:\\PROGRAM FILES\\README.TXT", "inner"},  // long names in another case
      {"C:\\PROGRA~1\\README.TXT", "inner"},       // alias
      {"\\progra~1\\readme.txt", "inner"},
      {"PROGRA~1.TXT", "long"},
      {"program files.TXT", "long"},
      {"C:\\R\x90SUM\x90.DOC", "utf8"},
      {"r\x82sum\x82.doc", "utf8"},
      {"C:\\PROGRA~1\\..\\.\\PROGRA~1.TXT", "long"},
      {"C:\\BAD_~1.TXT", "not utf8"},  // a host name that is no UTF-8
      {"bad?.txt", "not utf8"},
  };
  for (const Case& c : cases) {
    uint16_t h = 0;
    // Stops the test on failure, since the read and close below need a valid handle.
    ASSERT_TRUE(DosOpen(c.path, kOpenRead, h)) << c.path << " error " << LastDosError;
    char buf[16] = {};
    uint32_t done = 0;
    EXPECT_TRUE(DosRead(h, buf, sizeof buf, done));
    // Built from the count returned, so a read that is too short or too long fails even if the
    // first bytes are right.
    EXPECT_EQ(std::string(buf, done), c.content) << c.path;
    EXPECT_TRUE(DosClose(h));
  }
  // An absolute host path goes by the same rules.
  uint16_t h = 0;
  // Host only joins text here: no directory called PROGRA~1 exists on the host, so the open
  // succeeds only if aliases are resolved inside host paths too.
  ASSERT_TRUE(DosOpen(drive.Host("PROGRA~1") + "/README.TXT", kOpenRead, h)) << LastDosError;
  DosClose(h);
}

TEST_F(DosNamesOnDrive, BadPathsGiveErrorCodes) {
  drive.WriteFile("file.txt", "x");
  struct Case {
    // A std::string, because one case holds a zero byte in the middle and a C string would end
    // there. The length 8 given below counts that byte.
    std::string path;
    uint16_t error;
  };
  // 255 bytes is the usual limit for one name on Linux file systems. A name of just that length
  // can be looked up and is merely missing; two more bytes change the answer from file not found
  // to path not found.
  const std::string longName(255, 'a');
  // 300 parts of 17 characters make 5100, well beyond the 4096 bytes Linux allows for a path.
  const std::string longPath = "C:" + [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "\\abcdefghijklmnop";
    return s;
  }();
  const Case cases[] = {
      {"C:\\missing.txt", kErrFileNotFound},
      {"C:\\nodir\\file.txt", kErrPathNotFound},
      {"C:\\file.txt\\x", kErrPathNotFound},  // a file on the way
      {"Q:\\file.txt", kErrInvalidDrive},
      {"1:\\file.txt", kErrInvalidDrive},
      {"C:\\" + longName, kErrFileNotFound},
      {"C:\\" + longName + "\xFF\xFE", kErrPathNotFound},  // too long for the host
      {longPath, kErrPathNotFound},
      {"C:\\..\\file.txt", kErrPathNotFound},  // above the root
      {"C:\\a/b", kErrFileNotFound},           // '/' is no separator
      {std::string("C:\\fi\0le", 8), kErrPathNotFound},
  };
  for (const Case& c : cases) {
    uint16_t h = 0;
    EXPECT_FALSE(DosOpen(c.path, kOpenRead, h)) << c.path;
    // The message shows only the first 40 characters, enough to tell the cases apart without
    // printing the huge path.
    EXPECT_EQ(LastDosError, c.error) << c.path.substr(0, 40);
  }
}

TEST_F(DosNamesOnDrive, UnreadableDirectory) {
  drive.WriteFile("locked/inner.txt", "x");
  ::chmod(drive.Host("locked").c_str(), 0);
  // Root reads a directory whatever its mode, so the denial expected below would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  DosSearchRec rec;
  EXPECT_FALSE(DosFindFirst("C:\\LOCKED\\*.*", kAttrAny, rec));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  uint16_t h = 0;
  // The file exists, but the directory on the way cannot be searched; that must be told as access
  // denied and not as a missing path.
  EXPECT_FALSE(DosOpen("C:\\LOCKED\\INNER.TXT", kOpenRead, h));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
}

TEST_F(DosNamesOnDrive, ListingSeesChangesMadeBehindItsBack) {
  drive.WriteFile("one.txt");
  DosSearchRec rec;
  // Makes the layer read the directory before the second file exists, so that the next search
  // could be answered from an outdated listing.
  ASSERT_TRUE(DosFindFirst("C:\\*.*", kAttrAny, rec));
  drive.WriteFile("Long Name.txt");
  int seen = 0;
  for (bool ok = DosFindFirst("C:\\LONGNA~1.TXT", kAttrAny, rec); ok; ok = DosFindNext(rec)) ++seen;
  EXPECT_EQ(seen, 1);
}

// The alias every entry of C:\ shows now, by host name.
std::map<std::string, std::string> AliasesOnDrive() {
  std::map<std::string, std::string> out;
  DosSearchRec rec;
  // Leaves the volume label out, as it is no directory entry. An empty shortName means that the
  // name is its own alias, so the name is taken in its place.
  for (bool ok = LfnHostFindFirst("C:\\*", kAttrAny & ~kAttrVolume, 0, rec); ok; ok = LfnHostFindNext(rec))
    out[HostNameOfRef(rec.ref)] = rec.shortName.empty() ? rec.name.str() : rec.shortName.str();
  return out;
}

TEST_F(DosNamesOnDrive, AWatchedListingFollowsChangesOfEveryone) {
  // A change through the layer makes the directory watched; later changes, the layer's own
  // and those behind its back, reach its listing in place.
  uint16_t h = 0;
  ASSERT_TRUE(DosCreate("C:\\own.txt", 0, h, true));
  DosClose(h);
  auto names = [] {
    std::vector<std::string> out;
    DosSearchRec rec;
    for (bool ok = LfnHostFindFirst("C:\\*", kAttrAny & ~kAttrVolume, 0, rec); ok; ok = LfnHostFindNext(rec))
      out.push_back(rec.name.str());
    // Sorted so that the comparisons do not depend on the order a search returns.
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"own.txt"}));
  for (int i = 0; i < 100; ++i) drive.WriteFile("many " + std::to_string(i) + ".txt");
  ::unlink(drive.Host("own.txt").c_str());
  // These files were made behind the layer's back and no outside turn has been noted yet, so each
  // deletion has to find a name the listing may not hold.
  for (int i = 0; i < 90; ++i) ASSERT_TRUE(DosDelete("C:\\many " + std::to_string(i) + ".txt")) << i;
  // The full listing is compared only after this call. By then 100 files were added and own.txt
  // removed from outside, and 90 deleted through the layer, which leaves "many 90" to "many 99".
  DosNoteOutsideTurn();
  std::vector<std::string> want;
  for (int i = 90; i < 100; ++i) want.push_back("many " + std::to_string(i) + ".txt");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names(), want);
  // A name made behind its back is found at once by its own name.
  drive.WriteFile("fresh.txt", "f");
  // No outside turn is noted between the write and this open: an exact name must not wait for one.
  ASSERT_TRUE(DosOpen("C:\\fresh.txt", kOpenRead, h));
  DosClose(h);
}

TEST_F(DosNamesOnDrive, AliasesStayWithTheirNamesForTheRun) {
  // Steps on one directory: '+' makes a file through the layer, '-' removes one, '!' makes or
  // removes one behind the layer's back. After every step each entry keeps the alias it
  // had, and no alias ever passes to another name.
  struct Step {
    char how;
    const char* name;
  };
  // Within an order the names compete for the same alias: "abcdef 1" and "abcdef 2" both shorten
  // to the stem ABCDEF. Removing one frees its number, and the next new name must still not get
  // it. In the readme order, "readme.txt" can hold README.TXT before a file of exactly that name
  // arrives.
  const std::vector<std::vector<Step>> orders = {
      {{'+', "abcdef 1"}, {'+', "abcdef 2"}, {'+', "abcdef 0"}, {'-', "abcdef 1"}, {'+', "abcdef 3"}},
      {{'+', "abcdef 2"}, {'+', "abcdef 1"}, {'-', "abcdef 2"}, {'+', "abcdef 0"}, {'+', "abcdef 2"}},
      {{'!', "abcdef 1"}, {'!', "abcdef 2"}, {'+', "abcdef 0"}, {'!', "abcdef 1"}, {'!', "abcdef 9"}},
      {{'+', "readme.txt"}, {'+', "README.TXT"}, {'-', "readme.txt"}, {'+', "Readme.txt"}},
      {{'+', "holiday_photo_a.jpg"}, {'+', "holiday_photo_b.jpg"}, {'+', "holiday_photo_c.jpg"},
       {'-', "holiday_photo_a.jpg"}, {'-', "holiday_photo_b.jpg"}, {'+', "holiday_photo_d.jpg"}},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.front().name);
    // The list is complete before the first unlink, so removing files does not disturb a running
    // search.
    for (const auto& [host, alias] : AliasesOnDrive()) ::unlink(drive.Host(host).c_str());
    // Aliases hold for one run only. The orders reuse names in another sequence, so the layer has
    // to forget them at the same point where given starts empty.
    drive.Reinit();  // a new run
    std::map<std::string, std::string> given;  // every alias seen, by host name
    for (const Step& s : order) {
      const std::string path = std::string("C:\\") + s.name;
      // Decides which way a '!' step goes, and so is worked out before the step. Being in given is
      // not enough, as removed names stay there; the file must also exist now. In the third order
      // "abcdef 1" is thus made by the first step and removed by the fourth.
      const bool there = given.count(s.name) && ::access(drive.Host(s.name).c_str(), F_OK) == 0;
      if (s.how == '+') {
        uint16_t h = 0;
        ASSERT_TRUE(DosCreate(path, 0, h, true)) << s.name;
        DosClose(h);
      } else if (s.how == '-') {
        ASSERT_TRUE(DosDelete(path)) << s.name;
      } else if (there) {
        ::unlink(drive.Host(s.name).c_str());
      } else {
        drive.WriteFile(s.name);
      }
      for (const auto& [host, alias] : AliasesOnDrive()) {
        // emplace leaves an earlier entry alone, so the comparison is with the first alias ever
        // seen. A name that was removed and comes back, as "abcdef 2" does in the second order,
        // must get its old alias again.
        auto [it, fresh] = given.emplace(host, alias);
        EXPECT_EQ(it->second, alias) << host << " after " << s.how << s.name;
        if (!fresh) continue;
        // given still lists the removed names, which is what catches an alias handed on after its
        // owner is gone.
        for (const auto& [other, otherAlias] : given)
          EXPECT_TRUE(other == host || otherAlias != alias) << alias << " of " << other << " went to " << host;
      }
    }
  }
}

TEST_F(DosNamesOnDrive, ALongNameThatTwoEntriesShareNamesNeither) {
  drive.WriteFile("\xE6\x97\xA5\xE6\x9C\xAC", "nihon");
  drive.WriteFile("\xE4\xB8\xAD\xE5\x9B\xBD", "zhongguo");
  uint16_t h = 0;
  EXPECT_FALSE(DosOpen("C:\\??", kOpenRead, h));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
  // Each is still reached by its alias, and by reference.
  DosSearchRec rec;
  int found = 0;
  for (bool ok = LfnHostFindFirst("C:\\*", kAttrAny, 0, rec); ok; ok = LfnHostFindNext(rec)) {
    const std::string want = HostNameOfRef(rec.ref) == "\xE6\x97\xA5\xE6\x9C\xAC" ? "nihon" : "zhongguo";
    for (const DosPath& path : {DosPath("C:\\" + rec.shortName.str()), "C:\\" + IdentifiedName(rec.name.view(), rec.ref)}) {
      ASSERT_TRUE(DosOpen(path, kOpenRead, h)) << path.shown();
      char buf[16] = {};
      uint32_t done = 0;
      DosRead(h, buf, sizeof buf, done);
      DosClose(h);
      EXPECT_EQ(std::string(buf, done), want);
    }
    ++found;
  }
  EXPECT_EQ(found, 2);
}

TEST_F(DosNamesOnDrive, AReferenceReachesOnlyTheEntryItNamed) {
  drive.WriteFile("a.txt", "first");
  const HostRef ref = RefOf("C:\\a.txt");
  const DosPath same = "C:\\" + IdentifiedName("A.TXT", ref);
  uint8_t attr = 0;
  EXPECT_TRUE(DosGetAttr(same, attr));
  // Replaced by another file of that name: nothing reaches it through the old reference.
  drive.WriteFile("a.new", "second");
  ASSERT_EQ(::rename(drive.Host("a.new").c_str(), drive.Host("a.txt").c_str()), 0);
  const uint32_t stale = HostStaleRefs();
  EXPECT_FALSE(DosDelete(same));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
  EXPECT_FALSE(DosSetAttr(same, kAttrReadOnly));
  EXPECT_FALSE(DosRename(same, "C:\\b.txt", true));
  EXPECT_FALSE(DosRmDir("C:\\" + IdentifiedName("X", ref) + "\\y"));
  EXPECT_EQ(LastDosError, kErrPathNotFound);
  EXPECT_GT(HostStaleRefs(), stale);
  EXPECT_EQ(::access(drive.Host("a.txt").c_str(), F_OK), 0);
  EXPECT_EQ(same.shown(), "C:\\A.TXT");
  // A name made like the entry takes its exact host name in another directory.
  drive.MakeDir("sub");
  uint16_t h = 0;
  ASSERT_TRUE(DosCreate("C:\\SUB\\" + NamedLikeName("?", ref), 0, h, true));
  DosClose(h);
  EXPECT_EQ(::access(drive.Host("sub/a.txt").c_str(), F_OK), 0);
}

// Numeric tails count over all entries in byte order of their host names, directories and
// files alike, and a name spelled exactly as its alias keeps it whatever its kind: a walk
// that asks for directories only gives them the names a full listing gives, whichever
// comes first.
TEST_F(DosNamesOnDrive, ADirectoryIsNamedAlikeByAWalkAndByAListing) {
  drive.MakeDir("Program Files");
  drive.WriteFile("Program Data", "");
  drive.MakeDir("abc");
  drive.WriteFile("ABC", "");
  drive.WriteFile("longfile1", "");
  drive.MakeDir("longfile2");
  for (const bool walkFirst : {true, false}) {
    SCOPED_TRACE(walkFirst ? "walk first" : "listing first");
    drive.Reinit();
    std::map<std::string, std::string> dirs, all;
    DosSearchRec rec;
    auto list = [&](uint8_t required, std::map<std::string, std::string>& out) {
      for (bool ok = LfnHostFindFirst("C:\\*", 0x16, required, rec); ok; ok = LfnHostFindNext(rec))
        out[rec.name.str()] = rec.shortName.empty() ? rec.name.str() : rec.shortName.str();
    };
    if (walkFirst) list(kAttrDirectory, dirs);
    list(0, all);
    if (!walkFirst) list(kAttrDirectory, dirs);
    EXPECT_EQ(dirs, (std::map<std::string, std::string>{
                        {"Program Files", "PROGRA~2"}, {"abc", "ABC~1"}, {"longfile2", "LONGFI~2"}}));
    EXPECT_EQ(all, (std::map<std::string, std::string>{{"Program Files", "PROGRA~2"},
                                                       {"abc", "ABC~1"},
                                                       {"Program Data", "PROGRA~1"},
                                                       {"ABC", "ABC"},
                                                       {"longfile1", "LONGFI~1"},
                                                       {"longfile2", "LONGFI~2"}}));
  }
}

// A path names its directories and its leaf by reference: a directory put in place of the
// one seen, with a file of the same name in it, is never gone through.
TEST_F(DosNamesOnDrive, AReplacedDirectoryOnTheWayIsNeverGoneThrough) {
  drive.WriteFile("d/f.txt", "seen");
  const DosPath dir = "C:\\" + IdentifiedName("D", RefOf("C:\\d"));
  const DosPath file = dir + "\\" + IdentifiedName("F.TXT", RefOf(dir + "\\f.txt"));
  uint8_t attr = 0;
  ASSERT_TRUE(DosGetAttr(file, attr));
  ASSERT_EQ(::rename(drive.Host("d").c_str(), drive.Host("old").c_str()), 0);
  drive.WriteFile("d/f.txt", "other");
  EXPECT_FALSE(DosDelete(file));
  EXPECT_FALSE(DosSetAttr(file, kAttrReadOnly));
  uint16_t h = 0;
  EXPECT_FALSE(DosCreate(dir + "\\new.txt", 0, h, true));
  EXPECT_EQ(LastDosError, kErrPathNotFound);
  EXPECT_EQ(::access(drive.Host("d/f.txt").c_str(), W_OK), 0);
  EXPECT_EQ(::access(drive.Host("old/f.txt").c_str(), F_OK), 0);
  EXPECT_NE(::access(drive.Host("d/new.txt").c_str(), F_OK), 0);
}

// The entry beside a missing name that a host ignoring case would meet: one whose host name
// differs only in the case of its letters (characters CP437 lacks must be the same bytes),
// the first of several in byte order, named by a component that reaches that entry itself.
TEST_F(DosNamesOnDrive, ACaseTwinIsTheEntryAHostIgnoringCaseWouldMeet) {
  const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC", china = "\xE4\xB8\xAD\xE5\x9B\xBD";
  drive.WriteFile("sub/casec.txt", "lower");
  drive.WriteFile("sub/CASEC.TXT", "upper");
  drive.WriteFile("sub/exact.txt", "exact");
  drive.WriteFile("sub/" + china + "a.txt", "china");
  drive.WriteFile("sub/" + nihon + "b.txt", "nihon");
  drive.WriteFile("sub/R\xC3\xA9SUM\xC3\xA9.doc", "accented");
  struct Case {
    std::string wanted;  // host name of the new entry
    const char* twin;    // content of the twin, nullptr for none
  };
  const Case cases[] = {
      {"CaseC.txt", "upper"},  // "CASEC.TXT" comes first in byte order
      {"exact.txt", nullptr},  // the name is there itself: no twin
      {"EXACT.TXT", "exact"},
      {nihon + "a.txt", nullptr},  // shows as "??a.txt" too, but is another name
      {nihon + "B.TXT", "nihon"},
      {"r\xC3\xA9sum\xC3\xA9.DOC", "accented"},
      {"other.txt", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    // The source alone in a directory of its own: the only file there.
    const std::string dir = "SRC" + std::to_string(++n);
    drive.WriteFile(dir + "/" + c.wanted, "source");
    DosSearchRec rec;
    ASSERT_TRUE(LfnHostFindFirst("C:\\" + dir + "\\*.*", kAttrAny, 0, rec));
    while (rec.attr & kAttrDirectory) ASSERT_TRUE(LfnHostFindNext(rec));
    LfnHostFindClose(rec);
    const DosPath like = "C:\\SUB\\" + NamedLikeName(rec.name.view(), rec.ref);
    DosPath twin = "?";
    const bool found = HostCaseTwin(like, twin);
    ASSERT_EQ(found, c.twin != nullptr) << twin.shown();
    if (!found) {
      EXPECT_EQ(LastDosError, kErrFileNotFound);
      continue;
    }
    std::string host;
    ASSERT_TRUE(HostPathBytes("C:\\SUB\\" + twin, host));
    std::ifstream in(host);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, c.twin);
  }
}
// A long name typed for a name CP437 cannot spell keeps the host bytes of the part it keeps
// as shown, beginning or end: "??.txt" becomes "??.doc" as the same characters, beside
// another name that shows as "??.doc". What it adds is made as typed.
TEST_F(DosNamesOnDrive, ARenameKeepsTheHostBytesOfWhatItKeepsOfALossyName) {
  const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC", china = "\xE4\xB8\xAD\xE5\x9B\xBD";
  struct Case {
    std::string old;
    std::string typed;
    std::string made;  // "" when the rename fails with 3
  };
  const Case cases[] = {
      {nihon + ".txt", "??.doc", nihon + ".doc"},
      {nihon + ".txt", "??.txt.bak", nihon + ".txt.bak"},
      {nihon + ".txt", "?x.txt", "\xE6\x97\xA5x.txt"},
      {nihon + ".txt", "Notes.txt", "Notes.txt"},
      {nihon + ".txt", "a?.doc", ""},
      {"bad\xFF.txt", "bad?.doc", "bad\xFF.doc"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string dir = "R" + std::to_string(++n);
    drive.WriteFile(dir + "/" + c.old, "renamed");
    drive.WriteFile(dir + "/" + china + ".doc", "beside");
    DosSearchRec rec;
    ASSERT_TRUE(LfnHostFindFirst("C:\\" + dir + "\\*.TXT", kAttrAny, 0, rec));
    LfnHostFindClose(rec);
    const bool ok = DosRename("C:\\" + dir + "\\" + IdentifiedName(rec.name.view(), rec.ref),
                              "C:\\" + dir + "\\" + c.typed, true);
    ASSERT_EQ(ok, !c.made.empty()) << LastDosError;
    if (!ok) {
      EXPECT_EQ(LastDosError, kErrPathNotFound);
      EXPECT_EQ(::access(drive.Host(dir + "/" + c.old).c_str(), F_OK), 0);
      continue;
    }
    EXPECT_EQ(::access(drive.Host(dir + "/" + c.made).c_str(), F_OK), 0);
    EXPECT_NE(::access(drive.Host(dir + "/" + c.old).c_str(), F_OK), 0);
    EXPECT_EQ(::access(drive.Host(dir + "/" + china + ".doc").c_str(), F_OK), 0);
  }
}

// Between two drive letters on one file system a rename moves the entry in one step, a
// directory with everything in it; it replaces nothing and reaches only the entry listed.
TEST_F(DosNamesOnDrive, ARenameAcrossTwoLettersOfOneFileSystem) {
  const std::string d = drive.home() + "/ddrive";
  ::mkdir(d.c_str(), 0777);
  ::setenv("QUIM_DRIVES", ("C=" + drive.root() + ";D=" + d).c_str(), 1);
  drive.Reinit();
  drive.WriteFile("dir/in.txt", "in");
  drive.WriteFile("a.txt", "a");
  drive.WriteFile("taken.txt", "c");
  std::ofstream(d + "/taken.txt") << "d";
  struct stat before {}, after {};
  ASSERT_EQ(::stat(drive.Host("dir").c_str(), &before), 0);
  EXPECT_TRUE(DosRename("C:\\DIR", "D:\\" + NamedLikeName("DIR", RefOf("C:\\dir")), true));
  ASSERT_EQ(::stat((d + "/dir").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(::access((d + "/dir/in.txt").c_str(), F_OK), 0);
  EXPECT_TRUE(DosRename("C:\\A.TXT", "D:\\A.TXT", false));
  EXPECT_EQ(::access((d + "/A.TXT").c_str(), F_OK), 0);
  EXPECT_FALSE(DosRename("C:\\TAKEN.TXT", "D:\\TAKEN.TXT", true));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  // The entry listed was replaced: nothing moves.
  const HostRef ref = RefOf("C:\\taken.txt");
  drive.WriteFile("taken.new", "newer");
  ASSERT_EQ(::rename(drive.Host("taken.new").c_str(), drive.Host("taken.txt").c_str()), 0);
  EXPECT_FALSE(DosRename("C:\\" + IdentifiedName("TAKEN.TXT", ref), "D:\\other.txt", true));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
  EXPECT_NE(::access((d + "/other.txt").c_str(), F_OK), 0);
  ::setenv("QUIM_DRIVES", ("C=" + drive.root()).c_str(), 1);
}
}  // namespace
}  // namespace quim
