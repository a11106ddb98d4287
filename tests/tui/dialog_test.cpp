// Questions, the Esc check, the key bar and panel heads.
#include <string>

#include "tui/key_bar.h"
#include "tui/window.h"
#include "tui_fixture.h"

namespace quim {
namespace {

using test::RowAttrs;
using test::RowText;
using test::ScreenText;

// Scan codes of extended keys; ExtKey turns them into the key words the queue holds, while plain
// characters are queued as they are.
constexpr uint8_t kF1 = 0x3B, kF3 = 0x3D, kDown = 0x50;

class DialogTest : public TuiTest {};

// AskKey blocks until it has an answer and has closed its window by the time it returns, so the
// drawing is checked from the wait hook. The hook also has to queue the Esc that ends the
// question, and the checked flag proves that it ran at all.
TEST_F(DialogTest, AskKeyDrawsCaretLettersHot) {
  Paint();
  const std::string before = ScreenText();
  bool checked = false;
  OnWait([&] {
    checked = true;
    // w = 22 with the carets, m = 28, text width 22: window columns 28..53, rows 11..15.
    EXPECT_EQ(CellChar(11, 28), 0xD5);
    EXPECT_EQ(CellChar(15, 53), 0xBE);
    EXPECT_EQ(RowText(13, 31, 19), "Press ESC to abort.");
    const std::string attrs = RowAttrs(13, 31, 19);
    for (int i = 0; i < 19; ++i) {
      // The carets take no cell: the 22 characters given become 19 on screen, and E, S and C land
      // at offsets 6 to 8. The colours are the first three arguments: 0x47 is 7 on 4 for plain
      // text, 0x4E is 14 on 4 for the hot letters.
      const bool hot = i >= 6 && i <= 8;
      EXPECT_EQ(static_cast<uint8_t>(attrs[static_cast<std::size_t>(i)]), hot ? 0x4E : 0x47) << i;
    }
    keys().PushChar(27);
  });
  EXPECT_EQ(AskKey(7, 4, 14, "\x1B", "", "Press ^E^S^C to abort.", "", true, true), 27);
  EXPECT_TRUE(checked);
  EXPECT_EQ(ScreenText(), before);
}

TEST_F(DialogTest, AskKeyRowsFollowTheGivenLines) {
  OnWait([&] {
    // Three lines: rows DialogTop - 1 .. DialogBottom + 1, lines on 11, 13 and 15.
    EXPECT_EQ(CellChar(9, 1), 0xD5);
    EXPECT_EQ(CellChar(17, 1), 0xD4);
    EXPECT_NE(RowText(11).find("Delete it anyway:  Yes, No, All?"), std::string::npos);
    EXPECT_NE(RowText(13).find("READONLY.TXT"), std::string::npos);
    EXPECT_NE(RowText(15).find("is read-only"), std::string::npos);
    // The set holds a capital A, so this answer is accepted because the last argument turns on
    // upcasing, and it comes back as 'A'.
    keys().PushChar('a');
  });
  EXPECT_EQ(AskKey(7, 4, 15, "YNA\x1B", "Delete it anyway:  ^Yes, ^No, ^All?", "READONLY.TXT",
                   "is read-only", false, true),
            'A');
}

TEST_F(DialogTest, AskKeyAcceptsOnlyItsSet) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    bool upcase;
    uint8_t result;
    // Help topics that must have been shown, in order; an empty list means help stayed closed.
    std::vector<int> help;
  };
  const Case cases[] = {
      {"letters outside the set do nothing", {'x', 'q', 'Y'}, true, 'Y', {}},
      {"lower case answers with upcase", {'n'}, true, 'N', {}},
      {"lower case is outside without upcase", {'n', 'N'}, false, 'N', {}},
      {"F3 counts as Esc", {ExtKey(kDown), ExtKey(kF3)}, true, 27, {}},
      {"F1 shows help and asks on", {ExtKey(kF1), 'y'}, true, 'Y', {42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    helpTopics_.clear();
    // All keys are queued before the question opens. In the case without upcase, 'n' is refused
    // and dropped, and the 'N' behind it answers.
    for (uint16_t k : c.keys) keys().PushKey(k);
    EXPECT_EQ(AskKey(7, 4, 15, "YN\x1B", "", "Overwrite it ^Yes or ^No?", "", true, c.upcase),
              c.result);
    EXPECT_EQ(helpTopics_, c.help);
    // Refused keys must be consumed and nothing may stay behind the answer, or it would leak into
    // the next prompt. No window may stay open either, even after a detour through help.
    EXPECT_EQ(keys().QueuedKeys(), 0u);
    EXPECT_EQ(WindowCount(), 0);
  }
}

// CheckUserBreak polls instead of waiting: with an empty queue it returns false at once. A waiting
// key is taken whether or not it means a break, so the queue is empty after each case.
TEST_F(DialogTest, CheckUserBreak) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    bool result;
    std::vector<int> help;
  };
  const Case cases[] = {
      {"no key", {}, false, {}},
      {"Esc", {27}, true, {}},
      {"a letter is consumed", {'a'}, false, {}},
      {"F3", {ExtKey(kF3)}, true, {}},
      {"F1 shows the given topic", {ExtKey(kF1)}, false, {7}},
      {"another extended key", {ExtKey(kDown)}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    helpTopics_.clear();
    for (uint16_t k : c.keys) keys().PushKey(k);
    EXPECT_EQ(CheckUserBreak(7), c.result);
    EXPECT_EQ(helpTopics_, c.help);
    EXPECT_FALSE(KeyWaiting());
  }
}

TEST_F(DialogTest, KeyBarFillsEightyColumns) {
  KeyNumberColors = {7, 1};
  KeyLabelColors = {0, 7};
  DrawKeyBar(MainKeyLabels);
  EXPECT_EQ(RowText(25),
            "1Help  2      3Quit  4PreDir5Drive 6Commnd7Filter8ReRead9Edit  0Space 1\xFF   2Star");
  const std::string attrs = RowAttrs(25);
  // The first ten fields are 7 columns wide and the last two 5, which makes 80. The digits
  // therefore stand at 1, 8, 15 and so on to 64, then at 71 and 76. Colours 7 on 1 give 0x17, 0 on
  // 7 give 0x70.
  for (int col : {1, 8, 15, 64, 71, 76})
    EXPECT_EQ(attrs[static_cast<std::size_t>(col - 1)], 0x17) << col;
  for (int col : {2, 7, 9, 65, 72, 75, 77, 80})
    EXPECT_EQ(attrs[static_cast<std::size_t>(col - 1)], 0x70) << col;
  DrawKeyBar(PromptKeyLabels);
  EXPECT_EQ(RowText(25, 1, 21), "1Help  2      3Exit  ");
}

// With several modifiers down, Ctrl wins over Alt (0x0C) and Alt over Shift (0x09); either Shift
// bit picks the Shift set. Addresses are compared, so the very set passed in must come back.
TEST_F(DialogTest, LabelSetFollowsTheModifiers) {
  const ModifierLabelSets sets{&MainKeyLabels, &MainShiftKeyLabels, &MainCtrlKeyLabels,
                               &MainAltKeyLabels};
  struct Case {
    uint8_t flags;
    const KeyLabelSet* expected;
  };
  const Case cases[] = {
      {0x00, &MainKeyLabels},     {0x01, &MainShiftKeyLabels}, {0x02, &MainShiftKeyLabels},
      {0x04, &MainCtrlKeyLabels}, {0x08, &MainAltKeyLabels},   {0x0C, &MainCtrlKeyLabels},
      {0x09, &MainAltKeyLabels},
  };
  for (const Case& c : cases)
    EXPECT_EQ(&LabelSetForShift(sets, c.flags), c.expected) << int(c.flags);
  // A null entry falls back to the normal set, here for Alt.
  const ModifierLabelSets editor{&EditorKeyLabels, nullptr, &EditorCtrlKeyLabels, nullptr};
  EXPECT_EQ(&LabelSetForShift(editor, 0x08), &EditorKeyLabels);
}

TEST_F(DialogTest, AClickOnTheKeyBarIsTheKeyOfTheSetShown) {
  const ModifierLabelSets sets{&MainKeyLabels, nullptr, &MainCtrlKeyLabels, nullptr};
  struct Case {
    const char* name;
    uint8_t flags;  // the modifiers whose set is drawn
    bool covered;   // a window over the bar since
    int col;
    uint16_t key;
    uint8_t held = 0;  // the modifiers the terminal reports with the click
  };
  const Case cases[] = {
      {"F1's digit", 0, false, 1, ExtKey(0x3B)},
      {"the end of F3's label", 0, false, 21, ExtKey(0x3D)},
      {"F10", 0, false, 70, ExtKey(0x44)},
      {"F12", 0, false, 78, ExtKey(0x86)},
      {"a blank label is no key", 0, false, 10, kMouseKey},
      {"the Ctrl set gives Ctrl keys", 0x04, false, 3, ExtKey(0x5E)},
      {"Ctrl-F11", 0x04, false, 73, ExtKey(0x89)},
      {"no Alt set: the normal one and its keys", 0x08, false, 3, ExtKey(0x3B)},
      {"covered by a window", 0, true, 3, kMouseKey},
      // Where the terminal tells no held modifier but the click's own.
      {"Ctrl-click on F1 of the plain set is Ctrl-F1", 0, false, 3, ExtKey(0x5E), 0x04},
      {"Alt-click on F10", 0, false, 68, ExtKey(0x71), 0x08},
      {"Shift-click on F12", 0, false, 78, ExtKey(0x88), 0x02},
      {"Ctrl-click on a label blank in the plain set", 0, false, 10, ExtKey(0x5F), 0x04},
      {"a Ctrl-click on a covered bar is no key", 0, true, 3, kMouseKey, 0x04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The drawn set and the click's own modifiers count separately. Flags 0x08 without an Alt set
    // draw the normal labels, so column 3 gives plain F1; held 0x08 at column 68 gives Alt-F10
    // although the plain set is shown.
    DrawKeyBarForShift(sets, c.flags);
    if (c.covered) {
      ASSERT_TRUE(OpenWindow(1, 20, 80, 25, 7, 0, false));
    }
    // Reports count columns and rows from 0, the cases and LastMouse from 1, so row 24 here is the
    // bar's row 25.
    keys().PushMouse(MouseReport::Left, c.col - 1, 24, 1, c.held);
    EXPECT_EQ(GetKeyWord(), c.key);
    if (c.covered) CloseWindow();
  }
  // Only the left button, only on the bar's row.
  DrawKeyBar(MainKeyLabels);
  keys().PushMouse(MouseReport::Right, 2, 24);
  keys().PushMouse(MouseReport::Left, 2, 23);
  // Each call takes one report off the queue, and LastMouse then describes that one, so it has to
  // be read before the next call.
  EXPECT_EQ(GetKeyWord(), kMouseKey);
  EXPECT_EQ(LastMouse().button, MouseEvent::Right);
  EXPECT_EQ(GetKeyWord(), kMouseKey);
  EXPECT_EQ(LastMouse().row, 24);
  EXPECT_EQ(LastMouse().col, 3);
}

// State shared with the idle callback, which takes no arguments; the test sets the backend and the
// counter before it waits.
HeadlessBackend* gIdleBackend = nullptr;
int gIdlePolls = 0;
std::string gBarAtFirstPoll;
void PressCtrlOnFirstPoll() {
  // Acting on the first poll alone keeps the recorded bar from being overwritten once the Ctrl
  // labels are drawn.
  if (++gIdlePolls == 1) {
    gBarAtFirstPoll = RowText(25, 1, 7);
    gIdleBackend->SetShiftState(0x04);
  }
}

TEST_F(DialogTest, WaitingRedrawsTheBarWhenTheModifiersChange) {
  const ModifierLabelSets sets{&MainKeyLabels, nullptr, &MainCtrlKeyLabels, nullptr};
  gIdleBackend = &keys();
  gIdlePolls = 0;
  WaitKeyWithLabels(sets, true, PressCtrlOnFirstPoll);  // the empty queue then gives F3
  EXPECT_EQ(gBarAtFirstPoll, "1Help  ");
  EXPECT_EQ(RowText(25, 1, 7), "1Status");
  EXPECT_EQ(GetKeyWord(), ExtKey(kF3));  // the key was left waiting

  // The test has not cleared the Ctrl state set by the callback, so the plain labels below show
  // that the modifiers are ignored when the second argument is false.
  keys().PushChar('y');
  WaitKeyWithLabels(sets, false);
  EXPECT_EQ(RowText(25, 1, 7), "1Help  ");  // without the setting: the normal set only
  EXPECT_EQ(GetKey(), 'y');
}

// The head is an ordinary window over the whole screen: the caller ends it with CloseWindow, which
// brings back what was painted before.
TEST_F(DialogTest, PanelHeadCoversTheScreenUntilClosed) {
  Paint();
  const std::string before = ScreenText();
  ASSERT_TRUE(DrawPanelHead("File View Panel", "C:\\README.TXT", PromptKeyLabels));
  EXPECT_EQ(RowText(1, 33, 15), "File View Panel");  // 40 - 15 div 2
  EXPECT_EQ(CellAttr(1, 1), TitleColors.Attr());
  EXPECT_EQ(RowText(2, 34, 13), "C:\\README.TXT");
  EXPECT_EQ(CellAttr(2, 80), SubtitleColors.Attr());
  EXPECT_EQ(Trim(RowText(12)), "");
  EXPECT_EQ(CellAttr(12, 40), PanelColors.Attr());
  EXPECT_EQ(RowText(25, 1, 5), "1Help");
  // An empty subtitle must blank the row, leaving nothing of the longer text drawn before.
  DrawSubtitle("");
  EXPECT_EQ(Trim(RowText(2)), "");
  CloseWindow();
  EXPECT_EQ(ScreenText(), before);
}

}  // namespace
}  // namespace quim
