// The main panel on the headless screen: frame, command bar, rows in the three layouts,
// status boxes, and the highlight moving and scrolling through the list.
#include "panel/panel_display.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/dos_time.h"
#include "dos/lfn.h"
#include "panel/command_bar.h"
#include "panel/dir_read.h"
#include "panel/file_filter.h"
#include "panel/file_table.h"
#include "platform/terminal/headless_backend.h"
#include "support/temp_drive.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

// Characters of screen row `row` from column `col`, n cells.
std::string ScreenText(int row, int col, int n) {
  // Columns count from 1, as the whole-row helper's start at column 1 shows. Cells hold code-page
  // bytes, so each is cast to char and compares equal to literals such as "\xC3" whether char is
  // signed or not.
  std::string s;
  for (int c = col; c < col + n; ++c) s += static_cast<char>(CellChar(row, c));
  return s;
}
std::string ScreenRowText(int row) { return ScreenText(row, 1, ScreenCols); }

// True when every cell of the run has the attribute.
bool RunHasAttr(int row, int col, int n, uint8_t attr) {
  // Stops at the first cell that differs; a run of length 0 counts as matching, so callers pass
  // real widths.
  for (int c = col; c < col + n; ++c)
    if (CellAttr(row, c) != attr) return false;
  return true;
}

// The seconds are even on purpose: a packed DOS time keeps them in steps of two, so 42 comes back
// as 42 where 43 could not.
constexpr uint32_t kTime = PackDosTime({2024, 3, 7, 9, 5, 42});

// The extension carries its own dot, because the row shows it exactly as stored. In flags, 0x4000
// marks a tagged entry and 0x8000 one that was tagged before; the default 0x20 is the archive
// attribute.
FileEntry MakeEntry(std::string_view name, std::string_view ext, uint64_t size,
                    std::string_view longName = "", uint8_t attr = 0x20, uint16_t flags = 0) {
  FileEntry e{};
  e.name = name;
  e.ext = ext;
  e.longName = longName;
  e.size = size;
  e.attr = attr;
  e.time = kTime;
  e.flags = flags;
  return e;
}

// Works on the global screen, table and panel state, so each test starts from a fresh 80 x 25
// screen and an empty list. A test that wants another height ends that screen with ScreenDone
// before calling Start again.
class PanelDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(25); }

  // The order matters: the screen and its font settle the number of rows, and SetPanelGeometry
  // then derives the list and box positions from it. Heights other than 25 go through the 8x8
  // font. Long names are switched on but shown in mode 0, so tests begin with the short-name
  // layout.
  void Start(int rows) {
    ScreenInit(std::make_unique<HeadlessBackend>(80, rows));
    if (rows != 25) SelectFont8x8(true);
    InitFileTable();
    SetPanelGeometry();
    LfnActive = 1;
    SetLfnDisplayMode(0);
    CommandItem = 1;
    Fill(0);
  }

  void TearDown() override { ScreenDone(); }

  test::TempDrive drive_;  // no test here needs the disk, but none may touch the real one

  // n entries FILE0001.TXT.. with sizes 1000 x i.
  void Fill(int n) {
    // Entries are numbered from 1, and table slot 0 is left alone. Names are padded to four
    // digits, so entry 28 becomes FILE0028; n must not exceed 9999, or the padding length would go
    // below zero. Only the table and counters change: nothing is drawn here.
    PanelState& p = *CurrentPanel;
    p.count = 0;
    p.totalBytes = 0;
    for (int i = 1; i <= n; ++i) {
      std::string name = "FILE" + std::string(4 - std::to_string(i).size(), '0') + std::to_string(i);
      FileTable[i] = MakeEntry(name, ".TXT", 1000u * static_cast<unsigned>(i));
      // The low bits take the entry number, which leaves the tag bits 0x4000 and 0x8000 clear for
      // the small lists used here. Tests tag an entry by or-ing those bits in afterwards.
      FileTable[i].flags = static_cast<uint16_t>(i);
      p.count = static_cast<uint16_t>(i);
      p.totalBytes += FileTable[i].size;
    }
    // Highlight on the first entry, window at the start. Tests that need another position set
    // these two fields after Fill, since a later Fill resets them.
    p.topIndex = 0;
    p.cursorRow = 1;
    p.taggedCount = 0;
    p.taggedBytes = 0;
    p.path = "C:\\UTIL";
    p.longPath = "C:\\Utilities";
    p.volumeLabel = "      SYSTEM";
  }

  // Name shown in list row w (mode 0): the 8 characters after the mark.
  std::string NameInRow(int w) { return ScreenText(ListTop + w - 1, ListLeft + 1, 8); }
  // topIndex counts the entries above the window and cursorRow counts from 1 inside it, so their
  // sum is the table index: top 29 with row 1 is entry 30.
  static int Index() { return CurrentPanel->topIndex + CurrentPanel->cursorRow; }
};

