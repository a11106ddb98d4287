/*
 * Hands the filter fields of Settings to the dialog, then reads LastKey to detect Esc.
 */
#include "app/default_filter.h"

#include "app/settings.h"
#include "panel/filter_dialog.h"
#include "tui/window.h"

namespace quim {

bool EditDefaultFileFilter() {
  SettingsRecord& s = Settings;
  FileFilterDialog(s.nameFilter, s.dateFrom, s.dateTo, s.sizeFrom, s.sizeTo, s.attrSelect, 15);
  return LastKey != 27;
}

}  // namespace quim
