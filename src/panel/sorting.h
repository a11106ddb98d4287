#pragma once
// The order of the file list: the sort menu, the sort keys of every order, the sort of the
// table by those keys, and a re-sort that keeps the highlighted file under the bar.
#include <cstdint>
#include <string_view>

#include "base/short_str.h"
#include "panel/file_table.h"

namespace quim {

// Orders 1..10 (CurrentPanel->sortOrder).
enum SortOrder : uint8_t {
  kSortByName = 1,
  kSortByExtension,
  kSortBySize,
  kSortByDate,
  kSortByTime,
  kSortByReadOnly,
  kSortBySystem,
  kSortByArchive,
  kSortByHidden,
  kSortUnsorted,
};

// The status panel's text of an order ("by name" .. "Unsorted", else "Unknown").
std::string_view SortOrderName(uint8_t order);

// Appends the key part of one order to key (which holds at most 12 characters):
//  1 name + ext; 2 ext upper-cased and padded to 4, then name; 3 the size right-aligned in
//  12 (sizes of 13 digits or more: ':' and the size in 11 base-64 digits '0'..'o', so they
//  sort after every 12-digit size and among themselves); 4 the packed date/time as an
//  unsigned number right-aligned in 12; 5 the time of day in seconds right-aligned in 6,
//  then yy, mm, dd; 6..9 " 0" with the read-only, system, archive or hidden bit, " 1"
//  without; 10 the reading-order number right-aligned in 12. Other orders add nothing.
void BuildSortKey(uint8_t order, const FileEntry& entry, ShortStr<12>& key);

// Builds every entry's sortKey from CurrentPanel's sortOrder (the attribute orders add
// prevSortOrder behind) and sorts entries 1..count by it, byte-wise. Equal keys keep no
// particular order.
void SortTable();

// Sorts and keeps the highlighted file highlighted (the first row when it is gone), then
// draws the list and the highlighted row.
void ResortKeepingCursor();

// The "Set sort order" menu on the current order (help topic 16). A choice makes the old
// order prevSortOrder and the choice sortOrder and gives true; Esc or F3 change nothing.
bool SortMenu();

}  // namespace quim
