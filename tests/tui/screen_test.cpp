/*
 * Checks the text-screen layer against a headless backend that holds a scripted key queue and
 * records what was shown. Drawing calls change a cell buffer, read back with CellChar and
 * CellAttr; a flush copies it to the backend, where ShownRow and FlushCount see it. The fixture
 * starts an 80 by 25 colour screen for each test, and a test calls Start again when it needs
 * another size or a monochrome display. The cursor, viewport, TextAttr and the choice between real
 * and virtual screen are shared state that later calls in a test build on.
 */
#include "tui/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/terminal/headless_backend.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

// Gives each test a temporary drive and a new screen. The memory limit is cleared before and
// after, so neither the caller's environment nor an earlier test can make the allocations here
// fail.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QUIM_HEAP");
    drive_ = std::make_unique<test::TempDrive>();
    Start(80, 25, false);
  }
  void TearDown() override {
    ScreenDone();
    unsetenv("QUIM_HEAP");
    drive_.reset();
  }
  // The host reports this much free memory from now on.
  void SetHeap(const char* bytes) {
    setenv("QUIM_HEAP", bytes, 1);
    drive_->Reinit();
  }
  // The screen takes ownership of the backend, so the raw pointer is fetched before the move
  // empties the unique_ptr. The monochrome setting also comes first, to be in place when
  // ScreenInit runs.
  void Start(int cols, int rows, bool mono) {
    auto backend = std::make_unique<HeadlessBackend>(cols, rows);
    backend->SetMonochrome(mono);
    hb_ = backend.get();
    ScreenInit(std::move(backend));
  }
  // Reads the cell buffer, not what was flushed, so drawing can be checked without showing it.
  // Rows and columns count from 1.
  static std::string RowText(int row, int col, int count) {
    std::string out;
    for (int c = col; c < col + count; ++c) out += static_cast<char>(CellChar(row, c));
    return out;
  }

  std::unique_ptr<test::TempDrive> drive_;
  // Borrowed from the screen, not owned. It points to the backend of the latest Start.
  HeadlessBackend* hb_ = nullptr;
};

TEST_F(ScreenTest, ExtendedKeyComesInTwoCallsWithKeyWaitingBetween) {
  hb_->PushExtended(0x3F);  // F5
  EXPECT_TRUE(KeyWaiting());
  // An extended key gives 0 first and its scan code on the next call. Between the two the
  // backend's queue is empty, so KeyWaiting has to count the pending code or a caller would lose
  // half a key.
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(hb_->QueuedKeys(), 0u);
  EXPECT_TRUE(KeyWaiting());  // only the pending scan code is left
  EXPECT_EQ(GetKey(), 0x3F);
  EXPECT_FALSE(KeyWaiting());

  hb_->PushChar('a');
  // Key word 0 comes out as 3; returned as 0 it would look like the first half of an extended key.
  hb_->PushKey(0);  // Ctrl-Break as a key
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_EQ(GetKey(), 3);
}

TEST_F(ScreenTest, ReadKeyPairAndKeyWord) {
  hb_->PushExtended(0x48);
  hb_->PushChar('x');
  hb_->PushKey(0);
  hb_->PushKey(0x00E0);  // a typed alpha (CP437 E0h) is not the grey-key prefix
  // Both start at 1 so that the zeros expected below prove that each call writes both values.
  uint8_t ch = 1, scan = 1;
  ReadKeyPair(ch, scan);
  EXPECT_EQ(ch, 0);
  EXPECT_EQ(scan, 0x48);
  ReadKeyPair(ch, scan);
  EXPECT_EQ(ch, 'x');
  EXPECT_EQ(scan, 0);
  ReadKeyPair(ch, scan);
  EXPECT_EQ(ch, 0xE0);  // Ctrl-Break
  EXPECT_EQ(scan, 0);
  // The typed E0h arrives as a whole key word. ReadKeyPair gives the same byte with scan 0 for
  // Ctrl-Break, so its callers cannot tell the two apart.
  EXPECT_EQ(GetKeyWord(), 0x00E0);
}

