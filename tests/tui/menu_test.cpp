/*
 * Builds small menus, runs them on queued keys or mouse reports and checks the item key, the exit
 * key and the screen. MenuNew must come first, because the calls that add submenus and items take
 * no handle and work on the menu being built until MenuEndSubmenu. MenuRun leaves the menu on
 * screen; erasing or disposing of it puts the old contents back. A failure sets a flag that blocks
 * later calls until MenuReset.
 */
#include "tui/menu.h"

#include <string>
#include <vector>

#include "tui_fixture.h"

namespace quim {
namespace {

using test::RowAttrs;
using test::RowText;
using test::ScreenText;

constexpr uint8_t kUp = 0x48, kDown = 0x50, kHome = 0x47, kEnd = 0x4F, kF1 = 0x3B, kF3 = 0x3D;
// The drawing test tells the parts apart by these values: 0x17 items, 0x1F title, 0x4F current
// bar, 0x1E hot letter, 0x10 disabled item, 0x08 shadow.
const MenuColorSet kColours = {0x17, 0x1F, 0x17, 0x4F, 0x1E, 0x07, 0x10, 0x08};

class MenuTest : public TuiTest {
 protected:
  // " Alpha", " Beta", " Gamma" (disabled), " Bravo" (shares B), " Delta" (disabled, last).
  Menu* Build() {
    Menu* m = MenuNew();
    MenuAddSubmenu(30, 5, 0, MenuOrientation::Vertical, kDoubleFrame, kColours, "Pick");
    MenuSetEffects(false, true, false);
    // The first number is the key MenuRun returns. The second is the 1-based place of the hot
    // letter, 2 here because the text starts with a blank.
    MenuAddItem(" Alpha", 1, 2, 1);
    MenuAddItem(" Beta", 2, 2, 2);
    MenuAddItem(" Gamma", 3, 2, 3);
    MenuAddItem(" Bravo", 4, 2, 4);
    MenuAddItem(" Delta", 5, 2, 5);
    MenuEndSubmenu();
    // Items are disabled by key once the menu is built. That leaves 1, 2 and 4 to choose from,
    // with a disabled item at the end to test wrapping.
    MenuDisableItem(m, 3);
    MenuDisableItem(m, 5);
    MenuSetChoice(m, 1);
    return m;
  }
};

TEST_F(MenuTest, KeysChooseAndMove) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    uint32_t result;
    uint8_t exitKey;
  };
  // Down goes 1, 2, 4, then past the disabled 5 back to 1; Up from 1 goes straight to 4. A hot
  // letter needs no Enter but still reports 13 as the exit key.
  const Case cases[] = {
      {"Enter takes the current item", {13}, 1, 13},
      {"a hot letter chooses at once", {'a'}, 1, 13},
      {"a shared hot letter takes the first", {'b'}, 2, 13},
      {"upper case hot letter", {'B'}, 2, 13},
      {"a disabled item's letter does nothing", {'g', 'd', 13}, 1, 13},
      {"Up on the first item goes to the last enabled", {ExtKey(kUp), 13}, 4, 13},
      {"Down skips disabled items", {ExtKey(kDown), ExtKey(kDown), 13}, 4, 13},
      {"Down wraps past disabled last item",
       {ExtKey(kDown), ExtKey(kDown), ExtKey(kDown), 13},
       1,
       13},
      {"Ctrl-X and Ctrl-E", {24, 24, 5, 13}, 2, 13},
      {"End and Home", {ExtKey(kEnd), 13}, 4, 13},
      {"Ctrl-Q Ctrl-C is End", {17, 3, 13}, 4, 13},
      {"Esc returns the current item with 27", {ExtKey(kDown), 27}, 2, 27},
      {"F3 returns with 189", {ExtKey(kF3)}, 1, kMenuExitF3},
      {"Left and Right are ignored", {ExtKey(0x4B), ExtKey(0x4D), 13}, 1, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Paint();
    const std::string before = ScreenText();
    Menu* m = Build();
    for (uint16_t k : c.keys) keys().PushKey(k);
    uint8_t exitKey = 0;
    EXPECT_EQ(MenuRun(m, exitKey), c.result);
    EXPECT_EQ(exitKey, c.exitKey);
    EXPECT_TRUE(MenuShown(m));  // stays up until erased
    MenuErase(m, true);
    EXPECT_EQ(ScreenText(), before);
    // The current item is 1 again after the erase, also in the cases that ended on 2 or 4.
    EXPECT_EQ(MenuCurrentKey(m), 1u);
    MenuDispose(m);
    // MenuDispose clears the caller's pointer.
    EXPECT_EQ(m, nullptr);
  }
}

// An input step of a test: a key word, or a mouse button at a 1-based screen cell.
struct Input {
  uint16_t key = 0;
  bool mouse = false;
  MouseReport::Button button = MouseReport::Left;
  int col = 0, row = 0;
};
Input K(uint16_t key) { return {key}; }
Input M(MouseReport::Button b, int col, int row) { return {0, true, b, col, row}; }

TEST_F(MenuTest, MouseChoosesAnItemAndLeavesOutside) {
  // Framed at (30,5): items on rows 6..10, columns 31..38.
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    uint32_t result;
    uint8_t exitKey;
  };
  // Items start on row 6, so a click on row 7 takes Beta. Clicks that do nothing need the queued
  // Enter to end the run, which then returns item 1. The wheel works wherever the pointer is: at
  // (1,1), where a left click means Esc, it still moves the bar.
  const Case cases[] = {
      {"a click on an item chooses it", {M(MouseReport::Left, 33, 7)}, 2, 13},
      {"a click on a disabled item does nothing",
       {M(MouseReport::Left, 33, 8), K(13)}, 1, 13},
      {"a click on the frame does nothing", {M(MouseReport::Left, 30, 5), K(13)}, 1, 13},
      {"a click outside is Esc", {K(ExtKey(kDown)), M(MouseReport::Left, 1, 1)}, 2, 27},
      {"a right click does nothing", {M(MouseReport::Right, 33, 7), K(13)}, 1, 13},
      {"the wheel moves the bar", {M(MouseReport::WheelDown, 33, 7), K(13)}, 2, 13},
      {"up past the top wraps to the last enabled",
       {M(MouseReport::WheelUp, 1, 1), K(13)}, 4, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Menu* m = Build();
    for (const Input& in : c.inputs) {
      // Mouse reports count cells from 0, while the cases count from 1.
      if (in.mouse) keys().PushMouse(in.button, in.col - 1, in.row - 1);
      else keys().PushKey(in.key);
    }
    uint8_t exitKey = 0;
    EXPECT_EQ(MenuRun(m, exitKey), c.result);
    EXPECT_EQ(exitKey, c.exitKey);
    MenuDispose(m);
  }
}

TEST_F(MenuTest, DrawsFrameItemsAndShadow) {
  Menu* m = Build();
  // Moves the bar to Beta so that Alpha is drawn as a plain item with its hot letter visible.
  MenuSetChoice(m, 2);
  OnWait([&] {
    // XH = 30 + 6 + 3 = 39, YH = 5 + 5 + 1 = 11.
    EXPECT_EQ(CellChar(5, 30), 0xD5);
    EXPECT_EQ(CellChar(11, 39), 0xBE);
    EXPECT_EQ(RowText(5, 30, 10), "\xD5\xCD\xCDPick\xCD\xCD\xB8");
    EXPECT_EQ(CellAttr(5, 33), 0x1F);
    EXPECT_EQ(RowText(6, 31, 8), "  Alpha ");
    // The third cell is the hot letter: a padding blank and the item's own blank come before the
    // 'A'.
    EXPECT_EQ(RowAttrs(6, 31, 8), std::string("\x17\x17\x1E\x17\x17\x17\x17\x17", 8));
    EXPECT_EQ(RowAttrs(7, 31, 8), std::string(8, '\x4F'));  // current: the whole bar
    EXPECT_EQ(RowAttrs(8, 31, 8), std::string(8, '\x10'));  // disabled: no hot letter
    // The shadow lies two columns to the right and one row below, so column 40 has it beside the
    // frame, while column 31 under the frame's left side does not.
    EXPECT_EQ(CellAttr(6, 40), 0x08);
    EXPECT_EQ(CellAttr(12, 41), 0x08);
    EXPECT_NE(CellAttr(12, 31), 0x08);
    keys().PushChar(27);
  });
  uint8_t exitKey = 0;
  EXPECT_EQ(MenuRun(m, exitKey), 2u);
  EXPECT_EQ(exitKey, 27);
  // The menu is still shown after MenuRun, so a new text appears at once. Shorter text is padded
  // with blanks to clear the old letters.
  MenuSetItemText(m, 1, " Alphabetical");  // cut to the old length
  EXPECT_EQ(RowText(6, 31, 8), "  Alpha ");
  MenuSetItemText(m, 1, " Al");
  EXPECT_EQ(RowText(6, 31, 8), "  Al    ");
  MenuDispose(m);
}

TEST_F(MenuTest, DisabledCurrentItemIsReplacedAndF1ShowsHelp) {
  Menu* m = Build();
  MenuSetChoice(m, 3);  // disabled
  keys().PushExtended(kF1);
  keys().PushChar(13);
  uint8_t exitKey = 0;
  // The bar moved from the disabled item 3 to the next enabled one. F1 did not end the run; Enter
  // did.
  EXPECT_EQ(MenuRun(m, exitKey), 4u);
  EXPECT_EQ(helpTopics_, std::vector<int>{42});
  MenuDispose(m);
}

TEST_F(MenuTest, ExplodingMenuComesBackTheSame) {
  Paint();
  const std::string before = ScreenText();
  Menu* m = MenuNew();
  MenuAddSubmenu(20, 4, 0, MenuOrientation::Vertical, kSingleFrame, kColours, "Colors");
  MenuSetEffects(true, true, true);
  MenuAddItem(" Standard1  ", 1, 2, 1);
  MenuAddItem(" Standard2  ", 2, 2, 2);
  MenuSetWidth(20);
  MenuSetHeight(10);
  MenuEndSubmenu();
  // Both items have S as their hot letter, so the first is taken.
  keys().PushChar('s');
  uint8_t exitKey = 0;
  EXPECT_EQ(MenuRun(m, exitKey), 1u);
  EXPECT_EQ(CellChar(4, 20), 0xDA);
  // Width and height include the frame: 20 + 20 - 1 = 39 and 4 + 10 - 1 = 13.
  EXPECT_EQ(CellChar(13, 39), 0xD9);
  EXPECT_GT(keys().PausedMs(), 0);
  EXPECT_GT(keys().BellCount(), 0);
  // No MenuErase here: disposing of a shown menu must restore the screen by itself.
  MenuDispose(m);
  EXPECT_EQ(ScreenText(), before);
}

TEST_F(MenuTest, ErrorFlagMakesEverythingANoOp) {
  Menu* m = Build();
  screen_->SetHeap("16");
  keys().PushChar(13);
  // Starts at 99 to prove that a failed run sets it to 0.
  uint8_t exitKey = 99;
  EXPECT_EQ(MenuRun(m, exitKey), 0u);  // the save area cannot be had
  EXPECT_EQ(exitKey, 0);
  EXPECT_TRUE(MenuErrorFlag());
  screen_->SetHeap(nullptr);
  // Memory is available again, but the error flag is still set, so no menu is made.
  EXPECT_EQ(MenuNew(), nullptr);
  exitKey = 99;
  EXPECT_EQ(MenuRun(m, exitKey), 0u);
  EXPECT_EQ(exitKey, 0);
  // The Enter queued before the first run is still there: neither failed run read a key.
  EXPECT_EQ(keys().QueuedKeys(), 1u);
  MenuDispose(m);
  MenuReset();
  EXPECT_NE(m = MenuNew(), nullptr);
  MenuDispose(m);
}

}  // namespace
}  // namespace quim
