#include "platform/terminal/input_modes.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace quim {
namespace {

// Every key as an escape code, the modifier keys too, with press, repeat and release, the
// shifted key and the text a key makes: disambiguate (1) + event types (2) + alternate
// keys (4) + all keys (8) + text (16).
constexpr const char* kProgressiveQuery = "\033[?u";
constexpr const char* kProgressivePush = "\033[>31u";
constexpr const char* kProgressivePop = "\033[<u";
constexpr const char* kOtherKeysOn = "\033[>4;2m";
constexpr const char* kOtherKeysOff = "\033[>4m";
// Press and release of the buttons and the wheel, reported in the SGR form.
constexpr const char* kMouseOn = "\033[?1000h\033[?1006h";
constexpr const char* kMouseOff = "\033[?1006l\033[?1000l";
// Pasted text comes between ESC [200~ and ESC [201~.
constexpr const char* kPasteOn = "\033[?2004h";
constexpr const char* kPasteOff = "\033[?2004l";

// What the emergency restore writes: filled in the main flow before the length is set.
struct OffBytes {
  char bytes[64] = {};
  volatile sig_atomic_t len = 0;
};
OffBytes gOff;

void WriteAll(const char* s, std::size_t len) {
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = write(STDOUT_FILENO, s + done, len - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void Send(const char* s) { WriteAll(s, std::strlen(s)); }

void SetOffBytes(const char* keyboard, bool mouse, bool paste) {
  gOff.len = 0;
  std::size_t n = 0;
  auto add = [&n](const char* s) {
    const std::size_t l = std::strlen(s);
    if (n + l > sizeof gOff.bytes) return;
    std::memcpy(gOff.bytes + n, s, l);
    n += l;
  };
  if (keyboard != nullptr) add(keyboard);
  if (mouse) add(kMouseOff);
  if (paste) add(kPasteOff);
  gOff.len = static_cast<sig_atomic_t>(n);
}

}  // namespace

void TerminalInputModes::Configure(bool mouse, bool keyboard, bool paste) {
  mouse_ = mouse;
  keyboard_ = keyboard;
  paste_ = paste;
}

void TerminalInputModes::Push(KeyStream& stream) {
  if (pushed_) return;
  pushed_ = true;
  const char* off = nullptr;
  if (keyboard_) {
    if (!queried_) {
      queried_ = true;
      Send(kProgressiveQuery);
    }
    // Until an answer comes (or when none does), modifyOtherKeys gives the modified keys.
    if (progressive_ >= 0) {
      Send(kProgressivePush);
      off = kProgressivePop;
    } else {
      Send(kOtherKeysOn);
      off = kOtherKeysOff;
    }
  }
  if (mouse_) Send(kMouseOn);
  if (paste_) Send(kPasteOn);
  SetOffBytes(off, mouse_, paste_);
  stream.SetMouse(mouse_);
  stream.SetModifierTracking(keyboard_ && progressive_ >= 0);
}

void TerminalInputModes::Pop(KeyStream& stream) {
  stream.SetMouse(false);
  stream.SetModifierTracking(false);
  if (!pushed_) return;
  pushed_ = false;
  gOff.len = 0;
  if (keyboard_) Send(progressive_ >= 0 ? kProgressivePop : kOtherKeysOff);
  if (mouse_) Send(kMouseOff);
  if (paste_) Send(kPasteOff);
}

void TerminalInputModes::Forget(KeyStream& stream) {
  stream.SetMouse(false);
  stream.SetModifierTracking(false);
  pushed_ = false;
  gOff.len = 0;
}

void TerminalInputModes::TakeAnswer(KeyStream& stream) {
  int flags = 0;
  if (!stream.TakeProgressiveAnswer(flags) || !keyboard_ || progressive_ >= 0) return;
  progressive_ = flags;
  if (!pushed_) return;  // it goes on with the next push
  Send(kOtherKeysOff);
  Send(kProgressivePush);
  SetOffBytes(kProgressivePop, mouse_, paste_);
  stream.SetModifierTracking(true);
}

void InputModesEmergencyOff() {
  const sig_atomic_t len = gOff.len;
  if (len > 0) WriteAll(gOff.bytes, static_cast<std::size_t>(len));
}

}  // namespace quim
