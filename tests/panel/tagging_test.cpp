// Tagging: Space on the highlighted file (totals, the last row, scrolling), the tag menu's
// six items over the table, and tagging by pattern in both name modes.
#include "panel/tagging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "panel_commands_fixture.h"
#include "tui/colors.h"
#include "tui/screen.h"

namespace quim {
namespace {

using test::RowText;

constexpr uint16_t T = kFlagTagged, W = kFlagWasTagged;

// Each test puts the table in a known state, by Fill or by reading a real directory. It runs
// ToggleTag or TagMenu on it and then checks the flag bits, the totals and the highlight.
class TaggingTest : public PanelCommandsTest {
 protected:
  // n entries F1..Fn of sizes 1, 10, 100, ... (up to 10^(n-1)), with the given tag bits.
  void Fill(int n, const std::vector<uint16_t>& tagBits = {}) {
    PanelState& p = *CurrentPanel;
    p.count = 0;
    // Powers of ten let the byte total tell which entries were counted: with entries 1 and 3
    // tagged it is 101. Twenty entries is the most this can take, since the last gets 10^19, which
    // still fits uint64_t; the multiplication after it wraps, but its result is not used.
    uint64_t size = 1;
    for (int i = 1; i <= n; ++i, size *= 10) {
      FileEntry e{};
      e.name = "F" + std::to_string(i);
      e.ext = ".TXT";
      e.size = size;
      e.attr = 0x20;
      // A list shorter than n, or none, leaves the remaining entries without tag bits.
      const uint16_t bits = static_cast<std::size_t>(i - 1) < tagBits.size() ? tagBits[i - 1] : 0;
      // The order number shares the word with the tag bits, so code that changes a tag has to
      // leave the number as it is.
      e.flags = static_cast<uint16_t>(i | bits);
      FileTable[++p.count] = e;
    }
    p.topIndex = 0;
    p.cursorRow = 1;
    // The entries were written straight into the table, so the panel's totals are stale until they
    // are recounted.
    RecountTotals();
  }
  static std::vector<uint16_t> TagBits() {
    std::vector<uint16_t> bits;
    for (int i = 1; i <= CurrentPanel->count; ++i)
      bits.push_back(static_cast<uint16_t>(FileTable[i].flags & (T | W)));
    return bits;
  }
  // Reads the drive's root into the table (sorted by name).
  void ReadRoot() {
    RereadDirectory();
    // A failed assertion leaves just this helper, not the test that called it, so callers check
    // the count again.
    ASSERT_GT(CurrentPanel->count, 0);
  }
  static uint16_t BitsOf(std::string_view name) {
    // The table's side is made upper case before the comparison, so the name passed in has to be
    // upper case already.
    for (int i = 1; i <= CurrentPanel->count; ++i)
      if (UpcaseText(FileTable[i].name.str() + FileTable[i].ext.str()) == name)
        return FileTable[i].flags & (T | W);
    // The failure is recorded here because the 0 returned below is also a valid result, and a
    // missing entry could otherwise pass for an untagged one.
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }
};

TEST_F(TaggingTest, SpaceTogglesAndMovesDown) {
  struct Case {
    const char* what;
    int count, top, row;  // table size and highlight before
    uint16_t bitsBefore;  // of the highlighted entry
    uint16_t bitsAfter;
    int topAfter, rowAfter;
    int taggedCount;
  };
  // The highlighted entry is top plus row. With top 0 and row 17 it is entry 17 of 20: the step
  // down makes top 1 and leaves row at 17, so entry 18 is highlighted. With top 3 and row 17 it is
  // entry 20, the last, and nothing moves.
  const Case cases[] = {
      {"tags and moves down", 3, 0, 1, 0, T, 0, 2, 1},
      {"untags a tagged entry", 3, 0, 2, T, 0, 0, 3, 0},
      {"keeps the was-tagged mark", 3, 0, 1, W, T | W, 0, 2, 1},
      {"the last entry keeps the highlight", 3, 0, 3, 0, T, 0, 3, 1},
      {"the window's last row scrolls", 20, 0, 17, 0, T, 1, 17, 1},
      {"the last of a scrolled list", 20, 3, 17, 0, T, 3, 17, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(c.count);
    PanelState& p = *CurrentPanel;
    p.topIndex = static_cast<uint16_t>(c.top);
    p.cursorRow = static_cast<uint16_t>(c.row);
    // Taken before the toggle, because the highlight may stand on the next entry afterwards.
    const int index = CurrentIndex();
    FileTable[index].flags |= c.bitsBefore;
    // The bits were set behind the totals' back. The untag case has to start from one tagged file
    // for its expected zero to mean anything.
    RecountTotals();
    DrawFileListAndHighlight();
    // Cleared so that the 7 checked below has to come from this call.
    helpContext_ = 0;
    ToggleTag();
    EXPECT_EQ(FileTable[index].flags & (T | W), c.bitsAfter);
    EXPECT_EQ(FileTable[index].flags & kFlagOrder, index);
    EXPECT_EQ(p.topIndex, c.topAfter);
    EXPECT_EQ(p.cursorRow, c.rowAfter);
    EXPECT_EQ(p.taggedCount, c.taggedCount);
    EXPECT_EQ(p.taggedBytes, c.taggedCount ? FileTable[index].size : 0u);
    EXPECT_EQ(helpContext_, 7);
    // The row of the toggled entry shows its mark: 10h tagged, 07h was tagged.
    const int shownRow = ListTop + (index - p.topIndex) - 1;
    // The tag wins over the was-tagged mark: an entry with both bits shows 10h.
    const char mark = (c.bitsAfter & T) ? '\x10' : (c.bitsAfter & W) ? '\x07' : ' ';
    EXPECT_EQ(RowText(shownRow, ListLeft, 1)[0], mark);
  }
  Fill(0);
  ToggleTag();
  EXPECT_EQ(CurrentPanel->taggedCount, 0);
}

TEST_F(TaggingTest, MenuItemsOverTheWholeTable) {
  struct Case {
    const char* what;
    std::vector<uint16_t> before;
    std::vector<uint16_t> keys;
    std::vector<uint16_t> after;
  };
  // All four combinations of the two bits, so each menu item is tried on every state an entry can
  // have.
  const std::vector<uint16_t> mixed = {T, W, 0, T | W};
  // Retag tags an entry that has either bit and drops the was-tagged bit, so T, W, 0, T|W becomes
  // T, T, 0, T. Invert leaves W alone, so the same entries become 0, T|W, T, W.
  const Case cases[] = {
      {"All tags and clears the was-tagged bit", mixed, {Key('a')}, {T, T, T, T}},
      {"Enter takes All", mixed, {Key(13)}, {T, T, T, T}},
      {"Invert flips only the tag", mixed, {Key('I')}, {0, T | W, T, W}},
      {"Retag", mixed, {Key('r')}, {T, T, 0, T}},
      {"Retag after a copy of three, with one tagged since", {W, W, W, T, 0}, {Key('R')},
       {T, T, T, T, 0}},
      {"Clear all", mixed, {Key('c')}, {0, 0, 0, 0}},
      {"Esc", mixed, {Key(27)}, mixed},
      {"F3", mixed, {ExtKey(0x3D)}, mixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(static_cast<int>(c.before.size()), c.before);
    CurrentPanel->taggedCount = 99;  // recounted afterwards in every case
    Script({c.keys});
    TagMenu();
    EXPECT_EQ(TagBits(), c.after);
    // The expected totals are added up from the resulting flags. After Invert on the mixed table
    // entries 2 and 3 are tagged, which gives 2 files and 10 + 100 = 110 bytes.
    int tagged = 0;
    uint64_t bytes = 0;
    for (int i = 1; i <= CurrentPanel->count; ++i)
      if (FileTable[i].flags & T) ++tagged, bytes += FileTable[i].size;
    EXPECT_EQ(CurrentPanel->taggedCount, tagged);
    EXPECT_EQ(CurrentPanel->taggedBytes, bytes);
    EXPECT_EQ(helpContext_, 7);
    EXPECT_EQ(WindowCount(), 0);
  }
}

TEST_F(TaggingTest, MenuIsDrawnAndAnEmptyTableShowsNothing) {
  Fill(2);
  std::string title, items;
  // The menu asks for a key when the queue is empty, which is when it can be read off the screen.
  // The title check keeps a second call from adding the items again, and Esc then ends the menu.
  keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (title.empty()) {
      title = RowText(8, 30, 20);
      for (int r = 9; r <= 14; ++r) items += RowText(r, 32, 14) + "|";
    }
    b.PushChar(27);
  });
  TagMenu();
  EXPECT_NE(title.find("Tag files"), std::string::npos) << title;
  EXPECT_EQ(items,
            " All          | Several      | Untag several| Invert       | Retag        |"
            " Clear all    |");
  // The hook refers to this test's local strings and would also feed keys to the next part, so it
  // is removed first.
  keys().SetEmptyQueueHook(nullptr);

  Fill(0);
  const std::string before = test::ScreenText();
  keys().PushChar('a');
  TagMenu();
  EXPECT_EQ(test::ScreenText(), before);
  EXPECT_TRUE(KeyWaiting());  // the menu never ran
}

TEST_F(TaggingTest, SeveralAndUntagSeveralByPattern) {
  drive().WriteFile("a.bak", "1");
  drive().WriteFile("b.bak", "22");
  drive().WriteFile("c.txt", "333");
  drive().MakeDir("x.bak");
  drive().MakeDir("y.dir");
  struct Case {
    const char* what;
    uint16_t before;  // of every file
    std::vector<uint16_t> keys;
    uint16_t a, b, c;
  };
  // A match gets T and loses W, while the files that do not match keep what they had. Untagging
  // clears both bits. In the last case the blank is not taken into the answer, so the pattern
  // becomes C.TXT and tags that file.
  const Case cases[] = {
      {"two matches tagged", 0, Join({{Key('S')}, Text("*.BAK"), {Key(13)}}), T, T, 0},
      {"lower-case pattern", 0, Join({{Key('s')}, Text("*.bak"), {Key(13)}}), T, T, 0},
      {"tagging clears the was-tagged bit", W, Join({{Key('S')}, Text("A.BAK"), {Key(13)}}), T, W, W},
      {"a pattern that finds a directory only", 0, Join({{Key('S')}, Text("Y.DIR"), {Key(13)}}), 0,
       0, 0},
      {"untag several", T | W, Join({{Key('U')}, Text("*.BAK"), {Key(13)}}), 0, 0, T | W},
      {"empty answer", W, {Key('S'), Key(13)}, W, W, W},
      {"Esc in the prompt", W, Join({{Key('S')}, Text("*.*"), {Key(27)}}), W, W, W},
      {"a refused blank", 0, Join({{Key('S')}, Text("C .TXT"), {Key(13)}}), 0, 0, T},
  };
  ReadRoot();
  // The two directories are not in the table, so x.bak cannot be tagged by *.BAK and Y.DIR finds
  // nothing.
  ASSERT_EQ(CurrentPanel->count, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 1; i <= CurrentPanel->count; ++i)
      FileTable[i].flags = static_cast<uint16_t>((FileTable[i].flags & kFlagOrder) | c.before);
    // The menu letter first, the answer once the prompt waits.
    Script({{c.keys.front()}, std::vector<uint16_t>(c.keys.begin() + 1, c.keys.end())});
    TagMenu();
    EXPECT_EQ(BitsOf("A.BAK"), c.a);
    EXPECT_EQ(BitsOf("B.BAK"), c.b);
    EXPECT_EQ(BitsOf("C.TXT"), c.c);
    EXPECT_EQ(WindowCount(), 0);
    const bool untag = c.keys.front() == Key('U');
    EXPECT_TRUE(Shown(untag ? " Specify untag filter: " : " Specify tag filter: "));
  }
}

TEST_F(TaggingTest, PatternsWithTheLongNameDisplay) {
  if (!LfnActive) GTEST_SKIP() << "the host gives no long names";
  drive().WriteFile("Report Final.bak", "1");
  drive().WriteFile("notes.bak", "22");
  drive().WriteFile("keep.txt", "333");
  SetLfnDisplayMode(1);
  ReadRoot();
  ASSERT_EQ(CurrentPanel->count, 3);
  auto bitsOfLong = [](std::string_view longName) -> uint16_t {
    // This comparison is exact, unlike BitsOf, so the long names have to be given in the case they
    // have on disk.
    for (int i = 1; i <= CurrentPanel->count; ++i)
      if (FileTable[i].longName.str() + FileTable[i].ext.str() == longName)
        return FileTable[i].flags & (T | W);
    ADD_FAILURE() << "no entry " << longName;
    return 0;
  };
  // Blanks are allowed and the pattern keeps its case.
  Script({Join({{Key('S')}, Text("report f*"), {Key(13)}})});
  TagMenu();
  EXPECT_EQ(bitsOfLong("Report Final.bak"), T);
  EXPECT_EQ(bitsOfLong("notes.bak"), 0);
  Script({Join({{Key('S')}, Text("*.bak"), {Key(13)}})});
  TagMenu();
  EXPECT_EQ(bitsOfLong("notes.bak"), T);
  EXPECT_EQ(bitsOfLong("keep.txt"), 0);
  // The second pattern adds to the first: Report Final.bak keeps its tag and notes.bak joins it,
  // which makes 1 + 2 = 3 bytes.
  EXPECT_EQ(CurrentPanel->taggedCount, 2);
  EXPECT_EQ(CurrentPanel->taggedBytes, 3u);
}

}  // namespace
}  // namespace quim
