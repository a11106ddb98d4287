#pragma once
// The one-line editor behind every prompt. One at a time; its settings are global, and a
// caller that changes one does so inside a LineEditScope, which puts them back however the
// caller returns.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/short_str.h"

namespace quim {

extern bool LineEditInsert;             // insert mode (else overwrite); from the configuration
extern bool LineEditUpcase;             // upper-case every key (ASCII letters); on after start-up
extern bool LineEditScroll;             // the text may be longer than the field and scrolls
extern bool LineEditAutoExit;           // leave the field when moving out of it or filling it
extern bool LineEditNumeric;            // digits only
extern bool LineEditNavigation;         // Up, Down and Shift-Tab leave the field (5, 24, 15)
extern ShortStr<80> LineEditForbidden;  // characters refused with a beep
// A character that does not fit is refused with a beep; nothing is pushed out of the text.
extern bool LineEditRefuseFull;
// The field shows nothing of the text (a password): blanks where the characters go.
extern bool LineEditHidden;

// The options above as they are when it is made, put back when it goes (the insert mode is
// the user's own and stays as the user left it).
class LineEditScope {
 public:
  LineEditScope() = default;
  LineEditScope(const LineEditScope&) = delete;
  LineEditScope& operator=(const LineEditScope&) = delete;
  ~LineEditScope() {
    LineEditRefuseFull = refuseFull_;
    LineEditForbidden = forbidden_;
    LineEditUpcase = upcase_;
    LineEditScroll = scroll_;
    LineEditAutoExit = autoExit_;
    LineEditNumeric = numeric_;
    LineEditNavigation = navigation_;
    LineEditHidden = hidden_;
  }

 private:
  ShortStr<80> forbidden_ = LineEditForbidden;
  bool upcase_ = LineEditUpcase, scroll_ = LineEditScroll, autoExit_ = LineEditAutoExit;
  bool numeric_ = LineEditNumeric, navigation_ = LineEditNavigation;
  bool refuseFull_ = LineEditRefuseFull, hidden_ = LineEditHidden;
};

// F1 inside the editor (ShowContextHelp unless changed).
void SetLineEditF1Hook(void (*hook)());
// Extended keys the editor does not know: scan code in; return true to end editing with
// endKey.
using LineEditExtHook = bool (*)(uint8_t scan, uint8_t& endKey);
void SetLineEditExtHook(LineEditExtHook hook);

// The start-up state: overwrite, every option off, nothing forbidden, no stuffed keys,
// hooks back to their defaults.
void LineEditReset();

// Edits text in a field that starts at the cursor (absolute position) and is width cells
// wide, up to maxLen characters (= width without LineEditScroll), in TextAttr. Ends on
// Tab, Enter, Esc, F3 (as Esc) and the auto-exit and navigation keys; exitKey and LastKey
// get the ending key; text is changed only when it is not 27.
void EditLine(LongStr& text, uint8_t& exitKey, int width, int maxLen);
template <std::size_t N>
void EditLine(ShortStr<N>& text, uint8_t& exitKey, int width, int maxLen) {
  LongStr work(text);
  EditLine(work, exitKey, width, std::min<int>(maxLen, static_cast<int>(N)));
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
