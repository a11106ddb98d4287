/*
 * Runs one test of this same program in a forked child and brings back how it ended, its report
 * and its output. RunChild passes the report's path in QUIM_CHILD_REPORT; in the child that
 * variable is both the sign of being one and the place report lines go. Both files sit in a fresh
 * directory and are read only after the child has ended, just before the directory is removed.
 */
#include "support/test_child.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quim::test {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ChildRun RunChild(const std::string& test, const std::vector<std::string>& env, bool preload,
                  const std::function<void(int pid)>& whileRunning) {
  ChildRun run;
  std::string dir = (std::filesystem::temp_directory_path() / "quim-child-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return run;
  const std::string report = dir + "/report", output = dir + "/output";
  // A child that becomes another user still writes its report.
  ::chmod(dir.c_str(), 0755);
  // Made before the fork; fchmod then gives the full 0666, which the umask could trim from a mode
  // passed to open.
  const int made = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (made >= 0) {
    ::fchmod(made, 0666);
    ::close(made);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& kv : env) {
      const auto eq = kv.find('=');
      ::setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
    ::setenv("QUIM_CHILD_REPORT", report.c_str(), 1);
    std::string asan = "detect_leaks=0";
    if (preload) {
      ::setenv("LD_PRELOAD", QUIM_FAULT_SHIM, 1);
      // The sanitizers' runtime need not come first: the shim hands every call on to it.
      asan += ":verify_asan_link_order=0";
    }
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    // Both streams share one open file and so one offset: neither overwrites the other.
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    const std::string filter = "--gtest_filter=" + test;
    ::execl("/proc/self/exe", "child", "--gtest_also_run_disabled_tests", filter.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return run;
  // The child is not reaped until waitpid below, so its pid stays valid here even if it has
  // already ended.
  if (whileRunning) whileRunning(pid);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.report = ReadAll(report);
  run.output = ReadAll(output);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return run;
}

bool InChild() { return ::getenv("QUIM_CHILD_REPORT") != nullptr; }

void ChildReport(const std::string& line) {
  const char* path = ::getenv("QUIM_CHILD_REPORT");
  if (!path) return;
  // Opened and closed for each line, so lines already reported outlast a kill.
  std::ofstream out(path, std::ios::app);
  out << line << "\n";
}

void ArmFaults(const std::string& prefix) {
  using ArmFn = void (*)(const char*);
  // Without the shim the lookup gives null and nothing is armed.
  if (auto arm = reinterpret_cast<ArmFn>(::dlsym(RTLD_DEFAULT, "quim_fault_arm"))) arm(prefix.c_str());
}

void DisarmFaults() { ArmFaults("/nonexistent-quim-fault-path"); }

bool WaitForFile(const std::string& path, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A last look catches a file that appeared during the final sleep.
  return std::filesystem::exists(path);
}

std::string ReportValue(const std::string& report, const std::string& key) {
  std::istringstream in(report);
  std::string line;
  // The "=" belongs to the match: key "left" takes "old" from "left=old" but skips "leftover=1".
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

}  // namespace quim::test
