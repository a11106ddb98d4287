/*
 * Reduces a request to end to an exit code, a flag and a pipe byte, all kept in one static state,
 * so a signal handler stays short. The key wait later runs the registered handler through
 * CheckTermination. Until KeyWaitWakeFd has made the pipe, WakeKeyWait writes nothing.
 */
#include "platform/process/host_events.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace quim {
namespace {

struct EventState {
  void (*restore)() = nullptr;
  void (*terminate)() = nullptr;
  volatile sig_atomic_t restored = 0;
  volatile sig_atomic_t terminationPending = 0;
  volatile sig_atomic_t exitCode = 0;
  bool terminating = false;
  int wakeRead = -1;
  volatile sig_atomic_t wakeWrite = -1;
  bool wakeTried = false;
};
EventState state;

}  // namespace

void SetTerminalRestore(void (*restore)()) {
  state.restore = restore;
  state.restored = 0;
}

void TerminalEmergencyRestore() {
  if (state.restore == nullptr || state.restored) return;
  // Set before the call, so a fatal signal during the restore does not run it again.
  state.restored = 1;
  state.restore();
}

void RequestTermination(int exitCode) {
  // Zero keeps an earlier code: 129 from SIGHUP survives a later plain request.
  if (exitCode != 0) state.exitCode = exitCode;
  state.terminationPending = 1;
  WakeKeyWait();
}
int TerminationExitCode() { return state.exitCode; }
bool TerminationPending() { return state.terminationPending != 0; }
void SetTerminationHandler(void (*handler)()) { state.terminate = handler; }

void CheckTermination() {
  if (!state.terminationPending || state.terminating || state.terminate == nullptr) return;
  // Never cleared, so key waits inside the handler cannot re-enter it.
  state.terminating = true;
  state.terminate();
}

}  // namespace quim

namespace quim {

int KeyWaitWakeFd() {
  if (!state.wakeTried) {
    state.wakeTried = true;
    int fds[2];
    // Non-blocking, so a full pipe cannot stall a signal handler and draining ends once empty.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      state.wakeRead = fds[0];
      state.wakeWrite = fds[1];
    }
  }
  return state.wakeRead;
}

void WakeKeyWait() {
  if (state.wakeWrite < 0) return;
  const int saved = errno;
  const char byte = 1;
  ssize_t n = write(state.wakeWrite, &byte, 1);  // a full pipe wakes the wait already
  (void)n;
  errno = saved;
}

void DrainKeyWaitWakes() {
  if (state.wakeRead < 0) return;
  char buf[64];
  while (read(state.wakeRead, buf, sizeof buf) > 0) {
  }
}

}  // namespace quim
