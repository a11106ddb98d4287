// The printer pipe: fork and exec of the spooler found along PATH, its standard input a
// pipe we write the job into. SIGPIPE is held back while we write, so a spooler that
// goes away gives a write error instead of ending Quim.
#include "platform/process/host_printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/strings.h"
#include "platform/dos_calls.h"
#include "platform/host/host_files.h"

namespace quim {
namespace {

struct PrinterState {
  int fd = -1;     // write end of the pipe
  pid_t pid = -1;  // the spooler
} g;

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first lpr, else the first lp, along PATH. Empty entries (the current directory)
// are skipped: the directory being printed from must not supply the spooler.
std::string FindSpooler() {
  const char* pathEnv = std::getenv("PATH");
  const std::string path = pathEnv ? pathEnv : "";
  for (const char* name : {"lpr", "lp"}) {
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      const std::string dir = path.substr(start, end - start);
      if (!dir.empty() && dir[0] == '/') {
        const std::string candidate = dir + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
      }
      start = end + 1;
    }
  }
  return {};
}

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void ChildExec(const char* program, int readFd, int errFd) {
  ::dup2(readFd, STDIN_FILENO);
  int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull >= 0) {
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
  }
  ::setpgid(0, 0);  // the terminal's Ctrl-C is Quim's, not the spooler's
  host::ResetChildSignals();
  const char* base = std::strrchr(program, '/');
  char* const argv[] = {const_cast<char*>(base ? base + 1 : program), nullptr};
  ::execv(program, argv);
  int err = errno;
  ssize_t n = ::write(errFd, &err, sizeof err);
  (void)n;
  _exit(127);
}

}  // namespace

bool IsPrinterDevice(std::string_view name) {
  std::string n = UpcaseText(Trim(name));
  if (!n.empty() && n.back() == ':') n.pop_back();
  return n == "PRN" || n == "LPT1" || n == "LPT2" || n == "LPT3";
}

bool PrinterIsOpen() { return g.fd >= 0; }

bool PrinterOpen() {
  if (g.fd >= 0) return host::Fail(kErrTooManyOpen);
  const std::string spooler = FindSpooler();
  if (spooler.empty()) return host::Fail(kErrAccessDenied);
  int data[2], errPipe[2];
  if (::pipe2(data, O_CLOEXEC) != 0) return host::FailErrno(errno);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(data[0]);
    ::close(data[1]);
    return host::FailErrno(err);
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    for (int fd : {data[0], data[1], errPipe[0], errPipe[1]}) ::close(fd);
    return host::FailErrno(err);
  }
  if (pid == 0) ChildExec(spooler.c_str(), data[0], errPipe[1]);
  ::close(data[0]);
  ::close(errPipe[1]);
  int childErr = 0;
  ssize_t n;
  do {
    n = ::read(errPipe[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  ::close(errPipe[0]);
  if (n == static_cast<ssize_t>(sizeof childErr)) {  // exec failed
    ::close(data[1]);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    return host::Fail(kErrAccessDenied);
  }
  g.fd = data[1];
  g.pid = pid;
  return host::Succeed();
}

bool PrinterWrite(const void* data, uint32_t count, uint32_t& done) {
  done = 0;
  if (g.fd < 0) return host::Fail(kErrBadHandle);
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipeSet, &old);
  const auto* bytes = static_cast<const uint8_t*>(data);
  bool ok = true;
  while (done < count) {
    ssize_t n = ::write(g.fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<uint32_t>(n);
  }
  if (!ok) {
    // Take the SIGPIPE of the failed write before the mask comes back.
    struct timespec zero = {0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {}
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return ok ? host::Succeed() : host::Fail(kErrGeneralFailure);
}

bool PrinterClose() {
  if (g.fd < 0) return host::Succeed();
  ::close(g.fd);
  g.fd = -1;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(g.pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  g.pid = -1;
  if (r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return host::Fail(kErrGeneralFailure);
  return host::Succeed();
}

}  // namespace quim
