// RunProgram and the user screen. The host gives a child memory of its own, so the swap
// steps are empty; the messages, the result codes and the order around the start stay.
#include "exec/run_program.h"

#include <vector>

#include "app/settings.h"
#include "base/strings.h"
#include "exec/shell_quote.h"
#include "exec/user_keys.h"
#include "panel/dir_read.h"
#include "platform/cp437.h"
#include "platform/dos_calls.h"
#include "platform/process/host_exec.h"
#include "tui/colors.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

struct RunState {
  ExecErrorTextFn errorText = nullptr;
  int exitCode = 0;
  bool userScreen = false;
  void (*previousDirectory)() = nullptr;
};
RunState rs;

// Accepts "/C" alone or followed by a space. "/Cdir" is not such a tail and goes to the
// interpreter as ordinary shell text.
bool IsCTail(std::string_view tail) {
  return tail.size() >= 2 && tail[0] == '/' && (tail[1] == 'C' || tail[1] == 'c') &&
         (tail.size() == 2 || tail[2] == ' ');
}

// The argument vector of a run: see RunProgram.
std::vector<std::string> ArgvOf(std::string_view program, std::string_view tail) {
  if (tail.empty()) return {std::string(program)};
  if (IsCTail(tail)) {
    std::string_view text = tail.size() > 3 ? tail.substr(3) : std::string_view();
    return HostShellArgv(program, text);
  }
  return HostShellArgv(CommandLineShell(), ShellQuote(program) + " " + std::string(tail));
}

HostRunResult Exec(std::string_view program, std::string_view tail, const HostEnvValues& values) {
  HostRunResult r = HostRun(ArgvOf(program, tail), values);
  rs.exitCode = r.started ? r.exitCode : 0;
  return r;
}

std::string SwapErrorText(uint8_t result) {
  switch (result) {
    case 1: return "swapping memory to disk failed.";
    case 2: return "File not found.";
    case 5: return "Access denied.";
    case 8: return "Out of Memory.";
    default: return "Unknown error: " + std::to_string(result);
  }
}

// Foreground in the low four bits, background in bits 4 to 6: colours 7 on 1 give 0x17. The masks
// keep bit 7 clear.
uint8_t PromptAttr() {
  return static_cast<uint8_t>((CommandLineTextColor & 0x0F) | ((PromptLineColors.bg & 0x07) << 4));
}

}  // namespace

void InitExecution(ExecErrorTextFn errorText) {
  rs.errorText = errorText;
  rs.exitCode = 0;
  rs.userScreen = false;
  InitDebugFigures();
  RefreshUserKeyLabels();
}

std::string ExecErrorText(int code) {
  if (rs.errorText != nullptr) return rs.errorText(code);
  return "DOS error " + std::to_string(code);
}

std::string ComspecValue() { return HostInterpreter(); }

std::string CommandLineShell() { return HostCommandShell(); }

uint8_t ExecWithSwap(std::string_view program, std::string_view tail, const HostEnvValues& values) {
  HostRunResult r = Exec(program, tail, values);
  if (r.started) return 0;
  return static_cast<uint8_t>(r.dosError == 0 || r.dosError == 1 ? 31 : r.dosError);
}

bool ExecInPlace(std::string_view program, std::string_view tail, const HostEnvValues& values) {
  HostRunResult r = Exec(program, tail, values);
  return r.started && r.exitCode == 0 && LastDosError == 0;
}

int LastExitCode() { return rs.exitCode; }

RunOutcome RunProgram(std::string_view program, std::string_view tail, bool exitHint, bool wait,
                      const HostEnvValues& values) {
  std::string hostProgram;
  if (!HostFindProgram(program, hostProgram)) {
    ShowMessage(MessageColors, "File not found:", "\"" + std::string(program) + "\"",
                "Cannot execute it.");
    return RunOutcome::kNotRun;
  }
  FlushScreen();
  ScreenDone();
  if (exitHint) HostUserScreenWrite("Type \"EXIT\" to return to Quim...\n");
  bool startFailed = false;
  if (Settings.swapCode) {
    uint8_t result = ExecWithSwap(hostProgram, tail, values);
    if (result != 0) {
      // Written where the program's output would be; the wait below lets it be read.
      HostUserScreenWrite("*** Error: " + SwapErrorText(result) + " ***\n");
      HostUserScreenWrite("CommandLine: " + std::string(program) + " " + std::string(tail) + "\n");
      startFailed = true;
    }
  } else if (!ExecInPlace(hostProgram, tail, values) && LastDosError != 0) {
    const uint16_t err = LastDosError;
    ScreenResume();
    CursorHidden();
    ShowMessage(MessageColors, "Error during executing an external Program:", "",
                ExecErrorText(err));
    return RunOutcome::kRan;
  }
  rs.userScreen = true;
  const bool waitNow = wait || rs.exitCode != 0 || startFailed;
  uint8_t ch = 0, scan = 0;
  if (waitNow) {
    // Below the program's output, never over it; gone again once answered, so the user
    // screen (Ctrl-F12) is what the program left.
    HostUserScreenPrompt({" Press ESC to skip directory scanning ", " or any other key to rescan directory "},
                         PromptAttr());
    ReadKeyPair(ch, scan);
    HostUserScreenRemovePrompt();
  }
  ScreenResume();
  CursorHidden();
  if (waitNow && ch != 27) {
    RereadDirectory();
    return RunOutcome::kRescanned;
  }
  return RunOutcome::kRan;
}

RunOutcome RunEditor(std::string_view editor, std::string_view dosPath, std::string_view hostPath, bool wait) {
  std::string bytes;
  if (!HostPathBytes(dosPath, bytes)) bytes = Cp437ToUtf8(hostPath);
  return RunProgram(kKeyShell, "/C " + std::string(editor) + " \"${QUIM_EDIT}\"", false, wait,
                    {{"QUIM_EDIT", bytes}});
}

// No wait is requested, but a shell left with a non-zero code, as by "exit 3", still brings up the
// prompt.
void DosShell() { RunProgram(ComspecValue(), "", true, false); }

bool UserScreenSaved() { return rs.userScreen; }

void ShowUserScreen() {
  FlushScreen();
  ScreenDone();
  (void)GetKeyWord();
  // Dropped before the full screen returns, so that extra keystrokes do not act as commands there.
  DrainKeys();
  ScreenResume();
}

void SetPreviousDirectoryHook(void (*hook)()) { rs.previousDirectory = hook; }

void RunPreviousDirectoryHook() {
  if (rs.previousDirectory != nullptr) rs.previousDirectory();
  else Beep();
}

}  // namespace quim
