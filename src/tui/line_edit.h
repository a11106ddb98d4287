#pragma once
// The one-line editor behind every prompt. One at a time; each call is given its options,
// so no caller can leave a mode behind for the next prompt.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/short_str.h"

namespace quim {

// Insert mode (else overwrite): the user's own, from the configuration, kept across fields.
extern bool LineEditInsert;

// How one field is edited, every option off unless asked for. Each call says what it
// wants; nothing outlives the call.
struct LineEditOptions {
  std::string_view forbidden{};  // characters refused with a beep (the first 80 count)
  bool upcase = false;           // upper-case every key (ASCII letters)
  bool scroll = false;           // the text may be longer than the field and scrolls
  bool autoExit = false;         // leave the field when moving out of it or filling it
  bool numeric = false;          // digits only
  bool navigation = false;       // Up, Down and Shift-Tab leave the field (5, 24, 15)
  bool refuseFull = false;       // a character that does not fit is refused, nothing pushed out
  bool hidden = false;           // the field shows nothing of the text (a password)
  // Extended keys the editor does not know: scan code in; true ends editing with endKey.
  bool (*extHook)(uint8_t scan, uint8_t& endKey) = nullptr;
};

// F1 inside the editor (ShowContextHelp unless changed).
void SetLineEditF1Hook(void (*hook)());

// The start-up state: overwrite, no stuffed keys, the F1 hook back to its default.
void LineEditReset();

// Edits text in a field that starts at the cursor (absolute position) and is width cells
// wide, up to maxLen characters (= width without scrolling), in TextAttr. Ends on Tab,
// Enter, Esc, F3 (as Esc) and the auto-exit and navigation keys; exitKey and LastKey get
// the ending key; text is changed only when it is not 27.
void EditLine(LongStr& text, uint8_t& exitKey, int width, int maxLen, const LineEditOptions& how = {});
template <std::size_t N>
void EditLine(ShortStr<N>& text, uint8_t& exitKey, int width, int maxLen, const LineEditOptions& how = {}) {
  LongStr work(text);
  EditLine(work, exitKey, width, std::min<int>(maxLen, static_cast<int>(N)), how);
  text = work;
}

// Queues characters that EditLine reads before the keyboard, in order (at most 80).
void StuffKeys(std::string_view text);
// Moves or resizes the field being edited (a negative value keeps the old one) and
// redraws it; for hooks that run while EditLine is active.
void RedrawField(int col, int row, int width);

// For hooks while EditLine runs: the text, the cursor's 0-based index in it, and whether
// count more typed characters would fit at the cursor with nothing lost.
std::string_view LineEditText();
std::size_t LineEditCursor();
bool LineEditRoomFor(std::size_t count);

}  // namespace quim
