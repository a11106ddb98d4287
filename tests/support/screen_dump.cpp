#include "support/screen_dump.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

#include "tui/screen.h"

namespace quim::test {

namespace {
int LastCol(int col, int count) { return count < 0 ? ScreenCols : std::min(ScreenCols, col + count - 1); }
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
  std::random_device rd;
  root_ = std::filesystem::temp_directory_path() /
          ("quim-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(root_ / "home");
  std::filesystem::create_directories(root_ / "c");
  setenv("QUIM_HOME", (root_ / "home").c_str(), 1);
  setenv("QUIM_DRIVES", ("C=" + (root_ / "c").string()).c_str(), 1);
  unsetenv("QUIM_HEAP");
  auto backend = std::make_unique<HeadlessBackend>(cols, rows);
  backend_ = backend.get();
  ScreenInit(std::move(backend));
}

HeadlessScreen::~HeadlessScreen() {
  ScreenDone();
  unsetenv("QUIM_HEAP");
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

}  // namespace quim::test
