/*
 * Opens windows, message boxes and notices on the headless screen of TuiTest and compares the
 * resulting cells with fixed positions, characters and attributes. Open windows form a stack:
 * output goes to the top one, and CloseWindow removes it and puts back what it covered. Many tests
 * therefore paint a pattern, keep the screen text, and expect the same text once all windows are
 * closed. Dialogs that wait for a key get it either from the queue beforehand or from an OnWait
 * function that runs while the dialog is on the screen.
 */
#include "tui/window.h"

#include <string>

#include "tui/key_bar.h"
#include "tui_fixture.h"

namespace quim {
namespace {

using test::RowAttrs;
using test::RowText;
using test::ScreenText;

constexpr uint8_t kF1 = 0x3B, kF3 = 0x3D, kDown = 0x50;

class WindowTest : public TuiTest {};

// The longest line sets the width: left is (80 - length) div 2 - 4 and right mirrors it, so six
// characters give 33 and 48. Seventy characters give 5 - 4 = 1, and longer lines stay at columns 1
// to 80. The height is the number of lines that are not empty plus four, for the frame and the two
// blank rows.
TEST_F(WindowTest, MessageGeometryOnTwentyFiveRows) {
  struct Case {
    const char* name;
    std::string l1, l2, l3;
    int top, bottom, left, right;
    std::vector<std::pair<int, std::string>> textRows;  // row, trimmed text
  };
  const std::string seventy(70, 'x');
  const std::string seventyFive(75, 'y');
  const Case cases[] = {
      {"three lines",
       "first",
       "second",
       "third",
       9,
       15,
       33,
       48,
       {{11, "first"}, {12, "second"}, {13, "third"}}},
      {"one line", "", "middle", "", 10, 14, 33, 48, {{12, "middle"}}},
      {"empty middle line skipped", "one", "", "two", 9, 14, 34, 47, {{11, "one"}, {12, "two"}}},
      {"seventy characters span the screen", seventy, "", "", 10, 14, 1, 80, {{12, seventy}}},
      {"longer lines too", seventyFive, "", "", 10, 14, 1, 80, {{12, seventyFive}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Paint();
    const std::string before = ScreenText();
    // Shows that the function below really ran; otherwise its checks could be skipped without
    // notice.
    bool checked = false;
    OnWait([&] {
      checked = true;
      EXPECT_EQ(CellChar(c.top, c.left), 0xD5);
      EXPECT_EQ(CellChar(c.top, c.right), 0xB8);
      EXPECT_EQ(CellChar(c.bottom, c.left), 0xD4);
      EXPECT_EQ(CellChar(c.bottom, c.right), 0xBE);
      EXPECT_NE(CellChar(c.top - 1, c.left), 0xD5);
      EXPECT_NE(CellChar(c.bottom + 1, c.left), 0xD4);
      // One blank row between frame and text at the top and at the bottom.
      EXPECT_EQ(Trim(RowText(c.top + 1, c.left + 1, c.right - c.left - 1)), "");
      EXPECT_EQ(Trim(RowText(c.bottom - 1, c.left + 1, c.right - c.left - 1)), "");
      for (const auto& [row, text] : c.textRows) {
        EXPECT_EQ(Trim(RowText(row, c.left + 1, c.right - c.left - 1)), text) << row;
        EXPECT_EQ(CellAttr(row, c.left + 1), 0x4F);
      }
      // Ends the message. The key must be pushed from in here: queued before ShowMessage, it would
      // be taken without an empty wait and the checks above would not run.
      keys().PushChar(13);
    });
    ShowMessage(15, 4, c.l1, c.l2, c.l3);
    EXPECT_TRUE(checked);
    EXPECT_EQ(ScreenText(), before);
    EXPECT_EQ(WindowCount(), 0);
  }
}

TEST_F(WindowTest, MessageKeysSetLastKey) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    uint8_t lastKey;
    std::vector<int> help;
  };
  const Case cases[] = {
      {"a letter is upper-cased", {'y'}, 'Y', {}},
      {"Esc", {27}, 27, {}},
      {"F3 counts as Esc", {ExtKey(kF3)}, 27, {}},
      {"other extended keys give 0", {ExtKey(kDown)}, 0, {}},
      {"F1 shows help and waits on", {ExtKey(kF1), 'n'}, 'N', {42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    helpTopics_.clear();
    // A value that none of the cases expects, so a LastKey that was not set shows up.
    LastKey = 99;
    for (uint16_t k : c.keys) keys().PushKey(k);
    keys().PushChar('z');  // typed ahead after the answer: drained with the window
    ShowMessage(MessageColors, "Cannot read", "C:\\FILE.TXT", "Access denied.");
    EXPECT_EQ(LastKey, c.lastKey);
    EXPECT_EQ(helpTopics_, c.help);
    EXPECT_EQ(keys().QueuedKeys(), 0u);
  }
}

TEST_F(WindowTest, SixteenthWindowIsRefusedAndDrawsNothing) {
  Paint();
  const std::string start = ScreenText();
  // The windows overlap, each one column and one row further on, so the start screen comes back
  // only if they are closed in reverse order, each returning the cells it covered.
  for (int i = 0; i < MaxWindows; ++i)
    ASSERT_TRUE(OpenWindow(1 + i, 1 + i, 10 + i, 5 + i, 7, 1, true)) << i;
  const std::string full = ScreenText();
  EXPECT_FALSE(OpenWindow(40, 10, 60, 20, 7, 2, true));
  EXPECT_EQ(ScreenText(), full);
  EXPECT_EQ(WindowCount(), MaxWindows);
  for (int i = 0; i < MaxWindows; ++i) CloseWindow();
  EXPECT_EQ(ScreenText(), start);
  CloseWindow();  // nothing open: nothing happens
  EXPECT_EQ(ScreenText(), start);
}

// A framed window gets a shadow only if two columns to its right and one row below it are on the
// screen: x2 may be 78 at most and y2 24 at most. The shadow is offset, starting one row below the
// top edge and two columns right of the left edge, so with x1 = 50 its bottom strip begins at
// column 52.
TEST_F(WindowTest, ShadowOnlyWhenItFits) {
  struct Case {
    int x2, y2;
    bool framed, shadow;
  };
  const Case cases[] = {
      {78, 10, true, true},  {79, 10, true, false}, {80, 10, true, false},
      {60, 25, true, false}, {60, 24, true, true},  {60, 10, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("x2=" + std::to_string(c.x2) + " y2=" + std::to_string(c.y2));
    Paint();
    const std::string before = ScreenText();
    // Taken before opening: with x2 = 79 there is one free column on the right, and it must stay
    // as it was instead of getting half a shadow.
    const uint8_t outside = CellAttr(6, 80);
    ASSERT_TRUE(OpenWindow(50, 5, c.x2, c.y2, 7, 1, c.framed));
    if (c.shadow) {
      // Right strip reaches x2 + 2, keeps the characters, gets the shadow attribute.
      EXPECT_EQ(CellAttr(6, c.x2 + 1), ShadowAttr);
      EXPECT_EQ(CellAttr(6, c.x2 + 2), ShadowAttr);
      EXPECT_EQ(CellAttr(c.y2 + 1, c.x2 + 2), ShadowAttr);
      EXPECT_EQ(CellAttr(c.y2 + 1, 52), ShadowAttr);
      EXPECT_NE(CellAttr(c.y2 + 1, 51), ShadowAttr);
      EXPECT_NE(CellAttr(5, c.x2 + 1), ShadowAttr);
      // ScreenText has 81 characters per row, 80 cells and a line end. Row 6 starts at 5 * 81, and
      // index x2 counted from 0 is column x2 + 1.
      EXPECT_EQ(CellChar(6, c.x2 + 1), static_cast<uint8_t>(before[5 * 81 + c.x2]));
      if (c.x2 == 78) {
        EXPECT_EQ(CellAttr(6, 80), ShadowAttr);
      }
    } else if (c.x2 < 79) {
      EXPECT_NE(CellAttr(6, c.x2 + 1), ShadowAttr);
    } else if (c.x2 == 79) {
      EXPECT_EQ(CellAttr(6, 80), outside);
    }
    CloseWindow();
    EXPECT_EQ(ScreenText(), before);
  }
}

TEST_F(WindowTest, FrameStyleAppliesToWindowsOpenedAfterwards) {
  ASSERT_TRUE(OpenWindow(2, 2, 20, 6, 7, 1, true));
  SetFrameChars(kSingleFrame);
  ASSERT_TRUE(OpenWindow(30, 2, 50, 6, 7, 1, true));
  // The first window keeps the corners it was drawn with, although the frame style has changed
  // since.
  EXPECT_EQ(CellChar(2, 2), 0xD5);
  EXPECT_EQ(CellChar(2, 20), 0xB8);
  EXPECT_EQ(CellChar(2, 30), 0xDA);
  EXPECT_EQ(CellChar(2, 50), 0xBF);
  EXPECT_EQ(CellChar(6, 30), 0xC0);
  EXPECT_EQ(CellChar(6, 50), 0xD9);
  EXPECT_EQ(CellChar(3, 30), 0xB3);
  EXPECT_EQ(CellChar(2, 31), 0xC4);
  // Inside the top window output is relative to its inner area, in its attribute.
  EXPECT_EQ(TextAttr, 0x17);
  // Position 1,1 is the first cell inside the frame of the window at column 30, row 2, which is
  // column 31, row 3 of the screen.
  MoveCursor(1, 1);
  WriteText("hi");
  EXPECT_EQ(RowText(3, 31, 2), "hi");
  CloseWindow();
  CloseWindow();
}

// A frame was asked for, but two columns leave no room inside one, so the inner area starts at the
// window's own left column. The shadow is still drawn, whereas a window opened with framed false
// gets none.
TEST_F(WindowTest, SmallWindowHasNoFrameButAShadow) {
  ASSERT_TRUE(OpenWindow(10, 5, 11, 8, 7, 1, true));
  EXPECT_EQ(TopWindow()->framed, false);
  EXPECT_EQ(TopWindow()->ix1, 10);
  EXPECT_TRUE(TopWindow()->shadow);
  CloseWindow();
}

TEST_F(WindowTest, DrawFrameCentresTheHeader) {
  DrawFrame(1, 1, 11, 4, 0x17, 0x1E, "Head");
  // The header starts at 1 + 7 div 2 = column 4. A hex escape takes in all hex digits that follow
  // it, so a header beginning with a letter from A to F would need the string split after the
  // escape.
  EXPECT_EQ(RowText(1, 1, 11), "\xD5\xCD\xCDHead\xCD\xCD\xCD\xB8");  // from 1 + (11 - 4) div 2
  EXPECT_EQ(CellAttr(1, 4), 0x1E);
  EXPECT_EQ(CellAttr(1, 3), 0x17);
  // Six columns leave four between the corners, so the header is cut to "Too " with its blank.
  DrawFrame(1, 1, 6, 3, 0x17, 0x1E, "Too long");
  EXPECT_EQ(RowText(1, 1, 6), "\xD5Too \xB8");
}

// When a window cannot be opened, the calls built on it return without drawing or reading a key.
// ShowMessage leaves LastKey alone, so the 77 and the queued 'x' both survive, and AskKey gives 0
// instead of one of its keys.
TEST_F(WindowTest, ShortMemoryOpensNothingAndDialogsReturnAtOnce) {
  Paint();
  const std::string before = ScreenText();
  screen_->SetHeap("16");
  EXPECT_FALSE(OpenWindow(10, 5, 40, 15, 7, 1, true));
  LastKey = 77;
  keys().PushChar('x');
  ShowMessage(MessageColors, "a", "b", "c");
  EXPECT_EQ(LastKey, 77);
  EXPECT_EQ(keys().QueuedKeys(), 1u);  // nothing waited
  EXPECT_EQ(AskKey(7, 4, 15, "YN\x1B", "", "Sure ^Yes or ^No?", "", true, true), 0);
  EXPECT_FALSE(ShowStatus("Searching..."));
  EXPECT_FALSE(DrawPanelHead("Panel", "", PromptKeyLabels));
  EXPECT_EQ(WindowCount(), 0);
  EXPECT_EQ(ScreenText(), before);
}

TEST_F(WindowTest, StatusNoticeStaysUntilClosed) {
  Paint();
  const std::string before = ScreenText();
  // ShowStatus returns with its window still open and waits for no key, so the caller has to close
  // it.
  ASSERT_TRUE(ShowStatus("Searching..."));
  // m = (70 - 12) div 2 = 29: columns 29..51, text on row 13.
  EXPECT_EQ(CellChar(DialogTop, 29), 0xD5);
  EXPECT_EQ(CellChar(DialogBottom, 51), 0xBE);
  EXPECT_EQ(Trim(RowText(13, 30, 21)), "Searching...");
  EXPECT_EQ(CellAttr(13, 35), DialogColors.Attr());
  CloseWindow();
  EXPECT_EQ(ScreenText(), before);
}

}  // namespace
}  // namespace quim
