// Child programs: fork, exec and wait, with the terminal's interrupt keys going to the
// child alone, and output on the terminal's normal screen.
#include "platform/process/host_exec.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dos_calls.h"
#include "platform/process/host_events.h"
#include "platform/host/host_files.h"

namespace quim {
namespace {

// PC colour numbers to ANSI ones (blue and red, cyan and brown swap places).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void WriteAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool IsFileNotDir(const std::string& hostUtf8) {
  struct stat st;
  return ::stat(hostUtf8.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

uint16_t ExecErrorOf(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return kErrFileNotFound;
    case ENOMEM:
    case E2BIG: return kErrNoMemory;
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case ETXTBSY: return kErrAccessDenied;
    default: return host::DosErrorOf(err);
  }
}

// A hang-up or termination request while a child runs: the child gets it as well, so
// that the program can end as soon as the child has (a shell passes SIGHUP on likewise).
volatile sig_atomic_t gPassOn = 0;
void OnEndRequest(int sig) {
  gPassOn = sig;
  RequestTermination(128 + sig);  // ended by that signal, as a supervisor expects to see
}

}  // namespace

void host::ResetChildSignals() {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGWINCH, SIGHUP, SIGTERM})
    sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

namespace {

// The child side between fork and exec: only async-signal-safe calls.
[[noreturn]] void ChildExec(char* const* argv, char* const* envp, int errFd) {
  host::ResetChildSignals();
  ::execvpe(argv[0], argv, envp);
  int err = errno;
  ssize_t n = ::write(errFd, &err, sizeof err);
  (void)n;
  _exit(127);
}

}  // namespace

namespace {

struct PromptState {
  int lines = 0;        // prompt lines on the screen
  bool newLine = false;  // a line was started for them
  int col = 0;          // where the cursor stood before, 0 when unknown
};
PromptState prompt;
// Where the last program left the cursor on the normal screen (0: unknown). Leaving the
// full screen puts the cursor at the start of its line, so this is asked for at once.
int userColumn = 1;

// The cursor's 1-based column from the terminal's position report; 0 when there is no
// terminal or it does not answer.
int CursorColumn() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return 0;
  struct termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return 0;
  struct termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  WriteAll("\033[6n");
  std::string reply;
  for (int waited = 0; waited < 20 && reply.find('R') == std::string::npos; ++waited) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 25) <= 0) continue;
    char buf[32];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) reply.append(buf, static_cast<std::size_t>(n));
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  // ESC [ row ; col R
  const std::size_t semi = reply.rfind(';'), end = reply.rfind('R');
  if (semi == std::string::npos || end == std::string::npos || end < semi) return 0;
  return std::atoi(reply.c_str() + semi + 1);
}

std::string Colour(uint8_t attr) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  return "\033[0;" + std::to_string((fg >= 8 ? 90 : 30) + kAnsi[fg & 7]) + ";" +
         std::to_string(40 + kAnsi[bg]) + "m";
}

}  // namespace

std::string HostInterpreter() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    std::string v = HostGetEnv(name);
    if (!v.empty()) return v;
  }
  return "/bin/sh";
}

bool HostPathOf(const DosPath& pathIn, std::string& hostPath) {
  const std::string path = KindText(pathIn);
  hostPath.clear();
  host::Resolved r;
  if (!host::ResolveExisting(path, r)) return false;
  hostPath = Utf8ToCp437(r.host);
  return true;
}

bool HostFindProgram(std::string_view program, std::string& hostPath) {
  hostPath.clear();
  if (program.empty()) return host::Fail(kErrFileNotFound);
  if (program[0] == '/') {
    if (!IsFileNotDir(Cp437ToUtf8(program))) return host::Fail(kErrFileNotFound);
    hostPath = std::string(program);
    return host::Succeed();
  }
  const bool dosPath = program.find('\\') != std::string_view::npos ||
                       (program.size() >= 2 && program[1] == ':');
  if (!dosPath && program.find('/') == std::string_view::npos) {
    const char* envPath = std::getenv("PATH");
    std::string list = envPath ? envPath : "";
    std::string name = Cp437ToUtf8(program);
    std::size_t i = 0;
    while (i <= list.size()) {
      std::size_t j = list.find(':', i);
      if (j == std::string::npos) j = list.size();
      std::string dir = list.substr(i, j - i);
      if (dir.empty()) dir = ".";
      std::string full = dir + "/" + name;
      if (IsFileNotDir(full) && ::access(full.c_str(), X_OK) == 0) {
        hostPath = Utf8ToCp437(full);
        return host::Succeed();
      }
      i = j + 1;
    }
  }
  host::Resolved r;
  if (!host::ResolveExisting(program, r)) return host::Fail(kErrFileNotFound);
  if (S_ISDIR(r.st.st_mode)) return host::Fail(kErrFileNotFound);
  hostPath = Utf8ToCp437(r.host);
  return host::Succeed();
}

bool HostCommandFound(std::string_view command) {
  command.remove_prefix(std::min(command.find_first_not_of(' '), command.size()));
  const std::string_view program = command.substr(0, command.find(' '));
  std::string found;
  return !program.empty() && HostFindProgram(program, found);
}

