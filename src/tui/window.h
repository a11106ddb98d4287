#pragma once
// Windows laid over the screen: each saves the cells it covers, may carry a frame and a
// shadow, and gives the screen back exactly when it is closed. Windows form a stack of at
// most MaxWindows; the top one is the active one (its inner area is the viewport and its
// attribute is TextAttr). On top of it the dialogs every command shares: the message
// window, the notice, the question with hot letters and the Esc check of long work.
#include <array>
#include <cstdint>
#include <string_view>

#include "base/strings.h"
#include "tui/colors.h"
#include "tui/screen.h"

namespace quim {

inline constexpr int MaxWindows = 15;

// Upper-left, lower-left, upper-right, lower-right, horizontal, vertical (CP437).
using FrameChars = std::array<uint8_t, 6>;
inline constexpr FrameChars kDoubleFrame = {0xD5, 0xD4, 0xB8, 0xBE, 0xCD, 0xB3};
inline constexpr FrameChars kSingleFrame = {0xDA, 0xC0, 0xBF, 0xD9, 0xC4, 0xB3};

// One open window. Fields are read by the pick list and by panels; only this module
// changes them.
struct WindowRecord {
  int x1 = 1, y1 = 1, x2 = 1, y2 = 1;      // outer rectangle, absolute, 1-based
  int ix1 = 1, iy1 = 1, ix2 = 1, iy2 = 1;  // inner rectangle
  bool framed = false;
  uint8_t windowAttr = 7, frameAttr = 7, headerAttr = 7;
  HeapString header;
  FrameChars frame = {' ', ' ', ' ', ' ', ' ', ' '};
  BoxBuffer saved;
  bool shadow = false;
  uint8_t shadowAttr = 8;
  BoxBuffer shadowRight, shadowBottom;
  // The layer state the window replaced.
  uint16_t prevCursorPos = 0, prevCursorShape = 0;
  int prevVx1 = 1, prevVy1 = 1, prevVx2 = 80, prevVy2 = 25;
  uint8_t prevTextAttr = 7;
  // The window's own cursor when it was last active.
  uint16_t cursorPos = 0, cursorShape = 0;
  bool clearOnDisplay = true, keepContents = true, displayed = false;
};

// ---- Window stack -------------------------------------------------------------------------
// Opens and shows a window in fg + 16 x bg; with framed, a frame (when at least 3 x 3) and
// a shadow (when it fits). False, with nothing drawn, when 15 windows are open, memory is
// short or the rectangle is not on the screen.
bool OpenWindow(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, bool framed);
inline bool OpenWindow(int x1, int y1, int x2, int y2, ColorPair c, bool framed) {
  return OpenWindow(x1, y1, x2, y2, c.fg, c.bg, framed);
}
// Erases the top window and restores the screen and layer state under it.
void CloseWindow();
// Empties the stack without touching the screen (start-up).
void ResetWindows();
int WindowCount();
// The active window, or nullptr.
const WindowRecord* TopWindow();

// The frame style of windows created afterwards.
void SetFrameChars(const FrameChars& chars);
const FrameChars& CurrentFrameChars();
// A frame in the current frame characters, header centred on the top line.
void DrawFrame(int x1, int y1, int x2, int y2, uint8_t frameAttr, uint8_t headerAttr,
               std::string_view header);
// The same with given frame characters (menus keep their own).
void DrawFrameWith(const FrameChars& chars, int x1, int y1, int x2, int y2, uint8_t frameAttr,
                   uint8_t headerAttr, std::string_view header);

// The shadow of a box: two columns right of it (rows y1+1..y2+1) and one row below it
// (columns x1+2..x2+2); cells keep their characters.
bool ShadowFits(int x1, int y1, int x2, int y2);
struct ShadowSave {
  BoxBuffer right, bottom;
};
bool SaveShadow(int x1, int y1, int x2, int y2, ShadowSave& save);
void DrawShadow(int x1, int y1, int x2, int y2, uint8_t attr);
void RestoreShadow(int x1, int y1, int x2, int y2, ShadowSave& save);

// Exploding boxes (menus with the exploding-windows setting): the box grows from its
// centre in max(width, height) div 2 steps, 15 ms apart (two steps per pause beyond 10
// steps); with sound, step i sounds at 1320 - 35 x i Hz. Imploding shrinks it while the
// saved cells (of the box x1..x2, y1..y2) come back; the cells are all restored at the end.
void ExplodeBox(const FrameChars& chars, int x1, int y1, int x2, int y2, uint8_t fillAttr,
                uint8_t frameAttr, bool sound);
void ImplodeBox(const FrameChars& chars, int x1, int y1, int x2, int y2, uint8_t fillAttr,
                uint8_t frameAttr, bool sound, BoxBuffer& saved);

// ---- Dialog band and shared state ---------------------------------------------------------
// ScreenRows div 2 - 2 and ScreenRows div 2 + 4 (10 and 16 on 25 rows).
extern int DialogTop;
extern int DialogBottom;
// Recomputes the band from ScreenRows; call after every change of the row count.
void SetDialogBand();

// The key that ended the last message window or line input; 27 for Esc and for F3.
extern uint8_t LastKey;

// Help from inside the dialogs. The program frame installs the viewer and points at its
// HelpContext; without a hook F1 does nothing.
using HelpHook = void (*)(uint8_t topic);
void SetHelpHook(HelpHook showHelp, const uint8_t* helpContext);
void ShowHelpTopic(uint8_t topic);
// Shows the topic in the frame's HelpContext (the F1 of messages, menus and line input).
void ShowContextHelp();

// ---- Standard dialogs ---------------------------------------------------------------------
// Message window of up to five lines (empty lines are skipped), centred on LastRow div 2;
// waits for a key and sets LastKey (upper-cased; 27 for Esc and F3, 0 for other extended
// keys; F1 shows help and goes on waiting). Without a window LastKey is left alone.
void ShowMessageLines(uint8_t fg, uint8_t bg, std::string_view l1, std::string_view l2,
                      std::string_view l3, std::string_view l4, std::string_view l5);
// The three-line form: lines 2..4 of ShowMessageLines. Usual call: MessageColors.
void ShowMessage(uint8_t fg, uint8_t bg, std::string_view l1, std::string_view l2,
                 std::string_view l3);
inline void ShowMessage(ColorPair c, std::string_view l1, std::string_view l2,
                        std::string_view l3) {
  ShowMessage(c.fg, c.bg, l1, l2, l3);
}
inline void ShowMessageLines(ColorPair c, std::string_view l1, std::string_view l2,
                             std::string_view l3, std::string_view l4, std::string_view l5) {
  ShowMessageLines(c.fg, c.bg, l1, l2, l3, l4, l5);
}

// A notice in the dialog band that stays up; true when its window was opened, and then
// the caller closes it with CloseWindow when the work is done.
bool ShowStatus(std::string_view text);

// A question. Each '^' marks the next character as a hot letter (drawn in hotFg). Waits
// until a key in validKeys is pressed (F1 shows help, F3 counts as 27) and returns it;
// with upcase the key is upper-cased first. validKeys holds the answer letters and 27,
// e.g. "YN\x1B". Returns 0 when no window could be opened.
uint8_t AskKey(uint8_t fg, uint8_t bg, uint8_t hotFg, std::string_view validKeys,
               std::string_view l1, std::string_view l2, std::string_view l3, bool centred,
               bool upcase);

// Between the steps of long work: true when Esc or F3 was pressed; F1 shows helpTopic.
bool CheckUserBreak(uint8_t helpTopic);

}  // namespace quim
