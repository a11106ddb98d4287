// Every command acts on the file the user sees: names that look alike to DOS (an alias beside
// a real file of that name, names that differ only in case, lossy long names, dot-files)
// and files replaced behind Quim's back, through the whole program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/strings.h"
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
