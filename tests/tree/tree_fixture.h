#pragma once
// A headless screen on a temporary drive C: with the tree's services installed, long names
// on or off, and helpers to build directories and read a tree back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "dos/lfn.h"
#include "dos/stack_guard.h"
#include "panel/panel_display.h"
#include "support/screen_dump.h"
#include "tree/tree_model.h"
#include "tui/window.h"

namespace quim {

class TreeTest : public ::testing::Test {
 protected:
  // Before SetUp runs the screen: long names off (plain DOS host) when false.
  void StartHost(bool longNames) {
    if (!longNames) setenv("QUIM_LFN", "0", 1);
    else unsetenv("QUIM_LFN");
    screen_ = std::make_unique<test::HeadlessScreen>();
    DetectLfn();
    SetLfnDisplayMode(0);  // short names shown, whatever a test before left
    StackGuardInit();
    ResetWindows();
    SetFrameChars(kDoubleFrame);
    ClearDriveTable();
    InstallTreeServices({&helpContext_, &saveTree_, &verifyDrives_, nullptr, nullptr, nullptr,
                         nullptr});
  }
  void SetUp() override { StartHost(true); }
  void TearDown() override {
    FreeAllTrees();
    InstallTreeServices({});
    screen_.reset();
    unsetenv("QUIM_LFN");
    DetectLfn();
  }

  // Switches the host between the long-name and the plain DOS kind on the same drive.
  void SetLongNames(bool on) {
    if (on) unsetenv("QUIM_LFN");
    else setenv("QUIM_LFN", "0", 1);
    drive().Reinit();
    DetectLfn();
  }
  const test::TempDrive& drive() { return screen_->drive(); }
  HeadlessBackend& keys() { return screen_->keys(); }
  void MakeDirs(const std::vector<std::string>& dirs) {
    for (const std::string& d : dirs) drive().MakeDir(d);
  }
  DriveEntry& C() { return *DriveEntryOf('C'); }

  // Feeds one key each time the program waits on an empty queue (a panel throws away
  // type-ahead), and records the screen at each wait.
  void Script(std::vector<uint16_t> keyWords) {
    script_ = std::move(keyWords);
    next_ = 0;
    shots_.clear();
    keys().SetEmptyQueueHook([this](HeadlessBackend& b) {
      shots_.push_back(test::ScreenText());
      if (next_ < script_.size()) b.PushKey(script_[next_++]);
    });
  }

  // "path depth row" for every node in pre-order, for comparing whole trees.
  static std::vector<std::string> Dump(const TreeNode* root) {
    std::vector<std::string> out;
    DumpInto(root, out);
    return out;
  }
  static void DumpInto(const TreeNode* n, std::vector<std::string>& out) {
    for (; n; n = n->upper ? n->next : nullptr) {
      out.push_back(NodePathUnchecked(n) + " " + std::to_string(n->depth) + " " +
                    std::to_string(n->row));
      DumpInto(n->down, out);
    }
  }

  std::unique_ptr<test::HeadlessScreen> screen_;
  uint8_t helpContext_ = 0;
  uint8_t saveTree_ = 0;
  ShortStr<26> verifyDrives_;
  std::vector<uint16_t> script_;
  std::size_t next_ = 0;
  std::vector<std::string> shots_;
};

constexpr uint16_t Ext(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }

}  // namespace quim
