// Proves the screen layer on a real terminal: draws a frame of CP437 box characters and a
// coloured line, then shows the PC code of every key it reads until F3, and leaves.
#include <cstdio>
#include <string>

#include "tui/screen.h"

namespace {

std::string Hex(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", v);
  return buf;
}

}  // namespace

int main() {
  using namespace quim;
  ScreenInit();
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