TEST_F(ScreenTest, EmptyQueueGivesF3AndTheWaitFlushesFirst) {
  PutText(3, 5, 0x1F, "shown");
  EXPECT_EQ(hb_->FlushCount(), 0);
  EXPECT_EQ(GetKey(), 0);
  // With no key and no hook the backend answers F3, so a test that runs out of keys gets an answer
  // instead of hanging. Both halves come from one wait, as the count below shows.
  EXPECT_EQ(GetKey(), 0x3D);
  EXPECT_EQ(hb_->ShownRow(3).substr(4, 5), "shown");
  EXPECT_EQ(hb_->EmptyWaits(), 1);

  hb_->SetEmptyQueueHook([](HeadlessBackend& b) { b.PushText("ok"); });
  EXPECT_EQ(GetKey(), 'o');
  EXPECT_EQ(GetKey(), 'k');
}

TEST_F(ScreenTest, NothingIsShownBetweenScreenDoneAndScreenResume) {
  PutText(1, 1, 0x07, "before");
  FlushScreen();
  const int flushes = hb_->FlushCount();
  ScreenDone();
  EXPECT_TRUE(hb_->Left());
  // The buffer still accepts writes while the screen is given back. They are not sent, even when a
  // key is read, and ScreenResume shows them.
  PutText(1, 1, 0x07, "during");
  hb_->PushChar('k');
  EXPECT_EQ(GetKey(), 'k');  // keys still come, the screen stays given back
  EXPECT_EQ(hb_->FlushCount(), flushes);
  ScreenResume();
  EXPECT_FALSE(hb_->Left());
  EXPECT_EQ(hb_->ShownRow(1).substr(0, 6), "during");
}

TEST_F(ScreenTest, BreakRequestWithBreakCheckOffIsCtrlC) {
  // With the check off, a break is an ordinary character 3: it counts as a waiting key and leaves
  // BreakFlag alone.
  BreakCheck = false;
  hb_->PushBreak();
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(GetKey(), 3);
  EXPECT_FALSE(BreakFlag);
}

TEST_F(ScreenTest, BreakRequestWithBreakCheckOnEndsTheProgram) {
  // Runs in a child process, since the program is expected to end. The break takes effect although
  // an "a" was queued before it; if GetKey returned the letter, the block would finish and the
  // test fail. 130 is the usual exit code after Ctrl-C, 128 + 2.
  EXPECT_EXIT(
      {
        hb_->PushChar('a');
        hb_->PushBreak();
        GetKey();
      },
      ::testing::ExitedWithCode(130), "");
}

TEST_F(ScreenTest, PutColorTextCutsAt80) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  // Takes the column before the row, unlike PutText, which takes the row first. Yellow 14 on blue
  // 1 makes attribute 0x1E.
  PutColorText(1, 3, 14, 1, text);
  EXPECT_EQ(RowText(3, 1, 80), text.substr(0, 80));
  EXPECT_EQ(CellAttr(3, 80), 0x1E);
  EXPECT_EQ(CellChar(4, 1), ' ');
  EXPECT_EQ(CellAttr(4, 1), 0x07);
}

TEST_F(ScreenTest, PutCentered80StartsAtColumn35ForTenCharacters) {
  // Starting at column 35, ten characters leave 34 blanks before them and 36 after, one column
  // left of the exact middle.
  PutCentered80(5, 15, 0, "0123456789");
  EXPECT_EQ(CellChar(5, 34), ' ');
  EXPECT_EQ(RowText(5, 35, 10), "0123456789");
  EXPECT_EQ(CellChar(5, 45), ' ');
  EXPECT_EQ(CellAttr(5, 35), 0x0F);
}

TEST_F(ScreenTest, PutTextContinuesOnTheNextRowButNeverLeavesTheBuffer) {
  PutText(2, 78, 0x07, "ABCDE");
  EXPECT_EQ(RowText(2, 78, 3), "ABC");
  EXPECT_EQ(RowText(3, 1, 2), "DE");
  PutText(25, 79, 0x70, "XYZ");
  EXPECT_EQ(RowText(25, 79, 2), "XY");
  // Cells are addressed in one line, row after row, so row 0, column 80 is the cell just before
  // the first. Q falls there and is dropped, and R lands at row 1, column 1. At the other end Z is
  // dropped in the same way.
  PutText(0, 80, 0x70, "QR");  // the cell before the screen is skipped
  EXPECT_EQ(CellChar(1, 1), 'R');
}

