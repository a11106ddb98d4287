/*
 * Runs PickList in an open window on queued keys or mouse reports and checks the chosen item, the
 * first item shown and the command that ended it. The list asks a callback for its texts, and
 * choice and top go in as the starting position and come out as the final one. Options, key table
 * and exit command are globals, so a window must be open and PickOptions set before the call, and
 * PickExitCommand is read after it.
 */
#include "tui/pick_list.h"

#include <string>
#include <vector>

#include "tui/key_commands.h"
#include "tui_fixture.h"

namespace quim {
namespace {

using test::RowAttrs;
using test::RowText;

constexpr uint8_t kUp = 0x48, kDown = 0x50, kPgUp = 0x49, kPgDn = 0x51, kLeft = 0x4B, kRight = 0x4D,
                  kHome = 0x47, kEnd = 0x4F, kF1 = 0x3B;
// The values seen in the checks are 0x07 for a plain item, 0x1E for the marker on the frame, 0x70
// for the current item and 0x0A for the marked one.
const PickColors kColours = {0x07, 0x1E, 0x0E, 0x70, 0x0A, 0x2A};

// Item numbers start at 1, as do choice and top.
std::string ItemText(int i) { return "Item " + std::to_string(i); }

class PickListTest : public TuiTest {
 protected:
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int choice, top;
  };
  // The caller opens the window first. Enter is added to the keys of each case, so a case lists
  // just its movements.
  void Walk(const std::vector<Case>& cases, int count) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      for (uint16_t k : c.keys) keys().PushKey(k);
      keys().PushChar(13);
      int choice = 1, top = 1;
      PickList(TopWindow(), ItemText, count, kColours, false, choice, top);
      EXPECT_EQ(choice, c.choice);
      EXPECT_EQ(top, c.top);
      EXPECT_EQ(PickExitCommand, kPickEnter);
    }
  }
};

TEST_F(PickListTest, OneColumnLongerThanAPage) {
  // Inner area 20 x 5: twelve items, five shown, no wrapping (the list is longer).
  ASSERT_TRUE(OpenWindow(10, 5, 31, 11, 7, 0, true));
  // With five rows the last possible top is 12 - 5 + 1 = 8. PgDn adds five and puts the new item
  // on the bottom row: 1 becomes 6 with top 2, then 11 with top 7, and the third press stops at 12
  // with top 8. PgUp puts it on the top row, so 12 becomes 7 with top 7.
  Walk(
      {{"Down moves", {ExtKey(kDown), ExtKey(kDown)}, 3, 1},
       {"Down past the bottom row scrolls by one", std::vector<uint16_t>(5, ExtKey(kDown)), 6, 2},
       {"Up at the first item stays", {ExtKey(kUp)}, 1, 1},
       {"PgDn shows the new item on the bottom row", {ExtKey(kPgDn)}, 6, 2},
       {"PgDn twice", {ExtKey(kPgDn), ExtKey(kPgDn)}, 11, 7},
       {"PgDn at the last page goes to the bottom row", std::vector<uint16_t>(3, ExtKey(kPgDn)), 12,
        8},
       {"and no further", std::vector<uint16_t>(4, ExtKey(kPgDn)), 12, 8},
       {"End", {ExtKey(kEnd)}, 12, 8},
       {"Down at the end stays", {ExtKey(kEnd), ExtKey(kDown)}, 12, 8},
       {"PgUp shows the item on the top row", {ExtKey(kEnd), ExtKey(kPgUp)}, 7, 7},
       {"PgUp on the first page goes to the top row",
        {ExtKey(kDown), ExtKey(kDown), ExtKey(kPgUp)},
        1,
        1},
       {"Home", {ExtKey(kEnd), ExtKey(kHome)}, 1, 1},
       {"Ctrl-C and Ctrl-R page", {3, 18}, 1, 1},
       {"Left and Right act as Up and Down", {ExtKey(kRight), ExtKey(kRight), ExtKey(kLeft)}, 2, 1},
       {"printable keys do nothing", {'x', '5'}, 1, 1}},
      12);
  // Up at the first item and Down at the last stayed put above; with noWrap off the same keys jump
  // to the other end and the page follows.
  PickOptions.noWrap = false;
  Walk({{"with wrapping Up at the top goes to the end", {ExtKey(kUp)}, 12, 8},
        {"and Down at the end to the start", {ExtKey(kEnd), ExtKey(kDown)}, 1, 1}},
       12);
}

