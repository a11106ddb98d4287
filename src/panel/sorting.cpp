/*
 * Turns the field chosen by the sort order into a text key of at most 12 characters per entry, so
 * one quicksort with a byte-wise compare serves every order. SortMenu only records the choice in
 * the current panel; the table keeps its old order until SortTable runs, directly or through
 * ResortKeepingCursor. Sorting moves the entries themselves, so an index taken before it may name
 * another file afterwards.
 */
#include "panel/sorting.h"

#include <array>
#include <string>
#include <utility>

#include "base/dos_time.h"
#include "base/strings.h"
#include "dos/number_format.h"
#include "panel/command_context.h"
#include "panel/panel_display.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

// hotPos counts from 1 and includes the leading blank. " System" uses 3, the 'y', because " Size"
// already has the 'S'.
struct OrderText {
  std::string_view menuItem;
  int hotPos;
  std::string_view status;
};
// Row n - 1 belongs to order n. SortMenu and SortOrderName both rely on this, so the rows must
// follow the SortOrder values.
constexpr std::array<OrderText, 10> kOrders = {{
    {" Name", 2, "by name"},
    {" Extension", 2, "by extension"},
    {" Size", 2, "by size"},
    {" Date", 2, "by date"},
    {" Time", 2, "by time"},
    {" Readonly attr", 2, "by readonly file attribute"},
    {" System   attr", 3, "by system file attribute"},
    {" Archive  attr", 2, "by archive file attribute"},
    {" Hidden   attr", 2, "by hidden file attribute"},
    {" Unsorted", 2, "Unsorted"},
}};

constexpr uint64_t kTwelveDigits = 1'000'000'000'000ull;  // the first size of 13 digits

// Sizes too long for twelve decimal digits: a mark above '9', then eleven fixed-width
// base-64 digits whose characters rise with their values, so the byte-wise compare of the
// keys is the numeric compare of the sizes.
std::string HugeSizeKey(uint64_t size) {
  // The loop stops at 1, so key[0] keeps its ':'. Eleven digits of 6 bits give 66 bits, enough for
  // any 64-bit size. The smallest size that comes here, 1,000,000,000,000, has the low digits 41,
  // 17, 0, 0 and so ends in "YA00".
  std::string key(12, ':');
  for (int i = 11; i >= 1; --i) {
    key[static_cast<std::size_t>(i)] = static_cast<char>('0' + (size & 63));
    size >>= 6;
  }
  return key;
}

std::string SizeKey(uint64_t size) {
  if (size < kTwelveDigits) return NumStr(static_cast<int64_t>(size), 12).str();
  return HugeSizeKey(size);
}

// '0' sorts before '1', so files with the bit set come first. The part takes two characters and
// leaves ten for the previous order's key.
std::string AttrKey(const FileEntry& e, uint8_t bit) { return (e.attr & bit) ? " 0" : " 1"; }

// Hoare partitioning around a copy of the middle key; both halves sorted in turn, the
// smaller one by recursion so the depth stays logarithmic.
void QuickSort(int lo, int hi) {
  // An empty table arrives as lo 1, hi 0 and ends here at once. The pivot has to be a copy because
  // the swaps can move the entry it came from.
  while (lo < hi) {
    const ShortStr<12> pivot = FileTable[(lo + hi) / 2].sortKey;
    int i = lo, j = hi;
    while (i <= j) {
      while (CompareText(FileTable[i].sortKey, pivot) < 0) ++i;
      while (CompareText(pivot, FileTable[j].sortKey) < 0) --j;
      // Equal keys are swapped too, which moves both indexes on and keeps the loop from standing
      // still on a run of duplicates.
      if (i <= j) {
        std::swap(FileTable[i], FileTable[j]);
        ++i;
        --j;
      }
    }
    // With lo 1, hi 10, j 3 and i 4, the three entries 1..3 are sorted by recursion and the loop
    // goes on with 4..10.
    if (j - lo < hi - i) {
      if (lo < j) QuickSort(lo, j);
      lo = i;
    } else {
      if (i < hi) QuickSort(i, hi);
      hi = j;
    }
  }
}

}  // namespace

std::string_view SortOrderName(uint8_t order) {
  // The test must come before the subtraction: order 0 would wrap to a huge index.
  if (order < 1 || order > kOrders.size()) return "Unknown";
  return kOrders[order - 1u].status;
}

