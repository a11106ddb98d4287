// The sort keys of every order, the sort of the table by them (ties, 64-bit sizes, late
// dates, the attribute orders over the previous order, the unsorted order), the re-sort
// that keeps the highlighted file, and the sort menu.
#include "panel/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/dos_time.h"
#include "panel_commands_fixture.h"
#include "tui/colors.h"
#include "tui/screen.h"

namespace quim {
namespace {

using test::RowAttrs;
using test::RowText;

// The low bits of flags carry the entry's place in the reading order, counted from 1, which the
// unsorted order needs. Fields not given here, such as the sort key, start out empty.
FileEntry MakeEntry(std::string_view name, std::string_view ext, uint64_t size, uint8_t attr,
                    uint32_t time, uint16_t flags) {
  FileEntry e{};
  e.name = name;
  e.ext = ext;
  e.size = size;
  e.attr = attr;
  e.time = time;
  e.flags = flags;
  return e;
}

constexpr uint32_t At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return PackDosTime({y, mo, d, h, mi, s});
}

// Fills the table from index 1 and puts the highlight on the first row. The totals are recounted
// because the entries bypass the normal directory read. There is no bounds check, so a caller may
// pass at most kTableCapacity entries.
void Load(const std::vector<FileEntry>& entries) {
  PanelState& p = *CurrentPanel;
  p.count = 0;
  for (const FileEntry& e : entries) FileTable[++p.count] = e;
  p.topIndex = 0;
  p.cursorRow = 1;
  RecountTotals();
}

// Runs the names together without separators, so a position in the string is a position in the
// table only while every name is one letter.
std::string Names() {
  std::string s;
  for (int i = 1; i <= CurrentPanel->count; ++i) s += FileTable[i].name.str();
  return s;
}

TEST(SortKey, EveryOrder) {
  struct Case {
    uint8_t order;
    FileEntry entry;
    std::string key;
  };
  // Numbers are right-aligned with blanks so that comparing text also compares values. Order 5
  // joins the seconds since midnight, six wide, to the date as yymmdd: 9:05:42 is 32400 + 300 + 42
  // = 32742, then 240307. The attribute orders give " 0" when the bit is set and " 1" when it is
  // not, which puts files having the attribute first. An extension is upper-cased and padded to
  // four characters, so names line up behind it.
  const Case cases[] = {
      {1, MakeEntry("ABC", ".TXT", 0, 0, 0, 1), "ABC.TXT"},
      {1, MakeEntry("LONGNAME", ".HTM", 0, 0, 0, 1), "LONGNAME.HTM"},
      {2, MakeEntry("ABC", ".txt", 0, 0, 0, 1), ".TXTABC"},
      {2, MakeEntry("ABC", ".", 0, 0, 0, 1), ".   ABC"},
      {2, MakeEntry("ABC", "", 0, 0, 0, 1), "    ABC"},
      {3, MakeEntry("A", ".", 100, 0, 0, 1), "         100"},
      {3, MakeEntry("A", ".", 999'999'999'999ull, 0, 0, 1), "999999999999"},
      {4, MakeEntry("A", ".", 0, 0, At(1980, 1, 1), 1), "     2162688"},
      {4, MakeEntry("A", ".", 0, 0, At(2044, 1, 1), 1), "  2149646336"},  // bit 31 set
      {5, MakeEntry("A", ".", 0, 0, At(2024, 3, 7, 9, 5, 42), 1), " 32742240307"},
      {5, MakeEntry("A", ".", 0, 0, At(1999, 12, 31), 1), "     0991231"},
      {6, MakeEntry("A", ".", 0, 0x01, 0, 1), " 0"},
      {6, MakeEntry("A", ".", 0, 0x26, 0, 1), " 1"},
      {7, MakeEntry("A", ".", 0, 0x04, 0, 1), " 0"},
      {7, MakeEntry("A", ".", 0, 0x23, 0, 1), " 1"},
      {8, MakeEntry("A", ".", 0, 0x20, 0, 1), " 0"},
      {8, MakeEntry("A", ".", 0, 0x07, 0, 1), " 1"},
      {9, MakeEntry("A", ".", 0, 0x02, 0, 1), " 0"},
      {9, MakeEntry("A", ".", 0, 0x25, 0, 1), " 1"},
      {10, MakeEntry("A", ".", 0, 0, 0, 0xC000 | 17), "          17"},  // tag bits left out
      {0, MakeEntry("A", ".", 0, 0, 0, 1), ""},
      {11, MakeEntry("A", ".", 0, 0, 0, 1), ""},
  };
  for (const Case& c : cases) {
    // A fresh key for each case, since BuildSortKey appends to what is already there.
    ShortStr<12> key;
    BuildSortKey(c.order, c.entry, key);
    EXPECT_EQ(key.str(), c.key) << int(c.order) << " " << c.entry.name.str();
  }
  // Appending cuts the key to its 12 characters.
  ShortStr<12> key = " 0";
  // The attribute orders depend on this appending: " 0" takes two characters, so ten of the twelve
  // digits fit and the final 12 is lost.
  BuildSortKey(3, MakeEntry("A", ".", 123'456'789'012ull, 0, 0, 1), key);
  EXPECT_EQ(key.str(), " 01234567890");
  // Sizes beyond twelve digits still make a key of twelve characters.
  key.clear();
  // Only the length is checked here. That sizes of more than twelve digits also sort correctly is
  // checked on the whole table, with entries E and G.
  BuildSortKey(3, MakeEntry("A", ".", UINT64_MAX, 0, 0, 1), key);
  EXPECT_EQ(key.size(), 12u);
}

// Numbers outside 1 to 10 get a name too, while BuildSortKey adds nothing to the key for them.
TEST(SortKey, OrderNames) {
  const std::pair<uint8_t, std::string_view> cases[] = {
      {1, "by name"}, {2, "by extension"}, {3, "by size"}, {4, "by date"}, {5, "by time"},
      {6, "by readonly file attribute"}, {7, "by system file attribute"},
      {8, "by archive file attribute"}, {9, "by hidden file attribute"}, {10, "Unsorted"},
      {0, "Unknown"}, {11, "Unknown"},
  };
  for (const auto& [order, text] : cases) EXPECT_EQ(SortOrderName(order), text) << int(order);
}

class SortTest : public PanelCommandsTest {
 protected:
  // Reading order B A C D E F G.
  static std::vector<FileEntry> Sample() {
    // The entries are chosen to collide: A and C have the same size, B and F the same date and
    // time, and A and D the same extension in different case. C and D lie past 2043, where the
    // packed date has its top bit set. The last argument numbers them in reading order.
    return {
        MakeEntry("B", ".TXT", 1000, 0x20, At(2020, 5, 1, 10), 1),
        MakeEntry("A", ".DOC", 100, 0x21, At(2019, 1, 1, 23), 2),
        MakeEntry("C", ".BAK", 100, 0x01, At(2050, 6, 1, 1), 3),
        MakeEntry("D", ".doc", 5'000'000'000ull, 0x02, At(2044, 1, 1, 12), 4),
        MakeEntry("E", ".", 2'000'000'000'000ull, 0x04, At(1985, 1, 1, 12), 5),
        MakeEntry("F", ".TXT", 999'999'999'999ull, 0x20, At(2020, 5, 1, 10), 6),
        MakeEntry("G", ".ISO", UINT64_MAX, 0x20, At(2001, 1, 1), 7),
    };
  }
};

// Each group of letters holds entries with equal keys, in any order among themselves.
TEST_F(SortTest, EveryOrderWithTies) {
  struct Case {
    const char* what;
    uint8_t order, prev;
    std::vector<std::string> groups;
  };
  // For order 5, D and E are both at noon, and D from 2044 precedes E from 1985 because 44 is less
  // than 85. For order 8 over 3, A and B both have the archive bit, so the size decides and 100
  // precedes 1000.
  const Case cases[] = {
      {"name", 1, 1, {"A", "B", "C", "D", "E", "F", "G"}},
      {"extension, none first", 2, 1, {"E", "C", "A", "D", "G", "B", "F"}},
      {"size: 100 before 1000, 64-bit sizes after", 3, 1, {"AC", "B", "D", "F", "E", "G"}},
      {"date, also past 2043", 4, 1, {"E", "G", "A", "BF", "D", "C"}},
      {"time of day, then a two-digit year", 5, 1, {"G", "C", "BF", "D", "E", "A"}},
      {"read-only first, each group by name", 6, 1, {"A", "C", "B", "D", "E", "F", "G"}},
      {"system over name", 7, 1, {"E", "A", "B", "C", "D", "F", "G"}},
      {"archive over size", 8, 3, {"A", "B", "F", "G", "C", "D", "E"}},
      // The reading order does not fit into the ten characters left.
      {"hidden over unsorted", 9, 10, {"D", "ABCEFG"}},
      {"unsorted restores the reading order", 10, 1, {"B", "A", "C", "D", "E", "F", "G"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(Sample());
    CurrentPanel->sortOrder = 1;
    // Sorting by name beforehand means the entries no longer stand in reading order, so order 10
    // has to rebuild it from the numbers in flags.
    SortTable();  // another order first
    CurrentPanel->sortOrder = c.order;
    CurrentPanel->prevSortOrder = c.prev;
    SortTable();
    std::string names = Names();
    int at = 0;
    for (const std::string& group : c.groups) {
      // Takes as many letters as the group has and sorts them, so both "AC" and "CA" satisfy the
      // group "AC". The groups themselves must therefore be written in alphabetical order.
      std::string got = names.substr(static_cast<std::size_t>(at), group.size());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, group) << names;
      at += static_cast<int>(group.size());
    }
    EXPECT_EQ(CurrentPanel->count, 7);
  }
  // The attribute orders build their key from both orders.
  Load(Sample());
  CurrentPanel->sortOrder = 6;
  CurrentPanel->prevSortOrder = 1;
  SortTable();
  // A and C are the read-only entries and both begin with " 0"; the name behind it then puts A
  // first.
  EXPECT_EQ(FileTable[1].sortKey.str(), " 0A.DOC");
}

// A full table with only three different sizes, so about a third of the entries tie on each. The
// first sort scatters the reading order and the second has to bring it back.
TEST_F(SortTest, LargeTableSortsWithManyTies) {
  std::vector<FileEntry> entries;
  for (int i = 1; i <= kTableCapacity; ++i)
    entries.push_back(MakeEntry("F" + std::to_string(i), ".", static_cast<uint64_t>(i % 3), 0x20,
                                0, static_cast<uint16_t>(i)));
  Load(entries);
  CurrentPanel->sortOrder = 3;
  SortTable();
  // A fatal check, so a broken sort reports its first bad pair instead of one failure for each
  // entry.
  for (int i = 2; i <= kTableCapacity; ++i) ASSERT_LE(FileTable[i - 1].size, FileTable[i].size) << i;
  CurrentPanel->sortOrder = 10;
  SortTable();
  // Finding number i at index i for the whole table also proves that no entry was lost or doubled
  // by the two sorts. The mask leaves out the tag bits.
  for (int i = 1; i <= kTableCapacity; ++i) ASSERT_EQ(FileTable[i].flags & kFlagOrder, i);
}

TEST_F(SortTest, ResortKeepsTheHighlightedFile) {
  // F01..F40 in reading order, sizes falling, so the size order reverses the list.
  std::vector<FileEntry> entries;
  // The zero in F01 to F09 gives every name three characters, the width read from the screen
  // below. Sizes run from 999 down to 960.
  for (int i = 1; i <= 40; ++i) {
    std::string n = (i < 10 ? "F0" : "F") + std::to_string(i);
    entries.push_back(MakeEntry(n, ".TXT", static_cast<uint64_t>(1000 - i), 0x20, 0,
                                static_cast<uint16_t>(i)));
  }
  struct Case {
    int topIndex, cursorRow;
    const char* name;
  };
  // The highlighted index is topIndex + cursorRow, so 23 and 17 give F40. Sorting by size moves
  // entry n to 41 - n: F40 goes to the top, F01 to the end and F18 to 23.
  const Case cases[] = {{0, 5, "F05"}, {23, 17, "F40"}, {0, 1, "F01"}, {10, 8, "F18"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case left the table sorted by size, so the reading order has to be loaded
    // again.
    Load(entries);
    CurrentPanel->topIndex = static_cast<uint16_t>(c.topIndex);
    CurrentPanel->cursorRow = static_cast<uint16_t>(c.cursorRow);
    CurrentPanel->sortOrder = 3;
    ResortKeepingCursor();
    EXPECT_EQ(FileTable[CurrentIndex()].name.str(), c.name);
    EXPECT_EQ(FileTable[1].name.str(), "F40");
    // cursorRow counts from 1 within the list, so row 1 is screen line ListTop. The test draws
    // nothing itself, so the highlight found here was drawn by the re-sort.
    const int row = ListTop + CurrentPanel->cursorRow - 1;
    EXPECT_EQ(RowText(row, ListLeft + 1, 3), c.name);
    EXPECT_EQ(RowAttrs(row, ListLeft, 1)[0], static_cast<char>(HighlightColors.Attr()));
  }
  // Nothing to keep in an empty table: the first row.
  Load({});
  // Set after Load, which has just put the row to 1; otherwise the check below would pass without
  // any work being done.
  CurrentPanel->cursorRow = 4;
  ResortKeepingCursor();
  EXPECT_EQ(CurrentPanel->topIndex, 0);
  EXPECT_EQ(CurrentPanel->cursorRow, 1);
}

// A choice moves the old order into prevSortOrder, even when the same order is chosen again: Enter
// on 4 gives 4 and 4. Esc and F3 return false and leave both fields at 4 and 9.
TEST_F(SortTest, MenuChoosesAnOrderOrChangesNothing) {
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    bool chosen;
    uint8_t order, prev;
  };
  // The menu opens on order 4 with 9 as the previous order.
  const Case cases[] = {
      {"hot letter S", {Key('s')}, true, 3, 4},
      {"hot letter y of System", {Key('Y')}, true, 7, 4},
      {"hot letter U", {Key('u')}, true, 10, 4},
      {"Enter on the current order", {Key(13)}, true, 4, 4},
      {"Down, Enter", {ExtKey(0x50), Key(13)}, true, 5, 4},
      {"Esc", {Key(27)}, false, 4, 9},
      {"F3", {ExtKey(0x3D)}, false, 4, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both fields are set anew because a case that chooses an order changes them.
    CurrentPanel->sortOrder = 4;
    CurrentPanel->prevSortOrder = 9;
    Script({c.keys});
    EXPECT_EQ(SortMenu(), c.chosen);
    EXPECT_EQ(CurrentPanel->sortOrder, c.order);
    EXPECT_EQ(CurrentPanel->prevSortOrder, c.prev);
    EXPECT_EQ(helpContext_, 16);
  }
}

TEST_F(SortTest, MenuIsDrawnOnTheCurrentOrder) {
  CurrentPanel->sortOrder = 3;
  std::string shown;
  keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    // Only the first call inspects the menu, but every call sends Esc, so the menu cannot be left
    // waiting for a key.
    if (shown.empty()) {
      shown = test::ScreenText();
      // Column 30, row LastRow div 2 - 4 = 8 on 25 rows; items from the next row.
      EXPECT_NE(RowText(8, 30, 20).find("Set sort order"), std::string::npos) << RowText(8);
      EXPECT_EQ(RowText(9, 31, 6), "  Name");
      EXPECT_EQ(RowText(15, 31, 15), "  System   attr");
      EXPECT_EQ(RowText(18, 31, 10), "  Unsorted");
      // Item n stands on row 8 + n, so order 3 has the bar on row 11, just as System, order 7, is
      // on row 15.
      EXPECT_EQ(RowAttrs(11, 32, 1)[0], static_cast<char>(MenuColors[kMenuBar]));  // Size
      EXPECT_EQ(RowText(25, 1, 7), "1Help  ");
      EXPECT_EQ(RowText(25, 15, 7), "3Exit  ");
    }
    b.PushChar(27);
  });
  // Esc makes the menu return false. The check after it proves that the hook ran, without which
  // none of the expectations inside it would have been tested.
  EXPECT_FALSE(SortMenu());
  EXPECT_FALSE(shown.empty());
}

}  // namespace
}  // namespace quim
