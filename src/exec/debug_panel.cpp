// The Debug Panel: what the program knows about memory, handles, the host and its stack.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/strings.h"
#include "dos/lfn.h"
#include "dos/stack_guard.h"
#include "dos/temp_names.h"
#include "exec/run_program.h"
#include "panel/dir_read.h"
#include "platform/dos_calls.h"
#include "platform/process/host_stack.h"
#include "tui/colors.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

// Baseline for the "Used Mem" row. InitDebugFigures has to run first; until then it is 0 and that
// row shows the free memory negated.
struct DebugState {
  int64_t freeAtStart = 0;
};
DebugState dbg;

std::string Bool(bool b) { return b ? "TRUE" : "FALSE"; }

std::string Version(uint8_t major, uint8_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// Takes one snapshot of the figures, a string per row. The two extra XMS rows appear only when XMS
// is present, so callers size the window from the result.
std::vector<std::string> Figures() {
  std::vector<std::string> rows;
  const int64_t mem = HostMemAvail();
  rows.push_back("OvrLoadCount: 0");
  rows.push_back("OvrbufSize:   0");
  rows.push_back("MemAvail:  " + std::to_string(mem));
  rows.push_back("Used Mem:  " + std::to_string(dbg.freeAtStart - mem));
  rows.push_back("MaxAvail:  " + std::to_string(HostMaxAvail()));
  int used = 0, usedFiles = 0;
  const int size = DosHandleTableSize();
  for (int i = 0; i < size; ++i) {
    if (!DosHandleInUse(i)) continue;
    ++used;
    // Handles 0 to 4 count as devices, so only those from 5 on are files.
    if (i >= 5) ++usedFiles;
  }
  rows.push_back("FileHandlesOpen (with devices):" + std::to_string(used));
  rows.push_back("FileHandlesOpen (no devices)  :" + std::to_string(usedFiles));
  rows.push_back("FileHandlesLeft:" + std::to_string(size - used));
  const uint16_t win = HostWindowsVersion;
  // The Windows word holds the major version in its low byte and the minor in its high byte:
  // 0x0A04 shows as 4.10. The DOS word below is the other way round: 0x0700 shows as 7.0.
  if (win != 0 && (win & 0xFF) > 2)
    rows.push_back("Windows version: " + Version(win & 0xFF, win >> 8));
  else
    rows.push_back("Windows Active:     FALSE");
  const uint16_t dos = HostDosVersion();
  rows.push_back("Dos version:     " + Version(dos >> 8, dos & 0xFF));
  rows.push_back("OS2 Active:      " + Bool((dos >> 8) >= 10));
  rows.push_back("EMS installed:   FALSE");
  rows.push_back("XMS installed:   " + Bool(XmsPresent()));
  rows.push_back("Use XMS Memory:  " + Bool(TableStoreInXms()));
  if (XmsPresent()) {
    rows.push_back("Free XMS Memory:   " + std::to_string(XmsFreeKilobytes()) + " kb");
    rows.push_back("Largest XMS block: " + std::to_string(XmsFreeKilobytes()) + " kb");
  }
  // Asking for the name draws the temporary names if nothing has done so yet.
  rows.push_back("TempFileName:    " + TempDirectory().str() + TempFileName('B').str());
  uintptr_t low = 0, high = 0;
  // Unknown bounds give a stack size of 0.
  const uint64_t stackSize = HostStackBounds(low, high) ? high - low : 0;
  rows.push_back("MaxStackSize: " + std::to_string(stackSize) +
                 "  Actual stack size: " + std::to_string(StackUsed()));
  // The address of a local stands for the stack pointer. Only its low 32 bits show: 0x7FFD12345678
  // gives $1234 and $5678.
  const auto sp = reinterpret_cast<uintptr_t>(&rows);
  rows.push_back("SSEG $" + HexWord(static_cast<uint16_t>(sp >> 16)) + "   SPtr: $" +
                 HexWord(static_cast<uint16_t>(sp)));
  return rows;
}

}  // namespace

void InitDebugFigures() { dbg.freeAtStart = HostMemAvail(); }

void DebugPanel() {
  const std::vector<std::string> rows = Figures();
  const int height = static_cast<int>(rows.size()) + 2;
  // Centred, but never above row 1: on 25 rows, 19 figures make a height of 21 and a top of 3.
  const int top = std::max(1, (ScreenRows - height) / 2 + 1);
  const int x1 = 10, x2 = 71;
  if (!OpenWindow(x1, top, x2, top + height - 1, DialogColors, true)) return;
  const uint8_t attr = DialogColors.Attr();
  DrawFrame(x1, top, x2, top + height - 1, attr, attr, " Debug Panel ");
  // Rows are cut to 58 characters, which keeps long temporary paths off the right frame.
  for (std::size_t i = 0; i < rows.size(); ++i)
    PutText(top + 1 + static_cast<int>(i), x1 + 2, attr,
            std::string_view(rows[i]).substr(0, static_cast<std::size_t>(x2 - x1 - 3)));
  (void)GetKeyWord();
  CloseWindow();
}

}  // namespace quim
