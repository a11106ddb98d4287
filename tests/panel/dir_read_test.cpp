/*
 * Checks how a directory of a temporary drive C: is read into the global FileTable and
 * CurrentPanel: which files the name, date, size and attribute filters let in, what happens when
 * the table is full, and how the table of the directory just left is saved and loaded again. A
 * test calls Start first, writes files, reads the directory and then looks at the globals. Message
 * windows end up as screen text in messages_, so a test can ask for a message or for none at all.
 * Tests that need a new drive for each case pair Start with TearDown inside their loop.
 */
#include "panel/dir_read.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/dos_time.h"
#include "dos/lfn.h"
#include "dos/temp_names.h"
#include "base/strings.h"
#include "panel/file_filter.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "platform/terminal/headless_backend.h"
#include "support/temp_drive.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

namespace fs = std::filesystem;

// A temporary drive C:, the headless screen, and every message window read off the screen
// while it waits for its key.
class DirReadTest : public testing::Test {
 protected:
  // Called by the tests instead of SetUp, because the environment differs from case to case. The
  // order matters: the drive takes env before DetectLfn looks for long names, and TEMP is set
  // before MakeTempNamesWith builds the swap file names. The rest puts globals back to a known
  // state, since they keep their values between tests.
  void Start(std::vector<std::string> env = {}) {
    drive_ = std::make_unique<test::TempDrive>(std::move(env));
    ::setenv("TEMP", drive_->home().c_str(), 1);
    DetectLfn();
    InitFileTable();
    ResetDirectoryReading();
    FreeTableStore();
    SetPanelRedrawHook(nullptr, nullptr);
    SetPanelSortHook(nullptr);
    CurrentFileFilter = StandardFileFilter();
    // A fixed number makes the swap file names predictable: table B goes to $TB04242.TMP.
    MakeTempNamesWith(4242);
    ListRows = 17;
    auto backend = std::make_unique<HeadlessBackend>(80, 25);
    // Runs when the program wants a key and none is queued, which is when a message window is
    // waiting. It copies the whole screen, one line of text for each row, and queues no key
    // itself.
    backend->SetEmptyQueueHook([this](HeadlessBackend&) {
      std::string screen;
      for (int row = 1; row <= ScreenRows; ++row) {
        for (int col = 1; col <= ScreenCols; ++col) screen += static_cast<char>(CellChar(row, col));
        screen += '\n';
      }
      messages_.push_back(screen);
    });
    ScreenInit(std::move(backend));
    ResetWindows();
  }
  // After a loop that calls this by hand, gtest calls it once more at the end of the test, so each
  // step has to bear being run twice.
  void TearDown() override {
    ScreenDone();
    FreeTableStore();
    ::unsetenv("TEMP");
    drive_.reset();
  }

  // Re-reads the current directory the way the panel does, with the current filter.
  void Read() {
    const FileFilter& f = CurrentFileFilter;
    ReadDirectory(f.nameFilter, f.dateFrom, f.dateTo, f.sizeFrom, f.sizeTo, f.attrSelect);
  }
  // Entries are numbered from 1, and ext carries its own dot, so name and ext simply join: "X" and
  // ".C" give "X.C".
  static std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int i = 1; i <= CurrentPanel->count; ++i) out.push_back(FileTable[i].name.str() + FileTable[i].ext.str());
    return out;
  }
  // The order in which the host returns files is not fixed, so tests compare sorted copies unless
  // the order itself is the point.
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // Rows are separated by line ends, so the text is found only if it stands within a single row.
  bool MessageShown(std::string_view text) const {
    for (const std::string& m : messages_)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<test::TempDrive> drive_;
  // TearDown does not empty this; a loop that expects no message in a later case must clear it.
  std::vector<std::string> messages_;
};

