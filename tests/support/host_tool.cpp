/*
 * Collects a command's output through a pipe, reading to its end before pclose waits for the exit
 * status.
 */
#include "support/host_tool.h"

#include <sys/wait.h>

#include <cstdio>

namespace quim::test {

std::string Shell(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  // Without a pipe, status stays untouched.
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = WEXITSTATUS(rc);
  return out;
}

}  // namespace quim::test
