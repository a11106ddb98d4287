#pragma once
// Tests that need a process of their own (a kill, a preloaded fault shim): the test program
// runs again with one of its tests, a DISABLED_ one that the ordinary run leaves out, with
// an environment of its own. The child tells the parent what it saw through a report file.
#include <functional>
#include <string>
#include <vector>

namespace quim::test {

struct ChildRun {
  int status = -1;   // exit code, -1 when killed
  int signal = 0;    // the signal that ended it, 0 when it exited
  std::string report;
  std::string output;  // what it wrote on stdout and stderr
};

// Runs "Suite.DISABLED_Name" as a child with env ("NAME=value") added and, with preload,
// the fault shim preloaded. whileRunning runs in the parent with the child's pid before the
// parent waits for it.
ChildRun RunChild(const std::string& test, const std::vector<std::string>& env, bool preload,
                  const std::function<void(int pid)>& whileRunning = {});
// In a child: whether it runs as one, and a line for the parent's report.
bool InChild();
void ChildReport(const std::string& line);
// In a child: the shim's faults start to count for calls on paths below prefix.
void ArmFaults(const std::string& prefix);
// In a child: no call counts any more (before it looks at what the faults left).
void DisarmFaults();
// Until the file exists (true) or the seconds have passed (false).
bool WaitForFile(const std::string& path, double seconds);
// A line of the report: the text after "key=" of the first line that starts so, or "".
std::string ReportValue(const std::string& report, const std::string& key);

}  // namespace quim::test
