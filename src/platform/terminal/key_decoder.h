#pragma once
// Terminal input bytes to PC key words (character in the low byte, BIOS scan code in the
// high byte; character 0 for extended keys). Pure over bytes and time, so it is tested
// without a terminal. Understands xterm's CSI/SS3 forms with the "1;m" modifiers, the
// Linux console's "ESC [ [ A" F1-F5 and its F13-F20 numbering of Shift-F3..F10, the rxvt
// forms (~ ^ $ @ finals, ESC O a..d), Alt as an ESC prefix or as the 8th bit, and UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quim {

// A lone ESC (or an unfinished sequence) older than this is taken as it stands; over a
// remote link, where a sequence may arrive in pieces, the longer time.
inline constexpr int kEscTimeoutMs = 25;
inline constexpr int kRemoteEscTimeoutMs = 100;
// A paste that goes quiet this long without its closing bracket has ended.
inline constexpr int kPastePauseMs = 1000;

// Key words of a few keys, for callers and tests.
inline constexpr uint16_t ExtKey(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }
inline constexpr uint16_t kKeyEsc = 0x011B;
inline constexpr uint16_t kKeyCtrlBreak = 0x0000;

// The key word a PC keyboard gives for a plain CP437 character (scan code of the US layout
// for ASCII, 0 for the rest).
uint16_t CharKeyWord(uint8_t ch);
// The key word of F1..F12 (number 1-12) alone (group 0), with Shift (1), Ctrl (2) or Alt (3).
uint16_t FunctionKeyWord(int number, int group);

// The key word that stands for a mouse event in the key stream; no keyboard gives it.
inline constexpr uint16_t kMouseKeyWord = 0xFF00;
// The words around pasted text (bracketed paste): the keys between them were pasted.
inline constexpr uint16_t kPasteStartWord = 0xFE00;
inline constexpr uint16_t kPasteEndWord = 0xFD00;

struct MouseReport {
  enum Button : uint8_t { Left, Middle, Right, WheelUp, WheelDown };
  Button button = Left;
  int col = 0;         // 0-based cell
  int row = 0;
  uint8_t shift = 0;   // BIOS shift bits held with it (2 Shift, 4 Ctrl, 8 Alt)
  int clicks = 1;      // 2 for the second press of a double click
  bool released = false;  // the button went up (the end of a drag); the wheel has none
};

// Held-modifier bits the progressive protocol tells apart (left and right of each).
enum : uint8_t {
  kHeldRightShift = 0x01, kHeldLeftShift = 0x02, kHeldLeftCtrl = 0x04, kHeldLeftAlt = 0x08,
  kHeldRightCtrl = 0x10, kHeldRightAlt = 0x20,
};

struct KeyDecodeResult {
  enum Status : uint8_t { Key, Skip, NeedMore, Mouse, Reply, PasteStart, PasteEnd };
  Status status = NeedMore;
  std::size_t used = 0;  // bytes consumed (Key, Skip, Mouse, Reply)
  uint16_t key = 0;      // with Key
  MouseReport mouse;     // with Mouse (presses and the wheel only)
  int replyFlags = -1;   // with Reply: the flags the progressive protocol answered with
  // With Reply to a mode query (DECRQM): the mode and its state (0 unknown to the
  // terminal, 1 set, 2 reset, 3 always set, 4 always reset); -1 for other replies.
  int replyMode = -1, replyModeState = -1;
  // What a key event of the progressive protocol says about the modifiers: the ones held
  // with it (BIOS bits), and for a modifier key of its own, which one went down or up.
  bool modsKnown = false;
  uint8_t heldShift = 0;
  uint8_t modifierKey = 0;  // a kHeld* bit
  bool released = false;
  bool mouseMods = false;  // a mouse report (press, release or motion): mouse.shift holds
};