TEST_F(PickListTest, ListThatFitsWrapsAcrossColumns) {
  // Seven items in two columns of four; the window shows them all.
  PickOptions.columns = 2;
  ASSERT_TRUE(OpenWindow(10, 5, 31, 16, 7, 0, true));
  // Items run down the columns: 1 to 4 in the first, 5 to 7 in the second. Right adds four, so 2
  // becomes 6, while 4 would become 8, which does not exist, and lands on 7. Left takes four away,
  // 7 to 3.
  Walk({{"Down from the column end to the next column", std::vector<uint16_t>(4, ExtKey(kDown)), 5,
         1},
        {"Down at the very end wraps to the first", {ExtKey(kEnd), ExtKey(kDown)}, 1, 1},
        {"Up at the very top wraps to the last", {ExtKey(kUp)}, 7, 1},
        {"Up at a column top goes to the previous column",
         {ExtKey(kEnd), ExtKey(kUp), ExtKey(kUp), ExtKey(kUp)},
         4,
         1},
        {"Right moves one column", {ExtKey(kDown), ExtKey(kRight)}, 6, 1},
        {"Right into a short column is pulled back",
         {ExtKey(kEnd), ExtKey(kUp), ExtKey(kUp), ExtKey(kUp), ExtKey(kRight)},
         7,
         1},
        {"Left moves back", {ExtKey(kEnd), ExtKey(kLeft)}, 3, 1}},
       7);
  int choice = 6, top = 1;
  keys().PushChar(13);
  PickList(TopWindow(), ItemText, 7, kColours, false, choice, top);
  // Column width 10: item 6 is row 2 of the second column.
  EXPECT_EQ(RowText(7, 21, 10), "Item 6    ");
  EXPECT_EQ(RowAttrs(7, 21, 10), std::string(10, '\x70'));
  EXPECT_EQ(RowText(8, 11, 10), "Item 3    ");
  EXPECT_EQ(CellAttr(8, 11), 0x07);
  EXPECT_EQ(RowText(9, 21, 10), "          ");                                // no item 8
  EXPECT_EQ(RowText(16, 10, 22), "\xD4" + std::string(20, '\xCD') + "\xBE");  // no marker
}

