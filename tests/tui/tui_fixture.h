#pragma once
// A fresh headless screen with the dialog layers in their start-up state.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/screen_dump.h"
#include "tui/line_edit.h"
#include "tui/menu.h"
#include "tui/pick_list.h"
#include "tui/window.h"

namespace quim {

class TuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = std::make_unique<test::HeadlessScreen>();
    ResetWindows();
    MenuReset();
    LineEditReset();
    PickOptions = PickListOptions{};
    SetFrameChars(kDoubleFrame);
    helpTopics_.clear();
    current_ = this;
    SetHelpHook(&TuiTest::RecordHelp, &helpContext_);
  }
  void TearDown() override {
    SetHelpHook(nullptr, nullptr);
    current_ = nullptr;
    screen_.reset();
  }
  HeadlessBackend& keys() { return screen_->keys(); }
  // Runs f the first time the program waits on an empty key queue (the dialog is drawn
  // by then); f may push the keys that go on.
  void OnWait(std::function<void()> f) {
    keys().SetEmptyQueueHook([f = std::move(f), done = false](HeadlessBackend&) mutable {
      if (!done) {
        done = true;
        f();
      }
    });
  }
  static void RecordHelp(uint8_t topic) { current_->helpTopics_.push_back(topic); }
  // Writes a recognisable background so that saved and restored cells can be checked.
  static void Paint() {
    for (int r = 1; r <= ScreenRows; ++r)
      PutText(r, 1, static_cast<uint8_t>(0x07 + (r % 7) * 16),
              std::string(static_cast<std::size_t>(ScreenCols), static_cast<char>('a' + r % 26)));
  }

  std::unique_ptr<test::HeadlessScreen> screen_;
  uint8_t helpContext_ = 42;
  std::vector<int> helpTopics_;
  static inline TuiTest* current_ = nullptr;
};

}  // namespace quim
