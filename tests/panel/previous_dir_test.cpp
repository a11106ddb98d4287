// F4 through the whole program: the previous directory with its table as it was left, in
// either swap store, and the ways it can fail.
#include "panel/previous_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/settings.h"
#include "panel/dir_read.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "support/quim_session.h"
#include "support/screen_dump.h"
#include "tui/window.h"

namespace quim {
namespace {

namespace fs = std::filesystem;
using test::Chr;
using test::Ext;
using test::QuimSession;
using test::ScreenText;

constexpr uint8_t kF4 = 0x3E, kF5 = 0x3F, kF8 = 0x42, kDown = 0x50;

// C: holds A.TXT, B.TXT, C.TXT and the directory SUB with S.TXT; D: holds X1.TXT (3
// bytes), X2.TXT (1) and X3.TXT (2). The swap files go to a temporary directory of the
// test's own.
class PreviousDirTest : public ::testing::Test {
 protected:
  void StartSession(bool xms) {
    session_.reset();
    ::unsetenv("TEMP");  // the last session's directory is gone
    session_ = std::make_unique<QuimSession>();
    test::TempDrive& c = session_->drive();
    c.WriteFile("A.TXT", "a");
    c.WriteFile("B.TXT", "bb");
    c.WriteFile("C.TXT", "ccc");
    c.WriteFile("SUB/S.TXT", "s");
    dRoot_ = c.home() + "/ddrive";
    tempDir_ = c.home() + "/temp";
    fs::create_directories(dRoot_);
    fs::create_directories(tempDir_);
    std::ofstream(dRoot_ + "/X1.TXT") << "xxx";
    std::ofstream(dRoot_ + "/X2.TXT") << "x";
    std::ofstream(dRoot_ + "/X3.TXT") << "xx";
    ::setenv("QUIM_DRIVES", ("C=" + c.root() + ";D=" + dRoot_).c_str(), 1);
    ::setenv("TEMP", tempDir_.c_str(), 1);
    c.Reinit();
    Settings.useXms = xms ? 1 : 0;
    SaveSettings();
    ASSERT_TRUE(session_->Start());
    ASSERT_EQ(TableStoreInXms(), xms);
  }
  void TearDown() override {
    session_.reset();
    ::unsetenv("TEMP");
  }

  // Runs the keys; every message window on the way is kept and answered with Esc.
  void RunAnswering(const std::vector<uint16_t>& keys) {
    messages_.clear();
    session_->keys().SetEmptyQueueHook([this](HeadlessBackend& k) {
      if (WindowCount() == 0) return;
      messages_.push_back(ScreenText());
      k.PushKey(27);
    });
    session_->Run(keys);
    session_->keys().SetEmptyQueueHook(nullptr);
  }
  bool MessageShown(const std::string& text) const {
    for (const std::string& m : messages_)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  // Names of the swap files in the temporary directory ("$TB", "$TC").
  std::vector<std::string> SwapFiles() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(tempDir_)) {
      const std::string n = e.path().filename().string();
      if (n.rfind("$T", 0) == 0) found.push_back(n.substr(0, 3));
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 1; i <= CurrentPanel->count; ++i) names.push_back(FileTable[i].name.str());
    return names;
  }
  static std::string Path() { return CurrentPanel->path.str(); }
  static std::string Highlighted() { return FileTable[CurrentIndex()].name.str(); }

  std::unique_ptr<QuimSession> session_;
  std::string dRoot_, tempDir_;
  std::vector<std::string> messages_;
};

TEST_F(PreviousDirTest, F4SwapsBothTablesWithTagsHighlightsAndSortOrders) {
  for (bool xms : {false, true}) {
    SCOPED_TRACE(xms ? "XMS" : "files");
    StartSession(xms);
    // C:\: tag B and leave the highlight on C; D:\: X3 highlighted, then sorted by size.
    RunAnswering({Ext(kDown), Chr(' '), Ext(kF5), Chr('d'), Ext(kDown), Ext(kDown), Chr('S'),
                  Chr('s')});
    ASSERT_EQ(Path(), "D:\\");
    ASSERT_EQ(Names(), (std::vector<std::string>{"X2", "X3", "X1"}));
    ASSERT_EQ(CurrentPanel->sortOrder, 3);

    struct Step {
      std::string path;
      std::vector<std::string> names;
      std::string highlighted;
      int tagged;
      uint8_t sortOrder;
      std::string previous;
    };
    const Step steps[] = {
        {"C:\\", {"A", "B", "C"}, "C", 1, 1, "D:\\"},
        {"D:\\", {"X2", "X3", "X1"}, "X3", 0, 3, "C:\\"},
        {"C:\\", {"A", "B", "C"}, "C", 1, 1, "D:\\"},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.path);
      RunAnswering({Ext(kF4)});
      EXPECT_TRUE(messages_.empty()) << messages_.front();
      EXPECT_EQ(HelpContext, 12);
      EXPECT_EQ(Path(), s.path);
      EXPECT_EQ(DosGetDrive(), s.path[0] - 'A');
      EXPECT_EQ(Names(), s.names);
      EXPECT_EQ(Highlighted(), s.highlighted);
      EXPECT_EQ(CurrentPanel->taggedCount, s.tagged);
      EXPECT_EQ(CurrentPanel->sortOrder, s.sortOrder);
      ASSERT_NE(PreviousPanel, nullptr);
      EXPECT_EQ(PreviousPanel->path.str(), s.previous);
      EXPECT_NE(ScreenText().find(s.path + ">"), std::string::npos) << ScreenText();
      // Files: the table left is "$TB" again and "$TC" is gone; XMS needs no file.
      EXPECT_EQ(SwapFiles(), xms ? std::vector<std::string>{} : std::vector<std::string>{"$TB"});
    }
    EXPECT_TRUE(FileTable[2].flags & kFlagTagged);
    EXPECT_EQ(CurrentPanel->taggedBytes, 2u);
    session_.reset();
  }
}