TEST_F(DirReadTest, FullTableStopsAtCapacityAndNamesItWhenAnyPatternWasCut) {
  constexpr int kFull = 16383;
  // The message expected below spells out 16383, so a changed capacity stops the build here
  // instead of failing in the text.
  static_assert(kFull == kTableCapacity);
  // In the last case the first pattern fills the table exactly and the single DAT file is the one
  // that no longer fits, so there the message is due to the second pattern.
  struct Case {
    int txt, dat;
    const char* filter;
    bool message;
  } cases[] = {
      {kFull + 1, 0, "*.*", true},
      {kFull, 0, "*.*", false},             // exactly full: the search ran to its end
      {kFull + 1, 0, "*.TXT *.DAT", true},  // cut on the first pattern, the last found nothing
      {kFull, 1, "*.TXT *.DAT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.txt << " + " << c.dat << " with " << c.filter);
    Start();
    char name[16];
    for (int i = 0; i < c.txt; ++i) std::snprintf(name, sizeof name, "F%05d.TXT", i), drive_->WriteFile(name, "x");
    for (int i = 0; i < c.dat; ++i) std::snprintf(name, sizeof name, "D%04d.DAT", i), drive_->WriteFile(name, "x");
    CurrentFileFilter.nameFilter = c.filter;
    RereadDirectory();
    EXPECT_EQ(CurrentPanel->count, kTableCapacity);
    // Each file holds one byte, so the total equals the number of files listed; a file that was
    // cut off but still counted would make it 16384.
    EXPECT_EQ(CurrentPanel->totalBytes, static_cast<uint64_t>(kTableCapacity));
    // An untagged entry's flags hold just its number in the table. Tag bits are or-ed into the
    // same 16-bit field, and 16383 is 0x3FFF, the largest number that fits in 14 bits.
    EXPECT_EQ(FileTable[kTableCapacity].flags, kTableCapacity);
    EXPECT_EQ(MessageShown("*** Internal buffer overflow ***"), c.message);
    EXPECT_EQ(MessageShown("This directory contains more than 16383 files."), c.message);
    EXPECT_EQ(MessageShown("Select a more specific filefilter to reduce number of files."), c.message);
    TearDown();
    messages_.clear();
  }
}

TEST_F(DirReadTest, AFileOfSeveralPatternsIsTakenOnceByTheLastThatMatches) {
  Start({"QUIM_LFN=0"});
  for (const char* n : {"X.C", "Y.H", "Z.C", "W.TXT"}) drive_->WriteFile(n);
  // Blanks and semicolons both separate patterns, so this is a list of three.
  CurrentFileFilter.nameFilter = "*.C *.H;*.C";
  RereadDirectory();
  const std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "Y.H");  // *.C files wait for the last pattern
  EXPECT_EQ(Sorted({names[1], names[2]}), (std::vector<std::string>{"X.C", "Z.C"}));
  // The numbers run on without gaps, although the first pattern passed over two files it had
  // found.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(FileTable[i].flags, i);
}

// Whatever the patterns, a file that several of them find is listed and counted once, in
// the place of the last that finds it: a pattern without a dot finds a.txt as the search does.
TEST_F(DirReadTest, AFileFoundBySeveralPatternsIsListedOnce) {
  // With "*.txt a*" the first pattern finds a.txt and b.txt, but a.txt also fits a* and waits for
  // it, which leaves B.TXT as entry 1. With "b* a*;*.txt" the first pattern keeps nothing, as
  // b.txt waits for *.txt.
  struct Case {
    std::vector<std::string> env;
    const char* filter;
    const char* first;  // the one file the first pattern keeps
  } cases[] = {
      {{}, "*.txt a*", "B.TXT"},
      {{"QUIM_LFN=0"}, "*.txt a*", "B.TXT"},
      {{}, "b* a*;*.txt", nullptr},
      {{"QUIM_LFN=0"}, "*.* *.txt;*.*", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    Start(c.env);
    for (const char* n : {"a.txt", "b.txt", "a"}) drive_->WriteFile(n, "12345");
    CurrentFileFilter.nameFilter = c.filter;
    RereadDirectory();
    std::vector<std::string> names;
    // Long names keep their lower case, and short reading gives a file without extension a final
    // dot ("A."). Upper case and the dropped dot let one expected list serve both.
    for (std::string n : Names()) names.push_back(UpcaseText(n.back() == '.' ? n.substr(0, n.size() - 1) : n));
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"A", "A.TXT", "B.TXT"}));
    if (c.first) {
      EXPECT_EQ(names.at(0), c.first);
    }
    // Three files of 5 bytes; counting a.txt twice would give 20.
    EXPECT_EQ(CurrentPanel->totalBytes, 15u);
    for (int i = 1; i <= CurrentPanel->count; ++i) EXPECT_EQ(FileTable[i].flags, i);
    TearDown();
  }
}

