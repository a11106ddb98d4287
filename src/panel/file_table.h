#pragma once
// The table of the shown directory's files, the state of the panel that shows it, and the
// helpers that find, fill, remove and count entries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/short_str.h"
#include "platform/dos_calls.h"

namespace quim {

// The most entries a table holds: what the reading-order number of flags counts.
inline constexpr int kTableCapacity = 16383;

// Bits of FileEntry::flags.
inline constexpr uint16_t kFlagOrder = 0x3FFF;      // reading-order number, 1-based
inline constexpr uint16_t kFlagTagged = 0x4000;
inline constexpr uint16_t kFlagWasTagged = 0x8000;  // processed by the last multi-file command

// One file of the table. Its stored form (table swap store) is kFileEntrySize bytes:
//   0 name (counted, 8)   9 longName (counted, 20)   30 ext (counted, 4)
//  35 size (64-bit LE)   43 attr   44 time (32-bit LE)   48 sortKey (counted, 12)
//  61 flags (16-bit LE)
struct FileEntry {
  ShortStr<8> name;       // 8.3 base name; with long names the base of the short alias
  ShortStr<20> longName;  // first 20 characters of the long name without extension
  ShortStr<4> ext;        // extension with its dot; "." or empty without one
  uint64_t size = 0;
  uint8_t attr = 0;
  uint32_t time = 0;      // packed DOS date/time of the last write
  ShortStr<12> sortKey;   // built by the sort
  uint16_t flags = 0;
  // Kept beside the stored record, in memory only: the entry's alias where ext is the long
  // name's extension, and the host entry itself.
  ShortStr<12> alias;
  HostRef ref = 0;
};

inline constexpr std::size_t kFileEntrySize = 63;
using FileEntryBytes = std::array<uint8_t, kFileEntrySize>;
void EncodeFileEntry(const FileEntry& entry, uint8_t* out);
// Length bytes beyond a field's maximum are cut to it.
void DecodeFileEntry(const uint8_t* in, FileEntry& entry);

// The 1-based table of up to kTableCapacity entries; only 1..CurrentPanel->count are valid.
// Room is made as entries are written, a block of them at a time, so a small directory
// costs little; an entry once made never moves.
class FileTableArray {
 public:
  // An index outside 1..capacity gives a scratch entry, so a stray index cannot write
  // outside the table. Reading an entry that was never written gives an empty one.
  FileEntry& operator[](int i);
  const FileEntry& operator[](int i) const;
  // Entries there is room for now.
  int Allocated() const;

 private:
  static constexpr int kBlock = 512;
  using Block = std::array<FileEntry, kBlock>;
  std::array<std::unique_ptr<Block>, (kTableCapacity + kBlock - 1) / kBlock> blocks_{};
  mutable FileEntry scratch_{};
};
extern FileTableArray FileTable;

// The directory on screen.
struct PanelState {
  uint16_t capacity = kTableCapacity;
  ShortStr<12> volumeLabel;  // right-aligned in 12
  ShortStr<255> path;        // full short path, first character the drive letter
  ShortStr<255> longPath;    // the same as a long path, or path
  ShortStr<79> filter;       // name filter the table was read with
  uint32_t dateFrom = 0;
  uint32_t dateTo = 0;
  std::array<char, 4> attrSelect{' ', ' ', ' ', ' '};
  uint8_t sortOrder = 1;     // 1..10, 10 unsorted
  uint8_t prevSortOrder = 1;
  uint16_t count = 0;
  uint64_t totalBytes = 0;
  uint16_t taggedCount = 0;
  uint64_t taggedBytes = 0;
  uint16_t cursorRow = 1;    // 1-based row of the highlight in the list window
  uint16_t topIndex = 0;     // entries scrolled off above the window
};

// Never null once the module is loaded; PreviousPanel is null until the first change of
// directory.
extern PanelState* CurrentPanel;
extern PanelState* PreviousPanel;

// Rows of the list window. The main-panel display sets it from its geometry; 17 is the
// figure of the 25-row screen.
extern int ListRows;

// Start-up: a fresh CurrentPanel with an empty table, no PreviousPanel, and the next
// directory read counted as the first.
void InitFileTable();
// The previous panel, made on first use.
PanelState& EnsurePreviousPanel();
// CurrentPanel and PreviousPanel change places (PreviousPanel is made when missing).
void ExchangePanels();

// topIndex + cursorRow: the highlighted entry.
int CurrentIndex();

void RecountTotals();
// After the tagged bit of entry was flipped.
void UpdateTagTotals(const FileEntry& entry);
// Removes entry i and keeps the highlight inside the table; tag totals are left to
// RecountTotals.
void RemoveEntry(int i);
// Finds the entry named fileName (case-insensitive, cut to 12) and scrolls it into the
// middle of the window. An entry without extension is found by its name with or without
// the trailing dot.
bool LocateEntry(std::string_view fileName);

// Sets name, longName, ext, size, attr and time of entry index from a search record;
// flags stay. The first form follows LfnActive.
void FillEntry(int index, const DosSearchRec& rec);
void FillEntry(int index, const DosSearchRec& rec, bool longNames);

// The entry's 8.3 name (its alias with long names); no trailing dot without extension.
std::string EntryFileName(const FileEntry& e);
// The name that DOS calls on the entry take: its 8.3 name naming the host entry itself, so
// that a call never reaches another file that shows the same name.
DosPath EntryCallName(const FileEntry& e);
// The shown directory as names are joined to it: a root as drive letter and colon.
std::string PanelDirectory();
// Shown directory + "\" + EntryCallName.
DosPath EntryFullName(const FileEntry& e);

}  // namespace quim