TEST_F(PickListTest, MousePicksAnItemAndLeavesOutside) {
  // Seven items in two columns of four, columns 10 wide from column 11, rows from 6.
  PickOptions.columns = 2;
  ASSERT_TRUE(OpenWindow(10, 5, 31, 16, 7, 0, true));
  struct Case {
    const char* name;
    MouseReport::Button button;
    int col, row;
    int choice;
    uint8_t exit;
  };
  // Column 22 is in the second column and row 7 is its second row, which gives 4 + 2 = 6. Row 9
  // would be item 8, so that click is ignored and the queued Enter ends the list on item 1. The
  // wheel counts even with the pointer outside the window.
  const Case cases[] = {
      {"a click on an item picks it", MouseReport::Left, 22, 7, 6, kPickEnter},
      {"a click where the short column has no item", MouseReport::Left, 22, 9, 1, kPickEnter},
      {"a click on the frame", MouseReport::Left, 10, 5, 1, kPickEnter},
      {"a click outside is Esc", MouseReport::Left, 1, 1, 1, kPickEsc},
      {"the wheel moves", MouseReport::WheelDown, 1, 1, 2, kPickEnter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys().PushMouse(c.button, c.col - 1, c.row - 1);
    keys().PushChar(13);  // ends the list where the click did not
    int choice = 1, top = 1;
    PickList(TopWindow(), ItemText, 7, kColours, false, choice, top);
    EXPECT_EQ(choice, c.choice);
    EXPECT_EQ(PickExitCommand, c.exit);
    // Where the click ended the list, the Enter is still queued and would end the next case too
    // early.
    DrainKeys();
  }
}

TEST_F(PickListTest, MarkerShowsWhatIsHidden) {
  ASSERT_TRUE(OpenWindow(10, 5, 31, 11, 7, 0, true));  // inner width 20
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    std::string marker;
  };
  // A blank takes the place of an arrow when nothing is hidden on that side. PgDn and Down lead to
  // item 7 with top 3, so items are hidden both above and below.
  const Case cases[] = {
      {"at the start: more below", {}, "  \x19 for more "},
      {"in the middle: both", {ExtKey(kPgDn), ExtKey(kDown)}, " \x18\x19 for more "},
      {"at the end: more above", {ExtKey(kEnd)}, " \x18  for more "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint16_t k : c.keys) keys().PushKey(k);
    keys().PushChar(27);
    int choice = 1, top = 1;
    PickList(TopWindow(), ItemText, 12, kColours, false, choice, top);
    EXPECT_EQ(PickExitCommand, kPickEsc);
    EXPECT_EQ(RowText(11, 18, 13), c.marker);
    EXPECT_EQ(CellAttr(11, 18), 0x1E);
    // The marker fills columns 18 to 30 and must leave the frame corner at 31 alone.
    EXPECT_EQ(CellChar(11, 31), 0xBE);
  }
  // Erasing takes the bar and the marker away.
  keys().PushChar(13);
  int choice = 3, top = 1;
  PickList(TopWindow(), ItemText, 12, kColours, true, choice, top);
  EXPECT_EQ(RowText(11, 10, 22), "\xD4" + std::string(20, '\xCD') + "\xBE");
  // Item 3 was current and sits on row 8, which is back in the plain colour once the list is
  // erased.
  EXPECT_EQ(RowAttrs(8, 11, 20), std::string(20, '\x07'));
  CloseWindow();

  // A narrow window shows only the first four characters of the marker.
  ASSERT_TRUE(OpenWindow(10, 5, 21, 9, 7, 0, true));  // inner width 10
  keys().PushExtended(kDown);
  keys().PushExtended(kDown);
  keys().PushExtended(kDown);
  keys().PushChar(13);
  choice = 1, top = 1;
  PickList(TopWindow(), ItemText, 12, kColours, false, choice, top);
  // Three rows are shown, so moving down to item 4 scrolls by one and hides item 1 above and items
  // 5 to 12 below.
  EXPECT_EQ(top, 2);
  EXPECT_EQ(RowText(9, 17, 5), " \x18\x19 \xBE");
}

TEST_F(PickListTest, HelpHookAddedCommandsAndBreakCheck) {
  ASSERT_TRUE(OpenWindow(10, 5, 31, 11, 7, 0, true));
  static int helpCalls;
  helpCalls = 0;
  PickOptions.helpHook = [] { ++helpCalls; };
  // The table is a global, so it is copied here and put back after the run to keep the added key
  // out of other tests.
  KeyCommandTable saved = PickKeyTable;
  ASSERT_TRUE(AddKeyCommand(PickKeyTable, 17, 1, CharKeyWord('h')));
  keys().PushExtended(kF1);
  keys().PushExtended(kDown);
  // A printable key does nothing in a list by default. Mapped to 17, which the list does not
  // handle as a movement, it ends the run and is reported in PickExitCommand.
  keys().PushChar('h');
  int choice = 1, top = 1;
  BreakCheck = true;
  PickList(TopWindow(), ItemText, 12, kColours, false, choice, top);
  PickKeyTable = saved;
  EXPECT_EQ(helpCalls, 1);
  EXPECT_EQ(PickExitCommand, 17);
  // F1 called the hook and the list went on, so Down was still carried out before 'h' ended it.
  EXPECT_EQ(choice, 2);
  // The setting must survive the call whatever the list does with it while running.
  EXPECT_TRUE(BreakCheck);
}

TEST_F(PickListTest, FillDrawsWithoutRunning) {
  ASSERT_TRUE(OpenWindow(10, 5, 31, 11, 7, 0, true));
  PickOptions.markedItem = 2;
  // Draws three items with the third as current. Item 2 is the marked one, so the two colours show
  // on separate rows.
  PickFill(TopWindow(), ItemText, 3, kColours, 3);
  EXPECT_EQ(RowText(6, 11, 20), PadRight("Item 1", 20));
  EXPECT_EQ(CellAttr(7, 11), 0x0A);  // the marked item
  EXPECT_EQ(CellAttr(8, 11), 0x70);  // the current one
  EXPECT_EQ(keys().QueuedKeys(), 0u);
  // No wait was counted, so drawing did not ask the keyboard for a key.
  EXPECT_EQ(keys().EmptyWaits(), 0);
}

}  // namespace
}  // namespace quim
