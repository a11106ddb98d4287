#pragma once
// The terminal's input modes that Quim switches on while it has the full screen: the
// progressive keyboard protocol (only when the terminal answers its query), else xterm's
// modifyOtherKeys, SGR mouse reports and bracketed paste. Everything pushed is popped again
// before the terminal goes back to the shell or to a program, on a stop, and by the
// emergency restore.
#include "platform/terminal/key_decoder.h"

namespace quim {

class TerminalInputModes {
 public:
  // mouse: report clicks (QUIM_MOUSE is not 0); keyboard: ask for the richer key forms
  // (not on the Linux console, which tells the shift state by itself); paste: bracket
  // pasted text (terminals that know the mode).
  void Configure(bool mouse, bool keyboard, bool paste);
  // On the full screen, after it was first drawn: the modes go on (the first time with
  // the query of the progressive protocol).
  void Push(KeyStream& stream);
  // Before the full screen is left: the modes go off.
  void Pop(KeyStream& stream);
  // The terminal was given up behind our back (a stop: the handler wrote the off bytes):
  // the next Push switches everything on again.
  void Forget(KeyStream& stream);
  // After input was decoded: an answer of the progressive protocol switches it on.
  void TakeAnswer(KeyStream& stream);

 private:
  bool mouse_ = false;
  bool keyboard_ = false;
  bool paste_ = false;
  bool queried_ = false;
  bool pushed_ = false;
  int progressive_ = -1;  // the flags the terminal answered with; -1 while it has not
};

// Writes what switches the modes now in force off. Async-signal-safe.
void InputModesEmergencyOff();

}  // namespace quim
