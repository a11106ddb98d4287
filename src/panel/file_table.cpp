/*
 * Keeps the directory entries in one 1-based table, and the state of two panels, current and
 * previous, beside it. Entries are filled from search records, turned into names for DOS calls,
 * and packed into fixed-size records or read back. Counting, removing and locating act on
 * CurrentPanel and its count. Exchanging the panels swaps only their states, so the table's
 * entries have to be replaced separately.
 */
#include "panel/file_table.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/strings.h"
#include "dos/lfn.h"
#include "dos/paths.h"
#include "panel/patterns.h"

namespace quim {

// The terms stand in stored order, a counted string taking its length byte plus its full width: 9
// + 21 + 5 + 8 + 1 + 4 + 13 + 2 = 63.
static_assert(1 + 8 + 1 + 20 + 1 + 4 + 8 + 1 + 4 + 1 + 12 + 2 == kFileEntrySize);
static_assert(kTableCapacity <= kFlagOrder, "reading-order numbers must fit their bits");

namespace {

struct FileTableState {
  PanelState panels[2];
  bool previousMade = false;
};
FileTableState g;

// Bytes behind the text are zeroed and out moves on by N + 1 whatever the length, which keeps the
// field offsets fixed.
template <std::size_t N>
void PutCounted(uint8_t*& out, const ShortStr<N>& s) {
  *out++ = static_cast<uint8_t>(s.size());
  std::memset(out, 0, N);
  std::memcpy(out, s.data(), s.size());
  out += N;
}

template <std::size_t N>
void GetCounted(const uint8_t*& in, ShortStr<N>& s) {
  // Only the text is cut to N; in still moves over the whole field, so a wrong length byte cannot
  // shift the fields after it.
  std::size_t n = std::min<std::size_t>(*in++, N);
  s = std::string_view(reinterpret_cast<const char*>(in), n);
  in += N;
}

// Shifting puts the low byte first on any host: 0x1234 in two bytes becomes 34 12.
template <typename T>
void PutLe(uint8_t*& out, T v, int bytes) {
  for (int i = 0; i < bytes; ++i) *out++ = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

template <typename T>
void GetLe(const uint8_t*& in, T& v, int bytes) {
  uint64_t x = 0;
  for (int i = 0; i < bytes; ++i) x |= static_cast<uint64_t>(*in++) << (8 * i);
  v = static_cast<T>(x);
}

}  // namespace

void EncodeFileEntry(const FileEntry& e, uint8_t* out) {
  PutCounted(out, e.name);
  PutCounted(out, e.longName);
  PutCounted(out, e.ext);
  PutLe(out, e.size, 8);
  *out++ = e.attr;
  PutLe(out, e.time, 4);
  PutCounted(out, e.sortKey);
  PutLe(out, e.flags, 2);
}

void DecodeFileEntry(const uint8_t* in, FileEntry& e) {
  GetCounted(in, e.name);
  GetCounted(in, e.longName);
  GetCounted(in, e.ext);
  GetLe(in, e.size, 8);
  e.attr = *in++;
  GetLe(in, e.time, 4);
  GetCounted(in, e.sortKey);
  GetLe(in, e.flags, 2);
}

FileTableArray FileTable;
PanelState* CurrentPanel = &g.panels[0];
PanelState* PreviousPanel = nullptr;
int ListRows = 17;

FileEntry& FileTableArray::operator[](int i) {
  // The scratch entry is emptied at each stray access, so nothing written to it lasts until the
  // next one.
  if (i < 1 || i > kTableCapacity) return scratch_ = FileEntry();
  // Index 512 is the last slot of block 0, index 513 the first of block 1.
  std::unique_ptr<Block>& block = blocks_[static_cast<std::size_t>((i - 1) / kBlock)];
  if (!block) block = std::make_unique<Block>();
  return (*block)[static_cast<std::size_t>((i - 1) % kBlock)];
}

// Makes no block, but serves only a const table; FileTable[i] takes the other form and makes the
// block even for a read.
const FileEntry& FileTableArray::operator[](int i) const {
  if (i < 1 || i > kTableCapacity) return scratch_ = FileEntry();
  const std::unique_ptr<Block>& block = blocks_[static_cast<std::size_t>((i - 1) / kBlock)];
  if (!block) return scratch_ = FileEntry();
  return (*block)[static_cast<std::size_t>((i - 1) % kBlock)];
}

int FileTableArray::Allocated() const {
  int n = 0;
  for (const auto& b : blocks_) n += b ? kBlock : 0;
  // The 32 blocks hold 16384 entries, one more than the capacity, hence the cut.
  return std::min(n, kTableCapacity);
}

void InitFileTable() {
  g.panels[0] = PanelState();
  g.panels[1] = PanelState();
  g.previousMade = false;
  CurrentPanel = &g.panels[0];
  PreviousPanel = nullptr;
}

PanelState& EnsurePreviousPanel() {
  if (!PreviousPanel) {
    // The previous panel gets whichever of the two slots CurrentPanel does not use.
    PanelState* other = CurrentPanel == &g.panels[0] ? &g.panels[1] : &g.panels[0];
    *other = PanelState();
    PreviousPanel = other;
  }
  return *PreviousPanel;
}

void ExchangePanels() {
  EnsurePreviousPanel();
  std::swap(CurrentPanel, PreviousPanel);
}

int CurrentIndex() { return CurrentPanel->topIndex + CurrentPanel->cursorRow; }

void RecountTotals() {
  PanelState& p = *CurrentPanel;
  p.totalBytes = 0;
  p.taggedCount = 0;
  p.taggedBytes = 0;
  for (int i = 1; i <= p.count; ++i) {
    const FileEntry& e = FileTable[i];
    p.totalBytes += e.size;
    if (e.flags & kFlagTagged) {
      ++p.taggedCount;
      p.taggedBytes += e.size;
    }
  }
}

void UpdateTagTotals(const FileEntry& entry) {
  PanelState& p = *CurrentPanel;
  if (entry.flags & kFlagTagged) {
    ++p.taggedCount;
    p.taggedBytes += entry.size;
  } else {
    // Never below zero, whatever the caller did before.
    if (p.taggedCount > 0) --p.taggedCount;
    p.taggedBytes -= std::min(p.taggedBytes, entry.size);
  }
}

void RemoveEntry(int i) {
  PanelState& p = *CurrentPanel;
  if (i < 1 || i > p.count) return;
  // Must come before the shift, which overwrites the size of entry i.
  p.totalBytes -= std::min(p.totalBytes, FileTable[i].size);
  for (int k = i; k < p.count; ++k) FileTable[k] = FileTable[k + 1];
  // Here count is still the old one. With 20 entries, 17 rows and topIndex 3 the window ends at
  // the last entry; topIndex 2 then shows entries 3 to 19 and leaves no empty row. When nothing is
  // scrolled off, the highlight moves up instead.
  if (p.topIndex + ListRows == p.count || i == p.count) {
    if (p.topIndex > 0)
      --p.topIndex;
    else
      p.cursorRow = static_cast<uint16_t>(std::max(1, p.cursorRow - 1));
  }
  --p.count;
  p.cursorRow = static_cast<uint16_t>(std::max(1, std::min<int>(p.cursorRow, p.count)));
}

bool LocateEntry(std::string_view fileName) {
  PanelState& p = *CurrentPanel;
  const std::string want = UpcaseText(fileName.substr(0, std::min<std::size_t>(fileName.size(), 12)));
  for (int i = 1; i <= p.count; ++i) {
    const FileEntry& e = FileTable[i];
    std::string have = UpcaseText(EntryFileName(e));
    // DOS names a file without extension with or without its dot.
    if (have != want && have + "." != want) continue;
    const int rows = std::max(1, ListRows);
    // With 17 rows and 100 entries, entry 40 gives topIndex 32 and row 8. Entry 5 stays at
    // topIndex 0, and entry 98 stops at 83, so the window remains full.
    p.topIndex = static_cast<uint16_t>(std::max(0, std::min(i - rows / 2, p.count - rows)));
    p.cursorRow = static_cast<uint16_t>(std::max(1, i - p.topIndex));
    return true;
  }
  return false;
}

void FillEntry(int index, const DosSearchRec& rec) { FillEntry(index, rec, LfnActive != 0); }

void FillEntry(int index, const DosSearchRec& rec, bool longNames) {
  FileEntry& e = FileTable[index];
  if (longNames) {
    ShortStr<255> dir, body;
    ShortStr<4> ext;
    SplitLongPath(rec.name, dir, body, ext);
    // A dot-file's leading dots start no extension: like README, it is all name.
    if (!ext.empty() && body.view().find_first_not_of('.') == std::string_view::npos) {
      body = rec.name;
      ext.clear();
    }
    e.longName = body;
    e.ext = ext;
    ShortStr<4> aliasExt;
    // A record without a separate short name has its own name used as the alias.
    const std::string_view alias = rec.shortName.empty() ? rec.name.view() : rec.shortName.view();
    SplitShortName(alias, e.name, aliasExt);
    e.alias = alias;
  } else {
    // A reused slot may still hold an alias, which EntryFileName would prefer to name and ext.
    e.longName.clear();
    e.alias.clear();
    SplitShortName(rec.name, e.name, e.ext);
  }
  e.ref = rec.ref;
  e.size = rec.size;
  e.attr = rec.attr;
  e.time = rec.time;
}

std::string EntryFileName(const FileEntry& e) {
  if (!e.alias.empty()) return e.alias.str();
  return e.ext.view() == "." ? e.name.str() : e.name.str() + e.ext.str();
}

DosPath EntryCallName(const FileEntry& e) { return IdentifiedName(EntryFileName(e), e.ref); }

std::string PanelDirectory() { return RootToDrive(CurrentPanel->path.view()).str(); }

// A root arrives as "C:", so the joined name has a single backslash.
DosPath EntryFullName(const FileEntry& e) { return PanelDirectory() + "\\" + EntryCallName(e); }

}  // namespace quim