TEST_F(ScreenTest, ScrollBoxBlanksForZeroOrFullHeightAndMovesOtherwise) {
  // The box is three rows high, so 0, a negative count and 3 or more all blank it. Two lines down
  // leaves aaa on the bottom row.
  struct Case {
    int lines;
    bool up;
    const char* rows[3];  // box rows 4..6 afterwards, columns 10..12
  } cases[] = {
      {3, true, {"   ", "   ", "   "}},  {0, true, {"   ", "   ", "   "}},
      {9, false, {"   ", "   ", "   "}}, {1, true, {"bbb", "ccc", "   "}},
      {2, false, {"   ", "   ", "aaa"}}, {-1, true, {"   ", "   ", "   "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lines " << c.lines << (c.up ? " up" : " down"));
    TextAttr = 0x07;
    FillBox(1, 1, 80, 25, 0x07);
    PutText(4, 10, 0x02, "aaa");
    PutText(5, 10, 0x02, "bbb");
    PutText(6, 10, 0x02, "ccc");
    PutText(7, 10, 0x02, "ddd");  // below the box: untouched
    // Changed after the drawing, so 0x4E marks the cells that the scroll blanked, while rows that
    // were moved keep their 0x02.
    TextAttr = 0x4E;
    if (c.up) ScrollBoxUp(10, 4, 12, 6, c.lines);
    else ScrollBoxDown(10, 4, 12, 6, c.lines);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(RowText(4 + r, 10, 3), c.rows[r]) << "row " << 4 + r;
      EXPECT_EQ(CellAttr(4 + r, 10), c.rows[r][0] == ' ' ? 0x4E : 0x02);
    }
    EXPECT_EQ(RowText(7, 10, 3), "ddd");
    EXPECT_EQ(CellChar(4, 13), ' ');
    EXPECT_EQ(CellAttr(4, 13), 0x07);
  }
}

TEST_F(ScreenTest, SetViewportRefusesRectanglesOffTheScreen) {
  SetViewport(5, 5, 20, 10);
  MoveCursor(3, 2);
  // In turn: too wide, too tall, starting at column 0, right edge before the left, bottom above
  // the top. An accepted viewport sends the cursor to 1,1, as the end of the test shows, so a
  // cursor still at 3,2 means the rectangle was refused.
  const int refused[][4] = {{1, 1, 81, 25}, {1, 1, 80, 26}, {0, 1, 10, 10}, {10, 1, 9, 5},
                            {1, 6, 10, 5}};
  for (const auto& r : refused) {
    SetViewport(r[0], r[1], r[2], r[3]);
    EXPECT_EQ(CursorCol(), 3);
    EXPECT_EQ(CursorRow(), 2);
  }
  MoveCursor(17, 1);  // outside the 16-column viewport: ignored
  EXPECT_EQ(CursorCol(), 3);
  TextAttr = 0x1F;
  WriteText("*");
  // The cursor counts from the viewport's corner: column 5 + 3 - 1 = 7, row 5 + 2 - 1 = 6.
  EXPECT_EQ(CellChar(6, 7), '*');
  SetViewport(1, 1, 80, 25);
  EXPECT_EQ(CursorCol(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

TEST_F(ScreenTest, WriteTextWrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  PutText(4, 11, 0x07, "above");
  PutText(8, 11, 0x07, "below");
  TextAttr = 0x1E;
  SetViewport(11, 5, 20, 7);  // 10 x 3
  // Four lines in three rows, so line1 scrolls out. The row that scrolls in is blanked in the
  // current attribute up to the last column, which the check of column 20 confirms.
  WriteText("line1\r\nline2\r\nline3\r\nline4");
  EXPECT_EQ(RowText(5, 11, 10), "line2     ");
  EXPECT_EQ(RowText(6, 11, 10), "line3     ");
  EXPECT_EQ(RowText(7, 11, 10), "line4     ");
  EXPECT_EQ(CellAttr(7, 20), 0x1E);
  EXPECT_EQ(CursorCol(), 6);
  EXPECT_EQ(CursorRow(), 3);
  // The cursor is at column 6 of 10, so abcde fills the row. The next character wraps below the
  // bottom row, which scrolls the viewport up by one and puts fgh on the last row.
  WriteText("abcdefgh");  // past the right edge: wraps, and the bottom row scrolls
  EXPECT_EQ(RowText(6, 11, 10), "line4abcde");
  EXPECT_EQ(RowText(7, 11, 10), "fgh       ");
  EXPECT_EQ(RowText(4, 11, 5), "above");
  EXPECT_EQ(RowText(8, 11, 5), "below");
}

TEST_F(ScreenTest, LineOperationsWorkFromTheCursorRow) {
  SetViewport(1, 1, 10, 4);
  TextAttr = 0x07;
  WriteText("r1\r\nr2\r\nr3\r\nr4");
  MoveCursor(1, 2);
  // Rows from the cursor down move by one and r4 falls off the viewport's bottom. DeleteLine moves
  // r2 and r3 back up but cannot bring r4 back, so row 4 ends blank.
  InsertLine();
  EXPECT_EQ(RowText(2, 1, 2), "  ");
  EXPECT_EQ(RowText(3, 1, 2), "r2");
  EXPECT_EQ(RowText(4, 1, 2), "r3");
  DeleteLine();
  EXPECT_EQ(RowText(2, 1, 2), "r2");
  EXPECT_EQ(RowText(4, 1, 2), "  ");
  MoveCursor(2, 1);
  ClearToLineEnd();
  EXPECT_EQ(RowText(1, 1, 2), "r ");
  ClearViewport();
  EXPECT_EQ(RowText(2, 1, 2), "  ");
  EXPECT_EQ(CursorRow(), 1);
}

TEST_F(ScreenTest, MonochromeMapping) {
  // Blinking survives the mapping, as 0x9F gives 0x8F, but colours merge: 0x30 and 0x4E both
  // become 0x70. On a colour screen each value comes back unchanged.
  const struct {
    uint8_t in, mono;
  } cases[] = {{0x1F, 0x0F}, {0x30, 0x70}, {0x07, 0x07}, {0x70, 0x70}, {0x00, 0x00},
               {0x9F, 0x8F}, {0x4E, 0x70}, {0x1A, 0x07}};
  for (const auto& c : cases) EXPECT_EQ(MapColor(c.in), c.in) << "colour screen";
  Start(80, 25, true);
  ASSERT_TRUE(Monochrome);
  for (const auto& c : cases) EXPECT_EQ(MapColor(c.in), c.mono) << std::hex << int(c.in);
  // Turning the mapping off wins even on a monochrome screen.
  SetColorMapping(false);
  EXPECT_EQ(MapColor(0x1F), 0x1F);
}

TEST_F(ScreenTest, ColoursAndCursorShapes) {
  TextAttr = 0x00;
  // 0x1C is colour 12 plus 16 for blinking, stored as 0x8C; background 3 adds 0x30, giving 0xBC. A
  // later foreground below 16 clears the blinking and keeps the background, hence 0x32.
  SetForeground(0x1C);  // 16-31: blinking
  SetBackground(3);
  EXPECT_EQ(TextAttr, 0xBC);
  SetForeground(2);
  EXPECT_EQ(TextAttr, 0x32);

  uint16_t pos = 0, shape = 0;
  CursorThick();
  SetViewport(3, 4, 10, 10);
  SaveCursor(pos, shape);
  // The row is in the high byte and the column in the low one, both counted on the whole screen.
  // The new viewport put the cursor in its corner, at column 3, row 4.
  EXPECT_EQ(pos, 0x0403);
  EXPECT_EQ(shape, 0x0507);
  CursorHidden();
  FlushScreen();
  EXPECT_EQ(hb_->ShownCursor().look, CursorLook::Hidden);
  RestoreCursor(pos, shape);
  FlushScreen();
  EXPECT_EQ(hb_->ShownCursor().look, CursorLook::Normal);
  EXPECT_EQ(hb_->ShownCursor().col, 2);
  CursorBlock();
  FlushScreen();
  EXPECT_EQ(hb_->ShownCursor().look, CursorLook::Prominent);
}

TEST_F(ScreenTest, PackedSaveRestoresRunsAndLiteralStretches) {
  // Runs of 6+ (also across a row end), runs of 5 (kept literal), mixed attributes.
  PutText(2, 1, 0x07, "xxxxxxxxxxabcdeeeeefgh");
  PutText(2, 70, 0x1F, "zzzzzzzzzzz");  // runs on into row 3
  PutText(3, 1, 0x1F, "zzzz");
  // Ends the run of equal z cells: those from column 70 to 80 and the first one of row 3 share an
  // attribute, 12 cells across the row end, while the z after them differs in attribute alone.
  ChangeAttr(3, 2, 12, 0x4E);
  struct Saved {
    uint8_t ch, attr;
  };
  std::vector<Saved> before;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 80; ++c) before.push_back({CellChar(r, c), CellAttr(r, c)});

  PackedHandle h = SaveScreenPacked(1, 2, 80, 3);
  ASSERT_NE(h, nullptr);
  FillBox(1, 1, 80, 25, 0x70);
  PutText(1, 1, 0x70, "row one stays");
  // Restoring leaves the handle valid; the separate free releases it and sets it to null. The
  // handle also remembers its rectangle, so no coordinates are passed here.
  RestoreScreenPacked(h);
  FreeScreenPacked(h);
  EXPECT_EQ(h, nullptr);
  for (int r = 2; r <= 3; ++r)
    for (int c = 1; c <= 80; ++c) {
      const Saved& b = before[(r - 1) * 80 + (c - 1)];
      ASSERT_EQ(CellChar(r, c), b.ch) << r << "," << c;
      ASSERT_EQ(CellAttr(r, c), b.attr) << r << "," << c;
    }
  EXPECT_EQ(RowText(1, 1, 13), "row one stays");
  EXPECT_EQ(CellAttr(4, 1), 0x70);

  // A box in the middle goes back to where it was taken.
  PutText(10, 30, 0x02, "Q");
  h = SaveScreenPacked(30, 10, 35, 12);
  FillBox(30, 10, 35, 12, 0x11);
  RestoreScreenPacked(h);
  FreeScreenPacked(h);
  EXPECT_EQ(CellChar(10, 30), 'Q');
  EXPECT_EQ(CellAttr(10, 30), 0x02);
  EXPECT_EQ(CellAttr(12, 35), 0x70);
  EXPECT_EQ(CellAttr(12, 36), 0x70);
}

TEST_F(ScreenTest, SaveBoxRoundTripAndFailuresWhenMemoryIsShort) {
  PutText(5, 5, 0x1E, "box");
  BoxBuffer buffer;
  ASSERT_TRUE(SaveBox(5, 5, 7, 6, true, buffer));
  // Three columns by two rows, with a character and an attribute byte for each cell, make 12
  // bytes.
  EXPECT_EQ(buffer.size(), 3u * 2 * 2);
  FillBox(1, 1, 80, 25, 0x07);
  RestoreBox(5, 5, 7, 6, true, buffer);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(RowText(5, 5, 3), "box");
  EXPECT_EQ(CellAttr(5, 6), 0x1E);

  SetHeap("11");
  BoxBuffer small{1, 2, 3};
  EXPECT_FALSE(SaveBox(5, 5, 7, 6, true, small));  // needs 12 bytes
  // A failed save leaves the caller's buffer as it was, here with its three bytes.
  EXPECT_EQ(small.size(), 3u);
  SetHeap("12");
  EXPECT_TRUE(SaveBox(5, 5, 7, 6, true, small));
  EXPECT_EQ(SaveScreenPacked(5, 5, 7, 6), nullptr);  // raw size + 12
  // The packed save asks for 12 raw bytes plus 12 more up front, however well the cells would
  // pack, so 24 is the least that works.
  SetHeap("24");
  PackedHandle h = SaveScreenPacked(5, 5, 7, 6);
  EXPECT_NE(h, nullptr);
  FreeScreenPacked(h);
  EXPECT_FALSE(AllocVirtualScreen(5, 5));  // 50 bytes
}

TEST_F(ScreenTest, VirtualScreenComposesOffScreen) {
  // 300 rows of 110 columns need 300 * 110 * 2 = 66,000 bytes. The rows come first, so the next
  // call makes a buffer 100 rows high and 40 wide.
  EXPECT_FALSE(AllocVirtualScreen(300, 110));  // more than 65,520 bytes
  ASSERT_TRUE(AllocVirtualScreen(100, 40));
  UseVirtualScreen();
  PutText(1, 40, 0x1F, "AB");  // runs on into the buffer's own next row
  PutText(51, 1, 0x2F, "deep");
  EXPECT_EQ(CellChar(2, 1), 'B');
  UseRealScreen();
  EXPECT_EQ(CellChar(1, 40), ' ');
  SetViewport(11, 3, 20, 4);
  // Puts buffer row 50 on the viewport's first row, screen row 3, so the text on row 51 appears on
  // row 4. Row 5 lies outside the viewport and stays blank.
  ShowVirtualScreen(50, 1);
  EXPECT_EQ(RowText(4, 11, 4), "deep");
  EXPECT_EQ(CellAttr(4, 11), 0x2F);
  EXPECT_EQ(CellChar(5, 11), ' ');
  PutText(3, 11, 0x07, "cap");
  CaptureVirtualScreen(1, 1);
  UseVirtualScreen();
  EXPECT_EQ(RowText(1, 1, 3), "cap");
  // Freed while it is still the drawing target, so the call itself must switch back to the real
  // screen.
  FreeVirtualScreen();
  EXPECT_EQ(CellChar(3, 11), 'c');  // writes went back to the real screen
}

TEST_F(ScreenTest, CondensedDisplayTakesTheRowsTheHostHas) {
  const struct {
    int hostRows, rows;
  } cases[] = {{25, 25}, {30, 25}, {43, 43}, {49, 43}, {50, 50}, {60, 50}};
  // The condensed display takes the largest of 25, 43 and 50 rows that fits the host: 49 rows give
  // 43, and 30 give 25, which does not count as condensed. LastRow counts from 0.
  for (const auto& c : cases) {
    Start(80, c.hostRows, false);
    PutText(1, 1, 0x07, "kept");
    SelectFont8x8(true);
    EXPECT_EQ(ScreenRows, c.rows) << c.hostRows;
    EXPECT_EQ(LastRow, c.rows - 1);
    EXPECT_EQ(Font8x8Active(), c.rows != 25);
    EXPECT_EQ(RowText(1, 1, 4), "kept");
    // The last cell of the taller screen must exist in the buffer, not just be counted in
    // ScreenRows.
    PutText(c.rows, 80, 0x07, "!");
    EXPECT_EQ(CellChar(c.rows, 80), '!');
    SelectFont8x8(false);
    EXPECT_EQ(ScreenRows, 25);
    EXPECT_FALSE(Font8x8Active());
  }
}

// Work that draws or looks at the keyboard shows what it drew once the last flush is 50 ms
// old, without waiting for a key; sooner it sends nothing.
TEST_F(ScreenTest, LongWorkShowsItsProgressAtMostEvery50Ms) {
  struct Case {
    const char* what;
    void (*step)();
  };
  const Case cases[] = {
      {"a progress flush", [] { FlushProgress(); }},
      {"a look at the keyboard", [] { EXPECT_FALSE(KeyWaiting()); }},
      {"the fast look", [] { EXPECT_FALSE(KeyWaitingFast()); }},
      {"a further write", [] { PutText(5, 1, 0x07, "more"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutText(4, 1, 0x07, "....");
    FlushScreen();
    const int flushes = hb_->FlushCount();
    PutText(4, 1, 0x07, "done");
    // The same step runs twice. Right after a flush it must send nothing; after a pause of 60 ms,
    // past the 50 ms limit, it must cause exactly one flush.
    c.step();
    EXPECT_EQ(hb_->FlushCount(), flushes);  // too soon after the last one
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    c.step();
    EXPECT_EQ(hb_->FlushCount(), flushes + 1);
    EXPECT_EQ(hb_->ShownRow(4).substr(0, 4), "done");
  }
}

// Before the program's first flush nothing is sent, however long it draws (the terminal is
// taken only then).
TEST_F(ScreenTest, DrawingBeforeTheFirstFlushSendsNothing) {
  PutText(1, 1, 0x07, "one");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // The 60 ms have passed, so the time limit alone would allow a flush here. The count stays 0
  // because no first flush has taken the terminal yet.
  PutText(1, 1, 0x07, "two");
  EXPECT_EQ(hb_->FlushCount(), 0);
}

TEST_F(ScreenTest, BeepRingsTheBellOnce) {
  Beep();
  EXPECT_EQ(hb_->BellCount(), 1);
  Tone(10);  // below 19 Hz: nothing
  EXPECT_EQ(hb_->BellCount(), 1);
  Tone(440);
  // A second Tone before ToneOff does not ring again, so the two calls raise the count from 1 to
  // 2.
  Tone(440);
  ToneOff();
  EXPECT_EQ(hb_->BellCount(), 2);
  EXPECT_GE(hb_->PausedMs(), 20);
}

}  // namespace
}  // namespace quim
