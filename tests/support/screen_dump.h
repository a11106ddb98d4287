#pragma once
// Reading the screen back in tests, and a hermetic headless screen to run dialogs on.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/terminal/headless_backend.h"
#include "support/temp_drive.h"

namespace quim::test {

// Characters of cells col .. col + count - 1 of a row (count < 0: to the row's end).
std::string RowText(int row, int col = 1, int count = -1);
// Attributes of the same cells, one byte each.
std::string RowAttrs(int row, int col = 1, int count = -1);
// Every row of the screen, one per line, for failure messages.
std::string ScreenText();
// The first and last row (1-based) holding character ch in column col; 0 when none.
int FirstRowWith(int col, uint8_t ch);
int LastRowWith(int col, uint8_t ch);

// A headless screen of its own on a temporary drive (QUIM_HOME and QUIM_DRIVES in a fresh
// directory); everything is removed and the screen left when it goes out of scope.
class HeadlessScreen {
 public:
  explicit HeadlessScreen(int cols = 80, int rows = 25);
  ~HeadlessScreen();
  HeadlessScreen(const HeadlessScreen&) = delete;
  HeadlessScreen& operator=(const HeadlessScreen&) = delete;
  HeadlessBackend& keys() { return *backend_; }
  const TempDrive& drive() const { return *drive_; }
  // The host reports this much free memory from now on (nullptr: the real figure).
  void SetHeap(const char* bytes);

 private:
  std::unique_ptr<TempDrive> drive_;
  HeadlessBackend* backend_ = nullptr;
};

}  // namespace quim::test