// ---- Formatting helpers --------------------------------------------------------------------

TEST(PanelFormat, AttrLettersDateAndTime) {
  // The letters have fixed places, r s a h, with a dash for a clear bit. That order is not the bit
  // order: 0x04 fills the second place and 0x02 the last. Directory (0x10) and volume label (0x08)
  // have no letter, so together they give four dashes.
  struct Case { uint8_t attr; const char* letters; };
  const Case cases[] = {
      {0x00, "----"}, {0x01, "r---"}, {0x04, "-s--"}, {0x20, "--a-"},
      {0x02, "---h"}, {0x27, "rsah"}, {0x10 | 0x08, "----"},
  };
  for (const Case& c : cases) EXPECT_EQ(AttrLetters(c.attr), c.letters) << int(c.attr);
  EXPECT_EQ(DateText(PackDosTime({2024, 3, 7, 9, 5, 42})), "07.03.2024");
  EXPECT_EQ(TimeText(PackDosTime({2024, 3, 7, 9, 5, 42})), "09:05:42");
  // 2107 is the last year a packed DOS date can hold (1980 + 127). Its year field is all ones, so
  // the top bit of the 32-bit value is set and an unpacking that treated it as signed would show
  // up here.
  EXPECT_EQ(DateText(PackDosTime({2107, 12, 31, 23, 59, 58})), "31.12.2107");
  EXPECT_EQ(TimeText(PackDosTime({2107, 12, 31, 23, 59, 58})), "23:59:58");
}

// ---- Geometry ------------------------------------------------------------------------------

TEST_F(PanelDisplayTest, GeometryFollowsScreenRows) {
  // The list has rows - 8 lines, the tagged box starts on row rows - 8 and the panel ends on rows
  // - 1; for 43 rows that is 35, 35 and 42. The dialog area keeps seven rows around the middle,
  // such as 19 to 25.
  struct Case { int rows, listRows, taggedTop, bottom, dialogTop, dialogBottom; };
  const Case cases[] = {{25, 17, 17, 24, 10, 16}, {43, 35, 35, 42, 19, 25}, {50, 42, 42, 49, 23, 29}};
  for (const Case& c : cases) {
    ScreenDone();
    Start(c.rows);
    EXPECT_EQ(ScreenRows, c.rows);
    EXPECT_EQ(ListRows, c.listRows);
    EXPECT_EQ(ListTop, 6);
    EXPECT_EQ(ListWidth, 56);
    EXPECT_EQ(ListLeft, 24);
    EXPECT_EQ(TaggedBoxTop, c.taggedTop);
    EXPECT_EQ(PanelBottom, c.bottom);
    EXPECT_EQ(DialogTop, c.dialogTop);
    EXPECT_EQ(DialogBottom, c.dialogBottom);
  }
}

// Going from 42 list rows to 17 leaves row 40 outside the window. SetPanelGeometry must pull the
// row back to 17 and raise topIndex to 23, so that 23 + 17 is still entry 40.
TEST_F(PanelDisplayTest, ShorterScreenKeepsTheHighlightedEntry) {
  ScreenDone();
  Start(50);
  Fill(100);
  GotoEntry(1);
  CurrentPanel->cursorRow = 40;  // entry 40
  SelectFont8x8(false);
  SetPanelGeometry();
  EXPECT_EQ(CurrentPanel->cursorRow, 17);
  EXPECT_EQ(Index(), 40);
}

// ---- The frame -----------------------------------------------------------------------------

