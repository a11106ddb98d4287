/*
 * Holds process-wide state for restoring the terminal and ending the program. RequestTermination
 * only records the request; the handler runs once CheckTermination is next called.
 */
#include "platform/host_events.h"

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
};
EventState state;

}  // namespace

void SetTerminalRestore(void (*restore)()) {
  state.restore = restore;
  state.restored = 0;
}

void TerminalEmergencyRestore() {
  if (state.restore == nullptr || state.restored) return;
  // Set before the call, so that a nested call returns at once.
  state.restored = 1;
  state.restore();
}

void RequestTermination(int exitCode) {
  // A zero keeps an earlier nonzero code.
  if (exitCode != 0) state.exitCode = exitCode;
  state.terminationPending = 1;
}
int TerminationExitCode() { return state.exitCode; }
bool TerminationPending() { return state.terminationPending != 0; }
void SetTerminationHandler(void (*handler)()) { state.terminate = handler; }

void CheckTermination() {
  if (!state.terminationPending || state.terminating || state.terminate == nullptr) return;
  // Never cleared, so the handler starts at most once.
  state.terminating = true;
  state.terminate();
}

}  // namespace quim
