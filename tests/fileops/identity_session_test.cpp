// Every command acts on the file the user sees: names that look alike to DOS (an alias beside
// a real file of that name, names that differ only in case, lossy long names, dot-files)
// and files replaced behind Quim's back, through the whole program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "cross_device.h"
#include "fileops_fixture.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"

namespace quim {
namespace {

using test::Keys;
using test::Stage;
using test::TwoDrives;

constexpr uint16_t kEnter = 13;
constexpr uint16_t kEsc = 27;
const uint16_t kDown = ExtKey(test::kScanDown);
const uint16_t kDel = ExtKey(test::kScanDel);
const uint16_t kHome = ExtKey(0x47);
const uint16_t kF2 = ExtKey(0x3C);
const uint16_t kF9 = ExtKey(0x43);
const uint16_t kF10 = ExtKey(test::kScanF10);

// Table index of the entry with that exact host name; 0 when none.
int IndexOfHost(std::string_view host) {
  for (int i = 1; i <= CurrentPanel->count; ++i)
    if (HostNameOfRef(FileTable[i].ref) == host) return i;
  return 0;
}

// A stage that puts the highlight on the entry with that host name, then types keys.
Stage On(TwoDrives& t, std::string host, std::vector<uint16_t> keys) {
  return Stage(std::move(keys), [&t, host] {
    const int i = IndexOfHost(host);
    ASSERT_NE(i, 0) << host;
    t.session().keys().PushKey(kHome);
    for (int k = 1; k < i; ++k) t.session().keys().PushKey(kDown);
  });
}

std::vector<uint16_t> Cat(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(IdentitySession, AnAliasBesideARealFileOfThatName) {
  TwoDrives t;
  t.WriteC("notes.backup", "the notes");
  t.WriteC("NOTES~1", "another file");
  t.Run({On(t, "notes.backup", {'v'}), {{kEsc}}, On(t, "notes.backup", {'e'}), {{'e'}}});
  EXPECT_GT(t.Shown("the notes"), 0) << t.AllShots();
  EXPECT_EQ(t.Shown("another file"), 0);
  EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{"NOTES~1"}));
  EXPECT_EQ(TwoDrives::Read(t.C("NOTES~1")), "another file");
}

TEST(IdentitySession, LongExtensionsDotFilesAndOddNamesCopy) {
  // Each is copied alone to D: and must arrive under its own host name, byte for byte.
  const std::vector<std::string> names = {
      "x.abcde", "a.b+c", ".env", ".hid", "it's \"quoted\".txt", "star*.txt", "what?.txt",
      "back\\slash.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE2\x82\xACuro.txt", "bad\xFF\xFEname.txt",
      "ctl\x01name.txt"};
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    TwoDrives t;
    t.WriteC(n, "data of " + n);
    t.Run({On(t, n, Cat({'c'}, Keys("d"))), {{kEnter}}});
    EXPECT_EQ(TwoDrives::List(t.D("")), (std::vector<std::string>{n})) << t.AllShots();
    EXPECT_EQ(TwoDrives::Read(t.D(n)), "data of " + n);
  }
}

TEST(IdentitySession, DotFilesEraseAndChangeAttributes) {
  TwoDrives t;
  t.WriteC(".hid", "h");
  t.WriteC(".keep", "k");
  t.Run({On(t, ".hid", {'a'}), {{' ', kEnter}}});
  EXPECT_TRUE(TwoDrives::ReadOnly(t.C(".hid"))) << t.AllShots();
  EXPECT_FALSE(TwoDrives::ReadOnly(t.C(".keep")));
  t.Run({On(t, ".keep", {'e'}), {{'e'}}});
  EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{".hid"})) << t.AllShots();
}

