#pragma once
// The viewer and the editor on a headless screen of their own, with key scripts that go in
// batch by batch as the program waits (message windows drain waiting keys, so a script
// must not run ahead of them).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/quim_session.h"
#include "support/screen_dump.h"
#include "tui/line_edit.h"
#include "tui/window.h"
#include "viewedit/viewedit.h"

namespace quim {

using test::Chr;
using test::Ext;

inline constexpr uint16_t kF2 = Ext(0x3C), kF3 = Ext(0x3D), kHome = Ext(0x47), kEnd = Ext(0x4F),
                   kRight = Ext(0x4D), kDown = Ext(0x50), kUp = Ext(0x48), kDel = Ext(0x53),
                   kEsc = 27, kEnter = 13, kTab = 9, kBack = 8;

inline EditorSettings settingsNow;
inline EditorSettings TestSettings() { return settingsNow; }
inline std::string TestErrorText(int code) { return "error " + std::to_string(code); }

inline std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<uint16_t> Text(std::string_view s) {
  std::vector<uint16_t> k;
  for (char c : s) k.push_back(static_cast<uint8_t>(c));
  return k;
}
inline std::vector<uint16_t> Times(int n, uint16_t key) { return std::vector<uint16_t>(static_cast<std::size_t>(n), key); }
inline std::vector<uint16_t> Cat(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class ViewEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = std::make_unique<test::HeadlessScreen>();
    ResetWindows();
    LineEditReset();
    LineEditInsert = true;
    ResetViewEdit();
    settingsNow = EditorSettings{};
    SetViewEditHooks(TestSettings, TestErrorText, &helpContext_);
  }
  void TearDown() override {
    SetViewEditHooks(nullptr, nullptr, nullptr);
    screen_.reset();
  }
  std::string Host(std::string_view rel) { return screen_->drive().Host(rel); }

  // Each batch of keys goes in when the program waits on an empty queue; the screen at
  // each of those waits is kept (screens[0]: before the first batch).
  void Script(std::vector<std::vector<uint16_t>> batches,
              std::function<void(std::size_t)> atStep = nullptr) {
    screens_.clear();
    screen_->keys().SetEmptyQueueHook(
        [this, batches = std::move(batches), atStep, i = std::size_t{0}](HeadlessBackend& b) mutable {
          screens_.push_back(test::ScreenText());
          if (atStep) atStep(i);
          if (i < batches.size())
            for (uint16_t k : batches[i]) b.PushKey(k);
          ++i;
        });
  }
  bool ScreenShows(std::size_t step, std::string_view text) const {
    return step < screens_.size() && screens_[step].find(text) != std::string::npos;
  }

  std::unique_ptr<test::HeadlessScreen> screen_;
  uint8_t helpContext_ = 0;
  std::vector<std::string> screens_;
};

}  // namespace quim
