// Tagging, sorting and the filter through the whole program: the main loop's Space, the Tag
// and Sort items of the command bar and F7.
#include <gtest/gtest.h>

#include <string>

#include "app/default_filter.h"
#include "app/program.h"
#include "app/settings.h"
#include "panel/file_filter.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "support/quim_session.h"
#include "support/screen_dump.h"
#include "tui/colors.h"

namespace quim {
namespace {

using test::Chr;
using test::Ext;
using test::QuimSession;
using test::RowAttrs;
using test::RowText;

constexpr uint8_t kF7 = 0x41;

TEST(PanelCommandsSession, SpaceTagsAndTheStatusBoxCountsIt) {
  QuimSession session;
  session.drive().WriteFile("a.txt", "1234");
  session.drive().WriteFile("b.txt", "12");
  ASSERT_TRUE(session.Start());
  session.Run({Chr(' ')});
  EXPECT_EQ(RowText(ListTop, ListLeft, 1), "\x10");           // the tag mark
  EXPECT_EQ(RowText(ListTop + 1, ListLeft, 1), " ");
  EXPECT_EQ(RowAttrs(ListTop + 1, ListLeft, 1)[0], static_cast<char>(HighlightColors.Attr()));
  EXPECT_EQ(RowText(TaggedBoxTop + 3, 3, 12), "           1");  // tagged files
  EXPECT_EQ(RowText(TaggedBoxTop + 4, 3, 12), "           4");  // their bytes
  EXPECT_EQ(RowText(TaggedBoxTop + 5, 3, 12), "           2");  // bytes left
  EXPECT_EQ(HelpContext, 7);
  // Space again on the last file, then the tag menu clears all.
  session.Run({Chr(' ')});
  EXPECT_EQ(RowText(TaggedBoxTop + 3, 3, 12), "           2");
  EXPECT_EQ(CurrentPanel->cursorRow, 2);
  session.Run({Chr('t'), Chr('C')});
  EXPECT_EQ(RowText(TaggedBoxTop + 3, 3, 12), "           0");
  EXPECT_EQ(RowText(ListTop, ListLeft, 1), " ");
  EXPECT_EQ(session.keys().BellCount(), 0);
}

TEST(PanelCommandsSession, SortItemResortsKeepingTheHighlightedFile) {
  QuimSession session;
  session.drive().WriteFile("a.txt", "1234");
  session.drive().WriteFile("b.txt", "12");
  ASSERT_TRUE(session.Start());
  session.Run({Chr('S'), Chr('s')});
  EXPECT_EQ(CurrentPanel->sortOrder, 3);
  EXPECT_EQ(FileTable[1].name.str(), "B");
  EXPECT_EQ(FileTable[CurrentIndex()].name.str(), "A");
  EXPECT_EQ(HelpContext, 16);
  // Esc leaves the order.
  session.Run({Chr('S'), Chr(27)});
  EXPECT_EQ(CurrentPanel->sortOrder, 3);
  EXPECT_EQ(session.keys().BellCount(), 0);
}

TEST(PanelCommandsSession, SortRunsInAnEmptyDirectory) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  session.Run({Chr('S'), Chr('u')});
  EXPECT_EQ(CurrentPanel->sortOrder, 10);
  EXPECT_EQ(session.keys().BellCount(), 0);
}

TEST(PanelCommandsSession, F7RereadsUnlessLeftWithEsc) {
  QuimSession session;
  session.drive().WriteFile("a.txt");
  session.drive().WriteFile("b.doc");
  ASSERT_TRUE(session.Start());
  ASSERT_EQ(CurrentPanel->count, 2);
  session.drive().WriteFile("c.txt");
  session.Run({Ext(kF7), Chr(27)});
  EXPECT_EQ(CurrentPanel->count, 2);  // not read again
  EXPECT_EQ(HelpContext, 15);
  session.Run({Ext(kF7), Chr(25), Chr('*'), Chr('.'), Chr('t'), Chr('x'), Chr('t'), Chr(13)});
  EXPECT_EQ(CurrentFileFilter.nameFilter.str(), "*.TXT");
  EXPECT_EQ(CurrentPanel->count, 2);  // a.txt and c.txt
  EXPECT_EQ(CurrentPanel->filter.str(), "*.TXT");
  // Enter with nothing changed still reads the directory again.
  session.drive().WriteFile("d.txt");
  session.Run({Ext(kF7), Chr(13)});
  EXPECT_EQ(CurrentPanel->count, 3);
}

TEST(PanelCommandsSession, DefaultFilterUsesTheSameDialog) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  for (uint16_t k : {Chr(25), Chr('*'), Chr('.'), Chr('c'), Chr(13)}) session.keys().PushKey(k);
  EXPECT_TRUE(EditDefaultFileFilter());
  EXPECT_EQ(Settings.nameFilter.str(), "*.C");
  EXPECT_EQ(CurrentFileFilter.nameFilter.str(), "*.*");  // the panel's filter stays
  EXPECT_EQ(HelpContext, 15);
  for (uint16_t k : {Chr(25), Chr('x'), Chr(27)}) session.keys().PushKey(k);
  EXPECT_FALSE(EditDefaultFileFilter());
  EXPECT_EQ(Settings.nameFilter.str(), "*.C");
}

}  // namespace
}  // namespace quim
