#pragma once
// Running external programs: the one way every command starts one. The full screen is
// left while the child runs (the terminal's normal screen is the user screen), the child
// runs in the current directory, and afterwards the user may be asked for a key and the
// directory read again.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process/host_exec.h"

namespace quim {

// Start-up of the layer: the text of DOS error codes (the program frame's ErrorText),
// the free memory at start for the Debug Panel, the Alt and Shift key labels.
using ExecErrorTextFn = std::string (*)(int code);
void InitExecution(ExecErrorTextFn errorText);
std::string ExecErrorText(int code);

// The command interpreter (COMSPEC, else SHELL, else /bin/sh): the DOS shell.
std::string ComspecValue();
// The shell of the typed command line: the interpreter when it is a POSIX shell, else
// /bin/sh. User keys and the external editor always run through /bin/sh.
std::string CommandLineShell();
inline constexpr const char* kKeyShell = "/bin/sh";

// What a run came to, for callers that must bring their own state up to date.
enum class RunOutcome : uint8_t {
  kNotRun,      // the program file was not found (reported)
  kRan,         // it ran (or failed to start, reported); the directory was not read again
  kRescanned,   // it ran, and at the wait prompt a key other than Esc read the directory again
};

// program: the interpreter, a host path, a DOS path or a name found along PATH. tail: ""
// starts the program as it is; "/C text" gives it -c text (the interpreter runs text);
// any other tail is shell text after the quoted program, run by the interpreter.
// values go into the child's environment: the names the text refers to.
// exitHint writes "Type "EXIT" to return to Quim..." first; wait (also forced by a
// non-zero exit code) asks for a key and, unless it is Esc, reads the directory again.
RunOutcome RunProgram(std::string_view program, std::string_view tail, bool exitHint, bool wait,
                      const HostEnvValues& values = {});

// The two ways of the run; swapping has nothing to do on this host. ExecWithSwap: 0 the
// program ran, 1 swapping failed, else the DOS error of the start. ExecInPlace: true when
// it ran and ended with exit code 0.
uint8_t ExecWithSwap(std::string_view program, std::string_view tail, const HostEnvValues& values = {});
bool ExecInPlace(std::string_view program, std::string_view tail, const HostEnvValues& values = {});
// The exit code of the last program run.
int LastExitCode();

// The external editor through /bin/sh with the file as its last argument: editor is shell
// text of the user's own (the program quoted, its arguments as typed); the file goes by the
// exact host bytes of dosPath, or hostPath (CP437) for a file not yet made, in the
// environment.
RunOutcome RunEditor(std::string_view editor, std::string_view dosPath, std::string_view hostPath, bool wait);

// The DOS shell: the interpreter without a command, the exit hint on, no wait.
void DosShell();

// True once a program has run: the terminal's normal screen holds its output.
bool UserScreenSaved();
// Ctrl-F12: shows the normal screen until a key is pressed, drops further waiting keys.
void ShowUserScreen();

// Ctrl-Backspace: the figures of memory, handles, host and stack, until a key.
void DebugPanel();
// Remembers the free memory at start-up for the Debug Panel's "Used Mem".
void InitDebugFigures();

// The previous-directory command of the file panel, for F4 of the command line; unset
// the key beeps.
void SetPreviousDirectoryHook(void (*hook)());
void RunPreviousDirectoryHook();

}  // namespace quim
