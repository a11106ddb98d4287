/*
 * Copies screen cells into strings, one byte per cell with rows and columns counted from 1, and
 * ties a headless screen to a test's scope. The drive is set up before the screen and taken down
 * after it.
 */
#include "support/screen_dump.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "tui/screen.h"

namespace quim::test {

namespace {
// Clipped to the screen: with 80 columns, col 75 and count 10 give 80, not 84. A count of 0 gives
// col - 1, so the callers' loops yield an empty string.
int LastCol(int col, int count) {
  return count < 0 ? ScreenCols : std::min(ScreenCols, col + count - 1);
}
}  // namespace

std::string RowText(int row, int col, int count) {
  std::string out;
  for (int c = col; c <= LastCol(col, count); ++c) out += static_cast<char>(CellChar(row, c));
  return out;
}

std::string RowAttrs(int row, int col, int count) {
  std::string out;
  for (int c = col; c <= LastCol(col, count); ++c) out += static_cast<char>(CellAttr(row, c));
  return out;
}

std::string ScreenText() {
  std::string out;
  for (int r = 1; r <= ScreenRows; ++r) out += RowText(r) + "\n";
  return out;
}

int FirstRowWith(int col, uint8_t ch) {
  for (int r = 1; r <= ScreenRows; ++r)
    if (CellChar(r, col) == ch) return r;
  return 0;
}

int LastRowWith(int col, uint8_t ch) {
  for (int r = ScreenRows; r >= 1; --r)
    if (CellChar(r, col) == ch) return r;
  return 0;
}

HeadlessScreen::HeadlessScreen(int cols, int rows) {
  unsetenv("QUIM_HEAP");
  drive_ = std::make_unique<TempDrive>();
  auto backend = std::make_unique<HeadlessBackend>(cols, rows);
  // ScreenInit takes ownership, so the pointer that keys() needs is saved before the move.
  backend_ = backend.get();
  ScreenInit(std::move(backend));
}

HeadlessScreen::~HeadlessScreen() {
  ScreenDone();
  unsetenv("QUIM_HEAP");
  drive_.reset();
}

void HeadlessScreen::SetHeap(const char* bytes) {
  if (bytes)
    setenv("QUIM_HEAP", bytes, 1);
  else
    unsetenv("QUIM_HEAP");
  drive_->Reinit();
}

}  // namespace quim::test
