// The standard dialogs on top of the window stack.
#include <algorithm>
#include <array>
#include <string>

#include "tui/window.h"

namespace quim {

namespace {

constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF3 = 0x3D;

std::string_view Cut(std::string_view s, std::size_t n) {
  return s.substr(0, std::min(s.size(), n));
}

}  // namespace

// Shows the non-empty lines in a centred window and blocks until a key ends it. The answer is left
// in LastKey: the upper-cased character, 27 for F3, or 0 for another extended key. When the window
// cannot be opened it returns at once and LastKey keeps its old value.
void ShowMessageLines(uint8_t fg, uint8_t bg, std::string_view l1, std::string_view l2,
                      std::string_view l3, std::string_view l4, std::string_view l5) {
  std::array<std::string_view, 5> lines = {Cut(l1, 80), Cut(l2, 80), Cut(l3, 80), Cut(l4, 80), Cut(l5, 80)};
  int n = 0, width = 0;
  for (auto l : lines)
    if (!l.empty()) ++n, width = std::max(width, static_cast<int>(l.size()));
  // A longest line of 20 on 80 columns gives m = 25, a window over columns 26 to 55 and a
  // textWidth of 28.
  const int m = std::max(0, (70 - width) / 2);
  const int mid = LastRow / 2;
  const int top = mid - n / 2 - 2;
  // The odd line goes below the middle: with LastRow 24 and three lines, top is 9, the text fills
  // rows 11 to 13 and bottom is 15.
  const int bottom = mid + n / 2 + n % 2 + 1;
  if (!OpenWindow(m + 1, top, ScreenCols - m, bottom, fg, bg, true)) return;
  CursorHidden();
  const uint8_t attr = static_cast<uint8_t>(fg + 16 * bg);
  // Lines longer than the window would run over its frame, so they are cut to it.
  const std::size_t textWidth = static_cast<std::size_t>(std::max(0, ScreenCols - 2 * m - 2));
  int row = top + 2;
  for (auto l : lines) {
    if (l.empty()) continue;
    PutText(row++, m + 2, attr, Cut(Center(l, textWidth), textWidth));
  }
  for (;;) {
    const uint8_t key = static_cast<uint8_t>(UpcaseChar(static_cast<char>(GetKey())));
    if (key != 0) {
      LastKey = key;
      break;
    }
    // A zero byte is only the first half of an extended key; the scan code that tells which one
    // comes with the next GetKey.
    const uint8_t scan = GetKey();
    if (scan == kScanF1) {
      ShowContextHelp();
      continue;
    }
    LastKey = scan == kScanF3 ? 27 : 0;
    break;
  }
  DrainKeys();
  CloseWindow();
}

void ShowMessage(uint8_t fg, uint8_t bg, std::string_view l1, std::string_view l2,
                 std::string_view l3) {
  ShowMessageLines(fg, bg, {}, l1, l2, l3, {});
}

// On true the window is still open, and the caller has to close it when the work is done.
bool ShowStatus(std::string_view full) {
  std::string_view text = Cut(full, 80);
  const int m = std::max(1, (70 - static_cast<int>(text.size())) / 2);
  if (!OpenWindow(m, DialogTop, ScreenCols - m, DialogBottom, DialogColors, true)) return false;
  CursorHidden();
  const std::size_t width = static_cast<std::size_t>(std::max(0, ScreenCols - 2 * m - 1));
  PutText(DialogTop + (DialogBottom - DialogTop) / 2, m + 1, DialogColors.Attr(),
          Cut(Center(text, width), static_cast<std::size_t>(std::max(0, ScreenCols - 2 * m - 1))));
  FlushProgress();  // the work it announces runs before the next key wait
  return true;
}

namespace {

// Counts the columns DrawHotLine will use, so both must treat '^' alike: "^Yes" counts 3, "^^"
// counts 1 and a '^' at the end counts nothing.
std::size_t VisibleLength(std::string_view line) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '^') {
      if (i + 1 < line.size()) ++n, ++i;
    } else {
      ++n;
    }
  }
  return n;
}

