#pragma once
// The fatal ends of the process (a fault, an abort, an uncaught exception, memory
// exhaustion) and the requests to end (SIGHUP, SIGTERM), plus the few services a report
// may use on the way out. Those run on a possibly damaged process: no heap, no locks,
// only async-signal-safe calls.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/dos_time.h"

namespace quim {

// Run-time error numbers of the fatal ends.
enum : int {
  kRunErrDivision = 200,
  kRunErrStack = 202,
  kRunErrHeap = 203,
  kRunErrProtection = 216,
  kRunErrInternal = 255,
};

// Called once, on the alternate signal stack, with the run-time error number and the
// address of the error: the offset in the program image when the error lies in it, else
// the raw instruction address. It may use the Fatal* services below and nothing that
// allocates.
using FatalReportHook = void (*)(int errorCode, uint64_t address);

// SIGSEGV, SIGBUS, SIGILL: 216 (202 when the fault hit the end of the stack); SIGFPE:
// 200; SIGABRT, an uncaught exception, std::terminate: 255; memory exhaustion: 203.
// Each ends as: TerminalEmergencyRestore, the hook, _exit(error number). SIGHUP and
// SIGTERM only call RequestTermination with 128 + the signal's number. SIGQUIT, SIGTRAP,
// SIGSYS, SIGUSR1/2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM and SIGPROF give the terminal
// back and then take their default action. Installing again replaces the hook.
void InstallFatalHandlers(FatalReportHook hook);

// The program's own fatal error: ends through the same path.
[[noreturn]] void FatalRunError(int errorCode);

// ---- Services for the hook --------------------------------------------------------------

// A CP437 path (DOS form with a drive letter, or a host path starting with '/') as a host
// path in UTF-8; false when it does not fit or names an unmapped drive. Drive roots are
// the ones of the last InstallFatalHandlers.
bool FatalHostPath(std::string_view path, char* out, std::size_t capacity);
// Opens a host path for appending, creating it when missing; -1 on failure.
int FatalOpenAppend(const char* hostPath);
// Writes CP437 text converted to UTF-8 (control codes as their screen glyphs, except
// the line end); fd 1 is standard output.
void FatalWrite(int fd, std::string_view cp437);
void FatalClose(int fd);

// Local time now, and of a host time stamp (seconds since 1970).
DosDateTime FatalNow();
DosDateTime FatalLocalTime(int64_t unixSeconds);

// Available memory, capped at 2,147,483,647 (QUIM_HEAP=n as read at install: n).
int64_t FatalMemAvail();
// Free bytes of the file system holding a host path.
bool FatalDiskFree(const char* hostPath, uint64_t& freeBytes);
// The process's working directory in DOS form (drive letter of the mapped drive whose
// root holds it, else the host path), CP437; returns the length, 0 when it cannot be had.
std::size_t FatalCurrentDir(char* out, std::size_t capacity);

// Calls visit for every entry of a host directory except "." and "..", with the name in
// CP437, its size and its host modification time; false when the directory cannot be read.
using FatalDirVisit = void (*)(void* context, std::string_view name, uint64_t size, int64_t mtime);
bool FatalListDir(const char* hostDir, FatalDirVisit visit, void* context);

}  // namespace quim
