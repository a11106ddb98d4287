#pragma once
// Running host programs: the command interpreter, host paths of DOS names, starting a
// child in the current directory and waiting for it, and writing on the terminal's
// normal screen (the user screen) while the full screen is left.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include <vector>

namespace quim {

// The command interpreter: COMSPEC, else SHELL, else /bin/sh (CP437). The DOS shell.
std::string HostInterpreter();
// The shell that runs a typed command line: the interpreter when it is a POSIX shell (sh,
// dash, bash, ksh, mksh, zsh, yash, busybox), else /bin/sh, as the quoting Quim writes is
// POSIX quoting.
std::string HostCommandShell();
// The arguments that make a POSIX shell run text (busybox is told to be sh).
std::vector<std::string> HostShellArgv(std::string_view shell, std::string_view text);
// Whether a shell reads $'...' as quotes of their own: all but dash and posh, told by the
// program that the name leads to.
bool HostShellKnowsAnsiQuotes(std::string_view shell);

// The host path (CP437 form) of an existing DOS path or absolute host path; a directory
// comes back without a trailing slash (the root of the host is "/"). False with
// LastDosError when it does not exist.
bool HostPathOf(const DosPath& path, std::string& hostPath);

// Finds a program to start: a name with a '/' or a drive/backslash path is taken as it is
// (converted to a host path), a bare name is looked up along PATH and then in the current
// directory. True with hostPath when it names an existing file that is not a directory.
bool HostFindProgram(std::string_view program, std::string& hostPath);
// Whether the program of a host command line ("vi", "/usr/bin/vim", "emacs -nw": its first
// word) is found as HostFindProgram finds it.
bool HostCommandFound(std::string_view command);

// True when a DOS path or host path names a regular file with execute permission.
bool HostIsExecutable(const DosPath& path);

// The outcome of a child run. started false: it could not be started, dosError tells why
// (2 not found, 5 access denied, 8 out of memory). exitCode is the child's exit status,
// 128 + the signal number when a signal ended it.
struct HostRunResult {
  bool started = false;
  uint16_t dosError = 0;
  int exitCode = 0;
};

// Starts argv (CP437, converted for the host; argv[0] a host path or a name for PATH) in
// the current directory of the current drive and waits for it. While the child runs, Quim
// ignores SIGINT and SIGQUIT (they belong to the child); the child gets them back at their
// defaults. LastDosError holds dosError afterwards.
// values: variables put into the child's environment, their bytes exactly as given (host
// names need not be UTF-8), in place of any of the same name.
struct HostEnvValue {
  std::string name;
  std::string bytes;
};
using HostEnvValues = std::vector<HostEnvValue>;
HostRunResult HostRun(const std::vector<std::string>& argv, const HostEnvValues& values = {});

// Writes CP437 text on the normal screen (standard output), "\n" ending a line.
void HostUserScreenWrite(std::string_view text);

// Starts a new line on the normal screen unless the cursor already stands at the start of
// one (the terminal is asked where it is), so what follows never runs into a program's
// last output.
void HostUserScreenStartLine();
// Lines in a PC attribute on lines of their own below what the normal screen shows, and
// their removal afterwards, so that the screen is again as the program left it.
void HostUserScreenPrompt(const std::vector<std::string>& lines, uint8_t attr);
void HostUserScreenRemovePrompt();

}  // namespace quim