TEST(IdentitySession, NamesThatDifferOnlyInCase) {
  {
    TwoDrives t;
    t.WriteC("readme.txt", "lower");
    t.WriteC("README.TXT", "upper");
    t.WriteC("ReadMe.Txt", "mixed");
    t.Run({On(t, "README.TXT", {kF2}), {{kEnter}}, On(t, "ReadMe.Txt", {kF2}), {{kEnter}}});
    EXPECT_EQ(t.Shown("Long name: README.TXT"), 1) << t.AllShots();
    EXPECT_EQ(t.Shown("Long name: ReadMe.Txt"), 1);
    EXPECT_EQ(t.Shown("Long name: readme.txt"), 0);
  }
  {
    TwoDrives t;
    t.WriteC("case.txt", "lower");
    t.WriteC("CASE.TXT", "upper");
    t.Run({On(t, "CASE.TXT", {kDel}), {{'e'}}});
    EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{"case.txt"})) << t.AllShots();
    EXPECT_EQ(TwoDrives::Read(t.C("case.txt")), "lower");
  }
  {
    // A move to another drive carries the file shown and removes that one only.
    TwoDrives t;
    t.WriteC("case.txt", "lower");
    t.WriteC("CASE.TXT", "upper");
    t.Run({On(t, "CASE.TXT", Cat({'m'}, Keys("d"))), {{kEnter}}});
    EXPECT_EQ(TwoDrives::List(t.D("")), (std::vector<std::string>{"CASE.TXT"})) << t.AllShots();
    EXPECT_EQ(TwoDrives::Read(t.D("CASE.TXT")), "upper");
    EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{"case.txt"}));
    EXPECT_EQ(TwoDrives::Read(t.C("case.txt")), "lower");
  }
  {
    // Rename starts from the highlighted file's own name and renames that file.
    TwoDrives t;
    t.WriteC("case.txt", "lower");
    t.WriteC("CASE.TXT", "upper");
    std::vector<uint16_t> retype = {ExtKey(0x4F)};
    for (int i = 0; i < 20; ++i) retype.push_back(8);
    retype = Cat(retype, Keys("new.txt"));
    retype.push_back(kEnter);
    t.Run({On(t, "CASE.TXT", {'r'}), {retype}});
    EXPECT_GT(t.Shown(" CASE.TXT   "), 0) << t.AllShots();
    EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{"case.txt", "new.txt"}));
    EXPECT_EQ(TwoDrives::Read(t.C("new.txt")), "upper");
  }
}

TEST(IdentitySession, ErasingKeepsTheAliasesOfTheRest) {
  const std::vector<std::string> photos = {"holiday_photo_a.jpg", "holiday_photo_b.jpg", "holiday_photo_c.jpg"};
  {
    TwoDrives t;
    for (const auto& n : photos) t.WriteC(n, n);
    t.Run({On(t, photos[0], {kDel}), {{'e'}}, On(t, photos[1], {kDel}), {{'e'}}});
    EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{photos[2]})) << t.AllShots();
    EXPECT_EQ(IndexOfHost(photos[2]), 1);
    EXPECT_EQ(CurrentPanel->count, 1);
  }
  {
    TwoDrives t;
    for (const auto& n : photos) t.WriteC(n, n);
    t.Run({On(t, photos[0], {' ', ' ', 'e'}), {{'e'}}});
    EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{photos[2]})) << t.AllShots();
  }
  {
    // A tagged move of two files beside two more of the same stem moves those two.
    const std::vector<std::string> reports = {"report_2024_a.txt", "report_2024_b.txt", "report_2024_c.txt",
                                              "report_2024_d.txt"};
    TwoDrives t;
    for (const auto& n : reports) t.WriteC(n, n);
    t.Run({On(t, reports[0], Cat({' ', ' ', 'm'}, Keys("d"))), {{kEnter}}});
    EXPECT_EQ(TwoDrives::List(t.D("")), (std::vector<std::string>{reports[0], reports[1]})) << t.AllShots();
    EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{reports[2], reports[3]}));
  }
}

