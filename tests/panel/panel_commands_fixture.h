#pragma once
// A headless main panel for the tagging, sorting and filter commands: a temporary drive,
// the dialog layers in their start-up state, an empty table and the panel commands
// installed with a help topic and a help viewer of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dos/lfn.h"
#include "panel/command_context.h"
#include "panel/dir_read.h"
#include "panel/file_filter.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "platform/terminal/headless_backend.h"
#include "platform/terminal/key_decoder.h"
#include "support/screen_dump.h"
#include "tui/line_edit.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace quim {

class PanelCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = std::make_unique<test::HeadlessScreen>();
    DetectLfn();
    ResetWindows();
    MenuReset();
    LineEditReset();
    SetFrameChars(kDoubleFrame);
    current_ = this;
    SetHelpHook(&PanelCommandsTest::RecordHelp, &helpContext_);
    InitFileTable();
    ResetDirectoryReading();
    CurrentFileFilter = StandardFileFilter();
    SetPanelGeometry();
    SetLfnDisplayMode(0);
    InstallPanelCommands({&helpContext_, &exploding_});
    DrawMainScreen();
  }
  void TearDown() override {
    SetHelpHook(nullptr, nullptr);
    InstallPanelCommands({});
    SetPanelSortHook(nullptr);
    current_ = nullptr;
    screen_.reset();
  }

  HeadlessBackend& keys() { return screen_->keys(); }
  const test::TempDrive& drive() const { return screen_->drive(); }

  // Pushes the first stage of keys; each time the key queue runs dry the screen is kept
  // in shots_ and the next stage is pushed. With no stage left the queue gives Esc, so a
  // dialog left open ends.
  void Script(std::vector<std::vector<uint16_t>> stages) {
    shots_.clear();
    auto rest = std::make_shared<std::vector<std::vector<uint16_t>>>(std::move(stages));
    auto next = std::make_shared<std::size_t>(0);
    auto push = [rest, next](HeadlessBackend& b) {
      if (*next < rest->size()) {
        for (uint16_t k : (*rest)[*next]) b.PushKey(k);
        ++*next;
      } else {
        b.PushChar(27);
      }
    };
    push(keys());
    keys().SetEmptyQueueHook([this, push](HeadlessBackend& b) {
      shots_.push_back(test::ScreenText());
      push(b);
    });
  }
  // Whether some screen kept by Script showed the text.
  bool Shown(std::string_view text) const {
    for (const std::string& s : shots_)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }

  static void RecordHelp(uint8_t topic) { current_->helpTopics_.push_back(topic); }

  std::unique_ptr<test::HeadlessScreen> screen_;
  uint8_t helpContext_ = 0;
  uint8_t exploding_ = 0;
  std::vector<int> helpTopics_;
  std::vector<std::string> shots_;
  static inline PanelCommandsTest* current_ = nullptr;
};

// PC key words for scripts (extended keys: ExtKey).
inline uint16_t Key(uint8_t ch) { return CharKeyWord(ch); }
inline std::vector<uint16_t> Text(std::string_view s) {
  std::vector<uint16_t> keys;
  for (char c : s) keys.push_back(CharKeyWord(static_cast<uint8_t>(c)));
  return keys;
}
inline std::vector<uint16_t> Join(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace quim
