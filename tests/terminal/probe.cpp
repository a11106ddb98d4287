// Proves the screen layer on a real terminal: draws a frame of CP437 box characters and a
// coloured line, then shows the PC code of every key it reads until F3, and leaves.
//
// Arguments: --init-only brings the layer up and down without showing anything (what
// printing the option help does). Keys: Ctrl-U shows the normal screen until a key (whose
// code is shown as U:xx), Ctrl-K leaves through the emergency restore and exits with 7.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process/host_events.h"
#include "tui/screen.h"

namespace {

std::string Hex(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", v);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quim;
  ScreenInit();
  if (argc > 1 && std::string(argv[1]) == "--init-only") {
    PutText(1, 1, 0x07, "never shown");
    ScreenDone();
    std::printf("init only\n");
    return 0;
  }
  FillBox(1, 1, 80, ScreenRows, 0x07);
  PutText(2, 5, 0x1F, "\xC9" + std::string(34, '\xCD') + "\xBB");
  for (int row = 3; row <= 5; ++row) PutText(row, 5, 0x1F, "\xBA" + std::string(34, ' ') + "\xBA");
  PutText(6, 5, 0x1F, "\xC8" + std::string(34, '\xCD') + "\xBC");
  PutText(3, 7, 0x1E, "\x01 Quim terminal probe \x10");
  PutText(4, 7, 0x1B, "\xB0\xB1\xB2\xDB caf\x82");
  PutText(8, 1, MapColor(0x4F), "Colour line: white on red");
  PutText(9, 1, 0x07, Monochrome ? "Monochrome: Yes" : "Monochrome: No");
  PutText(10, 1, 0x07, "Keys:");
  CursorNormal();
  MoveCursor(1, 12);
  std::string shown;
  for (;;) {
    uint8_t ch = GetKey();
    std::string code;
    if (ch == 0) {
      uint8_t scan = GetKey();
      if (scan == 0x3D) break;  // F3
      code = "0:" + Hex(scan);
    } else if (ch == 0x15) {  // Ctrl-U
      ScreenDone();
      code = "U:" + Hex(GetKey());
      ScreenResume();
    } else if (ch == 0x0B) {  // Ctrl-K
      TerminalEmergencyRestore();
      std::_Exit(7);
    } else {
      code = Hex(ch);
    }
    shown += " " + code;
    PutText(10, 6, 0x0F, shown);
  }
  ScreenDone();
  std::printf("probe done\n");
  return 0;
}