bool HostIsExecutable(const DosPath& pathIn) {
  const std::string path = KindText(pathIn);
  std::string hostPath;
  if (!HostPathOf(path, hostPath)) return false;
  std::string h = Cp437ToUtf8(hostPath);
  struct stat st;
  return ::stat(h.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(h.c_str(), X_OK) == 0;
}

std::string HostCommandShell() {
  const std::string shell = HostInterpreter();
  std::string_view base = shell;
  if (const std::size_t slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
  for (std::string_view known : {"sh", "dash", "bash", "ksh", "mksh", "zsh", "yash", "busybox"})
    if (base == known) return shell;
  return "/bin/sh";
}

std::vector<std::string> HostShellArgv(std::string_view shell, std::string_view text) {
  std::string_view base = shell;
  if (const std::size_t slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
  if (base == "busybox") return {std::string(shell), "sh", "-c", std::string(text)};
  return {std::string(shell), "-c", std::string(text)};
}

bool HostShellKnowsAnsiQuotes(std::string_view shell) {
  // Told by the program the name leads to (/bin/sh is often a link to dash).
  std::string path = Cp437ToUtf8(shell);
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  std::string_view base = path;
  if (const std::size_t slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
  return base != "dash" && base != "posh";
}

HostRunResult HostRun(const std::vector<std::string>& argv, const HostEnvValues& values) {
  HostRunResult result;
  if (argv.empty()) {
    result.dosError = kErrFileNotFound;
    LastDosError = result.dosError;
    return result;
  }
  // Everything the child needs is made before the fork.
  std::vector<std::string> args;
  args.reserve(argv.size());
  for (const std::string& a : argv) args.push_back(Cp437ToUtf8(a));
  std::vector<char*> ptrs;
  for (std::string& a : args) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  // The environment: the program's own, with the given values in place.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const HostEnvValue& v : values)
      replaced = replaced || (entry.size() > v.name.size() && entry.substr(0, v.name.size()) == v.name &&
                              entry[v.name.size()] == '=');
    if (!replaced) env.emplace_back(entry);
  }
  for (const HostEnvValue& v : values) env.push_back(v.name + "=" + v.bytes);
  std::vector<char*> envPtrs;
  for (std::string& e : env) envPtrs.push_back(e.data());
  envPtrs.push_back(nullptr);

  host::SyncWorkingDir();
  std::fflush(nullptr);
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    result.dosError = ExecErrorOf(errno);
    LastDosError = result.dosError;
    return result;
  }
  // Ctrl-C and Ctrl-\ on the normal screen are meant for the child.
  struct sigaction ignore, oldInt, oldQuit;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  // The terminal is the child's until it ends: a stop and continue (Ctrl-Z, fg) must not
  // let the screen layer take the screen and its modes back on the way.
  struct sigaction plainStop, oldTstp;
  std::memset(&plainStop, 0, sizeof plainStop);
  plainStop.sa_handler = SIG_DFL;
  sigemptyset(&plainStop.sa_mask);
  sigaction(SIGTSTP, &plainStop, &oldTstp);
  struct sigaction endRequest, oldHup, oldTerm;
  std::memset(&endRequest, 0, sizeof endRequest);
  endRequest.sa_handler = OnEndRequest;  // no SA_RESTART: the wait below hears of it
  sigemptyset(&endRequest.sa_mask);
  gPassOn = 0;
  sigaction(SIGHUP, &endRequest, &oldHup);
  sigaction(SIGTERM, &endRequest, &oldTerm);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(errPipe[0]);
    ChildExec(ptrs.data(), envPtrs.data(), errPipe[1]);
  }
  ::close(errPipe[1]);
  if (pid < 0) {
    result.dosError = ExecErrorOf(errno);
  } else {
    int childErr = 0;
    ssize_t n;
    do {
      n = ::read(errPipe[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    int status = 0;
    pid_t w;
    do {
      if (gPassOn != 0) {
        ::kill(pid, gPassOn);
        gPassOn = 0;
      }
      w = ::waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof childErr)) {
      result.dosError = ExecErrorOf(childErr);
    } else {
      result.started = true;
      if (w == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
      else if (w == pid && WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
    }
  }
  ::close(errPipe[0]);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigaction(SIGTSTP, &oldTstp, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  userColumn = CursorColumn();
  // The child may have changed any directory.
  host::InvalidateAll();
  LastDosError = result.dosError;
  return result;
}

void HostUserScreenWrite(std::string_view text) {
  std::fflush(stdout);
  WriteAll(Cp437ToUtf8(text));
}


void HostUserScreenStartLine() {
  std::fflush(stdout);
  if (userColumn != 1 && ::isatty(STDOUT_FILENO)) WriteAll("\r\n");
  userColumn = 1;
}

void HostUserScreenPrompt(const std::vector<std::string>& lines, uint8_t attr) {
  std::fflush(stdout);
  prompt = PromptState();
  if (!::isatty(STDOUT_FILENO)) {
    for (const std::string& l : lines) WriteAll(Cp437ToUtf8(l) + "\n");
    return;
  }
  prompt.col = userColumn;
  prompt.newLine = prompt.col != 1;
  std::string out = prompt.newLine ? "\r\n" : "";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += Colour(attr) + Cp437ToUtf8(lines[i]) + "\033[0m";
  }
  prompt.lines = static_cast<int>(lines.size());
  WriteAll(out);
}

void HostUserScreenRemovePrompt() {
  if (prompt.lines == 0) return;
  std::string out = "\r\033[2K";
  for (int i = 1; i < prompt.lines; ++i) out += "\033[1A\r\033[2K";
  if (prompt.newLine) {
    out += "\033[1A";
    if (prompt.col > 1) out += "\033[" + std::to_string(prompt.col) + "G";
  }
  WriteAll(out);
  prompt = PromptState();
}

}  // namespace quim