TEST_F(PanelDisplayTest, MainScreenFrameInEveryLayoutAt25And50Rows) {
  // The columns depend on the layout and not on the height, so the 50-row cases repeat the 25-row
  // ones. Mode 2 gives the attribute column up for a wider name, hence its heading without Attr.
  // Date and Time stay at columns 65 and 75 in all three.
  struct Case { int rows; uint8_t mode; const char* name; int nameCol; const char* size; int sizeCol; };
  const Case cases[] = {
      {25, 0, "Filename Ext", 25, "Size  Attr", 47},
      {25, 1, "Long filename...Ext", 25, "Size Attr", 51},
      {25, 2, "Long filename........Ext", 25, "Size", 56},
      {50, 0, "Filename Ext", 25, "Size  Attr", 47},
      {50, 1, "Long filename...Ext", 25, "Size Attr", 51},
      {50, 2, "Long filename........Ext", 25, "Size", 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, mode " << int(c.mode));
    ScreenDone();
    Start(c.rows);
    SetLfnDisplayMode(c.mode);
    DrawMainScreen();
    const int r = c.rows;
    const uint8_t panel = PanelColors.Attr();

    // Title centred on row 1 in the title colours.
    EXPECT_EQ(ScreenRowText(1), std::string(32, ' ') + "Quim - Ver 6.11" + std::string(33, ' '));
    EXPECT_TRUE(RunHasAttr(1, 1, 80, TitleColors.Attr()));

    // List box (23, 3) .. (80, r - 2) with its heading separator on row 5.
    EXPECT_EQ(CellChar(3, 23), CurrentFrameChars()[0]);
    EXPECT_EQ(CellChar(r - 2, 23), CurrentFrameChars()[1]);
    EXPECT_EQ(CellChar(3, 80), CurrentFrameChars()[2]);
    EXPECT_EQ(CellChar(r - 2, 80), CurrentFrameChars()[3]);
    // The separator runs from border to border, columns 23 to 80: a tee at either end and 56 line
    // cells, the width of the list, between them.
    EXPECT_EQ(ScreenText(5, 23, 58), "\xC3" + std::string(56, '\xC4') + "\xB4");
    EXPECT_EQ(ScreenText(4, c.nameCol, static_cast<int>(std::string(c.name).size())), c.name);
    EXPECT_EQ(ScreenText(4, c.sizeCol, static_cast<int>(std::string(c.size).size())), c.size);
    EXPECT_EQ(ScreenText(4, 65, 4), "Date");
    EXPECT_EQ(ScreenText(4, 75, 4), "Time");

    // Directory Status box rows 3..9.
    EXPECT_EQ(ScreenText(4, 3, 16), "Directory Status");
    EXPECT_EQ(ScreenText(5, 1, 22), "\xC3" + std::string(20, '\xC4') + "\xB4");
    EXPECT_EQ(ScreenText(6, 16, 6), "Volume");
    EXPECT_EQ(ScreenText(7, 16, 5), "Files");
    EXPECT_EQ(ScreenText(8, 16, 5), "Bytes");
    EXPECT_EQ(CellChar(9, 1), CurrentFrameChars()[1]);

    // Tagged Files Status box rows r - 8 .. r - 2.
    const int t = r - 8;
    EXPECT_EQ(CellChar(t, 1), CurrentFrameChars()[0]);
    EXPECT_EQ(ScreenText(t + 1, 3, 19), "Tagged Files Status");
    EXPECT_EQ(ScreenText(t + 2, 1, 22), "\xC3" + std::string(20, '\xC4') + "\xB4");
    EXPECT_EQ(ScreenText(t + 3, 16, 6), "Tagged");
    EXPECT_EQ(ScreenText(t + 4, 16, 5), "Bytes");
    EXPECT_EQ(ScreenText(t + 5, 16, 4), "Left");
    EXPECT_EQ(CellChar(t + 6, 22), CurrentFrameChars()[3]);

    // The body is in the panel colours.
    EXPECT_TRUE(RunHasAttr(2, 1, 80, panel));
    EXPECT_TRUE(RunHasAttr(r - 2, 1, 80, panel));
  }
}

TEST_F(PanelDisplayTest, StatusBoxCountsAFullTable) {
  struct Case {
    int count, index;
    const char* shown;  // columns 3..14 of the Files row
  };
  const Case cases[] = {
      {3, 2, "    2 /    3"},
      {16383, 16383, "16383 /16383"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // Only three entries are filled; count is then overwritten to reach the large number. That is
    // enough because the checks read just the counter line. Fill leaves cursorRow at 1, so
    // topIndex = index - 1 makes the shown position equal to index.
    Fill(3);
    CurrentPanel->count = static_cast<uint16_t>(c.count);
    CurrentPanel->topIndex = static_cast<uint16_t>(c.index - 1);
    DrawMainScreen();
    DrawStatusBoxes();
    EXPECT_EQ(ScreenText(7, 3, 12), c.shown);
    EXPECT_EQ(ScreenText(7, 15, 6), " Files");
  }
}

TEST_F(PanelDisplayTest, LongNameHeadingsNeedLongNames) {
  // The stored mode alone does not switch the layout: with LfnActive at 0, mode 1 still counts as
  // no long-name display and the short headings appear.
  LfnActive = 0;
  SetLfnDisplayMode(1);
  EXPECT_FALSE(LfnDisplay());
  DrawMainScreen();
  EXPECT_EQ(ScreenText(4, 25, 12), "Filename Ext");
}

// ---- Command bar ---------------------------------------------------------------------------

TEST_F(PanelDisplayTest, CommandBarWithItsSelectedItem) {
  // Ten items of eight cells fill the 80 columns, so item k starts at column (k - 1) * 8 + 1. Item
  // 3 therefore covers columns 17 to 24, with its hot letter C at 19.
  CommandItem = 3;
  DrawCommandBar();
  EXPECT_EQ(ScreenRowText(2),
            "   Dir     Tag    Copy    Move    View    Erase  Rename   Find    Sort   Attrib ");
  const ColorPair bar = SubtitleColors, sel = SelectedItemColors;
  const uint8_t barAttr = bar.Attr(), selAttr = sel.Attr();
  // An attribute byte holds the background in its high four bits and the foreground in the low
  // four. The hot letter changes the foreground and keeps the background of the bar or of the
  // selected item.
  const uint8_t hot = static_cast<uint8_t>(CommandBarHotColor + 16 * bar.bg);
  const uint8_t selHot = static_cast<uint8_t>(SelectedHotColor + 16 * sel.bg);
  // "   Dir  ": D at column 4; " Rename ": R at column 50; "  Copy  " is selected (17..24).
  EXPECT_EQ(CellAttr(2, 4), hot);
  EXPECT_EQ(CellAttr(2, 5), barAttr);
  EXPECT_EQ(CellAttr(2, 50), hot);
  EXPECT_TRUE(RunHasAttr(2, 17, 2, selAttr));
  EXPECT_EQ(CellAttr(2, 19), selHot);
  EXPECT_TRUE(RunHasAttr(2, 20, 5, selAttr));
  // Without a difference between the two colours, the checks on the selected item would pass even
  // if no item were marked.
  EXPECT_NE(selAttr, barAttr);
}

TEST_F(PanelDisplayTest, CommandItemStepsAndWraps) {
  // Items run from 1 to 10 and wrap at both ends, so there is no item 0; 0 is what the letter
  // lookup returns when no item has that letter. A step also redraws the bar, which is why the new
  // item's first cell is checked.
  struct Case { int from, delta, to; };
  const Case cases[] = {{1, -1, 10}, {10, 1, 1}, {4, 1, 5}, {4, -1, 3}};
  for (const Case& c : cases) {
    CommandItem = static_cast<uint8_t>(c.from);
    EXPECT_EQ(StepCommandItem(c.delta), c.to);
    EXPECT_EQ(CommandItem, c.to);
    EXPECT_EQ(CellAttr(2, (c.to - 1) * 8 + 1), SelectedItemColors.Attr());
  }
  EXPECT_EQ(CommandItemOfLetter('A'), 10);
  EXPECT_EQ(CommandItemOfLetter('R'), 7);
  EXPECT_EQ(CommandItemOfLetter('X'), 0);
  EXPECT_EQ(CommandItemHelpTopic(9), 16);
}

// ---- Rows ----------------------------------------------------------------------------------

TEST_F(PanelDisplayTest, RowsInTheThreeLayouts) {
  struct Case { uint8_t mode; FileEntry entry; std::string text; };
  const std::string d = "07.03.2024", t = "09:05:42";
  // The mark stands in a literal of its own because a hex escape takes all hex digits that follow:
  // "\x07BIG" would read the B as part of the escape.
  const Case cases[] = {
      {0, MakeEntry("README", ".TXT", 1234567, "", 0x21, 0x4001),
       "\x10" "README  " ".TXT" "  " "   1.234.567" "  " "r-a-" "  " + d + "  " + t + " "},
      {0, MakeEntry("BIG", ".", 2147483647, "", 0x20, 0x8002),
       "\x07" "BIG     " ".   " "  " "2147.483.647" "  " "--a-" "  " + d + "  " + t + " "},
      {0, MakeEntry("DISK", ".IMG", 5368709120ull, "", 0x00, 3),
       " " "DISK    " ".IMG" "  " "5368.709.120" "  " "----" "  " + d + "  " + t + " "},
      {1, MakeEntry("VERYLO~1", ".TXT", 1234567, "Very long file name", 0x03, 0x4001),
       "\x10" "Very long file " ".TXT" " " " 1.234.567 " "r--h" " " + d + " " + t},
      {1, MakeEntry("NOTES", "", 12, "notes", 0x20, 1),
       " " "notes          " "    " " " "        12 " "--a-" " " + d + " " + t},
      {2, MakeEntry("VERYLO~1", ".TXT", 1234567, "Very long file name", 0x03, 0x8001),
       "\x07" "Very long file name " ".TXT" " " " 1.234.567 " + d + " " + t},
      {2, MakeEntry("DISK", ".img", 5368709120ull, "disk", 0x00, 1),
       " " "disk                " ".img" " " " 5.368.709K" + d + " " + t},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetLfnDisplayMode(c.mode);
    FileTable[1] = c.entry;
    CurrentPanel->count = 1;
    // Entry 1 is drawn in window row 2, so a mix-up of the row and the table index would show. The
    // middle argument selects the highlight, which may change the colours but not the text, as the
    // second call checks.
    DrawFileRow(2, false, 1);
    // Guards the expected text itself: a miscounted blank in the table above stops the test here
    // instead of looking like a drawing error.
    ASSERT_EQ(c.text.size(), 56u);
    EXPECT_EQ(ScreenText(ListTop + 1, 24, 56), c.text);
    EXPECT_TRUE(RunHasAttr(ListTop + 1, 24, 56, PanelColors.Attr()));
    DrawFileRow(2, true, 1);
    EXPECT_EQ(ScreenText(ListTop + 1, 24, 56), c.text);
    EXPECT_TRUE(RunHasAttr(ListTop + 1, 24, 56, HighlightColors.Attr()));
  }
}

TEST_F(PanelDisplayTest, EmptyTableShowsNoFilesFoundHighlighted) {
  // An empty list still has its highlight on row 1, so that row carries the message in the
  // highlight colours and the status box reads 1 / 0.
  Fill(0);
  DrawMainScreen();
  DrawFileList();
  DrawHighlightedRow();
  DrawStatusBoxes();
  EXPECT_EQ(ScreenText(ListTop, 24, 56), " <no files found>" + std::string(39, ' '));
  EXPECT_TRUE(RunHasAttr(ListTop, 24, 56, HighlightColors.Attr()));
  for (int w = 2; w <= ListRows; ++w) {
    EXPECT_EQ(ScreenText(ListTop + w - 1, 24, 56), std::string(56, ' '));
    EXPECT_TRUE(RunHasAttr(ListTop + w - 1, 24, 56, PanelColors.Attr()));
  }
  EXPECT_EQ(ScreenText(7, 4, 11), "   1 /    0");
  // Nothing moves in an empty table.
  for (uint8_t scan : {0x50, 0x4F, 0x51, 0x75, 0x48}) {
    MoveHighlight(scan);
    EXPECT_EQ(CurrentPanel->cursorRow, 1);
    EXPECT_EQ(CurrentPanel->topIndex, 0);
  }
  EXPECT_EQ(ScreenText(ListTop, 24, 17), " <no files found>");
}

TEST_F(PanelDisplayTest, StatusBoxesAndPromptLine) {
  Fill(3);
  // Setting the flag does not touch the counters, so the tagged count and bytes are set by hand to
  // match: entry 2 has 2000 bytes.
  FileTable[2].flags |= 0x4000;
  CurrentPanel->taggedCount = 1;
  CurrentPanel->taggedBytes = 2000;
  // The total lies above 32 bits, so a sum or difference kept in 32 bits would fail. Left is the
  // total less the tagged bytes: 5368715120 - 2000 = 5368713120.
  CurrentPanel->totalBytes = 5368709120ull + 6000;
  CurrentPanel->cursorRow = 2;
  DrawMainScreen();
  DrawStatusBoxes();
  EXPECT_EQ(ScreenText(6, 3, 19), "      SYSTEM Volume");
  EXPECT_EQ(ScreenText(7, 3, 18), "    2 /    3 Files");
  EXPECT_EQ(ScreenText(8, 3, 18), "5368.715.120 Bytes");
  EXPECT_EQ(ScreenText(20, 3, 19), "           1 Tagged");
  EXPECT_EQ(ScreenText(21, 3, 18), "       2.000 Bytes");
  EXPECT_EQ(ScreenText(22, 3, 17), "5368.713.120 Left");
  const uint8_t prompt = PromptLineColors.Attr();
  EXPECT_EQ(ScreenRowText(24), "C:\\UTIL>" + std::string(72, ' '));
  EXPECT_TRUE(RunHasAttr(24, 1, 80, prompt));

  SetLfnDisplayMode(1);
  DrawStatusBoxes();
  EXPECT_EQ(ScreenText(24, 1, 14), "C:\\Utilities> ");
  // At 51 characters this path would fit in the 80 columns, so the prompt's limit is shorter than
  // the row. Shortening puts dots in the middle and keeps the drive and the last directory.
  CurrentPanel->longPath = "C:\\Projects\\Quim\\Sources\\Panel\\Display\\Deeper\\Still";
  DrawStatusBoxes();
  EXPECT_EQ(ScreenText(24, 1, 3), "C:\\");
  EXPECT_NE(ScreenRowText(24).find("...\\"), std::string::npos);
  EXPECT_NE(ScreenRowText(24).find("Still>"), std::string::npos);
}

TEST_F(PanelDisplayTest, ListShowsMarksAndClearsRowsPastTheEnd) {
  Fill(3);
  FileTable[1].flags |= 0x4000;
  FileTable[2].flags |= 0x8000;
  FileTable[3].flags |= 0xC000;  // tagged wins over was-tagged
  // DrawFileList paints in the panel colours throughout, even on cursorRow; the highlight is a
  // separate step. The last check of this test relies on that.
  DrawFileList();
  EXPECT_EQ(CellChar(ListTop, 24), 0x10);
  EXPECT_EQ(CellChar(ListTop + 1, 24), 0x07);
  EXPECT_EQ(CellChar(ListTop + 2, 24), 0x10);
  EXPECT_EQ(ScreenText(ListTop + 3, 24, 56), std::string(56, ' '));
  EXPECT_TRUE(RunHasAttr(ListTop, 24, 56, PanelColors.Attr()));
}

TEST_F(PanelDisplayTest, RedrawMainScreenAt50Rows) {
  // The screen of SetUp has 25 rows, so it is closed first. With 60 entries the 42 list rows are
  // all filled, and the lower edge of the list box lands on row 48.
  ScreenDone();
  Start(50);
  Fill(60);
  CurrentPanel->cursorRow = 5;
  RedrawMainScreen();
  EXPECT_EQ(ListRows, 42);
  EXPECT_EQ(NameInRow(1), "FILE0001");
  EXPECT_EQ(NameInRow(42), "FILE0042");
  EXPECT_EQ(CellChar(48, 23), CurrentFrameChars()[1]);
  EXPECT_EQ(ScreenText(43, 3, 19), "Tagged Files Status");
  EXPECT_TRUE(RunHasAttr(ListTop + 4, 24, 56, HighlightColors.Attr()));
  EXPECT_TRUE(RunHasAttr(ListTop + 3, 24, 56, PanelColors.Attr()));
  EXPECT_EQ(ScreenText(2, 4, 3), "Dir");
}

// The first colour scheme, as the screen shows it before any configuration is read.
TEST_F(PanelDisplayTest, StandardColoursOnScreen) {
  Fill(2);
  CommandItem = 2;
  RedrawMainScreen();
  DrawStatusBoxes();
  struct Case { const char* what; int row, col; uint8_t attr; };
  // The high hex digit is the background and the low one the foreground. The highlight is on the
  // first list row, so the plain row is read one line lower. Item 2 covers columns 9 to 16: column
  // 10 is a blank of the selected item and column 12 its letter T.
  const Case cases[] = {
      {"title", 1, 1, 0x17},         {"panel body", 3, 1, 0x07},
      {"list row", ListTop + 1, 30, 0x07}, {"highlight bar", ListTop, 30, 0x4F},
      {"command bar", 2, 1, 0x70},   {"command bar hot letter", 2, 4, 0x7F},
      {"selected item", 2, 10, 0x47}, {"selected hot letter", 2, 12, 0x4F},
      {"prompt line", 24, 40, 0x47},
  };
  for (const Case& c : cases) EXPECT_EQ(CellAttr(c.row, c.col), c.attr) << c.what;
}

// A re-read of the directory clears the window and draws the new list through the hook.
TEST_F(PanelDisplayTest, RereadDirectoryRedrawsTheList) {
  drive_.WriteFile("ONLY.TXT", "12345");
  drive_.Reinit();
  InitFileTable();
  ResetDirectoryReading();
  CurrentFileFilter = StandardFileFilter();
  // The display must be installed before the directory is read again, since the reading draws
  // through it. The 30 made-up entries fill the window first, so rows left uncleared would still
  // show their names; the highlight has to return from row 9 to row 1.
  InstallPanelDisplay();
  Fill(30);
  CurrentPanel->cursorRow = 9;
  RedrawMainScreen();
  RereadDirectory();
  ASSERT_EQ(CurrentPanel->count, 1);
  EXPECT_EQ(ScreenText(ListTop, 24, 21), " ONLY    .TXT        ");
  EXPECT_TRUE(RunHasAttr(ListTop, 24, 56, HighlightColors.Attr()));
  for (int w = 2; w <= ListRows; ++w)
    EXPECT_EQ(ScreenText(ListTop + w - 1, 24, 56), std::string(56, ' ')) << "row " << w;
}

// A dot-file's name is all of it, as a name without a dot is: nothing in the extension column.
TEST_F(PanelDisplayTest, ADotFileShowsItsWholeNameAndNoExtension) {
  for (const char* n : {".hid", "README", "x.txt"}) drive_.WriteFile(n, "1");
  drive_.Reinit();
  InitFileTable();
  ResetDirectoryReading();
  CurrentFileFilter = StandardFileFilter();
  InstallPanelDisplay();
  SetLfnDisplayMode(1);
  CurrentPanel->sortOrder = 0;  // by name
  RedrawMainScreen();
  RereadDirectory();
  ASSERT_EQ(CurrentPanel->count, 3);
  std::vector<std::string> rows;
  // The 19 cells after the mark are the 15-cell name and the 4-cell extension of mode 1, so a name
  // split at the wrong dot would land in the wrong part.
  for (int w = 1; w <= 3; ++w) rows.push_back(ScreenText(ListTop + w - 1, 25, 19));
  // Sorted here so the check does not depend on how the panel orders names with a leading dot or
  // in mixed case.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{".hid               ", "README             ",
                                            "x              .txt"}));
  SetLfnDisplayMode(0);
}

