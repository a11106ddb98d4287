#pragma once
// The file filter in force: what the next directory read lets into the table. Start-up
// fills it from the settings; the filter dialog changes it.
#include <array>
#include <cstdint>

#include "base/dos_time.h"
#include "base/short_str.h"

namespace quim {

// The largest upper size bound the filter holds (nine digits); it means no upper bound,
// since host files can pass any 32-bit figure.
inline constexpr uint32_t kFilterSizeUnbounded = 999'999'999;

// The largest to-date the filter holds; it means no upper bound, since host files are
// dated up to 2107.
inline constexpr uint32_t kFilterDateUnbounded = PackDosTime({2040, 12, 31, 0, 0, 0});

struct FileFilter {
  ShortStr<79> nameFilter;        // patterns separated by blanks or ';'
  uint32_t dateFrom = 0;          // packed DOS date/time, time part 0
  uint32_t dateTo = 0;
  uint32_t sizeFrom = 0;
  uint32_t sizeTo = kFilterSizeUnbounded;
  std::array<char, 4> attrSelect{' ', ' ', ' ', ' '};  // read-only, system, archive, hidden
};

// "*.*", 01.01.1980 .. 31.12.2040, 0 .. 999,999,999, four blanks.
FileFilter StandardFileFilter();

// The current filter of the main panel.
extern FileFilter CurrentFileFilter;

// Whether a size lies in the range; an upper bound of kFilterSizeUnbounded or more has
// no limit.
bool SizeInRange(uint64_t size, uint32_t sizeFrom, uint32_t sizeTo);
// Whether a packed time lies from dateFrom to the end of the day dateTo; a to-date of
// kFilterDateUnbounded or later has no limit.
bool DateInRange(uint32_t time, uint32_t dateFrom, uint32_t dateTo);

}  // namespace quim
