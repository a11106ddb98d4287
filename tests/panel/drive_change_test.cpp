// F5 from the main loop, and ChangeDrive on its own, in the whole program.
#include "panel/drive_change.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "panel/dir_read.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "support/quim_session.h"
#include "support/screen_dump.h"
#include "tui/window.h"

namespace quim {
namespace {

using test::Chr;
using test::Ext;
using test::QuimSession;
using test::RowText;
using test::ScreenText;

constexpr uint8_t kF5 = 0x3F;

// C: holds ONE.TXT and a directory SUB (not a file, so not listed); D: holds DFILE.TXT
// and DSUB\INNER.TXT.
class DriveChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<QuimSession>();
    test::TempDrive& c = session_->drive();
    c.WriteFile("ONE.TXT", "1");
    c.MakeDir("SUB");
    dRoot_ = c.home() + "/ddrive";
    std::filesystem::create_directories(dRoot_ + "/DSUB");
    std::ofstream(dRoot_ + "/DFILE.TXT") << "d";
    std::ofstream(dRoot_ + "/DSUB/INNER.TXT") << "i";
    const std::string map = "C=" + c.root() + ";D=" + dRoot_;
    ::setenv("QUIM_DRIVES", map.c_str(), 1);
    ASSERT_TRUE(session_->Start());
  }

  // The row of the prompt line: the shown path followed by ">".
  static std::string PromptPath() {
    for (int r = 25; r >= 1; --r) {
      const std::string row = RowText(r);
      if (row.find(":\\") == 1) return row.substr(0, row.find('>'));
    }
    return "";
  }
  static bool ListShows(const std::string& name) {
    return ScreenText().find(name) != std::string::npos;
  }

  std::unique_ptr<QuimSession> session_;
  std::string dRoot_;
};

TEST_F(DriveChangeTest, F5ChangesToTheChosenDriveAndItsCurrentDirectory) {
  ASSERT_TRUE(DosChDir("D:\\DSUB"));  // D: remembers its own directory
  session_->Run({Ext(kF5), Chr('d')});
  EXPECT_EQ(HelpContext, 13);
  EXPECT_EQ(std::string(CurrentPanel->path.view()), "D:\\DSUB");
  EXPECT_EQ(PromptPath(), "D:\\DSUB") << ScreenText();
  EXPECT_TRUE(ListShows("INNER")) << ScreenText();
  EXPECT_FALSE(ListShows("ONE     "));
  EXPECT_EQ(DosGetDrive(), 3);
  // The table of C:\ was kept as the previous directory.
  ASSERT_NE(PreviousPanel, nullptr);
  EXPECT_EQ(std::string(PreviousPanel->path.view()), "C:\\");
  const int previousCount = PreviousPanel->count;
  EXPECT_EQ(previousCount, 1);
  ASSERT_TRUE(LoadTable('B', previousCount));
  std::vector<std::string> names;
  for (int i = 1; i <= previousCount; ++i) names.push_back(std::string(FileTable[i].name.view()));
  EXPECT_NE(std::find(names.begin(), names.end(), "ONE"), names.end());
}

TEST_F(DriveChangeTest, EscAndTheSameDriveChangeNothing) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
  };
  const Case cases[] = {
      {"Esc", {Ext(kF5), Chr(27)}},
      {"F3", {Ext(kF5), Ext(0x3D)}},
      {"the same drive", {Ext(kF5), Chr(13)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_->Run(c.keys);
    EXPECT_EQ(std::string(CurrentPanel->path.view()), "C:\\");
    EXPECT_EQ(PromptPath(), "C:\\");
    EXPECT_EQ(PreviousPanel, nullptr);
    EXPECT_EQ(WindowCount(), 0);
  }
}

// A drive that cannot be made current: the message, and the panel's own directory is
// current again even when the DOS current directory had moved away from it.
TEST_F(DriveChangeTest, FailedChangeIsReportedAndThePanelDirectoryRestored) {
  ASSERT_TRUE(DosChDir("C:\\SUB"));
  std::vector<std::string> rows;
  session_->keys().SetEmptyQueueHook([&](HeadlessBackend& k) {
    if (!rows.empty()) return;
    for (int r = 10; r <= 14; ++r) rows.push_back(RowText(r, 25, 32));
    k.PushKey(13);
  });
  EXPECT_FALSE(ChangeDrive('Q'));
  session_->keys().SetEmptyQueueHook(nullptr);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1], "\xB3" + std::string(30, ' ') + "\xB3");
  EXPECT_EQ(rows[2], "\xB3    Drive Q is not ready.     \xB3");
  EXPECT_EQ(rows[3], "\xB3" + std::string(30, ' ') + "\xB3");
  EXPECT_EQ(DosGetDrive(), 2);
  std::string dir;
  ASSERT_TRUE(DosGetCurDir(CurDirDrive::Current(), dir));
  EXPECT_EQ(dir, "");
  EXPECT_EQ(WindowCount(), 0);
}

// The drive vanished after start-up: the picker reports it and Esc leaves the panel.
TEST_F(DriveChangeTest, DriveGoneAfterStartUp) {
  std::filesystem::remove_all(dRoot_);
  bool reported = false;
  session_->keys().SetEmptyQueueHook([&](HeadlessBackend& k) {
    if (reported) return;
    reported = ScreenText().find("Drive D is not ready.") != std::string::npos;
    k.PushKey(13);
    k.PushKey(27);
  });
  session_->Run({Ext(kF5), Chr('d')});
  EXPECT_TRUE(reported);
  EXPECT_EQ(std::string(CurrentPanel->path.view()), "C:\\");
  EXPECT_EQ(DosGetDrive(), 2);
}

}  // namespace
}  // namespace quim