// ---- Long-name display mode ----------------------------------------------------------------

TEST_F(PanelDisplayTest, F11StepsTheModeAndLabel) {
  // The label names the current mode, always in six cells so that a shorter text wipes the old
  // one. A mode outside 0 to 2 gives LFN?, and without long names the label is blank whatever the
  // mode.
  struct Case { uint8_t active, mode; const char* label; };
  const Case labels[] = {{1, 0, "Shor  "}, {1, 1, "Long  "}, {1, 2, "NoLF  "},
                         {1, 7, "LFN?  "}, {0, 0, "      "}, {0, 2, "      "}};
  for (const Case& c : labels) {
    LfnActive = c.active;
    SetLfnDisplayMode(c.mode);
    EXPECT_EQ(F11Label(), c.label);
    RefreshF11Label();
    EXPECT_EQ(MainKeyLabels[11].view(), c.label);
  }
  LfnActive = 1;
  SetLfnDisplayMode(0);
  Fill(2);
  // Starting from mode 0, the steps go 1, 2, back to 0 and on to 1. The first four letters of the
  // heading tell the layouts apart: File for short names, Long for both others.
  const uint8_t steps[] = {1, 2, 0, 1};
  for (uint8_t next : steps) {
    EXPECT_TRUE(StepLfnDisplayMode());
    EXPECT_EQ(LfnDisplayMode(), next);
    EXPECT_EQ(LfnDisplay(), next != 0);
    EXPECT_EQ(ScreenText(4, 25, 4), next == 0 ? "File" : "Long");  // redrawn
  }
  // Without long names the step is refused: it returns false and leaves the mode at 0.
  LfnActive = 0;
  SetLfnDisplayMode(0);
  EXPECT_FALSE(StepLfnDisplayMode());
  EXPECT_EQ(LfnDisplayMode(), 0);
}