TEST(IdentitySession, ARealFileOfADeviceNameIsAFile) {
  TwoDrives t;
  t.WriteC("nul.txt", "not the device");
  t.Run({On(t, "nul.txt", {'v'}), {{kEsc}}, On(t, "nul.txt", {kF9}), {{'x', ExtKey(0x3C), kEsc}}});
  EXPECT_GT(t.Shown("not the device"), 0) << t.AllShots();
  EXPECT_EQ(TwoDrives::Read(t.C("nul.txt")), "xot the device");  // typed over the first character
}

TEST(IdentitySession, TheEditorSavesTheFileItOpenedAgainAndAgain) {
  // Both names show as "??.txt"; the save must reach the one edited, under its own name.
  const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC.txt", china = "\xE4\xB8\xAD\xE5\x9B\xBD.txt";
  TwoDrives t;
  t.WriteC(nihon, "nihon");
  t.WriteC(china, "china");
  t.Run({On(t, china, {kF9}), {{'1', kF2, '2', kF2, kEsc}}});
  EXPECT_EQ(TwoDrives::Read(t.C(china)), "12ina") << t.AllShots();  // typed over
  EXPECT_EQ(TwoDrives::Read(t.C(nihon)), "nihon");
  EXPECT_NE(IndexOfHost(china), 0);
  EXPECT_NE(IndexOfHost(nihon), 0);
}

TEST(IdentitySession, AFileIsNeverCopiedOntoItselfThroughAnotherDrive) {
  TwoDrives t;
  t.WriteC("a.txt", "alpha");
  const std::string root = t.C("");
  ::setenv("QUIM_DRIVES", ("C=" + root + ";D=" + t.D("") + ";E=" + root).c_str(), 1);
  t.session().drive().Reinit();
  t.Run({{Cat({'c'}, Keys("e"))}, {{kEnter}}, {{kEnter}}});
  EXPECT_GT(t.Shown("Cannot copy to the same directory."), 0) << t.AllShots();
  EXPECT_EQ(t.Shown("File allready exist."), 0);
  EXPECT_EQ(TwoDrives::Read(t.C("a.txt")), "alpha");
  EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{"a.txt"}));
}

