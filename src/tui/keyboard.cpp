// The keyboard, time and sound half of the screen layer.
#include <cstdlib>

#include "platform/dos_calls.h"
#include "platform/process/host_events.h"
#include "platform/terminal/screen_backend.h"
#include "tui/screen.h"
#include "tui/screen_internal.h"

namespace quim {
namespace {

constexpr int kSliceMs = 50;
constexpr int kUntilKey = -1;
constexpr uint16_t kEscWord = 0x011B;
constexpr int kBreakExitCode = 130;
constexpr int kTerminationExitCode = 1;

struct KeyboardState {
  uint8_t pendingScan = 0;
  MouseEvent mouse;
  uint16_t (*mouseFilter)(const MouseEvent&) = nullptr;
  int breakKeys = 0;        // Ctrl-Break key words (0) not yet read
  bool hasAhead = false;    // a key word taken from the backend, not yet read
  uint16_t ahead = 0;
  bool pasting = false;     // between the words around pasted text
  bool pasteCut = false;    // the paste had a line break: the rest of it is dropped
  bool pasteRang = false;   // the one bell of this paste has rung
  bool lastPasted = false;  // the key last read came from a paste
  bool releases = false;    // mouse releases wanted
  bool toneOn = false;
  bool insideCheck = false;  // our CheckTermination call is on the stack
};
KeyboardState k;

ScreenBackend& Be() { return screen_internal::Backend(); }

// A break request puts a Ctrl-Break key word in the queue, and sets the break flag
// while break checking is on, as the PC's Ctrl-Break interrupt does.
void PollBreak() {
  while (Be().TakeBreak()) {
    if (BreakCheck) BreakFlag = true;
    k.breakKeys++;
  }
}

[[noreturn]] void EndProgram(int code) {
  FlushScreen();
  ScreenDone();
  std::exit(code);
}

// Lets a pending termination run. When the handler is not there or came back, the program
// ends here. Inside the handler (a dialog of its own waiting for a key), returns true so
// that the wait gives Esc and the handler can go on.
bool TerminationSlice() {
  if (!TerminationPending()) return false;
  if (k.insideCheck) return true;
  k.insideCheck = true;
  CheckTermination();
  k.insideCheck = false;
  if (TerminationPending()) EndProgram(kTerminationExitCode);
  return false;
}

uint16_t MouseKeyWord();

// The bell of a paste rings once, however much of it is refused.
void PasteBell() {
  if (k.pasteRang) return;
  k.pasteRang = true;
  Beep();
}

// The next key word for the program, without waiting: pasted text is typed text, but a
// pasted line break never acts as Enter: it and the rest of the paste are dropped, with
// one bell.
bool NextWord(uint16_t& w) {
  if (k.hasAhead) {
    k.hasAhead = false;
    w = k.ahead;
    return true;
  }
  uint16_t raw = 0;
  while (Be().KeyAvailable() && Be().TakeKey(raw)) {
    if (raw == kPasteStartWord) {
      k.pasting = true;
      k.pasteCut = false;
      k.pasteRang = false;
      continue;
    }
    if (raw == kPasteEndWord) {
      k.pasting = false;
      continue;
    }
    if (k.pasting) {
      if (k.pasteCut) continue;
      const uint8_t ch = raw & 0xFF;
      if (ch == 0x0D || ch == 0x0A) {
        k.pasteCut = true;
        PasteBell();
        continue;
      }
    }
    if (raw == kMouseKeyWord && Be().LastMouse().released && !k.releases) continue;
    k.lastPasted = k.pasting;
    w = raw == kMouseKeyWord ? MouseKeyWord() : raw;
    return true;
  }
  return false;
}

// True when a key word is there to read (kept until it is read).
bool WordAvailable() {
  if (k.hasAhead) return true;
  uint16_t w = 0;
  if (!NextWord(w)) return false;
  k.hasAhead = true;
  k.ahead = w;
  return true;
}

// While the terminal is too small for the screen the user sees only the request to
// enlarge it: a key then would act on what cannot be seen, so it is dropped with the bell.
// F3, Quim's key for leaving, still goes through, so that a terminal that cannot grow does
// not hold the program. True when the screen fits (or F3 is there to read).
bool FitsOrDropKeys() {
  if (screen_internal::HostFits()) return true;
  uint16_t w = 0;
  while (NextWord(w)) {
    if (w == ExtKey(0x3D)) {
      UnreadKeyWord(w);
      return true;
    }
    if (k.lastPasted) PasteBell();
    else Be().Bell();
  }
  return false;
}

// The mouse event behind a kMouseKeyWord, in screen terms, through the filter.
uint16_t MouseKeyWord() {
  const MouseReport m = Be().LastMouse();
  k.mouse.button = static_cast<MouseEvent::Button>(m.button);
  k.mouse.col = m.col + 1;
  k.mouse.row = m.row + 1;
  k.mouse.clicks = m.clicks;
  k.mouse.shift = m.shift;
  k.mouse.released = m.released;
  if (m.released) return kMouseKey;  // a label acts on its press
  return k.mouseFilter ? k.mouseFilter(k.mouse) : kMouseKey;
}

uint16_t WaitKeyWord() {
  for (;;) {
    PollBreak();
    if (k.breakKeys > 0) {
      k.breakKeys--;
      return 0;
    }
    uint16_t w = 0;
    // A key the user gives: meanwhile other programs may have changed the disk.
    DosNoteOutsideTurn();
    if (FitsOrDropKeys() && NextWord(w)) return w;
    if (TerminationSlice()) return kEscWord;
    FlushScreen();
    // Signals wake the wait; nothing else is due while the program waits for a key.
    Be().WaitInput(kUntilKey);
  }
}

// Ctrl-Break while break checking is on: the program ends through the termination path.
void EndByBreak() {
  FlushScreen();
  if (k.insideCheck) return;
  RequestTermination();
  k.insideCheck = true;
  CheckTermination();
  k.insideCheck = false;
  EndProgram(kBreakExitCode);
}

}  // namespace

namespace screen_internal {
void ResetKeyboard() { k = KeyboardState{}; }
}  // namespace screen_internal

uint8_t GetKey() {
  if (k.pendingScan != 0) {
    uint8_t scan = k.pendingScan;
    k.pendingScan = 0;
    return scan;
  }
  const uint16_t w = WaitKeyWord();
  uint8_t result;
  if (w == 0) {
    result = 3;
  } else if ((w & 0xFF) == 0) {
    k.pendingScan = static_cast<uint8_t>(w >> 8);
    result = 0;
  } else {
    result = static_cast<uint8_t>(w & 0xFF);
  }
  if (BreakFlag) {
    BreakFlag = false;
    DrainKeys();
    WriteText("^C\r\n");
    EndByBreak();
  }
  return result;
}

bool KeyWaiting() {
  if (k.pendingScan != 0) return true;
  PollBreak();
  if (k.breakKeys > 0) return true;
  if (k.insideCheck && TerminationPending()) return true;
  const bool fits = FitsOrDropKeys();
  FlushProgress();
  return fits && WordAvailable();
}

uint16_t GetKeyWord() {
  if (k.pendingScan != 0) {
    uint16_t w = static_cast<uint16_t>(k.pendingScan << 8);
    k.pendingScan = 0;
    return w;
  }
  return WaitKeyWord();
}

void ReadKeyPair(uint8_t& ch, uint8_t& scan) {
  const uint16_t w = GetKeyWord();
  if (w == 0) {
    ch = 0xE0;
    scan = 0;
    return;
  }
  ch = static_cast<uint8_t>(w & 0xFF);
  scan = static_cast<uint8_t>(w >> 8);
  if (ch == 0xE0 && scan != 0) ch = 0;  // the grey-key prefix; a typed alpha has no scan code
  if (ch != 0) scan = 0;
}

bool KeyWaitingFast() {
  PollBreak();
  if (k.breakKeys > 0) return true;
  const bool fits = FitsOrDropKeys();
  FlushProgress();
  return fits && WordAvailable();
}

bool KeyWaitingSettled() {
  for (int round = 0; round < 2; ++round) {
    if (KeyWaiting()) return true;
    const int held = Be().HeldInputMs();
    if (held < 0) return false;
    Be().WaitInput(held);
  }
  return KeyWaiting();
}

void DrainKeys() {
  k.pendingScan = 0;
  PollBreak();
  k.breakKeys = 0;
  uint16_t w = 0;
  while (NextWord(w)) {
  }
}

bool LastKeyPasted() { return k.lastPasted && k.pendingScan == 0; }

void UnreadKeyWord(uint16_t keyWord) {
  k.pendingScan = 0;
  k.hasAhead = true;
  k.ahead = keyWord;
}

void RefuseKey() {
  if (LastKeyPasted()) PasteBell();
  else Beep();
}

uint8_t ShiftFlags() { return Be().ShiftState(); }
bool ShiftFlagsPolled() { return Be().ShiftStatePolled(); }

const MouseEvent& LastMouse() { return k.mouse; }
void SetMouseKeyFilter(uint16_t (*filter)(const MouseEvent&)) { k.mouseFilter = filter; }
void SetMouseReleases(bool on) { k.releases = on; }

void IdleWait(int maxMs) {
  FlushScreen();
  PollBreak();
  if (k.breakKeys > 0) return;
  if (TerminationSlice()) return;
  Be().WaitInput(maxMs < 0 ? kUntilKey : maxMs);
}

void Pause(int milliseconds) {
  FlushScreen();
  if (milliseconds > 0) Be().Sleep(milliseconds);
}

// The host has no speaker to tune: a tone is one ring of the terminal bell.
void Tone(int hertz) {
  if (hertz < 19 || k.toneOn) return;
  k.toneOn = true;
  Be().Bell();
}

void ToneOff() { k.toneOn = false; }

void Beep() {
  Tone(400);
  Pause(20);
  ToneOff();
}

}  // namespace quim
