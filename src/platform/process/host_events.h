#pragma once
// Events that reach the program from outside the key stream: how to leave the terminal in
// an emergency, and a request to end (the terminal closed, a shutdown).

namespace quim {

// The terminal backend registers how to put the terminal back (normal screen, cooked
// mode, visible cursor). The restore function must be async-signal-safe.
void SetTerminalRestore(void (*restore)());
// Runs the registered restore once; nothing when no terminal was entered.
void TerminalEmergencyRestore();

// Set from the SIGHUP/SIGTERM handler (exit code 128 + the signal), or with a failure code when the
// program cannot go on (no terminal to show the screen on).
void RequestTermination(int exitCode = 0);
int TerminationExitCode();
bool TerminationPending();
// The program registers how to end cleanly (the saving steps of its shutdown).
void SetTerminationHandler(void (*handler)());
// Called by every key wait: runs the handler once when termination is pending.
void CheckTermination();

// The key wait sleeps without a time limit, so a signal that comes just before it starts
// to sleep must still wake it: the signal handlers write a byte into a pipe that the wait
// watches. The read end (made on the first call, -1 when no pipe can be had); WakeKeyWait
// is async-signal-safe; DrainKeyWaitWakes empties the pipe.
int KeyWaitWakeFd();
void WakeKeyWait();
void DrainKeyWaitWakes();

}  // namespace quim