// ---- Movement ------------------------------------------------------------------------------

TEST_F(PanelDisplayTest, HighlightMovement) {
  // With 17 list rows the highest topIndex is count - 17. Two PgDn over 51 entries go 0, 17, 34,
  // while 20 entries stop at 3. Paging keeps the row, except that row 17 becomes 16 in the
  // 51-entry case. Home and End stay inside the window; the Ctrl keys go to the ends of the list.
  struct Case {
    const char* what;
    int count, top, row;
    std::vector<uint8_t> keys;
    int wantTop, wantRow;
  };
  const Case cases[] = {
      {"20 entries: PgDn then End", 20, 0, 1, {0x51}, 3, 1},
      {"20 entries: PgDn then End", 20, 0, 1, {0x51, 0x4F}, 3, 17},
      {"51 entries: PgDn from row 17", 51, 0, 17, {0x51}, 17, 16},
      {"51 entries: PgDn from row 5", 51, 0, 5, {0x51}, 17, 5},
      {"51 entries: two PgDn", 51, 0, 5, {0x51, 0x51}, 34, 5},
      {"PgDn with one page", 17, 0, 4, {0x51}, 0, 4},
      {"PgUp by a page", 60, 30, 3, {0x49}, 13, 3},
      {"PgUp to the top", 60, 10, 3, {0x49}, 0, 3},
      {"PgUp at the top", 60, 0, 3, {0x49}, 0, 3},
      {"Ctrl-End", 60, 0, 1, {0x75}, 43, 17},
      {"Ctrl-PgDn few entries", 5, 0, 1, {0x76}, 0, 5},
      {"Ctrl-Home", 60, 40, 9, {0x77}, 0, 1},
      {"Ctrl-PgUp", 60, 40, 9, {0x84}, 0, 1},
      {"Home", 60, 40, 9, {0x47}, 40, 1},
      {"End few entries", 5, 0, 1, {0x4F}, 0, 5},
      {"Up at the top", 60, 0, 1, {0x48}, 0, 1},
      {"Up scrolls", 60, 10, 1, {0x48}, 9, 1},
      {"Down at the end", 60, 43, 17, {0x50}, 43, 17},
      {"Down at the last of few", 5, 0, 5, {0x50}, 0, 5},
      {"Down scrolls", 60, 0, 17, {0x50}, 1, 17},
      {"Down moves", 60, 0, 3, {0x50, 0x50}, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(c.count);
    CurrentPanel->topIndex = static_cast<uint16_t>(c.top);
    CurrentPanel->cursorRow = static_cast<uint16_t>(c.row);
    // This draws the rows without a highlight, so MoveHighlight has to paint it even when the
    // position does not change, as with Up at the very top.
    DrawFileList();
    for (uint8_t k : c.keys) MoveHighlight(k);
    EXPECT_EQ(CurrentPanel->topIndex, c.wantTop);
    EXPECT_EQ(CurrentPanel->cursorRow, c.wantRow);
    // The window shows the entries from topIndex + 1, the highlight on cursorRow only.
    EXPECT_EQ(NameInRow(1), FileTable[c.wantTop + 1].name.str());
    // Stops at the last entry when the list is shorter than the window; the rows below it have no
    // table entry to compare with.
    for (int w = 1; w <= std::min(ListRows, c.count - c.wantTop); ++w) {
      EXPECT_EQ(NameInRow(w), FileTable[c.wantTop + w].name.str()) << "row " << w;
      EXPECT_EQ(CellAttr(ListTop + w - 1, 30),
                w == c.wantRow ? HighlightColors.Attr() : PanelColors.Attr())
          << "row " << w;
    }
  }
}

TEST_F(PanelDisplayTest, ScrollingByOneLineMovesTheCells) {
  Fill(60);
  CurrentPanel->topIndex = 10;
  DrawMainScreen();
  DrawFileList();
  // A mark that only a moved cell can carry: a redraw would wipe it.
  PutText(ListTop + 4, 79, PanelColors.Attr(), "#");
  // On the bottom row Down cannot move the highlight, so the window moves instead: topIndex goes
  // from 10 to 11, the mark rises by one line and row 17 shows entry 11 + 17 = 28.
  CurrentPanel->cursorRow = 17;
  MoveHighlight(0x50);  // Down at the bottom row: scroll up
  EXPECT_EQ(CurrentPanel->topIndex, 11);
  EXPECT_EQ(CellChar(ListTop + 3, 79), '#');
  EXPECT_EQ(NameInRow(17), "FILE0028");
  EXPECT_TRUE(RunHasAttr(ListTop + 16, 24, 56, HighlightColors.Attr()));

  // Home puts the highlight on row 1 without changing topIndex, so the following Up has to scroll.
  // The mark returns to the line it was written on, which shows that both directions move cells.
  MoveHighlight(0x47);   // Home: no scrolling
  MoveHighlight(0x48);  // Up at the top row: scroll down
  EXPECT_EQ(CurrentPanel->topIndex, 10);
  EXPECT_EQ(CellChar(ListTop + 4, 79), '#');
  EXPECT_EQ(NameInRow(1), "FILE0011");
  EXPECT_TRUE(RunHasAttr(ListTop, 24, 56, HighlightColors.Attr()));
  // Outside the window nothing moved.
  EXPECT_EQ(CellChar(ListTop, 23), 0xB3);
}

TEST_F(PanelDisplayTest, GotoEntry) {
  // The window is moved only when the target is outside it. From top 20 it shows entries 21 to 37,
  // so entry 25 is row 5, while entry 20 forces top 19. Entry 58 of 60 would want top 57, but the
  // limit of 43 puts it on row 15.
  struct Case { int count, top, row, index, wantTop, wantRow; };
  const Case cases[] = {
      {60, 0, 1, 30, 29, 1},   // outside: becomes the top row
      {60, 0, 1, 58, 43, 15},  // near the end: the window stops at the end
      {60, 20, 4, 25, 20, 5},  // inside: only the row changes
      {60, 20, 4, 20, 19, 1},  // just above the window
      {60, 20, 4, 0, 0, 1},    // 0 leads to the first entry
      {10, 0, 1, 7, 0, 7},
      {10, 0, 1, 99, 0, 10},   // past the end: the last entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Fill(c.count);
    CurrentPanel->topIndex = static_cast<uint16_t>(c.top);
    CurrentPanel->cursorRow = static_cast<uint16_t>(c.row);
    // The target is clamped to 1 and count before the window is chosen, and the new position is
    // drawn at once: the name and the highlight are read from the screen with no further drawing
    // call.
    GotoEntry(c.index);
    EXPECT_EQ(CurrentPanel->topIndex, c.wantTop);
    EXPECT_EQ(CurrentPanel->cursorRow, c.wantRow);
    EXPECT_EQ(NameInRow(c.wantRow), FileTable[c.wantTop + c.wantRow].name.str());
    EXPECT_TRUE(RunHasAttr(ListTop + c.wantRow - 1, 24, 56, HighlightColors.Attr()));
  }
}

}  // namespace
}  // namespace quim