// The upper bound counts to the end of its day; the largest one the filter holds has no
// limit, as host files are dated up to 2107.
TEST_F(DirReadTest, DateBoundsTheUpperOneTakenToTheEndOfItsDay) {
  Start();
  drive_->WriteFile("F.TXT", "x");
  const uint32_t standardFrom = StandardFileFilter().dateFrom, standardTo = StandardFileFilter().dateTo;
  // Used as lower and as upper bound. As upper bound its time is midnight, yet a file of 23:59:58
  // that day must be listed and one of 00:00:00 the next day must not. DOS times go in steps of
  // two seconds, so 23:59:58 is the last of a day.
  const uint32_t june1 = PackDosTime({2030, 6, 1, 0, 0, 0});
  struct Case {
    uint32_t from, to;
    DosDateTime file;
    bool listed;
  } cases[] = {
      {standardFrom, standardTo, {2040, 12, 31, 23, 59, 58}, true},
      {standardFrom, standardTo, {2041, 1, 1, 0, 0, 0}, true},
      {standardFrom, standardTo, {2107, 12, 31, 23, 59, 58}, true},
      {june1, standardTo, {2050, 3, 1, 0, 0, 0}, true},
      {standardFrom, june1, {2050, 3, 1, 0, 0, 0}, false},
      {standardFrom, standardTo, {1980, 1, 1, 0, 0, 0}, true},
      {standardFrom, june1, {2030, 6, 1, 23, 59, 58}, true},
      {standardFrom, june1, {2030, 6, 2, 0, 0, 0}, false},
      {june1, standardTo, {2030, 5, 31, 23, 59, 58}, false},
      {june1, standardTo, {2030, 6, 1, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    uint32_t packed = PackDosTime(c.file);
    ASSERT_TRUE(DosPathTimes("F.TXT", 3, packed));
    // Size and attributes are left wide open, so the date alone decides.
    ReadDirectory("*.*", c.from, c.to, 0, kFilterSizeUnbounded, {' ', ' ', ' ', ' '});
    EXPECT_EQ(CurrentPanel->count, c.listed ? 1 : 0) << c.file.day << "." << c.file.month << "." << c.file.year;
    if (c.listed) {
      // Only looked at when the file is listed; with a count of 0, entry 1 does not belong to this
      // reading.
      EXPECT_EQ(FileTable[1].time, PackDosTime(c.file));
    }
  }
}

TEST_F(DirReadTest, SizeRangeWithTheTopBoundMeaningNoLimit) {
  Start();
  drive_->WriteFile("S5.DAT", std::string(5, 'x'));
  drive_->WriteFile("S50.DAT", std::string(50, 'x'));
  drive_->WriteFile("S500.DAT", std::string(500, 'x'));
  drive_->WriteFile("BIG.DAT");
  // More than 32 bits can hold, while the filter bounds are 32-bit. Only the unbounded mark can
  // let this file in; one less than the mark is an ordinary limit and shuts it out.
  fs::resize_file(drive_->Host("BIG.DAT"), 5'000'000'000ull);  // sparse
  struct Case {
    uint32_t from, to;
    std::vector<std::string> names;
  } cases[] = {
      {10, 100, {"S50.DAT"}},
      {0, 499, {"S5.DAT", "S50.DAT"}},
      {0, kFilterSizeUnbounded, {"BIG.DAT", "S5.DAT", "S50.DAT", "S500.DAT"}},
      {501, kFilterSizeUnbounded, {"BIG.DAT"}},
      {0, kFilterSizeUnbounded - 1, {"S5.DAT", "S50.DAT", "S500.DAT"}},
  };
  for (const Case& c : cases) {
    ReadDirectory("*.*", StandardFileFilter().dateFrom, StandardFileFilter().dateTo, c.from, c.to,
                  {' ', ' ', ' ', ' '});
    // The expected lists are in character order, where "." comes before "0": S5.DAT stands before
    // S50.DAT.
    EXPECT_EQ(Sorted(Names()), c.names) << c.from << ".." << c.to;
  }
  ReadDirectory("BIG.DAT", StandardFileFilter().dateFrom, StandardFileFilter().dateTo, 0, kFilterSizeUnbounded,
                {' ', ' ', ' ', ' '});
  ASSERT_EQ(CurrentPanel->count, 1);
  // A size cut to 32 bits would show up as 705032704.
  EXPECT_EQ(FileTable[1].size, 5'000'000'000ull);
  EXPECT_EQ(CurrentPanel->totalBytes, 5'000'000'000ull);
}

TEST_F(DirReadTest, AttributeSelectors) {
  Start();
  // 0x20 is archive, 0x01 read-only, 0x04 system and 0x02 hidden, so 0x25 is a read-only system
  // file with the archive bit. All four files have the archive bit, which is why an N for archive
  // lists nothing.
  struct File {
    const char* name;
    uint8_t attr;
  } files[] = {{"RO.TXT", 0x21}, {"ROSYS.TXT", 0x25}, {"PLAIN.TXT", 0x20}, {"HID.TXT", 0x22}};
  for (const File& f : files) {
    drive_->WriteFile(f.name);
    if (!DosSetAttr(f.name, f.attr)) GTEST_SKIP() << "the file system keeps no DOS attributes";
  }
  struct Case {
    // Y wants the attribute set, N wants it clear and a blank accepts both. "YN  " takes RO.TXT
    // and drops ROSYS.TXT because of its system bit.
    std::array<char, 4> sel;  // read-only, system, archive, hidden
    std::vector<std::string> names;
  } cases[] = {
      {{'Y', 'N', ' ', ' '}, {"RO.TXT"}},
      {{' ', ' ', ' ', ' '}, {"HID.TXT", "PLAIN.TXT", "RO.TXT", "ROSYS.TXT"}},
      {{' ', ' ', 'N', ' '}, {}},
      {{' ', ' ', ' ', 'Y'}, {"HID.TXT"}},
      {{'N', ' ', ' ', 'N'}, {"PLAIN.TXT"}},
  };
  for (const Case& c : cases) {
    ReadDirectory("*.*", StandardFileFilter().dateFrom, StandardFileFilter().dateTo, 0, kFilterSizeUnbounded, c.sel);
    EXPECT_EQ(Sorted(Names()), c.names) << std::string(c.sel.data(), 4);
  }
}

TEST_F(DirReadTest, ReReadSavesNothingAndLeavingSavesTheOldTable) {
  Start({"QUIM_LFN=0"});
  drive_->WriteFile("A.TXT", "abc");
  drive_->WriteFile("B.TXT", "de");
  drive_->WriteFile("SUB/S.TXT", "s");
  const LongStr store = TempFilePath('B');
  uint8_t attr = 0;

  RereadDirectory();
  EXPECT_EQ(CurrentPanel->path.view(), "C:\\");
  ASSERT_EQ(CurrentPanel->count, 2);
  FileTable[1].flags |= kFlagTagged;
  // Order 10 keeps the reading order, so entry 2 can be found at the same place after the table is
  // saved and loaded. The cursor values are set off their start so that the re-read visibly resets
  // them.
  CurrentPanel->sortOrder = 10;
  CurrentPanel->topIndex = 1;
  CurrentPanel->cursorRow = 2;
  RereadDirectory();  // F8: the same directory
  EXPECT_FALSE(DosGetAttr(store, attr)) << "a re-read must not write the store";
  EXPECT_EQ(PreviousPanel, nullptr);
  EXPECT_EQ(CurrentPanel->topIndex, 0);
  EXPECT_EQ(CurrentPanel->cursorRow, 1);
  // The re-read built the table anew, so a tag is set again. The name is noted because either file
  // may be entry 2.
  FileTable[2].flags |= kFlagTagged;
  const std::string tagged = FileTable[2].name.str();

  ASSERT_TRUE(DosChDir("SUB"));
  RereadDirectory();
  EXPECT_EQ(CurrentPanel->path.view(), "C:\\SUB");
  EXPECT_EQ(CurrentPanel->longPath.view(), "C:\\SUB");
  EXPECT_EQ(CurrentPanel->sortOrder, 10) << "the sort order stays in force";
  EXPECT_EQ(Names(), std::vector<std::string>{"S.TXT"});
  ASSERT_NE(PreviousPanel, nullptr);
  EXPECT_EQ(PreviousPanel->path.view(), "C:\\");
  EXPECT_EQ(PreviousPanel->count, 2);
  ASSERT_TRUE(DosGetAttr(store, attr));
  // Compared with the whole mask, so both bits must be set; a plain non-zero test would pass with
  // one.
  EXPECT_EQ(attr & (kAttrHidden | kAttrSystem), kAttrHidden | kAttrSystem);
  // Only the entries in use are written, each of a fixed size, not the full table.
  EXPECT_EQ(fs::file_size(store.str()), 2u * kFileEntrySize);

  // Replaces the entries of SUB in FileTable. The count comes from PreviousPanel, as the file
  // holds nothing but entries.
  ASSERT_TRUE(LoadTable('B', PreviousPanel->count));
  EXPECT_EQ(FileTable[2].name.str(), tagged);
  EXPECT_TRUE(FileTable[2].flags & kFlagTagged);
  EXPECT_TRUE(messages_.empty());
}

// Kept outside the test so that the hooks can be lambdas without captures. They keep their values,
// so the test zeroes them before counting.
int clears = 0, draws = 0, sorts = 0;

TEST_F(DirReadTest, RereadDrawsThroughItsHooksAndSortsBelowOrderTen) {
  Start();
  drive_->WriteFile("A.TXT");
  SetPanelRedrawHook([] { ++clears; }, [] { ++draws; });
  SetPanelSortHook([] { ++sorts; });
  clears = draws = sorts = 0;
  CurrentPanel->sortOrder = 3;
  RereadDirectory();
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(sorts, 1);
  CurrentPanel->sortOrder = 10;
  RereadDirectory();
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(sorts, 1) << "order 10 keeps the reading order";
}

TEST_F(DirReadTest, RereadCopiesTheFilterInForce) {
  Start();
  drive_->WriteFile("A.TXT");
  drive_->WriteFile("B.DAT");
  CurrentFileFilter.nameFilter = "*.DAT";
  CurrentFileFilter.dateTo = PackDosTime({2030, 1, 1, 0, 0, 0});
  CurrentFileFilter.attrSelect = {' ', 'N', ' ', ' '};
  RereadDirectory();
  EXPECT_EQ(Names(), std::vector<std::string>{"B.DAT"});
  EXPECT_EQ(CurrentPanel->filter.view(), "*.DAT");
  EXPECT_EQ(CurrentPanel->dateTo, CurrentFileFilter.dateTo);
  EXPECT_EQ(CurrentPanel->attrSelect, CurrentFileFilter.attrSelect);
}

TEST_F(DirReadTest, TableStoreRoundTripInFileAndXms) {
  struct Case {
    bool xms;
    int count;
  } cases[] = {{false, 3}, {true, 3}, {false, kTableCapacity}, {true, kTableCapacity}, {false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.xms ? "XMS " : "file ") << c.count);
    Start();
    // The result tells whether XMS was obtained; without it the table goes to the file.
    ASSERT_EQ(AllocateTableStore(c.xms), c.xms);
    EXPECT_EQ(TableStoreInXms(), c.xms);
    std::vector<FileEntryBytes> want(static_cast<std::size_t>(c.count));
    for (int i = 1; i <= c.count; ++i) {
      FileEntry& e = FileTable[i];
      e = FileEntry();
      e.name = "N" + std::to_string(i);
      e.longName = "Long name " + std::to_string(i);
      e.ext = ".X";
      // From the second entry on the size needs more than 32 bits, and the times below have their
      // top bit set, so a field stored too narrow comes back changed.
      e.size = 4'000'000'000ull * static_cast<uint64_t>(i);
      e.attr = static_cast<uint8_t>(i);
      e.time = 0x80000000u + static_cast<uint32_t>(i);
      e.sortKey = std::to_string(i * 7);
      e.flags = static_cast<uint16_t>(i | (i % 2 ? kFlagTagged : kFlagWasTagged));
      // The encoded bytes are kept for the comparison, which covers all stored fields at once.
      // Entry i of the table is element i - 1 here.
      EncodeFileEntry(e, want[static_cast<std::size_t>(i - 1)].data());
    }
    CurrentPanel->count = static_cast<uint16_t>(c.count);
    ASSERT_TRUE(SaveTable('B'));
    uint8_t attr = 0;
    // Also holds for the case of 0 entries: saving an empty table still creates the file.
    EXPECT_EQ(DosGetAttr(TempFilePath('B'), attr), !c.xms) << "XMS keeps the table off the disk";
    if (c.xms) SwapTableStoreBlocks();  // as the previous-directory swap does
    // Wipes the whole table, so that matching entries can only have come from the store.
    for (int i = 1; i <= kTableCapacity; ++i) FileTable[i] = FileEntry();
    ASSERT_TRUE(LoadTable('B', c.count));
    for (int i = 1; i <= c.count; ++i) {
      FileEntryBytes got{};
      EncodeFileEntry(FileTable[i], got.data());
      ASSERT_EQ(got, want[static_cast<std::size_t>(i - 1)]) << "entry " << i;
    }
    EXPECT_TRUE(messages_.empty());
    TearDown();
  }
}

TEST_F(DirReadTest, SwapFileThatCannotBeCreatedIsReported) {
  Start();
  ::setenv("TEMP", "/nonexistent/quim-swap", 1);
  // The names were built in Start from the old TEMP and must be built again to point to the
  // missing directory.
  MakeTempNamesWith(4242);
  CurrentPanel->count = 1;
  EXPECT_FALSE(SaveTable('B'));
  EXPECT_TRUE(MessageShown("Can't open Swapfile:"));
  EXPECT_TRUE(MessageShown("/nonexistent/quim-swap/$TB04242.TMP"));
  EXPECT_FALSE(LoadTable('B', 1));
  EXPECT_NE(LastDosError, 0);
}

TEST_F(DirReadTest, VolumeLabelRightAlignedWithoutItsDot) {
  struct Case {
    const char* label;
    // A label is found in the form of a file name, with a dot after the eighth character. The
    // panel drops the dot and pads on the left to 12 columns: "DATA" gets 8 blanks, "MYVOLUMELBL"
    // one.
    const char* found;
    const char* shown;
  } cases[] = {
      {"", "", "    <NoName>"},
      {"MYVOLUMELBL", "MYVOLUME.LBL", " MYVOLUMELBL"},
      {"DATA", "DATA", "        DATA"},
  };
  for (const Case& c : cases) {
    Start();
    // Drives count from 0 for A:, so 2 is C:.
    ASSERT_TRUE(DosSetVolumeLabel(2, c.label));
    EXPECT_EQ(VolumeLabelOf('C').view(), c.found);
    RereadDirectory();
    EXPECT_EQ(CurrentPanel->volumeLabel.view(), c.shown);
    TearDown();
  }
}

TEST_F(DirReadTest, LongAndShortNameReading) {
  struct Case {
    bool lfn;
    const char* readme;       // the stored name + ext of README
    const char* longPath;     // of the Program Files directory
  } cases[] = {
      {true, "README", "C:\\Program Files"},
      {false, "README.", "C:\\PROGRA~1"},
  };
  for (const Case& c : cases) {
    Start(c.lfn ? std::vector<std::string>{} : std::vector<std::string>{"QUIM_LFN=0"});
    drive_->WriteFile("README");
    drive_->WriteFile("Report.final.html");
    drive_->WriteFile("Program Files/x.txt");
    RereadDirectory();
    std::vector<std::string> names = Sorted(Names());
    // Two files; the Program Files directory is not an entry.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], c.readme);
    for (int i = 1; i <= 2; ++i) {
      const FileEntry& e = FileTable[i];
      // Either entry may be the report, so it is picked by its short name, which is the same in
      // both modes. The long name is split at its last dot, and the extension is cut to the dot
      // and three characters: ".html" becomes ".htm".
      if (e.name.view() != "REPORT~1") continue;
      EXPECT_EQ(e.longName.view(), c.lfn ? "Report.final" : "");
      EXPECT_EQ(e.ext.view(), c.lfn ? ".htm" : ".HTM");
    }
    ASSERT_TRUE(DosChDir("PROGRA~1"));
    EXPECT_EQ(GetCurrentDir(CurDirDrive::Current()).view(), c.longPath);
    RereadDirectory();
    // The path stays in short form in both modes; only longPath follows the long names.
    EXPECT_EQ(CurrentPanel->path.view(), "C:\\PROGRA~1");
    EXPECT_EQ(CurrentPanel->longPath.view(), c.longPath);
    TearDown();
  }
}

TEST_F(DirReadTest, LowMemoryBelow65500Bytes) {
  // The two values sit on either side of the limit: 65499 bytes count as low memory, 65500 do not.
  for (auto [heap, low] : {std::pair{"65499", true}, std::pair{"65500", false}}) {
    Start({std::string("QUIM_HEAP=") + heap});
    EXPECT_EQ(LowMemory(), low) << heap;
    TearDown();
  }
}

}  // namespace
}  // namespace quim
