#include "panel/file_filter.h"

#include "base/dos_time.h"

namespace quim {

FileFilter StandardFileFilter() {
  FileFilter f;
  f.nameFilter = "*.*";
  f.dateFrom = PackDosTime({1980, 1, 1, 0, 0, 0});
  f.dateTo = PackDosTime({2040, 12, 31, 0, 0, 0});
  return f;
}

FileFilter CurrentFileFilter = StandardFileFilter();

bool SizeInRange(uint64_t size, uint32_t sizeFrom, uint32_t sizeTo) {
  if (size < sizeFrom) return false;
  return sizeTo >= kFilterSizeUnbounded || size <= sizeTo;
}

}  // namespace quim
