// Erase, Rename and the attribute editor through the whole program.
#include <gtest/gtest.h>

#include <string>

#include "base/strings.h"
#include "dos/drives.h"
#include "fileops_fixture.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "support/screen_dump.h"

namespace quim {
namespace {

using test::IndexOf;
using test::Keys;
using test::Stage;
using test::TwoDrives;

// Runs erase, rename and attribute edits on a few temporary files and then compares three views:
// the host directory, the global file table with its panel counters, and the texts on the kept
// screens. Files are written before Run, because its first call starts the program, and most table
// checks follow its return. Table entries count from 1; host lists are sorted with capitals before
// small letters. Rename is tested with long names, the default, and with 8.3 names under
// QUIM_LFN=0.
constexpr uint16_t kEnter = 13;
constexpr uint16_t kEsc = 27;
constexpr uint16_t kBackspace = 8;
const uint16_t kDown = ExtKey(test::kScanDown);
const uint16_t kLeft = ExtKey(test::kScanLeft);
const uint16_t kRight = ExtKey(test::kScanRight);
const uint16_t kDel = ExtKey(test::kScanDel);

// ---- Erase --------------------------------------------------------------------------------

TEST(EraseSession, QuestionsAndWhatStays) {
  struct Case {
    const char* name;
    std::vector<uint16_t> start;  // keys in the main panel
    std::vector<Stage> answers;
    std::vector<std::string> left;  // files left on C:
    std::vector<std::string> stillTagged;
  };
  // a.txt, b.txt (read-only), c.txt, d.txt (read-only).
  const std::vector<Case> cases = {
      {"Esc at the start question deletes nothing", {'e'}, {{{kEsc}}},
       {"a.txt", "b.txt", "c.txt", "d.txt"}, {}},
      {"the Delete key erases the highlighted file", {kDel}, {{{'e'}}},
       {"b.txt", "c.txt", "d.txt"}, {}},
      {"S at a read-only file skips it and goes on", {' ', ' ', ' ', 'e'}, {{{'e'}}, {{'s'}}},
       {"b.txt", "d.txt"}, {"B.TXT"}},
      {"O erases that one read-only file only", {' ', ' ', ' ', ' ', 'e'},
       {{{'e'}}, {{'o'}}, {{'s'}}}, {"d.txt"}, {"D.TXT"}},
      {"A erases every read-only file", {' ', ' ', ' ', ' ', 'e'}, {{{'e'}}, {{'a'}}}, {}, {}},
      {"C stops at the read-only file", {' ', ' ', ' ', ' ', 'e'}, {{{'e'}}, {{'c'}}},
       {"b.txt", "c.txt", "d.txt"}, {"B.TXT", "C.TXT", "D.TXT"}},
  };
  // Space tags and moves on, so three of them tag a, b and c. With S, a.txt and c.txt go, b.txt
  // stays tagged, and d.txt stays because it had no tag. With O, b.txt goes but d.txt raises the
  // question again. With C, a.txt is already gone when the question comes up, and the other three
  // keep their tags.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"}) t.WriteC(n, n);
    TwoDrives::MakeReadOnly(t.C("b.txt"));
    TwoDrives::MakeReadOnly(t.C("d.txt"));
    std::vector<Stage> stages = {{c.start}};
    stages.insert(stages.end(), c.answers.begin(), c.answers.end());
    t.Run(stages);
    EXPECT_EQ(TwoDrives::List(t.C("")), c.left) << t.AllShots();
    EXPECT_GT(t.Shown("Press (E) to start erasing ..."), 0);
    EXPECT_GT(t.Shown("Erase from  C:\\"), 0);
    // The table holds what the disk holds; the skipped files keep their tags.
    EXPECT_EQ(CurrentPanel->count, static_cast<int>(c.left.size()));
    // IndexOf ignores case and gives 0 for an unlisted name. Together with the count this shows
    // that the table has just the files on disk.
    for (const std::string& n : c.left) EXPECT_NE(IndexOf(n), 0) << n;
    std::vector<std::string> tagged;
    for (int i = 1; i <= CurrentPanel->count; ++i)
      if (FileTable[i].flags & kFlagTagged) tagged.push_back(UpcaseText(FileTable[i].name.str() + FileTable[i].ext.str()));
    EXPECT_EQ(tagged, c.stillTagged);
    EXPECT_EQ(CurrentPanel->taggedCount, c.stillTagged.size());
    // A read-only file that stays keeps its protection.
    if (TwoDrives::Exists(t.C("b.txt"))) {
      EXPECT_TRUE(TwoDrives::ReadOnly(t.C("b.txt")));
    }
  }
}

TEST(EraseSession, ReadOnlyQuestionNamesTheFile) {
  TwoDrives t;
  t.WriteC("b.txt", "b");
  TwoDrives::MakeReadOnly(t.C("b.txt"));
  // Nothing is tagged, so the first e takes the highlighted file; the second starts the erasing,
  // and s answers the read-only question.
  t.Run({{{'e'}}, {{'e'}}, {{'s'}}});
  EXPECT_EQ(t.Shown("File is marked as read only."), 1) << t.AllShots();
  EXPECT_GT(t.Shown("C:\\B.TXT"), 0);
  EXPECT_GT(t.Shown("Erase this (O)nly, (S)kip, (C)ancel, Erase (A)ll."), 0);
}

// ---- Rename -------------------------------------------------------------------------------

std::vector<uint16_t> Retype(std::string_view text) {
  // End comes first so that Backspace removes the offered name from its last letter. Forty is more
  // than the names here need, as a.txt takes 5, and the rest find an empty field. Retype("") thus
  // enters an empty name.
  std::vector<uint16_t> k = {ExtKey(test::kScanEnd)};
  for (int i = 0; i < 40; ++i) k.push_back(kBackspace);
  for (uint16_t c : Keys(text)) k.push_back(c);
  k.push_back(kEnter);
  return k;
}

TEST(RenameSession, LongNames) {
  struct Case {
    const char* name;
    std::vector<uint16_t> typed;
    std::vector<std::string> files;  // on C: afterwards
    const char* message;             // "" for none
    const char* entryLong;           // the entry's long-name field afterwards
  };
  // Changing only the case must not count as a clash with the file itself. An empty or unchanged
  // name leaves the file alone without a message.
  const std::vector<Case> cases = {
      {"to a long name", Retype("My Notes.text"), {"My Notes.text", "b.txt"}, "", "My Notes"},
      {"without a dot", Retype("README"), {"README", "b.txt"}, "", "README"},
      {"only the case", Retype("A.TXT"), {"A.TXT", "b.txt"}, "", "A"},
      {"onto another file", Retype("b.txt"), {"a.txt", "b.txt"}, "File allready exist: ", "a"},
      {"Esc", {'x', kEsc}, {"a.txt", "b.txt"}, "", "a"},
      {"an empty name", Retype(""), {"a.txt", "b.txt"}, "", "a"},
      {"the same name", Retype("a.txt"), {"a.txt", "b.txt"}, "", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    t.WriteC("a.txt", "a");
    t.WriteC("b.txt", "b");
    std::vector<Stage> stages = {{{'r'}}, {c.typed}};
    // The message waits for a key, so a case that expects one needs a further stage.
    if (*c.message) stages.push_back({{kEnter}});
    t.Run(stages);
    EXPECT_EQ(TwoDrives::List(t.C("")), c.files) << t.AllShots();
    if (*c.message) {
      EXPECT_GT(t.Shown(c.message), 0);
    }
    // The long-name field leaves out the extension: My Notes for My Notes.text.
    EXPECT_EQ(FileTable[1].longName.str(), c.entryLong);
    // The file that began as a.txt comes first in each list, since a capital or an a sorts before
    // b.txt. Its content shows that the rename kept the data and that a clash left it alone.
    EXPECT_EQ(TwoDrives::Read(t.C(c.files[0])), "a");
  }
}

TEST(RenameSession, LongNameEntryGetsTheNewShortName) {
  TwoDrives t;
  t.WriteC("a.txt", "a");
  t.Run({{{'r'}}, {Retype("Long File Name.txt")}});
  // The short name drops the spaces, keeps six letters and adds ~1, so Long File Name gives
  // LONGFI~1.
  EXPECT_EQ(FileTable[1].name.str(), "LONGFI~1");
  EXPECT_EQ(FileTable[1].longName.str(), "Long File Name");
  EXPECT_EQ(UpcaseText(FileTable[1].ext.str()), ".TXT");
  EXPECT_GT(t.Shown(" Rename file to: "), 0);
}

TEST(RenameSession, ShortNames) {
  struct Case {
    const char* name;
    std::vector<uint16_t> typed;
    std::vector<std::string> files;
    const char* message;
    const char* entry;  // name + ext of entry 1 afterwards
  };
  // LONGERNAME.T loses the letters after the eighth and becomes LONGERNA.T. On a clash entry 1
  // keeps its old name.
  const std::vector<Case> cases = {
      {"to another 8.3 name", Retype("C.DOC"), {"B.TXT", "C.DOC"}, "", "C.DOC"},
      {"without a dot", Retype("README"), {"B.TXT", "README"}, "", "README"},
      {"cut to 8.3", Retype("LONGERNAME.T"), {"B.TXT", "LONGERNA.T"}, "", "LONGERNA.T"},
      {"onto another file", Retype("B.TXT"), {"A.TXT", "B.TXT"}, "File B.TXT already exist.",
       "A.TXT"},
      {"Esc", {'x', kEsc}, {"A.TXT", "B.TXT"}, "", "A.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t({"QUIM_LFN=0"});
    t.WriteC("A.TXT", "a");
    t.WriteC("B.TXT", "b");
    std::vector<Stage> stages = {{{'r'}}, {c.typed}};
    if (*c.message) stages.push_back({{kEnter}});
    t.Run(stages);
    EXPECT_EQ(TwoDrives::List(t.C("")), c.files) << t.AllShots();
    if (*c.message) {
      EXPECT_GT(t.Shown(c.message), 0);
      EXPECT_GT(t.Shown("Cannot rename it."), 0);
    }
    // The renamed entry keeps place 1 even when its new name sorts later, as C.DOC does after
    // B.TXT.
    EXPECT_EQ(FileTable[1].name.str() + FileTable[1].ext.str(), c.entry);
  }
}

// ---- Attributes ---------------------------------------------------------------------------

uint8_t AttrOf(const std::string& dosPath) {
  // If the call fails and sets nothing, 0xFF remains, a value no case expects.
  uint8_t a = 0xFF;
  DosGetAttr(dosPath, a);
  return a;
}

TEST(AttributesSession, OneFile) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    uint8_t attr;  // of C:\A.TXT afterwards
  };
  // The columns are read-only, system, archive and hidden, starting on the first. Left from there
  // wraps to hidden, and Right from hidden wraps back. A new file has just the archive bit, so two
  // Rights and a Space leave 0.
  const std::vector<Case> cases = {
      {"Space sets read-only", {' ', kEnter}, kAttrReadOnly | kAttrArchive},
      {"F8 twice leaves it", {ExtKey(test::kScanF8), ExtKey(test::kScanF8), kEnter}, kAttrArchive},
      {"Right to archive clears it, F10 applies", {kRight, kRight, ' ', ExtKey(test::kScanF10)}, 0},
      {"Left from the first column is hidden", {kLeft, ' ', kEnter}, kAttrArchive | kAttrHidden},
      {"Right from the last column is read-only", {kLeft, kRight, ' ', kEnter},
       kAttrArchive | kAttrReadOnly},
      {"Esc changes nothing", {' ', kEsc}, kAttrArchive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    t.WriteC("a.txt", "a");
    t.Run({{{'a'}}, {c.keys}});
    EXPECT_EQ(AttrOf("C:\\A.TXT"), c.attr) << t.AllShots();
    EXPECT_EQ(FileTable[1].attr, c.attr);
    EXPECT_GT(t.Shown("Change attributes of -> A.TXT"), 0);
  }
}

TEST(AttributesSession, ScreenOfTheEditor) {
  TwoDrives t;
  t.WriteC("a.txt", "a");
  // A stage's code runs before its keys are pushed: the first block sees the editor as it opened,
  // the second sees it after the Left.
  t.Run({{{'a'}}, {{kLeft}, [] {
            // Column 1 current: its frame; the labels one row above the middle.
            EXPECT_EQ(test::RowText(11, 20, 43),
                      std::string(" ReadOnly ") + " " + "  System  " + " " + "  Archive " + " " +
                          "  Hidden  ");
            // Four boxes of 10 with a space between them take 4 * 10 + 3 = 43 columns. The side
            // lines belong to the current box.
            EXPECT_EQ(test::RowText(13, 20, 43),
                      std::string("\xB3   No   \xB3") + " " + "    No    " + " " + "   Yes    " +
                          " " + "    No    ");
            EXPECT_EQ(test::RowText(12, 20, 10), "\xDA" + std::string(8, '\xC4') + "\xBF");
          }},
         {{kEsc}, [] {
            // Left has wrapped to the fourth box, at 20 + 3 * 11 = 53, and the frame around the
            // first must be wiped.
            EXPECT_EQ(test::RowText(12, 53, 10), "\xDA" + std::string(8, '\xC4') + "\xBF");
            EXPECT_EQ(test::RowText(12, 20, 10), std::string(10, ' '));
          }}});
  EXPECT_GT(t.Shown("Attribute Edit Panel"), 0);
  EXPECT_GT(t.Shown("8Toggle9      0Update"), 0) << t.AllShots();
}

TEST(AttributesSession, TaggedFiles) {
  TwoDrives t;
  t.WriteC("a.txt", "a");
  t.WriteC("b.txt", "b");
  t.WriteC("c.txt", "c");
  // One tagged file is read-only and the other is not, so the test can see that NoChange keeps
  // each as it was.
  TwoDrives::MakeReadOnly(t.C("a.txt"));
  // Tag a and b; hidden: NoChange -> No -> Yes; read-only stays NoChange.
  t.Run({{{' ', ' ', 'a'}}, {{kLeft, ' ', ' ', kEnter}}});
  EXPECT_EQ(AttrOf("C:\\A.TXT"), kAttrReadOnly | kAttrArchive | kAttrHidden) << t.AllShots();
  EXPECT_EQ(AttrOf("C:\\B.TXT"), kAttrArchive | kAttrHidden);
  EXPECT_EQ(AttrOf("C:\\C.TXT"), kAttrArchive);
  EXPECT_GT(t.Shown("Change attributes of all tagged Files"), 0);
  // The mask leaves out unrelated bits. A file that was worked on trades its tag for was-tagged;
  // c.txt had no tag and gets neither.
  EXPECT_EQ(FileTable[1].flags & (kFlagTagged | kFlagWasTagged), kFlagWasTagged);
  EXPECT_EQ(FileTable[2].flags & (kFlagTagged | kFlagWasTagged), kFlagWasTagged);
  EXPECT_EQ(FileTable[3].flags & (kFlagTagged | kFlagWasTagged), 0);
  EXPECT_EQ(CurrentPanel->taggedCount, 0);
  EXPECT_EQ(FileTable[2].attr, kAttrArchive | kAttrHidden);
}

}  // namespace
}  // namespace quim