TEST_F(PreviousDirTest, NothingToGoBackToUntilTheDirectoryReallyChanged) {
  StartSession(false);
  RunAnswering({Ext(kF4)});
  EXPECT_TRUE(MessageShown("No previous Directory available until"));
  EXPECT_TRUE(MessageShown("you log to another disk or directory."));
  EXPECT_TRUE(MessageShown("Directory swapping aborted."));
  EXPECT_EQ(Path(), "C:\\");
  EXPECT_EQ(PreviousPanel, nullptr);

  // C:\SUB, then a re-read of it, then F4: back to C:\ all the same.
  ASSERT_TRUE(DosChDir("C:\\SUB"));
  RunAnswering({Ext(kF8), Ext(kF8), Ext(kF4)});
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(Path(), "C:\\");
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(PreviousDirTest, FailuresAreReportedAndThePanelStaysSound) {
  struct Case {
    const char* name;
    void (*spoil)(const std::string& tempDir, const std::string& cRoot);
    std::vector<std::string> lines;
    std::string path;                 // the panel afterwards
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"the saved table is gone",
       [](const std::string& t, const std::string&) {
         for (const auto& e : fs::directory_iterator(t)) fs::remove(e.path());
       },
       {"No previous Directory available until", "Directory swapping aborted."},
       "C:\\", {"A", "B", "C"}},
      {"the previous directory is gone",
       [](const std::string&, const std::string& c) { fs::remove_all(c + "/SUB"); },
       {"DOS cannot change to previous directory", "C:\\SUB", "Directory swapping aborted."},
       "C:\\", {"A", "B", "C"}},
      {"the saved table is cut short",
       [](const std::string& t, const std::string&) {
         for (const auto& e : fs::directory_iterator(t)) fs::resize_file(e.path(), 10);
       },
       {"Swapfile not found:", "$TB"},
       "C:\\SUB", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartSession(false);
    ASSERT_TRUE(DosChDir("C:\\SUB"));
    RunAnswering({Ext(kF8)});
    ASSERT_TRUE(DosChDir("C:\\"));
    RunAnswering({Ext(kF8)});
    ASSERT_EQ(PreviousPanel->path.str(), "C:\\SUB");
    c.spoil(tempDir_, session_->drive().root());
    RunAnswering({Ext(kF4)});
    for (const std::string& line : c.lines) EXPECT_TRUE(MessageShown(line)) << line;
    EXPECT_EQ(Path(), c.path);
    EXPECT_EQ(Names(), c.names);
    std::string dir;
    ASSERT_TRUE(DosGetCurDir(CurDirDrive::Current(), dir));
    EXPECT_EQ("C:\\" + dir, c.path);
    EXPECT_EQ(CurrentPanel->taggedCount, 0);
    EXPECT_EQ(CurrentIndex(), 1);
    session_.reset();
  }
}

// After a table that could not be read back, the one left is still there: F4 returns to it.
TEST_F(PreviousDirTest, TheTableLeftSurvivesAFailedRestore) {
  StartSession(false);
  ASSERT_TRUE(DosChDir("C:\\SUB"));
  RunAnswering({Ext(kF8)});
  ASSERT_TRUE(DosChDir("C:\\"));
  RunAnswering({Ext(kF8), Ext(kDown), Ext(kDown)});
  for (const auto& e : fs::directory_iterator(tempDir_)) fs::resize_file(e.path(), 10);
  RunAnswering({Ext(kF4)});  // each message takes the next key, so one F4 at a time
  EXPECT_TRUE(MessageShown("Swapfile not found:"));
  RunAnswering({Ext(kF4)});
  EXPECT_EQ(Path(), "C:\\");
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(Highlighted(), "C");
}

}  // namespace
}  // namespace quim
