#pragma once
// The scrolling pick list: items laid out column by column in an open window's inner
// area, with a marker for hidden items on the bottom frame line. One list at a time; its
// settings are global, and a user saves and restores them around its use (copy
// PickOptions).
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "tui/window.h"

namespace quim {

// Item number (1-based) -> its text.
using PickItemText = std::function<std::string(int item)>;

// 0 normal item, 1 frame line, 2 typed-search text, 3 current item, 4 and 5 the
// alternates of 0 and 3 for the marked item.
using PickColors = std::array<uint8_t, 6>;

struct PickListOptions {
  int columns = 1;
  int minPerColumn = 0;
  int maxVisibleRows = 9999;
  bool showMoreMarker = true;
  bool noWrap = true;  // no wrapping at the ends when the list is longer than a page
  bool pageKeepsRow = true;
  bool incrementalSearch = false;  // not offered: printable keys do nothing
  int searchStart = 1;
  bool showSearchText = true;
  bool hideCursor = true;
  int markedItem = 0;            // drawn in the alternate colours (0 = none)
  void (*helpHook)() = nullptr;  // F1
};
extern PickListOptions PickOptions;

// Pick-table commands.
inline constexpr uint8_t kPickEsc = 8;
inline constexpr uint8_t kPickEnter = 9;
// The command that ended the last PickList (kPickEnter, kPickEsc or 14..17).
extern uint8_t PickExitCommand;

// Draws the list in window without running it.
void PickFill(const WindowRecord* window, const PickItemText& itemText, int count,
              const PickColors& colours, int initialItem);
// Runs the list; on return choice and top hold the current and the first shown item.
// With erase the bar and the marker are taken away.
void PickList(const WindowRecord* window, const PickItemText& itemText, int count,
              const PickColors& colours, bool erase, int& choice, int& top);

}  // namespace quim