// The key is appended to and not cleared, which lets SortTable put two orders into one key.
void BuildSortKey(uint8_t order, const FileEntry& e, ShortStr<12>& key) {
  switch (order) {
    case kSortByName:
      key += e.name.view();
      key += e.ext.view();
      break;
    case kSortByExtension:
      // The padding starts the name at the fifth character whatever the extension's length: ".C"
      // becomes ".C  " and sorts before ".COM".
      key += PadRight(UpcaseText(e.ext.view()), 4);
      key += e.name.view();
      break;
    case kSortBySize: key += SizeKey(e.size); break;
    case kSortByDate:
      // Unsigned, so that dates from 2044 on (bit 31 set) still sort after earlier ones.
      key += NumStr(static_cast<int64_t>(e.time), 12).view();
      break;
    case kSortByTime: {
      const DosDateTime t = UnpackDosTime(e.time);
      // 14:30:10 gives 52210, right-aligned as " 52210"; the six date digits then fill the key to
      // 12 and order files of the same time.
      key += NumStr(t.hour * 3600 + t.minute * 60 + t.second, 6).view();
      key += TwoDigits(t.year % 100) + TwoDigits(t.month) + TwoDigits(t.day);
      break;
    }
    case kSortByReadOnly: key += AttrKey(e, kAttrReadOnly); break;
    case kSortBySystem: key += AttrKey(e, kAttrSystem); break;
    case kSortByArchive: key += AttrKey(e, kAttrArchive); break;
    case kSortByHidden: key += AttrKey(e, kAttrHidden); break;
    case kSortUnsorted: key += NumStr(e.flags & kFlagOrder, 12).view(); break;
    default: break;
  }
}

void SortTable() {
  PanelState& p = *CurrentPanel;
  const bool byAttr = p.sortOrder >= kSortByReadOnly && p.sortOrder <= kSortByHidden;
  for (int i = 1; i <= p.count; ++i) {
    FileEntry& e = FileTable[i];
    e.sortKey.clear();
    BuildSortKey(p.sortOrder, e, e.sortKey);
    // An attribute only splits the files into two groups; the previous order sorts within each.
    // Read-only after name gives README.TXT the key " 0README.TXT" when its bit is set.
    if (byAttr) BuildSortKey(p.prevSortOrder, e, e.sortKey);
  }
  QuickSort(1, p.count);
}

void ResortKeepingCursor() {
  PanelState& p = *CurrentPanel;
  std::string name;
  // The name is kept instead of the index, as the sort may move the file. For an empty table it
  // stays empty, and the highlight goes to the first row without a search.
  if (p.count > 0) {
    const FileEntry& e = FileTable[CurrentIndex()];
    name = e.name.str() + e.ext.str();
  }
  SortTable();
  if (name.empty() || !LocateEntry(name)) {
    p.topIndex = 0;
    p.cursorRow = 1;
  }
  DrawFileListAndHighlight();
}

bool SortMenu() {
  DrawKeyBar(PromptKeyLabels);
  Menu* menu = MenuNew();
  MenuAddSubmenu(30, LastRow / 2 - 4, 0, MenuOrientation::Vertical, CurrentFrameChars(), MenuColors,
                 "Set sort order");
  MenuSetEffects(PanelMenusExplode(), true, false);
  MenuSetWidth(20);
  MenuSetHeight(10);
  // Each item returns i + 1, which is its SortOrder value, so the choice can be stored as it is.
  for (std::size_t i = 0; i < kOrders.size(); ++i)
    MenuAddItem(kOrders[i].menuItem, static_cast<int>(i + 1), kOrders[i].hotPos,
                static_cast<uint32_t>(i + 1));
  MenuEndSubmenu();
  MenuSetChoice(menu, CurrentPanel->sortOrder);
  SetCommandHelp(16);
  uint8_t exitKey = 0;
  const uint32_t choice = MenuRun(menu, exitKey);
  MenuDispose(menu);
  if (exitKey == 27 || exitKey == kMenuExitF3 || choice < 1 || choice > kOrders.size())
    return false;
  PanelState& p = *CurrentPanel;
  // The old order must be saved before it is overwritten; the attribute orders use it as their
  // second key.
  p.prevSortOrder = p.sortOrder;
  p.sortOrder = static_cast<uint8_t>(choice);
  return true;
}

}  // namespace quim
