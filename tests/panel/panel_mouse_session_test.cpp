// The mouse in the main panel, through the whole program: clicks in the file list, on the
// command bar and on the key bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "panel/command_bar.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "support/quim_session.h"
#include "support/screen_dump.h"

namespace quim {
namespace {

using test::Ext;
using test::QuimSession;

using Button = MouseReport::Button;

struct Click {
  Button button;
  int col, row;  // 1-based, as drawn
  int clicks = 1;
};

struct Case {
  const char* what;
  std::vector<uint16_t> keysFirst;
  std::vector<Click> clicks;
  int cursorRow;   // of the highlight afterwards
  int tagged;      // files tagged afterwards
  int helpTopic;   // HelpContext afterwards (the command that ran), -1: none ran
  int commandItem;  // selected afterwards
  int startItem = 1;
};

TEST(PanelMouseSession, ClicksActAsTheKeysTheyStandFor) {
  const int list = ListTop;  // the first row of the list
  const Case kCases[] = {
      {"a click highlights the file", {}, {{Button::Left, 30, list + 2}}, 3, 0, -1, 1},
      {"a click below the last file does nothing", {}, {{Button::Left, 30, list + 9}}, 1, 0, -1, 1},
      {"a click in the status box does nothing", {}, {{Button::Left, 5, list + 2}}, 1, 0, -1, 1},
      {"a right click tags without moving", {}, {{Button::Right, 30, list + 1}}, 2, 1, 7, 1},
      {"a second right click untags", {},
       {{Button::Right, 30, list + 1}, {Button::Right, 30, list + 1, 2}}, 2, 0, 7, 1},
      {"the wheel moves three rows", {}, {{Button::WheelDown, 30, list}}, 4, 0, -1, 1},
      {"and back", {Ext(0x4F)}, {{Button::WheelUp, 30, list}}, 2, 0, -1, 1},
      // Item 10 (Attrib) sets topic 10 when it runs; a single click only highlights.
      {"a double click runs the selected item", {},
       {{Button::Left, 30, list + 1}, {Button::Left, 30, list + 1, 2}}, 2, 0, 10, 10, 10},
      {"two single clicks do not", {},
       {{Button::Left, 30, list + 1}, {Button::Left, 30, list + 1}}, 2, 0, -1, 10, 10},
      {"a click on the command bar selects and runs the item", {},
       {{Button::Left, 67, 2}}, 1, 0, 16, 9},
      {"a click on a key-bar label is its key (7Filter)", {}, {{Button::Left, 45, 25}}, 1, 0, 15,
       1},
      {"a click on a blank label is nothing", {}, {{Button::Left, 74, 25}}, 1, 0, -1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    QuimSession session;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
      session.drive().WriteFile(name, "x");
    ASSERT_TRUE(session.Start());
    CommandItem = static_cast<uint8_t>(c.startItem);
    HelpContext = 99;
    for (uint16_t k : c.keysFirst) session.keys().PushKey(k);
    for (const Click& k : c.clicks)
      session.keys().PushMouse(k.button, k.col - 1, k.row - 1, k.clicks);
    session.Run({});  // then F3 leaves any dialog a click opened, and the loop
    EXPECT_EQ(CurrentPanel->cursorRow, c.cursorRow);
    EXPECT_EQ(CurrentPanel->taggedCount, c.tagged);
    EXPECT_EQ(HelpContext, c.helpTopic >= 0 ? c.helpTopic : 99);
    EXPECT_EQ(CommandItem, c.commandItem);
    EXPECT_EQ(session.keys().BellCount(), 0);
  }
}

}  // namespace
}  // namespace quim
