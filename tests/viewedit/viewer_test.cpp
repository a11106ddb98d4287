// The file viewer on the headless screen: modes, layout of text lines, paging, the filter,
// the search and the hand-over to the editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tui/screen.h"
#include "platform/dos_calls.h"
#include "viewedit_fixture.h"

namespace quim {
namespace {

using ViewerTest = ViewEditTest;

constexpr uint16_t kPgDn = Ext(0x51), kPgUp = Ext(0x49), kF5 = Ext(0x3F), kF6 = Ext(0x40),
                   kF7 = Ext(0x41), kF8 = Ext(0x42), kF9 = Ext(0x43);

std::string Numbered(int n, std::string_view eol = "\r\n") {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + std::string(eol);
  return s;
}

// The screen's row (1-based) in a snapshot.
std::string Row(const std::string& screen, int row) {
  std::size_t at = 0;
  for (int r = 1; r < row; ++r) at = screen.find('\n', at) + 1;
  return screen.substr(at, screen.find('\n', at) - at);
}

// Each case: a file, key batches (one extended key per batch: the viewer drops keys typed
// ahead of an extended one), and rows expected at the wait after the last batch.
TEST_F(ViewerTest, PagesAsDrawn) {
  const std::string binary = [] {
    std::string s;
    for (int i = 0; i < 80 * 100; ++i) s += static_cast<char>('A' + i / 80 % 26);
    return s;
  }();
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::vector<uint16_t>> keys;
    std::vector<std::pair<int, std::string>> rows;  // row, its text (prefix)
  } cases[] = {
      {"a text file opens in text mode", Numbered(30), {},
       {{2, "  0%"}, {3, "line 1"}, {24, "line 22"}}},
      {"a file without CR LF opens in ASCII mode", binary, {},
       {{3, std::string(80, 'A')}, {4, std::string(80, 'B')}}},
      {"an 80-character line takes one row", std::string(80, 'a') + "\r\nnext\r\n", {},
       {{3, std::string(80, 'a')}, {4, "next "}}},
      {"a longer line wraps at 80", std::string(100, 'b') + "\r\nnext\r\n", {},
       {{3, std::string(80, 'b')}, {4, std::string(20, 'b') + " "}, {5, "next"}}},
      {"tabs expand to multiples of 8", "\tx\r\nab\tc\r\n", {},
       {{3, "        x "}, {4, "ab      c "}}},
      {"PgDn: the last row becomes the first", Numbered(60), {{kPgDn}}, {{3, "line 22 "}}},
      {"Down and Up by one line", Numbered(60), {{kPgDn}, {Ext(0x50)}, {Ext(0x48)}, {Ext(0x48)}},
       {{3, "line 21 "}}},
      {"PgUp comes back", Numbered(60), {{kPgDn}, {kPgUp}}, {{3, "line 1 "}}},
      {"End shows the end", Numbered(60), {{kEnd}}, {{24, "line 60 "}}},
      {"Home after End", Numbered(60), {{kEnd}, {Ext(0x47)}}, {{3, "line 1 "}, {2, "  0%"}}},
      {"ASCII PgDn moves 22 records", binary, {{kPgDn}},
       {{2, " 22%"}, {3, std::string(80, 'W')}}},
      {"the filter shows control bytes as dots", std::string("a\x01\x02z\xDB") + std::string(300, 'q'),
       {{kF7}}, {{3, "a..z."}}},
      {"F8 switches to text mode", std::string(10, 'x') + "\nnext", {{kF8}},
       {{3, "xxxxxxxxxx "}, {4, "next "}, {2, "<Text-mode> "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewFilter = false;
    screen_->drive().WriteFile("V.TXT", c.content);
    auto keys = c.keys;
    keys.push_back({kEsc});
    Script(keys);
    ViewFile("C:\\V.TXT");
    ASSERT_GT(screens_.size(), c.keys.size());
    const std::string& shown = screens_[c.keys.size()];
    for (const auto& [row, text] : c.rows)
      EXPECT_EQ(Row(shown, row).find(text), row == 2 && text[0] == '<' ? 68u : 0u)
          << "row " << row << ": " << Row(shown, row);
  }
}

TEST_F(ViewerTest, TheWheelScrollsThreeLines) {
  using B = MouseReport::Button;
  struct Case {
    const char* what;
    std::vector<B> wheel;  // one at each wait
    std::string top;       // row 3 afterwards
  } cases[] = {
      {"down", {B::WheelDown}, "line 4 "},
      {"down twice", {B::WheelDown, B::WheelDown}, "line 7 "},
      {"and up again", {B::WheelDown, B::WheelDown, B::WheelUp}, "line 4 "},
      {"up at the start stays", {B::WheelUp}, "line 1 "},
      {"a click does not scroll", {B::Left}, "line 1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen_->drive().WriteFile("V.TXT", Numbered(60));
    std::vector<std::vector<uint16_t>> batches(c.wheel.size());
    batches.push_back({kEsc});
    Script(batches, [&](std::size_t i) {
      if (i < c.wheel.size()) screen_->keys().PushMouse(c.wheel[i], 10, 10);
    });
    ViewFile("C:\\V.TXT");
    ASSERT_GT(screens_.size(), c.wheel.size());
    EXPECT_EQ(Row(screens_[c.wheel.size()], 3).find(c.top), 0u) << Row(screens_[c.wheel.size()], 3);
  }
}

TEST_F(ViewerTest, ModeAndKeyBar) {
  screen_->drive().WriteFile("B.DAT", std::string(400, 'z'));
  screen_->drive().WriteFile("T.TXT", "text\r\n");
  Script({{kEsc}});
  ViewFile("C:\\B.DAT");
  EXPECT_TRUE(ScreenShows(0, "<Ascii-mode>"));
  EXPECT_TRUE(ScreenShows(0, "File View Panel"));
  EXPECT_TRUE(ScreenShows(0, "5Find  6ReFind7Filter8Text  9Edit"));
  ViewFilter = true;
  Script({{kEsc}});
  ViewFile("C:\\T.TXT");
  EXPECT_TRUE(ScreenShows(0, "<Text-mode> "));
  EXPECT_TRUE(ScreenShows(0, "7Filter8Ascii 9Edit")) << "a text file turns the filter off";
  EXPECT_FALSE(ViewFilter);
}

TEST_F(ViewerTest, FindAndFindAgain) {
  std::string text = Numbered(40);
  text += "the Needle one\r\n" + Numbered(40) + "a needle two\r\n";
  screen_->drive().WriteFile("F.TXT", text);
  Script({{kF5}, Cat({Text("needle"), {kEnter}}), {kF6}, {kF6}, {kEsc}, {kEsc}});
  ViewFile("C:\\F.TXT");
  ASSERT_GE(screens_.size(), 6u);
  EXPECT_TRUE(ScreenShows(1, "Enter string to find:"));
  // The page starts at the line of the match; the match is marked.
  EXPECT_EQ(Row(screens_[2], 3), PadRight("the Needle one", 80));
  EXPECT_EQ(Row(screens_[3], 3), PadRight("a needle two", 80));
  EXPECT_TRUE(ScreenShows(4, "String not found"));
  EXPECT_TRUE(ScreenShows(4, "\"NEEDLE\""));
  EXPECT_EQ(Row(screens_[5], 3), PadRight("a needle two", 80)) << "the old page comes back";
  EXPECT_EQ(SearchText.view(), "NEEDLE");
}

// Far into a large file the search reads in large blocks: a match anywhere is found, also
// one that straddles two blocks, and the page that shows it starts at its line.
TEST_F(ViewerTest, FindReachesFarIntoALargeFile) {
  std::string line = std::string(78, 'a') + "\r\n";
  std::string text;
  while (text.size() < (3u << 20)) text += line;
  for (std::size_t at : {std::size_t{1050328}, std::size_t{1050331}, std::size_t{1050333}, std::size_t{2900000}}) {
    SCOPED_TRACE(at);
    std::string content = text;
    content.replace(at, 6, "needle");
    screen_->drive().WriteFile("BIG.TXT", content);
    screens_.clear();
    SearchText.clear();
    Script({{kF5}, Cat({Text("needle"), {kEnter}}), {kEsc}});
    ViewFile("C:\\BIG.TXT");
    ASSERT_GE(screens_.size(), 3u);
    EXPECT_FALSE(ScreenShows(2, "String not found"));
    EXPECT_NE(Row(screens_[2], 3).find("needle"), std::string::npos) << Row(screens_[2], 3);
  }
}

TEST_F(ViewerTest, MatchIsMarked) {
  screen_->drive().WriteFile("M.TXT", "abc\r\nxx\tfindme yy\r\n");
  std::string attrs;
  Script({{kF5}, Cat({Text("FINDME"), {kEnter}}), {kEsc}}, [&](std::size_t step) {
    if (step == 2) attrs = test::RowAttrs(3);
  });
  ViewFile("C:\\M.TXT");
  ASSERT_EQ(attrs.size(), 80u);
  const char mark = static_cast<char>(EditorBlockColors.Attr());
  EXPECT_EQ(attrs.substr(8, 6), std::string(6, mark)) << "after the tab, at column 9";
  EXPECT_NE(attrs[7], mark);
  EXPECT_NE(attrs[14], mark);
}

// Each find marks the occurrence it found, on the columns it is drawn at: after a tab
// the byte offset is not the column; in ASCII mode a match crossing column 80 goes on at
// the start of the next row.
TEST_F(ViewerTest, MarkFollowsTheFoundOccurrence) {
  struct Case {
    const char* what;
    std::string content, text;
    int finds;  // F5, then F6 for each further one
    std::vector<std::pair<int, int>> marked;  // row, 0-based column: marked (and no others)
  } cases[] = {
      {"F6 on a line with a tab", "top\r\nxx\tab ab\r\n", "AB", 2, {{3, 11}, {3, 12}}},
      {"the first on that line", "top\r\nxx\tab ab\r\n", "AB", 1, {{3, 8}, {3, 9}}},
      {"a wrapped text line across column 80",
       std::string(78, 'a') + "XYZW" + std::string(20, 'b') + "\r\n", "XYZW", 1, {{3, 78}, {3, 79}, {4, 0}, {4, 1}}},
      {"ASCII mode across column 80", std::string(78, 'a') + "XYZW" + std::string(200, 'b'), "XYZW",
       1, {{3, 78}, {3, 79}, {4, 0}, {4, 1}}},
  };
  const char mark = static_cast<char>(EditorBlockColors.Attr());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SearchText.clear();
    screen_->drive().WriteFile("M.TXT", c.content);
    std::vector<std::vector<uint16_t>> keys = {{kF5}, Cat({Text(c.text), {kEnter}})};
    for (int i = 1; i < c.finds; ++i) keys.push_back({kF6});
    keys.push_back({kEsc});
    std::vector<std::string> attrs;
    const std::size_t at = keys.size() - 1;
    Script(keys, [&](std::size_t step) {
      if (step == at)
        for (int r = 3; r <= 4; ++r) attrs.push_back(test::RowAttrs(r));
    });
    ViewFile("C:\\M.TXT");
    ASSERT_EQ(attrs.size(), 2u);
    for (int r = 3; r <= 4; ++r)
      for (int col = 0; col < 80; ++col) {
        const bool want =
            std::find(c.marked.begin(), c.marked.end(), std::make_pair(r, col)) != c.marked.end();
        const char attr = attrs[static_cast<std::size_t>(r - 3)][static_cast<std::size_t>(col)];
        EXPECT_EQ(attr == mark, want)
            << "row " << r << " column " << col;
      }
  }
}

// A movement key that changes the window or its top starts the next search there: text
// in plain sight is found.
TEST_F(ViewerTest, MovementResetsTheSearchStart) {
  struct Case {
    const char* what;
    uint16_t move;
  } cases[] = {{"Home", kHome}, {"PgUp", kPgUp}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SearchText.clear();
    screen_->drive().WriteFile("S.TXT", "foo\r\n" + Numbered(5) + "needle\r\n");
    Script({{kF5}, Cat({Text("needle"), {kEnter}}), {c.move}, {kF5}, Cat({{25}, Text("foo"), {kEnter}}), {kEsc},
            {kEsc}});
    ViewFile("C:\\S.TXT");
    ASSERT_GE(screens_.size(), 6u);
    EXPECT_FALSE(ScreenShows(5, "String not found")) << screens_[5];
    EXPECT_TRUE(ScreenShows(5, "foo"));
  }
}

TEST_F(ViewerTest, RefusalsBeforeThePanel) {
  Script({{kEsc}});
  ViewFile("C:\\MISSING.TXT");
  EXPECT_TRUE(ScreenShows(0, "Cannot open file: "));
  EXPECT_TRUE(ScreenShows(0, "C:\\MISSING.TXT"));
  EXPECT_TRUE(ScreenShows(0, "error 2"));

}

// The condensed display (the largest the screen layer offers) shows 47 lines; the refusal
// of more than 50 lines cannot happen on it.
TEST_F(ViewerTest, CondensedDisplayShowsMoreLines) {
  screen_ = std::make_unique<test::HeadlessScreen>(80, 50);
  SelectFont8x8(true);
  ASSERT_EQ(ScreenRows, 50);
  screen_->drive().WriteFile("T.TXT", Numbered(60));
  Script({{kEsc}});
  ViewFile("C:\\T.TXT");
  EXPECT_EQ(Row(screens_[0], 49).substr(0, 8), "line 47 ");
  EXPECT_EQ(Row(screens_[0], 50).substr(0, 6), "1Help ");
}

TEST_F(ViewerTest, F9HandsTheFileToTheEditor) {
  screen_->drive().WriteFile("E.TXT", "edit me\r\n");
  Script({{kF9}, Cat({Text("X"), {kF2, kEsc}})});
  ViewFile("C:\\E.TXT");
  EXPECT_TRUE(ScreenShows(1, "File Edit Panel"));
  EXPECT_EQ(ReadHost(Host("E.TXT")), "Xedit me\r\n");
}

// The whole program: V views the highlighted file.
TEST(ViewerSessionTest, CommandBarView) {
  test::QuimSession session;
  session.drive().WriteFile("SHOW.TXT", "shown text\r\n");
  ASSERT_TRUE(session.Start());
  std::vector<std::vector<uint16_t>> batches = {{'v'}, {kEsc}, {kF3}};
  const std::vector<std::string> screens = test::RunInBatches(session, batches);
  ASSERT_GE(screens.size(), 3u);
  EXPECT_NE(screens[1].find("File View Panel"), std::string::npos) << screens[1];
  EXPECT_NE(screens[1].find("shown text"), std::string::npos);
  EXPECT_EQ(screens[2].find("File View Panel"), std::string::npos);
}

// F9 in the viewer refuses a read-only file as the main panel's F9 does; the file stays
// read-only and unchanged.
TEST(ViewerSessionTest, F9RefusesAReadOnlyFile) {
  test::QuimSession session;
  session.drive().WriteFile("RO.TXT", "locked\r\n");
  ASSERT_TRUE(DosSetAttr("C:\\RO.TXT", kAttrReadOnly | kAttrArchive));
  ASSERT_TRUE(session.Start());
  std::vector<std::vector<uint16_t>> batches = {{'v'}, {Ext(0x43)}, Cat({Text("x"), {Ext(0x3C), kEsc}}),
                                                {kF3}};
  const std::vector<std::string> screens = test::RunInBatches(session, batches);
  ASSERT_GE(screens.size(), 3u);
  EXPECT_NE(screens[2].find("it is marked as readonly."), std::string::npos) << screens[2];
  EXPECT_EQ(screens[2].find("File Edit Panel"), std::string::npos);
  EXPECT_EQ(ReadHost(session.drive().Host("RO.TXT")), "locked\r\n");
  uint8_t attr = 0;
  ASSERT_TRUE(DosGetAttr("C:\\RO.TXT", attr));
  EXPECT_TRUE(attr & kAttrReadOnly);
}

}  // namespace
}  // namespace quim
