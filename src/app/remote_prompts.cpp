// What remote drives ask of the user: a hidden password box, a Y/N question, a notice of
// what Quim waits for, and Esc to give a wait up.
#include <cstring>

#include "app/program.h"
#include "platform/remote_hooks.h"
#include "tui/colors.h"
#include "tui/input_box.h"
#include "tui/line_edit.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {

namespace {

bool statusOpen = false;

bool AskSecret(std::string_view prompt, std::string& answer) {
  answer.clear();
  LongStr text;
  InputField(text, 255, prompt, {.hidden = true});
  const bool given = LastKey != 27;
  if (given) answer.assign(text.data(), text.size());
  std::memset(text.data(), 0, text.size());
  return given;
}

bool AskYes(std::string_view l1, std::string_view l2, std::string_view l3) {
  return AskKey(MessageColors.fg, MessageColors.bg, MessageHotColor, "YN\x1B", l1, l2, l3, true, true) == 'Y';
}

void Waiting(std::string_view text) {
  if (statusOpen) CloseWindow();
  statusOpen = !text.empty() && ShowStatus(text);
  FlushScreen();
}

bool GaveUp() { return CheckUserBreak(HelpContext); }

void Problem(std::string_view l1, std::string_view l2) { ShowMessage(MessageColors, l1, l2, ""); }

}  // namespace

void InstallRemotePrompts() {
  RemoteHooks h;
  h.askSecret = AskSecret;
  h.askYes = AskYes;
  h.waiting = Waiting;
  h.gaveUp = GaveUp;
  h.problem = Problem;
  SetRemoteHooks(h);
}

}  // namespace quim
