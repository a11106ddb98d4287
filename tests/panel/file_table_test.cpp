#include "panel/file_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/strings.h"

namespace quim {
namespace {

// The name, extension and sort key fill their fields, while the long name uses 12 of its 20
// characters, so both a full and a padded string get stored.
FileEntry Sample() {
  FileEntry e;
  e.name = "REPORT~1";
  e.longName = "Report.final";
  e.ext = ".htm";
  e.size = 0x0000000140000001ull;  // 5 GB + 1: needs all 64 bits
  e.attr = 0x21;
  e.time = 0x5A2B3C4D;
  e.sortKey = "REPORT~1.htm";
  e.flags = kFlagTagged | 17;
  return e;
}

// A string is stored as a length byte and its full width of characters, a number low byte first,
// with no gaps between fields. The name takes 1 + 8 bytes, so the long name starts at 9; that
// takes 1 + 20, so the extension starts at 30. The last two bytes, 17 and 0x40, make 0x4011: the
// tag bit is 0x4000 and the 17 sits below it.
TEST(FileEntry, StoredLayoutIsByteExact) {
  FileEntryBytes b{};
  EncodeFileEntry(Sample(), b.data());
  struct Field {
    std::size_t offset;
    std::vector<uint8_t> bytes;
  } fields[] = {
      {0, {8, 'R', 'E', 'P', 'O', 'R', 'T', '~', '1'}},
      {9, {12, 'R', 'e', 'p', 'o', 'r', 't', '.', 'f', 'i', 'n', 'a', 'l', 0, 0, 0, 0, 0, 0, 0, 0}},
      {30, {4, '.', 'h', 't', 'm'}},
      {35, {0x01, 0, 0, 0x40, 0x01, 0, 0, 0}},
      {43, {0x21}},
      {44, {0x4D, 0x3C, 0x2B, 0x5A}},
      {48, {12, 'R', 'E', 'P', 'O', 'R', 'T', '~', '1', '.', 'h', 't', 'm'}},
      {61, {17, 0x40}},
  };
  for (const Field& f : fields)
    for (std::size_t i = 0; i < f.bytes.size(); ++i)
      EXPECT_EQ(b[f.offset + i], f.bytes[i]) << "offset " << f.offset + i;

  // Encoding the decoded entry again must give the same bytes, which covers the fields that are
  // not compared one by one below.
  FileEntry back;
  DecodeFileEntry(b.data(), back);
  FileEntryBytes again{};
  EncodeFileEntry(back, again.data());
  EXPECT_EQ(again, b);
  EXPECT_EQ(back.size, Sample().size);
  EXPECT_EQ(back.longName.view(), "Report.final");
}

// A length byte can claim up to 255, so decoding has to limit it: 200 becomes 8 and 9 becomes 4.
// Without the limit the name would run on into the bytes of the long name.
TEST(FileEntry, DecodeCutsLengthsToTheFieldMaximum) {
  FileEntryBytes b{};
  EncodeFileEntry(Sample(), b.data());
  b[0] = 200;   // name claims more than its 8 bytes
  b[30] = 9;    // ext claims more than 4
  FileEntry e;
  DecodeFileEntry(b.data(), e);
  EXPECT_EQ(e.name.view(), "REPORT~1");
  EXPECT_EQ(e.ext.view(), ".htm");
}

TEST(FileTable, OutOfRangeIndexCannotReachTheTable) {
  InitFileTable();
  // The first and last entries are cleared because they are the neighbours a stray write through
  // index 0 or kTableCapacity + 1 would hit.
  FileTable[1] = FileEntry();
  FileTable[kTableCapacity] = FileEntry();
  FileTable[0].name = "BAD";
  FileTable[kTableCapacity + 1].name = "BAD";
  // The text written through index 0 is gone at the next access, so nothing can be kept under an
  // index outside the table.
  EXPECT_TRUE(FileTable[0].name.empty());
  EXPECT_TRUE(FileTable[1].name.empty());
  EXPECT_TRUE(FileTable[kTableCapacity].name.empty());
}

// Room comes as entries are written; what was written stays where it is as the table grows.
TEST(FileTable, GrowsAsItIsWrittenAndKeepsItsEntriesInPlace) {
  auto table = std::make_unique<FileTableArray>();
  EXPECT_EQ(table->Allocated(), 0);
  // std::as_const selects the const operator[]; the plain one returns a writable reference and so
  // has to make room at once.
  EXPECT_TRUE(std::as_const(*table)[700].name.empty());  // reading makes no room
  EXPECT_EQ(table->Allocated(), 0);
  FileEntry& first = (*table)[1];
  first.name = "FIRST";
  const int small = table->Allocated();
  EXPECT_GT(small, 0);
  EXPECT_LT(small, 1110);
  (*table)[kTableCapacity].name = "LAST";
  // The reference was taken before the table grew, so this fails if growth moves the entries.
  EXPECT_EQ(&first, &(*table)[1]);
  EXPECT_EQ((*table)[1].name.view(), "FIRST");
  EXPECT_EQ((*table)[kTableCapacity].name.view(), "LAST");
  EXPECT_LT(table->Allocated(), 2 * small + 1);  // only the blocks written
}

DosSearchRec Rec(const char* longName, const char* alias, uint64_t size = 10) {
  DosSearchRec r;
  r.name = longName;
  r.shortName = alias;
  r.size = size;
  r.attr = 0x20;
  r.time = 0x12345678;
  return r;
}

TEST(FillEntry, ShortAndLongNames) {
  struct Case {
    bool longNames;
    const char* found;  // name of the record
    const char* alias;
    const char* name;
    const char* longName;
    const char* ext;
  } cases[] = {
      {false, "README.TXT", "README.TXT", "README", "", ".TXT"},
      {false, "README", "README", "README", "", "."},
      {false, "A.B", "A.B", "A", "", ".B"},
      {true, "README", "README", "README", "README", ""},
      {true, "Report.final.html", "REPORT~1.HTM", "REPORT~1", "Report.final", ".htm"},
      {true, "a.jpeg", "AJPEG~1.JPE", "AJPEG~1", "a", ".jpe"},
      {true, "A rather long file name.txt", "ARATHE~1.TXT", "ARATHE~1", "A rather long file n", ".txt"},
      {true, "readme.txt", "", "readme", "readme", ".txt"},  // no alias: the name is 8.3
      // A leading dot starts no extension: the name is all of it.
      {true, ".hid", "HID~1", "HID~1", ".hid", ""},
      {true, "..hid", "HID~2", "HID~2", "..hid", ""},
      {true, ".config.txt", "CONFIG~1.TXT", "CONFIG~1", ".config", ".txt"},
  };
  InitFileTable();
  for (const Case& c : cases) {
    FileTable[5].flags = kFlagWasTagged | 3;
    FillEntry(5, Rec(c.found, c.alias, 5'368'709'120ull), c.longNames);
    const FileEntry& e = FileTable[5];
    EXPECT_EQ(e.name.view(), c.name) << c.found;
    EXPECT_EQ(e.longName.view(), c.longName) << c.found;
    EXPECT_EQ(e.ext.view(), c.ext) << c.found;
    EXPECT_EQ(e.size, 5'368'709'120ull);
    EXPECT_EQ(e.attr, 0x20);
    EXPECT_EQ(e.time, 0x12345678u);
    EXPECT_EQ(e.flags, kFlagWasTagged | 3) << "flags are not FillEntry's";
  }
}

// A table of count entries named F1.X, F2.X, ... with size i.
void MakeTable(int count) {
  InitFileTable();
  for (int i = 1; i <= count; ++i) {
    // The whole entry is reset first, or the fields not set below would keep what an earlier test
    // wrote.
    FileTable[i] = FileEntry();
    FileTable[i].name = "F" + std::to_string(i);
    FileTable[i].ext = ".X";
    FileTable[i].size = static_cast<uint64_t>(i);
    FileTable[i].flags = static_cast<uint16_t>(i);
  }
  CurrentPanel->count = static_cast<uint16_t>(count);
  RecountTotals();
}

// The highlighted entry is topIndex + cursorRow, with rows counted from 1. With 40 entries and top
// 23 the 17 rows end at entry 40. Removing entry 30 leaves 39, so the top drops to 22 and row 10
// still shows F33, which is now entry 32.
TEST(RemoveEntry, KeepsTheHighlightInsideTheTable) {
  struct Case {
    int count, rows, top, cursor, remove;
    int wantTop, wantCursor;
  } cases[] = {
      {5, 17, 0, 3, 3, 0, 3},      // short table: the next entry comes under the highlight
      {5, 17, 0, 5, 5, 0, 4},      // the last entry: the highlight goes up
      {1, 17, 0, 1, 1, 0, 1},      // the only entry: an empty table, row 1
      {40, 17, 23, 10, 30, 22, 10},  // window at the end: it scrolls back one line
      {40, 17, 10, 5, 12, 10, 5},  // window in the middle: nothing moves
      {40, 17, 10, 5, 40, 9, 5},   // the last entry while the window is not at the end
      {5, 17, 0, 3, 9, 0, 3},      // no such entry: nothing changes
  };
  for (const Case& c : cases) {
    MakeTable(c.count);
    ListRows = c.rows;
    CurrentPanel->topIndex = static_cast<uint16_t>(c.top);
    CurrentPanel->cursorRow = static_cast<uint16_t>(c.cursor);
    const bool exists = c.remove <= c.count;
    RemoveEntry(c.remove);
    SCOPED_TRACE(testing::Message() << "count " << c.count << " remove " << c.remove);
    EXPECT_EQ(CurrentPanel->count, exists ? c.count - 1 : c.count);
    EXPECT_EQ(CurrentPanel->topIndex, c.wantTop);
    EXPECT_EQ(CurrentPanel->cursorRow, c.wantCursor);
    uint64_t total = 0;
    // Five entries without entry 3 add up to 12; index 9 matches none of them and the sum stays
    // 15.
    for (int i = 1; i <= c.count; ++i) total += i == c.remove ? 0 : i;
    EXPECT_EQ(CurrentPanel->totalBytes, total);
    if (exists && c.remove < c.count) {
      EXPECT_EQ(FileTable[c.remove].name.view(), "F" + std::to_string(c.remove + 1));
    }
  }
  // MakeTable does not set ListRows, and the positions in the LocateEntry cases are worked out for
  // 17 rows.
  ListRows = 17;
}

// The target row is 17 / 2 = 8, so F50 gets top 50 - 8 = 42. The top is held between 0 and count -
// 17: F99 would get 91 but stops at 83, which puts it in row 16.
TEST(LocateEntry, ScrollsTheEntryIntoTheMiddle) {
  struct Case {
    int count;
    const char* name;
    bool found;
    int wantTop, wantCursor;
  } cases[] = {
      {100, "F50.X", true, 42, 8},
      {100, "f50.x", true, 42, 8},   // case does not matter
      {100, "F3.X", true, 0, 3},     // near the top: no scrolling above entry 1
      {100, "F99.X", true, 83, 16},  // near the end: the window stops at the last entry
      {10, "F7.X", true, 0, 7},      // table shorter than the window
      {100, "F101.X", false, 5, 2},  // not found: nothing changes
  };
  for (const Case& c : cases) {
    MakeTable(c.count);
    CurrentPanel->topIndex = 5;
    CurrentPanel->cursorRow = 2;
    EXPECT_EQ(LocateEntry(c.name), c.found) << c.name;
    EXPECT_EQ(CurrentPanel->topIndex, c.wantTop) << c.name;
    EXPECT_EQ(CurrentPanel->cursorRow, c.wantCursor) << c.name;
    const FileEntry& e = FileTable[CurrentIndex()];
    if (c.found) {
      EXPECT_EQ(UpcaseText(e.name.str() + e.ext.str()), UpcaseText(c.name));
    }
  }
}

TEST(LocateEntry, FindsAFileWithoutExtensionByItsPlainName) {
  MakeTable(3);
  FileTable[2].name = "README";
  FileTable[2].ext = ".";
  EXPECT_TRUE(LocateEntry("README"));
  EXPECT_EQ(CurrentIndex(), 2);
  // The highlight is moved off entry 2 so that the second search has to bring it back.
  CurrentPanel->cursorRow = 1;
  EXPECT_TRUE(LocateEntry("README."));
  EXPECT_EQ(CurrentIndex(), 2);
  EXPECT_FALSE(LocateEntry("READ"));
}

TEST(TagTotals, UpdateAndRecountAgree) {
  MakeTable(4);
  for (int i : {2, 4}) {
    // The flag is flipped before the call, because UpdateTagTotals adds or subtracts the size by
    // the flag's new state: 2 + 4 gives 6, and untagging entry 2 leaves 4.
    FileTable[i].flags ^= kFlagTagged;
    UpdateTagTotals(FileTable[i]);
  }
  EXPECT_EQ(CurrentPanel->taggedCount, 2);
  EXPECT_EQ(CurrentPanel->taggedBytes, 6u);
  FileTable[2].flags ^= kFlagTagged;
  UpdateTagTotals(FileTable[2]);
  EXPECT_EQ(CurrentPanel->taggedCount, 1);
  EXPECT_EQ(CurrentPanel->taggedBytes, 4u);
  const uint16_t count = CurrentPanel->taggedCount;
  const uint64_t bytes = CurrentPanel->taggedBytes;
  RecountTotals();
  EXPECT_EQ(CurrentPanel->taggedCount, count);
  EXPECT_EQ(CurrentPanel->taggedBytes, bytes);
  EXPECT_EQ(CurrentPanel->totalBytes, 10u);
}

}  // namespace
}  // namespace quim
