/*
 * Turns crashes, uncaught exceptions, failed allocations and explicit run errors into one last
 * report before the process ends. Installing the handlers first copies what a report needs (time
 * zone offset, drive roots, stack bounds) into a static state block. The crash paths then meet in
 * one function that restores the terminal, calls the report hook and exits. The functions after
 * the installer serve that hook: they convert paths and text, write, read clock, memory and disk
 * figures and list directories, using static or stack buffers and plain system calls. The captured
 * facts are only as fresh as the last install call.
 */
#include "platform/process/fatal_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <string>

#include "platform/cp437.h"
#include "platform/dos_calls.h"
#include "platform/process/host_events.h"

// Bounds of the program image, from the linker.
extern "C" char __executable_start;
extern "C" char _etext;

namespace quim {
namespace {

// Size of one stored root including its terminating NUL, so the longest root kept has 511 bytes.
constexpr std::size_t kRootMax = 512;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Signals that end the process without a report of ours: the terminal is given back, then
// the signal does what it does by default (ends the process, perhaps with a core).
constexpr int kEndingSignals[] = {SIGQUIT, SIGTRAP,   SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// Filled in normal running and read while the process is dying, hence fixed arrays and plain
// numbers instead of strings. A zero stack bound means unknown, an empty root means the drive is
// not mapped, and a negative heapOverride means none was given.
struct FatalState {
  FatalReportHook hook = nullptr;
  volatile sig_atomic_t ending = 0;
  long gmtOffset = 0;            // local time minus UTC, seconds, taken at install
  int64_t heapOverride = -1;     // QUIM_HEAP
  uintptr_t stackLow = 0, stackHigh = 0;
  char roots[26][kRootMax] = {};  // host roots of the mapped drives, UTF-8
  bool installed = false;
};
FatalState state;

// The alternate stack lives outside the heap so a heap in ruins does not matter.
alignas(16) char altStack[256 * 1024];

// ---- Small helpers that touch no heap ------------------------------------------------

std::size_t AppendUtf8To(char* out, std::size_t pos, std::size_t cap, char32_t u) {
  char tmp[4];
  std::size_t n;
  if (u < 0x80) {
    tmp[0] = static_cast<char>(u);
    n = 1;
  } else if (u < 0x800) {
    tmp[0] = static_cast<char>(0xC0 | (u >> 6));
    tmp[1] = static_cast<char>(0x80 | (u & 0x3F));
    n = 2;
  } else {
    tmp[0] = static_cast<char>(0xE0 | (u >> 12));
    tmp[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    tmp[2] = static_cast<char>(0x80 | (u & 0x3F));
    n = 3;
  }
  if (pos + n > cap) return cap + 1;
  std::memcpy(out + pos, tmp, n);
  return pos + n;
}

// CP437 text to UTF-8 for a host name: ASCII passes, the rest through the code page.
bool Cp437ToHost(std::string_view s, char* out, std::size_t& pos, std::size_t cap) {
  for (unsigned char c : s) {
    char32_t u = c < 0x80 ? c : Cp437ToUnicode(c);
    pos = AppendUtf8To(out, pos, cap, u);
    if (pos > cap) return false;
  }
  return true;
}

// UTF-8 host text to CP437; what is not UTF-8 or not in the code page becomes '?'.
std::size_t HostToCp437(const char* s, std::size_t n, char* out, std::size_t cap) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < n && o < cap;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t u;
    std::size_t len;
    if (c < 0x80) { u = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { u = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { u = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { u = c & 0x07; len = 4; }
    else { out[o++] = '?'; ++i; continue; }
    bool ok = i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else u = (u << 6) | (cc & 0x3F);
    }
    if (!ok) { out[o++] = '?'; ++i; continue; }
    out[o++] = static_cast<char>(UnicodeToCp437(u));
    i += len;
  }
  return o;
}

// Carries on after short writes and interrupted calls, and gives up silently on other errors.
void WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Days since 1970-01-01 to a civil date.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // Moves the origin to 1 March of year 0, so the leap day falls at the end of a counted year and
  // 400-year eras of 146097 days repeat exactly. Day 0 gives z 719468, era 4, doe 135080, yoe 369,
  // doy 306 and mp 10, which is 1 January; the m <= 2 term then lifts 1969 to 1970.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// An address inside the program's code becomes an offset from the image start, so it is the same
// wherever the image was loaded. One outside, such as in a shared library, is passed on unchanged.
uint64_t ImageAddress(uintptr_t pc) {
  auto low = reinterpret_cast<uintptr_t>(&__executable_start);
  auto high = reinterpret_cast<uintptr_t>(&_etext);
  return pc >= low && pc < high ? pc - low : pc;
}

[[noreturn]] void FatalEnd(int code, uint64_t address) {
  // A second fault while reporting ends at once.
  if (state.ending) _exit(code);
  // Set before anything that could fault, so a fault in the terminal restore or the hook comes
  // back here and exits instead of recursing.
  state.ending = 1;
  TerminalEmergencyRestore();
  if (state.hook != nullptr) state.hook(code, address);
  // _exit skips static destructors, atexit handlers and stdio flushing, which would run on state
  // that may be damaged.
  _exit(code);
}

// Accepts a fault from 256 KiB below the recorded stack bottom to just under 64 KiB above it, or
// one within 64 KiB of the stack pointer. Offsets are added rather than subtracted so that small
// addresses can't wrap below zero.
bool NearStackEnd(uintptr_t fault, uintptr_t sp) {
  constexpr uintptr_t kSlack = 64 * 1024;
  if (state.stackLow != 0 && fault < state.stackLow + kSlack && fault + 4 * kSlack >= state.stackLow)
    return true;
  // A fault right at the stack pointer: the stack ran into unmapped memory.
  return sp != 0 && fault + kSlack >= sp && fault < sp + kSlack &&
         (state.stackHigh == 0 || fault < state.stackHigh);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  uintptr_t pc = 0, sp = 0;
#if defined(__x86_64__)
  auto* uc = static_cast<ucontext_t*>(context);
  pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  auto* uc = static_cast<ucontext_t*>(context);
  pc = static_cast<uintptr_t>(uc->uc_mcontext.pc);
  sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
  (void)context;
#endif
  int code = kRunErrProtection;
  switch (sig) {
    case SIGFPE: code = kRunErrDivision; break;
    case SIGABRT: code = kRunErrInternal; break;
    case SIGSEGV:
      // A positive si_code means the kernel raised the signal, so si_addr is a fault address; a
      // SIGSEGV sent by kill or raise stays a protection error.
      if (info != nullptr && info->si_code > 0 &&
          NearStackEnd(reinterpret_cast<uintptr_t>(info->si_addr), sp))
        code = kRunErrStack;
      break;
    default: break;
  }
  FatalEnd(code, ImageAddress(pc));
}

// A supervisor sees how the program ended: 128 + the signal, as a shell reports it.
void OnTerminationSignal(int sig) { RequestTermination(128 + sig); }

// SA_RESETHAND has put the default action back; SA_NODEFER lets the raise through.
void OnEndingSignal(int sig) {
  TerminalEmergencyRestore();
  raise(sig);
}

// Only an escaped std::bad_alloc counts as a heap error. Other exceptions, and terminate called
// with none active, are reported as internal.
void OnTerminate() {
  int code = kRunErrInternal;
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      code = kRunErrHeap;
    } catch (...) {
    }
  }
  FatalEnd(code, ImageAddress(reinterpret_cast<uintptr_t>(__builtin_return_address(0))));
}

// Called by operator new when it finds no memory. It doesn't return, so the allocation is neither
// retried nor turned into std::bad_alloc.
void OnNewFailure() {
  FatalEnd(kRunErrHeap, ImageAddress(reinterpret_cast<uintptr_t>(__builtin_return_address(0))));
}

// Does the work that needs the heap, the environment or the time zone data now, so that the report
// can do without them.
void CaptureHostFacts() {
  time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) != nullptr) state.gmtOffset = local.tm_gmtoff;
  state.heapOverride = -1;
  if (const char* heap = std::getenv("QUIM_HEAP")) {
    char* end = nullptr;
    long long v = std::strtoll(heap, &end, 10);
    // The whole value must be a non-negative decimal number: "640000" is taken, "64k" and "-1" are
    // ignored.
    if (end != heap && *end == '\0' && v >= 0) state.heapOverride = v;
  }
  for (int d = 0; d < 26; ++d) {
    std::string root = DosDriveMapped(d) ? HostDriveRoot(d) : std::string();
    // An overlong root is dropped rather than cut, since a cut path would name another directory.
    if (root.size() >= kRootMax) root.clear();
    std::memcpy(state.roots[d], root.c_str(), root.size() + 1);
  }
  // These are the bounds of the thread that runs the install; they stay as they were if the query
  // fails.
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
      state.stackLow = reinterpret_cast<uintptr_t>(addr);
      state.stackHigh = state.stackLow + size;
    }
    pthread_attr_destroy(&attr);
  }
  // The reverse code-page table is built on first use; build it now, not in a handler.
  (void)UnicodeToCp437(0x263A);
}

}  // namespace

