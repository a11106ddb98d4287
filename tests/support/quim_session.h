#pragma once
// The whole program in a test: start-up, the main loop and shutdown run on the headless
// screen against a temporary drive and program directory. A key script goes in; screen
// rows and the disk come out.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/headless_backend.h"
#include "support/temp_drive.h"

namespace quim::test {

struct SessionOptions {
  int rows = 25;                      // rows the host screen offers
  std::vector<std::string> args;      // command-line arguments (CP437)
  std::vector<std::string> env;       // further NAME=value settings (QUIM_LFN=0, ...)
  bool writeConfig = true;            // start with a standard configuration file
};

class QuimSession {
 public:
  explicit QuimSession(SessionOptions options = {});
  ~QuimSession();
  QuimSession(const QuimSession&) = delete;
  QuimSession& operator=(const QuimSession&) = delete;

  TempDrive& drive() { return drive_; }
  HeadlessBackend& keys() { return *backend_; }

  // Startup; false when the program ended at once (exitCode() tells the code).
  bool Start();
  // Runs the main loop on the given keys; when they are used up the empty queue gives F3,
  // which ends the loop. The program is not shut down, so the screen can be read and
  // Run called again.
  void Run(const std::vector<uint16_t>& keyWords);
  // Runs the main loop on the keys, then Shutdown.
  void RunToEnd(const std::vector<uint16_t>& keyWords = {});
  int exitCode() const { return exitCode_; }
  // What the program wrote on standard output (option help, "Bye...").
  const std::string& output() const { return output_; }

 private:
  SessionOptions options_;
  TempDrive drive_;
  std::unique_ptr<HeadlessBackend> pendingBackend_;  // until Start hands it over
  HeadlessBackend* backend_ = nullptr;
  bool started_ = false, ended_ = false;
  int exitCode_ = 0;
  std::string output_;
};

// Runs the main loop with no keys queued: at each wait on an empty queue the screen is kept
// and the next batch pushed; once the batches are used up the empty queue gives F3. Gives
// the screens seen, one a wait.
std::vector<std::string> RunInBatches(QuimSession& session,
                                      const std::vector<std::vector<uint16_t>>& batches);

// PC key words for scripts.
constexpr uint16_t Ext(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }
constexpr uint16_t Chr(uint8_t ch) { return ch; }

}  // namespace quim::test
