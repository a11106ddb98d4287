#pragma once
// The program frame: start-up, the main panel's key loop and shutdown, and the globals
// every command shares.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/terminal/screen_backend.h"

namespace quim {



// The help topic F1 shows while a command runs; not reset when the command ends.
extern uint8_t HelpContext;
// Set by F3; the main loop ends when it is.
extern bool QuitRequested;
// The last key read by the main loop (the abend report prints them).
extern uint8_t LastKeyChar;
extern uint8_t LastKeyScan;

// The refusal of a key: 440 Hz for 10 ms (the terminal bell here).
void ErrorBeep();

struct StartupOptions {
  std::vector<std::string> args;            // argv without the program name, CP437
  std::unique_ptr<ScreenBackend> backend;   // nullptr: the terminal
};

// Brings the layers up and draws the main panel. False when the program is to end at once
// (the option help was written); exitCode then holds the exit code.
bool Startup(StartupOptions options, int& exitCode);
void MainLoop();
// Saves what must survive, removes the temporary files, restores the screen and says
// "Bye..." on standard output. Returns the exit code.
int Shutdown();

// The saving steps of Shutdown without any screen work (also run on SIGHUP/SIGTERM).
void ShutdownSavingSteps();

// The directory of the program's files, with its trailing separator.
const std::string& ProgramDirectory();

}  // namespace quim

namespace quim {
// Runs the selected item of the command bar.
void RunCommandItem();
// Shows the clock and switches the key bar with the shift state until a key is waiting.
void IdleClock();
// ScreenRows changed under the main panel (a resized terminal): it is laid out again.
void FollowScreenRows();
// Remote drives ask for passwords and host keys, and tell what they wait for, on this screen.
void InstallRemotePrompts();
}  // namespace quim