void InstallFatalHandlers(FatalReportHook hook) {
  state.hook = hook;
  CaptureHostFacts();
  // A repeated call replaces the hook and refreshes the captured facts, but leaves signal
  // dispositions and the terminate and new handlers alone.
  if (state.installed) return;
  state.installed = true;

  stack_t ss {};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  // SA_ONSTACK lets the handler run when the normal stack is exhausted. SA_NODEFER lets a second
  // fault reach the handler again, where FatalEnd sees the ending flag.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);

  struct sigaction term {};
  term.sa_handler = OnTerminationSignal;
  // This handler returns to the interrupted code, so restartable system calls resume instead of
  // failing with EINTR.
  term.sa_flags = SA_RESTART;
  sigemptyset(&term.sa_mask);
  sigaction(SIGHUP, &term, nullptr);
  sigaction(SIGTERM, &term, nullptr);

  struct sigaction ending {};
  ending.sa_handler = OnEndingSignal;
  ending.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&ending.sa_mask);
  for (int sig : kEndingSignals) {
    struct sigaction old {};
    // A signal the program was started with ignored stays ignored (nohup and the like).
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &ending, nullptr);
  }

  std::set_terminate(OnTerminate);
  std::set_new_handler(OnNewFailure);
}

void FatalRunError(int errorCode) {
  FatalEnd(errorCode, ImageAddress(reinterpret_cast<uintptr_t>(__builtin_return_address(0))));
}

