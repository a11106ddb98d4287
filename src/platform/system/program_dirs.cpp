// The program's own places (program, temporary and executable directories), the
// environment, and what the host says about itself.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cp437.h"
#include "platform/host/host_files.h"

namespace quim {
namespace host {
namespace {

struct ProgramState {
  std::string home;  // host path, no trailing slash
  bool verify = false;
};
ProgramState g;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void MakeDirs(const std::string& path) {
  // Starting at 1 keeps the leading slash from giving an empty prefix. A prefix ends before each
  // later slash and at the end, so "/a/b" makes "/a", then "/a/b".
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    // A directory that already exists is fine. Any other error ends the walk unreported, so
    // callers can't assume the path exists.
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return;
  }
}

std::string StripSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

const std::string& ProgramDirHost() { return g.home; }

// An empty variable counts as unset. QUIM_HOME wins, then an absolute XDG_CONFIG_HOME, then HOME,
// the password entry and /tmp.
void InitProgramDirs() {
  std::string home = Env("QUIM_HOME");
  if (home.empty()) {
    std::string xdg = Env("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg[0] == '/') {
      home = xdg + "/quim";
    } else {
      std::string user = Env("HOME");
      if (user.empty())
        if (struct passwd* pw = ::getpwuid(::getuid())) user = pw->pw_dir ? pw->pw_dir : "";
      home = (user.empty() ? std::string("/tmp") : user) + "/.config/quim";
    }
  }
  // Each branch above leaves home non-empty, so its first character can be read. If getcwd fails,
  // the path stays relative.
  if (home[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) home = std::string(cwd) + "/" + home;
  }
  g.home = StripSlashes(home);
  MakeDirs(g.home);
}

}  // namespace host

using namespace host;

std::string ProgramDir() {
  // InitProgramDirs must have run first, because back() needs a non-empty string.
  std::string d = Utf8ToCp437(g.home);
  if (d.back() != '/') d += '/';
  return d;
}

std::string TempDir() {
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    std::string v = HostGetEnv(name);
    if (v.empty()) continue;
    // The separator follows the style of the value: "/tmp" becomes "/tmp/", while "C:\TEMP"
    // becomes "C:\TEMP\".
    if (v.back() != '/' && v.back() != '\\') v += v[0] == '/' ? '/' : '\\';
    return v;
  }
  return ProgramDir();
}

std::string ExecutableDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  // readlink writes no terminating zero, so the length it returned bounds the string.
  std::string exe(buf, static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  return Utf8ToCp437(exe.substr(0, slash + 1));
}

std::string HostGetEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? Utf8ToCp437(v) : std::string();
}

// Unlike HostGetEnv, this tells a variable set to nothing from one that is not set.
bool HostEnvSet(std::string_view name) { return std::getenv(std::string(name).c_str()) != nullptr; }

uint16_t HostQueryWindows() { return LongNamesOn() ? 0x0A04 : 0; }

uint16_t HostDosVersion() { return LongNamesOn() ? 0x070A : 0x0616; }

bool DosGetVerify() { return g.verify; }
void DosSetVerify(bool on) { g.verify = on; }

}  // namespace quim
