/*
 * Drives the program through Startup, MainLoop and Shutdown on a headless screen. The constructor
 * prepares the settings file and the backend, Start hands the backend over, and keys are then
 * pushed through a raw pointer kept from before the handover. Start comes before any run, and
 * started_ and ended_ tell the destructor whether Shutdown is still owed.
 */
#include "support/quim_session.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/program.h"
#include "app/settings.h"
#include "dos/lfn.h"
#include "platform/dos_calls.h"
#include "support/screen_dump.h"

namespace quim::test {

QuimSession::QuimSession(SessionOptions options)
    : options_(std::move(options)), drive_(options_.env) {
  auto backend = std::make_unique<HeadlessBackend>(80, options_.rows);
  backend_ = backend.get();
  if (options_.writeConfig) {
    // The standard settings as start-up would make them on this host.
    SettingsHostFacts facts;
    facts.longNames = HostQueryWindows() != 0;
    facts.programDir = ProgramDir();
    SetSettingsHostFacts(facts);
    SetConfigFileName("");
    DetectLfn();  // the file is written the way this host names files
    SettingsDefaults();
    SaveSettings();
  }
  pendingBackend_ = std::move(backend);
}

QuimSession::~QuimSession() {
  if (started_ && !ended_) {
    testing::internal::CaptureStdout();
    Shutdown();
    testing::internal::GetCapturedStdout();
  }
}

bool QuimSession::Start() {
  StartupOptions startup;
  startup.args = options_.args;
  startup.backend = std::move(pendingBackend_);
  testing::internal::CaptureStdout();
  bool running = Startup(std::move(startup), exitCode_);
  output_ += testing::internal::GetCapturedStdout();
  started_ = true;
  // A start-up that ends at once counts as ended, so the destructor skips Shutdown.
  if (!running) ended_ = true;
  return running;
}

void QuimSession::Run(const std::vector<uint16_t>& keyWords) {
  for (uint16_t w : keyWords) backend_->PushKey(w);
  MainLoop();
  // Cleared so that this run's request does not carry over into the next Run.
  QuitRequested = false;
}

void QuimSession::RunToEnd(const std::vector<uint16_t>& keyWords) {
  for (uint16_t w : keyWords) backend_->PushKey(w);
  MainLoop();
  testing::internal::CaptureStdout();
  exitCode_ = Shutdown();
  output_ += testing::internal::GetCapturedStdout();
  ended_ = true;
}

std::vector<std::string> RunInBatches(QuimSession& session,
                                      const std::vector<std::vector<uint16_t>>& batches) {
  std::vector<std::string> screens;
  // The counter i lives in the closure and counts waits: with two non-empty batches, waits 0 and 1
  // push keys and wait 2 pushes none, which gives three screens.
  session.keys().SetEmptyQueueHook([&, i = std::size_t{0}](HeadlessBackend& b) mutable {
    screens.push_back(ScreenText());
    if (i < batches.size())
      for (uint16_t k : batches[i]) b.PushKey(k);
    ++i;
  });
  session.Run({});
  // The hook refers to this call's locals, so it must not outlast the call.
  session.keys().SetEmptyQueueHook(nullptr);
  return screens;
}

}  // namespace quim::test