// Maps a drive path through the stored roots and accepts a host path only if it starts with '/'.
// With C: at /home/u/dos, "C:\A\B.TXT" becomes "/home/u/dos/A/B.TXT"; "C:A" is taken from the root
// as well. After false, out may hold an unterminated part.
bool FatalHostPath(std::string_view path, char* out, std::size_t capacity) {
  if (capacity == 0) return false;
  std::size_t pos = 0, cap = capacity - 1;
  std::string_view rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return false;
    const char* root = state.roots[letter - 'A'];
    std::size_t len = std::strlen(root);
    if (len == 0 || len > cap) return false;
    std::memcpy(out, root, len);
    pos = len;
    rest = path.substr(2);
    if (pos > 0 && out[pos - 1] == '/' && !rest.empty() && rest[0] == '\\') rest.remove_prefix(1);
    else if (!rest.empty() && rest[0] != '\\' && out[pos - 1] != '/') out[pos++] = '/';
  } else if (path.empty() || path[0] != '/') {
    return false;
  }
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i] == '\\' && pos > 0 ? '/' : rest[i];
    if (!Cp437ToHost(std::string_view(&c, 1), out, pos, cap)) return false;
  }
  out[pos] = '\0';
  return true;
}

int FatalOpenAppend(const char* hostPath) {
  return ::open(hostPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

void FatalWrite(int fd, std::string_view cp437) {
  char buf[1024];
  std::size_t pos = 0;
  for (unsigned char c : cp437) {
    char32_t u = c == '\n' ? U'\n' : Cp437ToUnicode(c);
    // Flushing while fewer than four bytes are left guarantees that the next character fits, so
    // the append can't report overflow.
    if (pos + 4 > sizeof buf) {
      WriteAll(fd, buf, pos);
      pos = 0;
    }
    pos = AppendUtf8To(buf, pos, sizeof buf, u);
  }
  WriteAll(fd, buf, pos);
}

void FatalClose(int fd) { ::close(fd); }

DosDateTime FatalLocalTime(int64_t unixSeconds) {
  int64_t t = unixSeconds + state.gmtOffset;
  // Rounds down for times before 1970: t = -1 gives day -1 and second 86399, that is 23:59:59 on
  // 31 December 1969.
  int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  int64_t secs = t - days * 86400;
  DosDateTime r;
  CivilFromDays(days, r.year, r.month, r.day);
  r.hour = static_cast<int>(secs / 3600);
  r.minute = static_cast<int>(secs / 60 % 60);
  r.second = static_cast<int>(secs % 60);
  return r;
}

DosDateTime FatalNow() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return FatalLocalTime(ts.tv_sec);
}

// Returns bytes, capped at 2147483647, or 0 when the figure can't be read. An override replaces
// the system's figure under the same cap.
int64_t FatalMemAvail() {
  constexpr int64_t kCap = 2147483647;
  if (state.heapOverride >= 0) return state.heapOverride < kCap ? state.heapOverride : kCap;
  int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  const char* p = std::strstr(buf, "MemAvailable:");
  if (p == nullptr) p = std::strstr(buf, "MemFree:");
  if (p == nullptr) return 0;
  while (*p != '\0' && (*p < '0' || *p > '9')) ++p;
  int64_t kb = 0;
  while (*p >= '0' && *p <= '9' && kb < kCap) kb = kb * 10 + (*p++ - '0');
  // The file counts in kB: 2097151 gives 2147482624 bytes, while 2097152 would pass the cap and
  // gives 2147483647.
  return kb * 1024 < kCap ? kb * 1024 : kCap;
}

bool FatalDiskFree(const char* hostPath, uint64_t& freeBytes) {
  struct statvfs vfs {};
  if (statvfs(hostPath, &vfs) != 0) return false;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; widening first
  // keeps the product in 64 bits.
  freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

// Picks the longest root that contains the working directory: with C: at /home/u and D: at
// /home/u/dos, /home/u/dos/GAMES gives "D:\GAMES". Without a match the host path is returned with
// its slashes. The text has no NUL; 0 means failure.
std::size_t FatalCurrentDir(char* out, std::size_t capacity) {
  char cwd[4096];
  if (capacity < 4 || getcwd(cwd, sizeof cwd) == nullptr) return 0;
  std::size_t cwdLen = std::strlen(cwd);
  int best = -1;
  std::size_t bestLen = 0;
  for (int d = 0; d < 26; ++d) {
    std::size_t len = std::strlen(state.roots[d]);
    while (len > 1 && state.roots[d][len - 1] == '/') --len;
    if (len == 0 || len > cwdLen || std::memcmp(cwd, state.roots[d], len) != 0) continue;
    // The match must end at a path separator, or a root /home/u would claim /home/user.
    bool boundary = len == 1 || cwdLen == len || cwd[len] == '/';
    if (boundary && (best < 0 || len > bestLen)) best = d, bestLen = len;
  }
  if (best < 0) return HostToCp437(cwd, cwdLen, out, capacity);
  out[0] = static_cast<char>('A' + best);
  out[1] = ':';
  std::size_t start = bestLen == 1 ? 0 : bestLen;  // a root of "/" keeps the slash
  std::size_t o = 2;
  // Only when the working directory is the root itself is no slash left to copy, and "D:" needs
  // its backslash added.
  if (start >= cwdLen || cwd[start] != '/') out[o++] = '\\';
  o += HostToCp437(cwd + start, cwdLen - start, out + o, capacity - o);
  for (std::size_t i = 2; i < o; ++i)
    if (out[i] == '/') out[i] = '\\';
  return o;
}

// Reads entries with the raw system call because opendir allocates its stream on the heap. The
// name passed to visit lives in a local buffer, so it must be used or copied before visit returns.
// True means the directory could be opened; a read error just ends the list.
bool FatalListDir(const char* hostDir, FatalDirVisit visit, void* context) {
  int fd = ::open(hostDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char buf[8192];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      // struct linux_dirent64: inode, offset, record length, type, name.
      unsigned short reclen;
      std::memcpy(&reclen, buf + off + 16, sizeof reclen);
      const char* name = buf + off + 19;
      // Advanced before the checks below, so that a skipped entry can't be read again forever.
      off += reclen;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      struct stat st {};
      // Links are described themselves, not their targets; an entry that has vanished since the
      // read is left out.
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      char cp[256];
      std::size_t len = HostToCp437(name, std::strlen(name), cp, sizeof cp);
      visit(context, std::string_view(cp, len), static_cast<uint64_t>(st.st_size), st.st_mtime);
    }
  }
  ::close(fd);
  return true;
}

}  // namespace quim
