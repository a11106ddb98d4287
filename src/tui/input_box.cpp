#include "tui/input_box.h"

#include <algorithm>

#include "dos/paths.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/line_edit.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {

namespace {

std::string_view Cut(std::string_view s, std::size_t n) {
  return s.substr(0, std::min(s.size(), n));
}

// The last row becomes a window showing the prompt key bar.
bool OpenKeyBarWindow() {
  // On false no window is open, so the callers return without closing one.
  if (!OpenWindow(1, ScreenRows, ScreenCols, ScreenRows, KeyNumberColors, false)) return false;
  DrawKeyBar(PromptKeyLabels);
  return true;
}

}  // namespace

void InputBox(NameStr& name, std::string_view prompt, std::string_view forbidden) {
  prompt = Cut(prompt, 67);
  forbidden = Cut(forbidden, 80);
  const int pl = static_cast<int>(prompt.size());
  // Saved before the key-bar window, so the caller gets its own attribute back.
  const uint8_t savedAttr = TextAttr;
  if (!OpenKeyBarWindow()) {
    LastKey = 27;
    return;
  }
  TextAttr = DialogColors.Attr();
  CursorNormal();
  if (!OpenWindow(ScreenCols / 2 - pl / 2 - 8, DialogTop, pl / 2 + ScreenCols / 2 + 8, DialogBottom,
                  DialogColors, true)) {
    CloseWindow();
    TextAttr = savedAttr;
    CursorHidden();
    LastKey = 27;
    return;
  }
  MoveCursor(2, (DialogBottom - DialogTop) / 2);
  WriteText(prompt);
  TextAttr = InputColors.Attr();
  uint8_t exitKey = 0;
  EditLine(name, exitKey, 12, 12, {.forbidden = forbidden, .upcase = true});
  CloseWindow();
  CloseWindow();
  MakeShortName(name);
  TextAttr = savedAttr;
  CursorHidden();
}

void InputField(LongStr& text, int maxLen, std::string_view prompt, std::string_view forbidden,
                bool upcase) {
  InputField(text, maxLen, prompt, {.forbidden = forbidden, .upcase = upcase});
}

void InputField(LongStr& text, int maxLen, std::string_view prompt, LineEditOptions how) {
  prompt = Cut(prompt, 80);
  how.scroll = true;
  const int pl = static_cast<int>(prompt.size());
  const uint8_t savedAttr = TextAttr;
  if (!OpenKeyBarWindow()) {
    LastKey = 27;
    return;
  }
  // A prompt near the screen width would put the window off the screen: keep it on.
  const int x1 = std::max(1, ScreenCols / 2 - pl / 2 - 2);
  const int x2 = std::min(ScreenCols, pl / 2 + ScreenCols / 2 + 2);
  if (OpenWindow(x1, DialogTop, x2, DialogBottom, DialogColors, true)) {
    const int mid = (DialogBottom - DialogTop) / 2;
    TextAttr = DialogColors.Attr();
    MoveCursor(2, mid - 2);
    WriteText(prompt);
    TextAttr = InputColors.Attr();
    MoveCursor(2, mid);
    const int inner = TopWindow()->ix2 - TopWindow()->ix1 + 1;
    const int width = std::max(1, std::min(pl, inner - 1));
    uint8_t exitKey = 0;
    EditLine(text, exitKey, width, std::min(maxLen, 255), how);
    CloseWindow();
  } else {
    LastKey = 27;
  }
  CloseWindow();
  TextAttr = savedAttr;
}

}  // namespace quim
