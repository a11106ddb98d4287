/*
 * Supplies the standard filter, which is also the first CurrentFileFilter, and tests sizes and
 * packed dates against inclusive bounds.
 */
#include "panel/file_filter.h"

#include "base/dos_time.h"

namespace quim {

FileFilter StandardFileFilter() {
  FileFilter f;
  f.nameFilter = "*.*";
  f.dateFrom = PackDosTime({1980, 1, 1, 0, 0, 0});
  f.dateTo = kFilterDateUnbounded;
  return f;
}

FileFilter CurrentFileFilter = StandardFileFilter();

bool SizeInRange(uint64_t size, uint32_t sizeFrom, uint32_t sizeTo) {
  if (size < sizeFrom) return false;
  return sizeTo >= kFilterSizeUnbounded || size <= sizeTo;
}

bool DateInRange(uint32_t time, uint32_t dateFrom, uint32_t dateTo) {
  // Hours start at bit 11, and 24 << 11 is 0xC000. A time of 23:59:58 (0xBF7D) thus passes,
  // provided dateTo has time part 0.
  constexpr uint32_t kEndOfDay = 0xC000;  // 00:00:00 plus this is 24:00:00
  if (time < dateFrom) return false;
  return dateTo >= kFilterDateUnbounded || time <= dateTo + kEndOfDay;
}

}  // namespace quim
