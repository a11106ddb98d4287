// Shutdown: what must survive is saved, the temporary files go, the screen is given back.
#include <cstdio>

#include "app/program.h"
#include "app/settings.h"
#include "dos/temp_names.h"
#include "exec/history.h"
#include "panel/dir_read.h"
#include "platform/process/host_exec.h"
#include "tree/tree_log.h"
#include "tui/screen.h"
#include "viewedit/viewedit.h"

namespace quim {

void ShutdownSavingSteps() {
  // First what cannot be had again: the editor's unsaved text (an end by a signal).
  SaveEditorRecovery();
  ShutdownTrees(Settings.saveTree != 0);
  SaveHistory(false);  // quietly: this also runs when the terminal is gone
  DeleteTempFiles();
  FreeTableStore();
}

int Shutdown() {
  SaveHistory(true);
  ShutdownSavingSteps();
  TextAttr = 0x07;
  if (Font8x8Active()) SelectFont8x8(false);
  SetViewport(1, 1, ScreenCols, ScreenRows);
  ClearViewport();
  CursorNormal();
  FlushScreen();
  ScreenDone();
  HostUserScreenStartLine();  // after a program's last output, a line of its own
  std::fputs("Bye...\n", stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace quim
