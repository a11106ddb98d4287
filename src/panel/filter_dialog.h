#pragma once
// The file filter dialog: name patterns, a date range, a size range and the four attribute
// selectors, edited in place. It serves the main panel's filter (F7), the configured
// default filter and the filter of the file search.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/short_str.h"

namespace quim {

// Edits the six values in place; LastKey is 27 when the dialog was left with Esc (or F3,
// or no window could be opened), and then every value is as it was. Enter stores the
// values when the from date is not after the to date and the from size not above the to
// size; the name filter loses leading and trailing blanks and ';' and is "*.*" when
// nothing is left. The sizes are the filter's 32-bit bounds (999,999,999: no upper bound).
void FileFilterDialog(ShortStr<79>& nameFilter, uint32_t& dateFrom, uint32_t& dateTo,
                      uint32_t& sizeFrom, uint32_t& sizeTo, std::array<char, 4>& attrSelect,
                      uint8_t helpTopic);

// "dd.mm.yyyy" (day in characters 1-2, month 4-5, year 7-10) to a packed DOS date/time at
// 00:00:00. Parts that are no number count as 0; the year is taken into 1980..2107.
uint32_t DateTextToPacked(std::string_view text);
// The date part of a packed date/time as "dd.mm.yyyy".
std::string PackedToDateText(uint32_t packed);

}  // namespace quim
