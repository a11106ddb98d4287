// Shutdown: what must survive is saved, the temporary files go, the screen is given back.
#include <cstdio>

#include "app/program.h"
#include "dos/temp_names.h"
#include "exec/history.h"
#include "panel/dir_read.h"
#include "tui/screen.h"

namespace quim {

void ShutdownSavingSteps() {
  // Tree logs are written here once their module keeps them.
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
  std::fputs("Bye...\n", stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace quim
