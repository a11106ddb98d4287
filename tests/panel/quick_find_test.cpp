// Quick file find through the whole program: item Find, Alt-letters and Alt-digits, the
// keys inside its window, and FindNextMatch on its own.
#include "panel/quick_find.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "panel/file_table.h"
#include "support/quim_session.h"
#include "support/screen_dump.h"
#include "tui/colors.h"
#include "tui/window.h"

namespace quim {
namespace {

using test::Chr;
using test::Ext;
using test::QuimSession;
using test::RowAttrs;
using test::RowText;

constexpr uint8_t kLeft = 0x4B, kAltA = 0x1E, kAltB = 0x30, kAlt1 = 0x78, kAltZ = 0x2C;

std::string Highlighted() { return FileTable[CurrentIndex()].name.str(); }

// 1X.TXT, A.TXT, AB.TXT and B.TXT, listed in that order.
class QuickFindTest : public ::testing::Test {
 protected:
  // The files are written before Start and out of order, so the listing order the tests rely on
  // comes from the program. Each holds one byte, which the tagged total in the Ctrl-Enter test
  // counts on.
  void SetUp() override {
    for (const char* n : {"A.TXT", "AB.TXT", "B.TXT", "1X.TXT"}) session_.drive().WriteFile(n, "x");
    ASSERT_TRUE(session_.Start());
  }

  // What the find window showed at the moment the keys ran out. If the find ended by itself before
  // that, open stays false and the strings stay empty.
  struct Seen {
    bool open = false;
    std::string prefix, highlighted;
  };
  // Runs the keys; when they are used up with the find still open, what it shows is kept
  // and Esc ends it.
  Seen RunFind(const std::vector<uint16_t>& keys) {
    Seen seen;
    session_.keys().SetEmptyQueueHook([&seen](HeadlessBackend& k) {
      // The hook can be called with no window open and again after its Esc. Only the first call
      // with the find open may record, or the later screen would replace what the case is about.
      if (WindowCount() == 0 || seen.open) return;
      seen.open = true;
      // The prefix is read off the screen, 12 cells from column 6, so trailing blanks belong to
      // it.
      seen.prefix = RowText(DialogTop + 3, 6, 12);
      seen.highlighted = Highlighted();
      k.PushKey(27);
    });
    session_.Run(keys);
    // The hook holds a reference to the local seen, so it has to be removed before this function
    // returns.
    session_.keys().SetEmptyQueueHook(nullptr);
    return seen;
  }

