#include "panel/dir_read.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "base/strings.h"
#include "dos/lfn.h"
#include "dos/number_format.h"
#include "dos/temp_names.h"
#include "panel/file_filter.h"
#include "panel/file_table.h"
#include "panel/patterns.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/window.h"

namespace quim {

namespace {

constexpr int64_t kLowMemoryBytes = 65'500;
// A full table in the store, and the byte XMS moves may add to make the count even.
constexpr uint32_t kStoreBytes = kTableCapacity * kFileEntrySize + 1;
// Rounded up to whole kilobytes: 16383 entries of 63 bytes and the spare byte are 1,032,130 bytes,
// so each block takes 1008 KB.
constexpr uint32_t kStoreKilobytes = (kStoreBytes + 1023) / 1024;
constexpr uint32_t kXmsMinFreeKilobytes = 127;
// XMS driver codes for a move that names no block and one that does not fit it.
constexpr int kXmsBadHandle = 0xA2;
constexpr int kXmsBadLength = 0xA7;

struct DirReadState {
  // False until the first RereadDirectory, which has no earlier table to store.
  bool readBefore = false;
  bool xms = false;
  uint16_t xmsBlock[2] = {0, 0};  // [0] takes saves, [1] gives restores
  PanelDrawFn clearList = nullptr;
  PanelDrawFn drawList = nullptr;
  PanelDrawFn sortTable = nullptr;
  ErrorTextFn errorText = nullptr;
  // What a stored table keeps beside its records: each entry's alias and host entry, by
  // where the records went (an XMS block handle, or 0x10000 + the store's letter).
  std::map<int, std::vector<std::pair<ShortStr<12>, HostRef>>> side;
};
DirReadState g;

void SaveSide(int where, int count) {
  auto& v = g.side[where];
  // Drops what a longer table left here, so the list is exactly as long as the table just stored;
  // entry i sits at position i - 1.
  v.clear();
  for (int i = 1; i <= count; ++i) v.emplace_back(FileTable[i].alias, FileTable[i].ref);
}

void LoadSide(int where, int count) {
  const auto& v = g.side[where];
  for (int i = 1; i <= count; ++i) {
    // Entries beyond the stored list get an empty alias and host entry 0; otherwise they would
    // keep those of the table shown until now.
    const bool known = static_cast<std::size_t>(i) <= v.size();
    FileTable[i].alias = known ? v[static_cast<std::size_t>(i - 1)].first : ShortStr<12>();
    FileTable[i].ref = known ? v[static_cast<std::size_t>(i - 1)].second : 0;
  }
}

std::string ErrorTextOf(int code) {
  if (g.errorText) return g.errorText(code);
  return "DOS error " + std::to_string(code);
}

void Message(std::string_view l1, std::string_view l2, std::string_view l3) {
  ShowMessage(MessageColors, l1, l2, l3);
}

std::vector<uint8_t> EncodeTable(int count) {
  // The spare zero byte gives an even-length XMS move something to read when the record bytes are
  // odd in number.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(count) * kFileEntrySize + 1, 0);
  for (int i = 1; i <= count; ++i)
    EncodeFileEntry(FileTable[i], bytes.data() + static_cast<std::size_t>(i - 1) * kFileEntrySize);
  return bytes;
}

uint32_t EvenBytes(int count) {
  // A record has 63 bytes, so an odd count gives an odd length: 3 entries are 189 bytes and move
  // as 190, while 2 entries stay at 126.
  uint32_t n = static_cast<uint32_t>(count) * kFileEntrySize;
  return n + (n & 1);
}

bool SaveToFile(char store, const std::vector<uint8_t>& bytes, uint32_t count) {
  const LongStr path = TempFilePath(store);
  // A store of Quim's own: the file of an earlier save goes (its hidden and system marks do
  // not keep it), and the new one is made new, never through a link someone planted in the
  // temporary directory, readable by the user alone.
  DosDelete(path);
  uint16_t handle = 0;
  if (!DosCreatePrivate(path, 0, handle)) {
    Message("Can't open Swapfile:", path, ErrorTextOf(LastDosError));
    return false;
  }
  NoteTempFileMade(store);
  uint32_t done = 0;
  bool ok = DosWrite(handle, bytes.data(), count, done);
  uint16_t err = LastDosError;
  if (ok && done != count) ok = false, err = kErrDiskFull;
  bool closed = DosClose(handle);
  if (ok && !closed) ok = false, err = LastDosError;
  if (!ok) {
    Message("Error writing to Swapfile:", path, ErrorTextOf(err));
    return false;
  }
  // The file stays usable without the marks, so a file system that refuses them is no error.
  DosSetAttr(path, kAttrHidden | kAttrSystem);
  return true;
}

// Whether a found item goes into the table.
bool Accept(const DosSearchRec& rec, uint32_t dateFrom, uint32_t dateTo, uint32_t sizeFrom, uint32_t sizeTo,
            const std::array<char, 4>& attrSelect) {
  if (rec.attr & (kAttrDirectory | kAttrVolume)) return false;
  if (!DateInRange(rec.time, dateFrom, dateTo)) return false;
  if (!SizeInRange(rec.size, sizeFrom, sizeTo)) return false;
  return AttrFilter(attrSelect, rec.attr);
}

}  // namespace

// ---- Reading --------------------------------------------------------------------------------

ShortStr<12> VolumeLabelOf(char drive) {
  std::string path(1, drive);
  path += ":\\*.*";
  DosSearchRec rec;
  for (bool found = DosFindFirst(path, kAttrVolume, rec); found; found = DosFindNext(rec))
    if (rec.attr & kAttrVolume) return rec.name;
  return {};
}

namespace {

// The DOS current directory of a drive, which is always in short form.
ShortStr<255> ShortCurrentDir(CurDirDrive drive) {
  std::string cur;
  if (!DosGetCurDir(drive, cur)) return {};
  const int d = drive.code == 0 ? DosGetDrive() : drive.code - 1;
  std::string full(1, static_cast<char>('A' + d));
  full += ":\\";
  full += cur;
  return full;
}

}  // namespace

ShortStr<255> GetCurrentDir(CurDirDrive drive) {
  if (!LfnActive) return ShortCurrentDir(drive);
  ShortStr<255> longPath;
  LfnGetCurDir(drive, longPath);
  return longPath;
}

bool LowMemory() { return HostMemAvail() < kLowMemoryBytes; }

void ReadDirectory(std::string_view nameFilter, uint32_t dateFrom, uint32_t dateTo, uint32_t sizeFrom,
                   uint32_t sizeTo, const std::array<char, 4>& attrSelect) {
  PanelState& p = *CurrentPanel;
  const bool lfn = LfnActive != 0;
  p.count = 0;
  p.totalBytes = 0;

  std::string label = p.path.empty() ? std::string() : VolumeLabelOf(p.path[0]).str();
  RemoveAll('.', label);
  if (label.empty()) label = "<NoName>";
  p.volumeLabel = PadLeft(label, 12);

  // A file several patterns find is listed once, where the last of them puts it. Which
  // patterns find it is the search's to say (a pattern without a dot finds a.txt there),
  // so the finds are gathered first and each file's last one is kept.
  std::vector<DosSearchRec> finds;
  std::unordered_map<std::string, std::size_t> lastFind;  // by alias, unique in a directory
  std::string list(nameFilter);
  bool cut = false;  // the table filled on some pattern: files were left out
  while (!list.empty() && !cut) {
    ShortStr<79> pattern = NextPattern(list);
    if (pattern.empty()) continue;  // two separators in a row name no pattern
    DosSearchRec rec;
    bool found = lfn ? LfnFindFirst(pattern, kAttrAny, rec) : DosFindFirst(pattern, kAttrAny, rec);
    while (found) {
      if (Accept(rec, dateFrom, dateTo, sizeFrom, sizeTo, attrSelect)) {
        lastFind[rec.shortName.empty() ? rec.name.str() : rec.shortName.str()] = finds.size();
        finds.push_back(rec);
        if (lastFind.size() > static_cast<std::size_t>(kTableCapacity)) {
          cut = true;
          if (lfn) LfnFindClose(rec);
          break;
        }
      }
      found = lfn ? LfnFindNext(rec) : DosFindNext(rec);
    }
  }
  for (std::size_t i = 0; i < finds.size(); ++i) {
    const DosSearchRec& rec = finds[i];
    if (lastFind[rec.shortName.empty() ? rec.name.str() : rec.shortName.str()] != i) continue;
    if (p.count >= kTableCapacity) {
      cut = true;
      break;
    }
    ++p.count;
    p.totalBytes += rec.size;
    FillEntry(p.count, rec, lfn);
    FileTable[p.count].flags = p.count;
  }

  p.topIndex = 0;
  p.cursorRow = 1;
  p.taggedCount = 0;
  p.taggedBytes = 0;
  if (cut)
    Message("*** Internal buffer overflow ***",
            "This directory contains more than " + NumStr(p.capacity, 5).str() + " files.",
            "Select a more specific filefilter to reduce number of files.");
}

void RereadDirectory() {
  const bool lfn = LfnActive != 0;
  ShortStr<255> shortDir, longDir;
  bool ok;
  if (lfn) {
    longDir = GetCurrentDir(CurDirDrive::Current());
    ok = LastDosError == 0;
    if (ok && !(!longDir.empty() && ShortPathOf(longDir, shortDir))) {
      // No long form or no conversion: the DOS current directory is already short.
      shortDir = ShortCurrentDir(CurDirDrive::Current());
      ok = LastDosError == 0;
    }
  } else {
    shortDir = GetCurrentDir(CurDirDrive::Current());
    ok = LastDosError == 0;
  }
  if (!ok) {
    Message("Drive not ready.", "", "");
    shortDir.clear();
    longDir.clear();
  }

  if (g.readBefore && shortDir.view() != CurrentPanel->path.view()) {
    EnsurePreviousPanel();
    SaveTable('B');
    const uint8_t order = CurrentPanel->sortOrder;
    ExchangePanels();
    CurrentPanel->sortOrder = order;
  }
  g.readBefore = true;

  PanelState& p = *CurrentPanel;
  p.capacity = kTableCapacity;
  p.path = shortDir;
  p.longPath = lfn && !longDir.empty() ? longDir : shortDir;
  const FileFilter& f = CurrentFileFilter;
  p.filter = f.nameFilter;
  p.dateFrom = f.dateFrom;
  p.dateTo = f.dateTo;
  p.attrSelect = f.attrSelect;

  if (g.clearList) g.clearList();
  ReadDirectory(f.nameFilter, f.dateFrom, f.dateTo, f.sizeFrom, f.sizeTo, f.attrSelect);
  if (CurrentPanel->sortOrder < 10 && g.sortTable) g.sortTable();
  if (g.drawList) g.drawList();
}

void ResetDirectoryReading() { g.readBefore = false; }

// ---- Table swap store -----------------------------------------------------------------------

bool AllocateTableStore(bool useXms) {
  // Gives back the blocks of an earlier call, whose handles would otherwise be overwritten and
  // lost.
  FreeTableStore();
  // Enough free memory here does not mean that two full blocks fit; the allocations below decide
  // that.
  if (!useXms || !XmsPresent() || XmsFreeKilobytes() <= kXmsMinFreeKilobytes) return false;
  uint16_t a = 0, b = 0;
  if (!XmsAllocate(kStoreKilobytes, a)) return false;
  if (!XmsAllocate(kStoreKilobytes, b)) {
    // Both blocks or none: the state is set only when both exist, so a failure leaves the store on
    // files.
    XmsFree(a);
    return false;
  }
  g.xmsBlock[0] = a;
  g.xmsBlock[1] = b;
  g.xms = true;
  return true;
}

void FreeTableStore() {
  for (uint16_t& h : g.xmsBlock) {
    if (h) XmsFree(h);
    // Handle 0 stands for no block, so a second call frees nothing.
    h = 0;
  }
  g.xms = false;
}

bool TableStoreInXms() { return g.xms; }

// The side lists need no exchange, since they are keyed by block handle and so follow their
// blocks.
void SwapTableStoreBlocks() { std::swap(g.xmsBlock[0], g.xmsBlock[1]); }

bool SaveTable(char store) {
  const int count = std::min<int>(CurrentPanel->count, kTableCapacity);
  const std::vector<uint8_t> bytes = EncodeTable(count);
  const uint32_t n = static_cast<uint32_t>(count) * kFileEntrySize;
  if (g.xms) {
    if (XmsStore(g.xmsBlock[0], 0, bytes.data(), EvenBytes(count))) {
      // Noted only after the records arrived, so the list under a handle matches what the block
      // holds.
      SaveSide(g.xmsBlock[0], count);
      return true;
    }
    // The code is derived from the handle: 162 without a block, 167 with one. After the message
    // the file is tried.
    const int code = g.xmsBlock[0] ? kXmsBadLength : kXmsBadHandle;
    Message("Error writing to XMS:" + NumStr(code, 3).str(), "", "");
  }
  if (!SaveToFile(store, bytes, n)) return false;
  // Block handles have 16 bits, so keys from 0x10000 up cannot meet one; 'B' gives 0x10042.
  SaveSide(0x10000 + store, count);
  return true;
}

bool LoadTable(char store, int count) {
  // Checked before the size is computed, where a negative count would turn into a huge one. The
  // count comes from the caller, as the stored form does not hold it.
  if (count < 0 || count > kTableCapacity) {
    LastDosError = kErrInvalidParam;
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<std::size_t>(count) * kFileEntrySize + 1, 0);
  const uint32_t n = static_cast<uint32_t>(count) * kFileEntrySize;
  if (g.xms) {
    if (!XmsLoad(g.xmsBlock[1], 0, bytes.data(), EvenBytes(count))) {
      LastDosError = kErrGeneralFailure;
      return false;
    }
  } else {
    uint16_t handle = 0;
    if (!DosOpen(TempFilePath(store), kOpenRead, handle)) return false;
    uint32_t done = 0;
    bool ok = DosRead(handle, bytes.data(), n, done);
    uint16_t err = LastDosError;
    DosClose(handle);
    if (!ok || done != n) {
      // A read that ends early without an error has no code of its own and gets the general one.
      LastDosError = ok ? static_cast<uint16_t>(kErrGeneralFailure) : err;
      return false;
    }
    LastDosError = 0;
  }
  // FileTable is touched only once all bytes are in, so a failed load leaves the shown table
  // whole. CurrentPanel is not changed; its count is the caller's to set.
  for (int i = 1; i <= count; ++i)
    DecodeFileEntry(bytes.data() + static_cast<std::size_t>(i - 1) * kFileEntrySize, FileTable[i]);
  LoadSide(g.xms ? g.xmsBlock[1] : 0x10000 + store, count);
  return true;
}

// ---- Hooks ----------------------------------------------------------------------------------

void SetPanelRedrawHook(PanelDrawFn clearList, PanelDrawFn drawList) {
  g.clearList = clearList;
  g.drawList = drawList;
}

void SetPanelSortHook(PanelDrawFn sortTable) { g.sortTable = sortTable; }

void SetErrorTextHook(ErrorTextFn errorText) { g.errorText = errorText; }

std::string SwapErrorText(int code) { return ErrorTextOf(code); }

}  // namespace quim