// On a plain host (QUIM_LFN=0) too, a copy or a move gives the target the source's exact
// host name, and the target it meets is the entry of that name, never another entry that
// holds the alias there.
TEST(IdentitySession, OnAPlainHostTargetsTakeTheSourcesExactName) {
  const std::string jan = "Report January.txt", feb = "Report February.txt";
  struct Case {
    const char* name;
    uint16_t command;
    bool janOnD;  // D: holds an older January too: the question, and O replaces it
  };
  const std::vector<Case> cases = {
      {"copy beside another REPORT~1.TXT", 'c', false},
      {"move beside another REPORT~1.TXT", 'm', false},
      {"copy onto the file of that name", 'c', true},
      {"move onto the file of that name", 'm', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t({"QUIM_LFN=0"});
    t.WriteC(jan, "january");
    t.WriteD(feb, "february");
    if (c.janOnD) t.WriteD(jan, "old january");
    t.Run({On(t, jan, Cat({c.command}, Keys("d"))), {{kEnter}}, {{'o'}}});
    EXPECT_EQ(t.Shown("File allready exist."), c.janOnD ? 1 : 0) << t.AllShots();
    EXPECT_EQ(TwoDrives::List(t.D("")), (std::vector<std::string>{feb, jan}));
    EXPECT_EQ(TwoDrives::Read(t.D(jan)), "january");
    EXPECT_EQ(TwoDrives::Read(t.D(feb)), "february");
    EXPECT_EQ(TwoDrives::Exists(t.C(jan)), c.command == 'c');
  }
  {
    // Within a drive the rename keeps the name: My Document.txt stays itself.
    TwoDrives t({"QUIM_LFN=0"});
    t.WriteC("My Document.txt", "doc");
    t.WriteC("sub/keep.txt", "k");
    t.Run({On(t, "My Document.txt", {'m', 'c'}), {{kDown}}, {{kEnter}}});
    EXPECT_EQ(TwoDrives::List(t.C("sub")), (std::vector<std::string>{"My Document.txt", "keep.txt"}))
        << t.AllShots();
    EXPECT_EQ(TwoDrives::Read(t.C("sub/My Document.txt")), "doc");
  }
}

// CaseC.txt copied or moved into a directory that holds casec.txt: a host that ignores case
// would meet casec.txt, so the question comes and O replaces it under its own name; no
// second file of that name in other letters is made.
TEST(IdentitySession, ACaseTwinIsReplacedUnderItsOwnName) {
  struct Case {
    const char* name;
    bool plain;       // QUIM_LFN=0
    uint16_t command;
    bool sameDrive;   // into C:\sub, else to D:
    bool otherFs;     // D: on another file system: the move copies
    uint16_t answer;
  };
  const std::vector<Case> cases = {
      {"copy to another drive", false, 'c', false, false, 'o'},
      {"copy on a plain host", true, 'c', false, false, 'o'},
      {"move to another drive", false, 'm', false, false, 'o'},
      {"move to another file system", false, 'm', false, true, 'o'},
      {"move within the drive", false, 'm', true, false, 'o'},
      {"move within the drive on a plain host", true, 'm', true, false, 'o'},
      {"copy, skipped", false, 'c', false, false, 's'},
      {"move within the drive, skipped", false, 'm', true, false, 's'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<test::OtherFileSystems> otherFs;
    if (c.otherFs) otherFs.emplace();
    TwoDrives t(c.plain ? std::vector<std::string>{"QUIM_LFN=0"} : std::vector<std::string>{});
    t.WriteC("CaseC.txt", "new");
    const std::string dir = c.sameDrive ? t.C("sub") : t.D("");
    TwoDrives::Write(dir + "/casec.txt", "old");
    if (c.sameDrive) {
      t.Run({On(t, "CaseC.txt", {c.command, 'c'}), {{kDown}}, {{kEnter}}, {{c.answer}}});
    } else {
      t.Run({On(t, "CaseC.txt", {c.command, 'd'}), {{kEnter}}, {{c.answer}}});
    }
    const bool replaced = c.answer == 'o';
    EXPECT_EQ(t.Shown("File allready exist."), 1) << t.AllShots();
    EXPECT_EQ(TwoDrives::List(dir), (std::vector<std::string>{"casec.txt"}));
    EXPECT_EQ(TwoDrives::Read(dir + "/casec.txt"), replaced ? "new" : "old");
    EXPECT_EQ(TwoDrives::Exists(t.C("CaseC.txt")), c.command == 'c' || !replaced);
  }
}

// D:\b.txt is a second name of C:\b.txt: a tagged copy (or move) of a, b and c to D: says so
// for b, leaves it alone, and goes on with c.
TEST(IdentitySession, ATaggedCopyPassesAFileThatIsItsOwnTargetThroughAHardLink) {
  for (uint16_t command : {uint16_t{'c'}, uint16_t{'m'}}) {
    SCOPED_TRACE(command == 'c' ? "copy" : "move");
    TwoDrives t;
    t.WriteC("a.txt", "alpha");
    t.WriteC("b.txt", "beta");
    t.WriteC("c.txt", "gamma");
    ASSERT_EQ(::link(t.C("b.txt").c_str(), t.D("b.txt").c_str()), 0);
    t.Run({{Cat({' ', ' ', ' ', command}, Keys("d"))}, {{kEnter}}, {{kEnter}}});
    EXPECT_GT(t.Shown(command == 'c' ? "Cannot copy to the same directory." : "Cannot move a file to the same directory."),
              0)
        << t.AllShots();
    EXPECT_EQ(t.Shown("File allready exist."), 0);
    EXPECT_EQ(TwoDrives::List(t.D("")), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(TwoDrives::Read(t.D("a.txt")), "alpha");
    EXPECT_EQ(TwoDrives::Read(t.D("c.txt")), "gamma");
    EXPECT_EQ(TwoDrives::Read(t.C("b.txt")), "beta");
    struct stat st {};
    ASSERT_EQ(::stat(t.C("b.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    if (command == 'c') {
      EXPECT_EQ(test::FlagsOf("a.txt"), kFlagWasTagged);
      EXPECT_EQ(test::FlagsOf("b.txt"), kFlagTagged);
      EXPECT_EQ(test::FlagsOf("c.txt"), kFlagWasTagged);
    } else {
      EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{"b.txt"}));
    }
  }
}

// Both names show as "??.txt"; the extension of one of them alone is changed to .doc, beside
// a third name that shows as "??.doc".
TEST(IdentitySession, ANameCp437CannotSpellChangesItsExtension) {
  const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC", china = "\xE4\xB8\xAD\xE5\x9B\xBD";
  const std::string korea = "\xED\x95\x9C\xEA\xB5\xAD";
  TwoDrives t;
  t.WriteC(nihon + ".txt", "nihon");
  t.WriteC(china + ".txt", "china");
  t.WriteC(korea + ".doc", "korea");
  const std::vector<uint16_t> toDoc = {ExtKey(0x4F), 8, 8, 8, 'd', 'o', 'c', kEnter};
  t.Run({On(t, nihon + ".txt", {'r'}), {toDoc}});
  EXPECT_EQ(t.Shown("Path not found"), 0) << t.AllShots();
  EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{china + ".txt", nihon + ".doc", korea + ".doc"}));
  EXPECT_EQ(TwoDrives::Read(t.C(nihon + ".doc")), "nihon");
  EXPECT_EQ(TwoDrives::Read(t.C(korea + ".doc")), "korea");
  EXPECT_NE(IndexOfHost(nihon + ".doc"), 0);
}

TEST(IdentitySession, AFileReplacedBehindQuimsBackIsLeftAlone) {
  // Between the listing and the command, a.txt is replaced by a new file of the same name.
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;    // on the highlighted a.txt
    std::vector<uint16_t> answer;  // to the command's question, if any
  };
  std::vector<uint16_t> rename = {ExtKey(0x4F), 8, 8, 8, 8, 8, 'b', '.', 't', 'x', 't', kEnter};
  const std::vector<Case> cases = {
      {"erase", {'e'}, {'e'}},
      {"rename", {'r'}, rename},
      {"attributes", {'a'}, {' ', kEnter}},
      {"move", Cat({'m'}, Keys("d")), {kEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    t.WriteC("a.txt", "old");
    auto replace = [&t] {
      TwoDrives::Write(t.C("a.txt.new"), "newer");
      ::rename(t.C("a.txt.new").c_str(), t.C("a.txt").c_str());
    };
    t.Run({Stage(c.keys, replace), {c.answer}, {{kEnter}}});
    EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{"a.txt"})) << t.AllShots();
    EXPECT_EQ(TwoDrives::Read(t.C("a.txt")), "newer");
    EXPECT_FALSE(TwoDrives::ReadOnly(t.C("a.txt")));
    EXPECT_TRUE(TwoDrives::List(t.D("")).empty());
    EXPECT_GT(t.Shown("not found"), 0) << t.AllShots();
    // The panel read the directory again: its entry is the new file.
    ASSERT_EQ(CurrentPanel->count, 1);
    EXPECT_EQ(FileTable[1].size, 5u);
    EXPECT_NE(IndexOfHost("a.txt"), 0);
  }
  {
    // The target of a copy that the user agreed to replace was replaced meanwhile.
    TwoDrives t;
    t.WriteC("a.txt", "source");
    t.WriteD("a.txt", "old target");
    t.Run({{Cat({'c'}, Keys("d"))}, {{kEnter}},
           {{'o'}, [&t] {
              TwoDrives::Write(t.D("a.txt.new"), "new target");
              ::rename(t.D("a.txt.new").c_str(), t.D("a.txt").c_str());
            }},
           {{kEnter}}});
    EXPECT_EQ(TwoDrives::Read(t.D("a.txt")), "new target") << t.AllShots();
  }
}

}  // namespace
}  // namespace quim
