#include "panel/previous_dir.h"

#include <string>

#include "dos/temp_names.h"
#include "panel/command_context.h"
#include "panel/dir_read.h"
#include "panel/drive_change.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/window.h"

namespace quim {
namespace {

constexpr uint8_t kHelpPreviousDir = 12;

bool StoreFileExists(char store) {
  uint8_t attr = 0;
  const uint16_t keep = LastDosError;
  const bool found = DosGetAttr(TempFilePath(store), attr);
  LastDosError = keep;
  return found;
}

void SwapfileNotFound(char store, uint16_t code) {
  ShowMessage(MessageColors, "Swapfile not found:", TempFilePath(store), SwapErrorText(code));
}

// Fills the table with count entries of the previous directory. The file store then
// hands "$TB" over to the table just saved under "$TC". Each file failure is reported
// and the rest goes on; false when no entries were read.
bool RestoreTable(int count) {
  if (TableStoreInXms()) return LoadTable('B', count);  // an XMS failure is not shown
  const bool read = LoadTable('B', count);
  if (!read) SwapfileNotFound('B', LastDosError);
  const LongStr b = TempFilePath('B');
  DosDelete(b);
  if (!DosRename(TempFilePath('C'), b, false)) SwapfileNotFound('C', LastDosError);
  return read;
}

// A window of another height may have been in force when the panel was left; the same
// entry stays highlighted.
void KeepHighlightInWindow(PanelState& p) {
  if (p.count == 0) {
    p.topIndex = 0;
    p.cursorRow = 1;
    return;
  }
  if (p.cursorRow > ListRows) {
    p.topIndex = static_cast<uint16_t>(p.topIndex + p.cursorRow - ListRows);
    p.cursorRow = static_cast<uint16_t>(ListRows);
  }
  if (p.cursorRow < 1) p.cursorRow = 1;
  if (CurrentIndex() > p.count) GotoEntry(p.count);
}

}  // namespace

void PreviousDirectory() {
  SetCommandHelp(kHelpPreviousDir);
  if (PreviousPanel == nullptr || (!TableStoreInXms() && !StoreFileExists('B'))) {
    ShowMessage(MessageColors, "No previous Directory available until",
                "you log to another disk or directory.", "Directory swapping aborted.");
    return;
  }
  const std::string target = PreviousPanel->path.str();
  if (!SetCurrentDirectory(target)) {
    ShowMessage(MessageColors, "DOS cannot change to previous directory", target,
                "Directory swapping aborted.");
    SetCurrentDirectory(CurrentPanel->path.view());
    return;
  }
  if (TableStoreInXms()) SwapTableStoreBlocks();
  SaveTable('C');
  const bool restored = RestoreTable(PreviousPanel->count);
  ExchangePanels();
  PanelState& p = *CurrentPanel;
  if (!restored) {
    p.count = 0;
    p.totalBytes = 0;
    p.taggedCount = 0;
    p.taggedBytes = 0;
  }
  KeepHighlightInWindow(p);
  DrawStatusBoxes();
  ClearFileList();
  DrawFileListAndHighlight();
}

}  // namespace quim
