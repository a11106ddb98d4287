#pragma once
// How the screen layer reaches a display and a keyboard: a small strategy interface with
// one implementation per host mechanism (a real terminal, a headless buffer for tests).
// The layer above keeps the cell buffer; a backend only shows it and delivers keys.
#include <cstdint>
#include <memory>

#include "platform/terminal/key_decoder.h"

namespace quim {

// What the host can show of the cursor; the layer maps its scan-line shapes onto these.
enum class CursorLook : uint8_t { Hidden, Normal, Prominent };

struct CursorState {
  int col = 0;  // 0-based, on the real screen
  int row = 0;
  CursorLook look = CursorLook::Normal;
};

class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;

  // Columns and rows the host display offers now (may be smaller than 80x25).
  virtual void HostSize(int& cols, int& rows) = 0;
  // True when the display shows no colours: the program then runs as on a monochrome adapter.
  virtual bool Monochrome() = 0;

  // Shows cols x rows cells, row-major pairs of (CP437 character, attribute byte).
  // Only what differs from the last call needs to reach the display.
  virtual void Flush(const uint8_t* cells, int cols, int rows, const CursorState& cursor) = 0;
  // Since the last Flush the cells of the box (0-based, inclusive) moved up by lines rows
  // (down for a negative count): the display may move them likewise instead of drawing
  // them again. Only a hint; what the next Flush gives is shown whatever it says.
  virtual void NoteScroll(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/, int /*lines*/) {}

  // Keys are PC key words: character in the low byte, scan code in the high byte
  // (character 0 for extended keys). KeyAvailable looks without waiting; TakeKey removes
  // the oldest key; WaitInput sleeps at most maxMs (negative: no limit) until a key is
  // there (it may return early, e.g. on a signal) and tells whether one is.
  virtual bool KeyAvailable() = 0;
  virtual bool TakeKey(uint16_t& keyWord) = 0;
  virtual bool WaitInput(int maxMs) = 0;
  // Milliseconds until input held as the start of a longer key sequence counts as keys of
  // its own (a lone Esc); -1 when nothing is held.
  virtual int HeldInputMs() { return -1; }
  // A key word kMouseKeyWord stands for a mouse event: this is the one last taken.
  virtual MouseReport LastMouse() { return {}; }
  // True once for each break request (SIGINT) since the last call.
  virtual bool TakeBreak() = 0;

  // The BIOS shift-state bits the host can tell (bit 0/1 Shift, 2 Ctrl, 3 Alt), else 0.
  virtual uint8_t ShiftState() = 0;
  // True when a change of ShiftState shows only by asking again (no key comes with it).
  virtual bool ShiftStatePolled() { return false; }
  virtual void Bell() = 0;
  virtual void Sleep(int milliseconds) = 0;

  // Gives the display back to the host (a terminal: normal screen, cooked mode, visible
  // cursor). Idempotent; a later Flush may take it again.
  virtual void Leave() = 0;
};

// The ncursesw terminal on standard input and output. Does not touch the terminal until
// the first Flush.
std::unique_ptr<ScreenBackend> MakeTerminalBackend();

}  // namespace quim