class KeyDecoder {
 public:
  // A sequence from the terminal description (terminfo kf13..kf60 and such). Used only
  // when the built-in forms do not know the bytes, since some descriptions number their
  // function keys differently from what the terminal sends.
  void AddSequence(std::string_view bytes, uint16_t key);

  // Decodes the key at the start of bytes. With final false, a proper prefix of a longer
  // sequence (a lone ESC, "ESC [", part of a UTF-8 character) gives NeedMore; with final
  // true (the prefix is older than kEscTimeoutMs) it is taken as it stands. hostShift is
  // the BIOS shift state the host reports (the Linux console): it adds Shift, Ctrl or Alt
  // to special keys whose bytes carry no modifier.
  KeyDecodeResult Decode(std::string_view bytes, bool final, uint8_t hostShift = 0) const;
  // A terminal of 8-bit characters (a Latin-1 locale): a byte of 80h and above is the
  // character of that code, not UTF-8 and not Alt.
  void SetEightBitText(bool on) { eightBit_ = on; }

 private:
  std::vector<std::pair<std::string, uint16_t>> extras_;
  bool eightBit_ = false;
};

// Buffers bytes as they arrive and hands out keys, resolving held prefixes after the
// ESC timeout. Time is given by the caller in milliseconds of any steady clock.
class KeyStream {
 public:
  explicit KeyStream(const KeyDecoder& decoder) : decoder_(decoder) {}
  void Feed(std::string_view bytes, int64_t nowMs);
  // The next key; kMouseKeyWord stands for a mouse event, then LastMouse tells which;
  // kPasteStartWord and kPasteEndWord enclose pasted text.
  bool Next(int64_t nowMs, uint8_t hostShift, uint16_t& key);
  const MouseReport& LastMouse() const { return mouse_; }
  // Mouse reports are dropped unless the mouse was asked for.
  void SetMouse(bool on) { mouseOn_ = on; }
  // With tracking on (the progressive protocol is in force, so releases arrive), the held
  // Shift, Ctrl and Alt are followed from the key events; off forgets them.
  void SetModifierTracking(bool on) {
    tracking_ = on;
    held_ = 0;
  }
  // BIOS bits of the held modifiers; without tracking, those of the last mouse report
  // (until the next key).
  uint8_t ShiftFlags() const;
  // True once when the terminal answered the progressive protocol's query.
  bool TakeProgressiveAnswer(int& flags);
  // True once when the terminal answered a query of the private mode `mode`.
  bool TakeModeAnswer(int mode, int& state);
  // Milliseconds until a held prefix times out (0 when it already has), -1 when none.
  int MsUntilTimeout(int64_t nowMs) const;
  void SetEscTimeout(int ms) { escTimeoutMs_ = ms; }
  bool Holding() const { return !buffer_.empty(); }
  // Inside a bracketed paste whose closing bracket has not come yet.
  bool Pasting() const { return pasting_; }

 private:
  void FollowModifiers(const KeyDecodeResult& r);
  bool NextPasted(bool final, bool quiet, uint16_t& key);
  void NoteClick(MouseReport& m, int64_t nowMs);

  const KeyDecoder& decoder_;
  std::string buffer_;
  std::size_t staleEnd_ = 0;  // buffer_[0, staleEnd_) timed out before more bytes came
  int64_t lastByteMs_ = 0;
  int escTimeoutMs_ = kEscTimeoutMs;
  bool pasting_ = false;
  bool pasteEndDue_ = false;
  bool mouseOn_ = false;
  bool tracking_ = false;
  uint8_t held_ = 0;
  uint8_t mouseShift_ = 0;
  int answer_ = -1;
  int answeredMode_ = -1, answeredModeState_ = -1;
  MouseReport mouse_;
  MouseReport lastPress_;
  int64_t lastPressMs_ = -1000000;
};

// Presses of one button on one cell within this many milliseconds make a double click.
inline constexpr int kDoubleClickMs = 400;

}  // namespace quim