  QuimSession session_;
};

// The search begins at the highlighted file itself: after two Downs to AB, typing A stays on AB.
// Enter begins one file further and wraps, so from A it goes to AB and then back to A. A letter
// that would leave no match beeps and is not added, as with A then Q, where the prefix stays "A".
// Backspace shortens the prefix without searching again.
TEST_F(QuickFindTest, TypingMovesTheHighlightToTheFirstMatch) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    std::string prefix;       // shown before Esc, padded to 12
    std::string highlighted;  // also after Esc
    int bells;
  };
  const Case cases[] = {
      {"first letter", {Chr('F'), Chr('A')}, "A", "A", 0},
      {"second letter", {Chr('F'), Chr('A'), Chr('B')}, "AB", "AB", 0},
      {"Enter wraps to the only match", {Chr('F'), Chr('A'), Chr('B'), Chr(13)}, "AB", "AB", 0},
      {"Backspace keeps the highlight", {Chr('F'), Chr('A'), Chr('B'), Chr(8)}, "A", "AB", 0},
      {"Left as Backspace", {Chr('F'), Chr('A'), Chr('B'), Ext(kLeft)}, "A", "AB", 0},
      {"the highlighted file still matches",
       {Ext(0x50), Ext(0x50), Chr('F'), Chr('A')}, "A", "AB", 0},
      {"Enter goes on", {Chr('F'), Chr('A'), Chr(13)}, "A", "AB", 0},
      {"Enter wraps", {Chr('F'), Chr('A'), Chr(13), Chr(13)}, "A", "A", 0},
      {"no match beeps", {Chr('F'), Chr('Z')}, "", "1X", 1},
      {"a second letter without match", {Chr('F'), Chr('A'), Chr('Q')}, "A", "A", 1},
      {"lower case", {Chr('F'), Chr('b')}, "B", "B", 0},
      {"Alt-letter inside", {Chr('F'), Ext(kAltB)}, "B", "B", 0},
      {"Alt-letter starts it", {Ext(kAltA), Chr('B')}, "AB", "AB", 0},
      {"Alt-digit starts it", {Ext(kAlt1)}, "1", "1X", 0},
      {"Alt-letter without match", {Ext(kAltZ)}, "", "1X", 1},
      {"other keys are ignored", {Chr('F'), Chr('B'), Chr(' '), Ext(0x50)}, "B", "B", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One session serves all the cases, so the highlight left by the previous case is moved back
    // to 1X first.
    session_.Run({Ext(0x77)});  // Ctrl-Home: start on the first file
    // The bell counter runs on through the session; only the difference belongs to this case.
    const int bells = session_.keys().BellCount();
    const Seen seen = RunFind(c.keys);
    ASSERT_TRUE(seen.open);
    // The shown prefix is padded to the field: "AB" is followed by ten blanks. A case's prefix
    // must not exceed 12 characters, or the subtraction would wrap round.
    EXPECT_EQ(seen.prefix, c.prefix + std::string(12 - c.prefix.size(), ' '));
    EXPECT_EQ(seen.highlighted, c.highlighted);
    EXPECT_EQ(Highlighted(), c.highlighted);
    EXPECT_EQ(session_.keys().BellCount() - bells, c.bells);
    EXPECT_EQ(WindowCount(), 0);
    EXPECT_EQ(CurrentPanel->taggedCount, 0);
  }
}

TEST_F(QuickFindTest, WindowLayout) {
  std::vector<std::string> rows, attrs;
  CursorState cursor;
  session_.keys().SetEmptyQueueHook([&](HeadlessBackend& k) {
    // Rows already collected mean a later call; collecting twice would shift the indexes used
    // below.
    if (WindowCount() == 0 || !rows.empty()) return;
    for (int r = DialogTop; r <= DialogBottom; ++r) rows.push_back(RowText(r, 1, 23));
    attrs.push_back(RowAttrs(DialogTop + 3, 6, 12));
    attrs.push_back(RowAttrs(DialogTop + 1, 2, 19));
    // Pushed last, the key bar gets index 7, behind the seven window rows 0 to 6.
    rows.push_back(RowText(25, 1, 21));
    cursor = k.ShownCursor();
    k.PushKey(27);
  });
  session_.Run({Chr('F'), Chr('A')});
  // This must stop the test on failure, because the checks below index rows directly. Eight rows
  // also means that DialogBottom is DialogTop + 6.
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(HelpContext, 9);
  // Each string starts at screen column 1, so substr(1, 20) leaves out the frame and begins at
  // column 2. In rows[3] four blanks then put the A at column 6, where the input field starts.
  EXPECT_EQ(rows[1].substr(1, 20), "  Quick-FileFind    ");
  EXPECT_EQ(rows[3].substr(1, 20), "    A               ");
  EXPECT_EQ(rows[5].substr(1, 20), "ENTER for next match");
  // The frame's corners at columns 1 and 22 of rows DialogTop and DialogBottom.
  for (int r : {0, 6})
    for (int col : {0, 21}) EXPECT_NE(rows[r][col], ' ') << r << " " << col;
  EXPECT_EQ(attrs[0], std::string(12, static_cast<char>(InputColors.Attr())));
  EXPECT_EQ(attrs[1], std::string(19, static_cast<char>(DialogColors.Attr())));
  EXPECT_EQ(rows[7], "1Help  2      3Exit  ");
  // The cursor stands behind the prefix "A" (0-based screen position).
  EXPECT_EQ(cursor.col, 6);
  // ShownCursor counts from 0 and the Dialog rows from 1, hence the final - 1. Column 6 above is
  // likewise the seventh column, next to the A in the sixth.
  EXPECT_EQ(cursor.row, DialogTop + 3 - 1);
}

TEST_F(QuickFindTest, CtrlEnterTagsTheHighlightedFileAndEnds) {
  const Seen seen = RunFind({Chr('F'), Chr('B'), Chr(10)});
  // Ctrl-Enter closes the find while keys are being handled, so the hook never sees a window.
  // RunFind would otherwise have ended it with Esc.
  EXPECT_FALSE(seen.open);
  EXPECT_EQ(Highlighted(), "B");
  EXPECT_TRUE(FileTable[CurrentIndex()].flags & kFlagTagged);
  EXPECT_EQ(CurrentPanel->taggedCount, 1);
  EXPECT_EQ(CurrentPanel->taggedBytes, 1u);
}

// This runs outside the fixture, whose SetUp would write files. An empty list is not treated as a
// failed search: Alt-A neither opens the window nor beeps, whereas Alt-Z with files present does
// both.
TEST(QuickFindEmpty, NothingHappensWithoutFiles) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  bool opened = false;
  // The result is accumulated, so a window seen in any call is still known after a later call
  // without one.
  session.keys().SetEmptyQueueHook([&](HeadlessBackend&) { opened |= WindowCount() > 0; });
  session.Run({Chr('F'), Ext(kAltA), Ext(kAlt1)});
  EXPECT_FALSE(opened);
  EXPECT_EQ(session.keys().BellCount(), 0);
}

// The start index is included: from 3, "A" finds AB at 3. The function does not wrap, so from 4
// the same prefix gives 0, meaning no match, though 2 and 3 would fit. An empty prefix matches the
// start file itself, and a start past the last file gives 0.
TEST_F(QuickFindTest, FindNextMatchBounds) {
  struct Case {
    int start;
    const char* prefix;
    int expected;
  };
  // 1: 1X, 2: A, 3: AB, 4: B.
  const Case cases[] = {{1, "A", 2}, {3, "A", 3}, {4, "A", 0}, {0, "B", 4},
                        {5, "", 0},  {1, "", 1},  {1, "AB", 3}, {1, "ABC", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + c.prefix);
    EXPECT_EQ(FindNextMatch(c.start, c.prefix), c.expected);
  }
}

}  // namespace
}  // namespace quim