// A question line: '^' takes no room and marks the next character as hot. Drawing stops
// at the window's inner right edge.
void DrawHotLine(int row, int col, int lastCol, uint8_t attr, uint8_t hotAttr,
                 std::string_view line) {
  for (std::size_t i = 0; i < line.size() && col <= lastCol; ++i) {
    uint8_t a = attr;
    if (line[i] == '^') {
      if (++i >= line.size()) break;
      a = hotAttr;
    }
    PutText(row, col++, a, line.substr(i, 1));
  }
}

}  // namespace

// Returns the first key found in validKeys, or 0 when the window cannot be opened. F3 is turned
// into 27, so it and Esc end the question only if validKeys holds 27. With upcase the letters in
// validKeys must be capitals.
uint8_t AskKey(uint8_t fg, uint8_t bg, uint8_t hotFg, std::string_view validKeys,
               std::string_view l1, std::string_view l2, std::string_view l3, bool centred,
               bool upcase) {
  std::array<std::string_view, 3> lines = {Cut(l1, 80), Cut(l2, 80), Cut(l3, 80)};
  const int mid = DialogTop + (DialogBottom - DialogTop) / 2;
  int width = 0;
  for (auto l : lines) width = std::max(width, static_cast<int>(l.size()));
  const int m = std::max(1, (ScreenCols - 1 - width) / 2);
  const int textWidth = ScreenCols - 2 * m - 2;
  // The lines stand two rows apart around mid, so a first line moves the top up two rows and a
  // third moves the bottom down two.
  const int top = lines[0].empty() ? DialogTop + 1 : DialogTop - 1;
  const int bottom = lines[2].empty() ? DialogBottom - 1 : DialogBottom + 1;
  const int x1 = centred ? m : 1;
  const int x2 = centred ? ScreenCols - m + 1 : ScreenCols - 2 * m + 1;
  if (!OpenWindow(x1, top, x2, bottom, fg, bg, true)) return 0;
  const uint8_t attr = static_cast<uint8_t>(fg + 16 * bg);
  const uint8_t hotAttr = static_cast<uint8_t>(hotFg + 16 * bg);
  const int lastCol = TopWindow()->ix2;
  for (int i = 0; i < 3; ++i) {
    if (lines[i].empty()) continue;
    const int visible = static_cast<int>(VisibleLength(lines[i]));
    DrawHotLine(mid - 2 + 2 * i, x1 + 2 + (textWidth - visible) / 2, lastCol, attr, hotAttr,
                lines[i]);
  }
  uint8_t key = 0;
  for (;;) {
    key = GetKey();
    if (upcase) key = static_cast<uint8_t>(UpcaseChar(static_cast<char>(key)));
    if (key == 0) {
      const uint8_t scan = GetKey();
      if (scan == kScanF1)
        ShowContextHelp();
      else if (scan == kScanF3)
        key = 27;
    }
    if (key != 0 && validKeys.find(static_cast<char>(key)) != std::string_view::npos) break;
  }
  DrainKeys();
  CloseWindow();
  CursorHidden();
  return key;
}

// Looks for a break without waiting for a key to be typed: true for Esc or F3. It takes one key
// per call, and a key other than these is dropped, F1 after showing the help topic.
bool CheckUserBreak(uint8_t helpTopic) {
  // An Esc typed during long work may still wait to be told from a key's sequence.
  if (!KeyWaitingSettled()) return false;
  const uint8_t key = GetKey();
  if (key == 27) return true;
  if (key != 0) return false;
  const uint8_t scan = GetKey();
  if (scan == kScanF1) {
    ShowHelpTopic(helpTopic);
    return false;
  }
  return scan == kScanF3;
}

}  // namespace quim
