// The copy engine on its own: its refusals, an empty file, a device-like source, one file
// reached under two names, and the progress row.
#include "fileops/copy_engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dos/lfn.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "support/screen_dump.h"
#include "tui/window.h"

namespace quim {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class CopyEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = std::make_unique<test::HeadlessScreen>();
    DetectLfn();
    ResetWindows();
    InitFileTable();
    CopyBufferSize = 65500;
  }
  void TearDown() override {
    screen_.reset();
    CopyBufferSize = 65500;
  }
  const test::TempDrive& drive() const { return screen_->drive(); }
  std::unique_ptr<test::HeadlessScreen> screen_;
};

constexpr uint32_t kTime = (45u << 25) | (6u << 21) | (15u << 16) | (10u << 11) | (20u << 5) | 4u;

TEST_F(CopyEngineTest, Results) {
  drive().WriteFile("src.txt", "data");
  drive().MakeDir("d");
  // "C:\D\" + name: a name of 251 characters gives a path of 256, one past the limit.
  const std::string dir = "C:\\D\\";
  struct Case {
    const char* name;
    std::string source, target;
    CopyResult result;
  };
  const std::vector<Case> cases = {
      {"a target path of 256 characters", "C:\\SRC.TXT", dir + std::string(248, 'X') + ".TX", kCopyPathTooLong},
      {"a source path of 256 characters", dir + std::string(248, 'X') + ".TX", dir + "X.TXT", kCopyPathTooLong},
      {"the same path", "C:\\SRC.TXT", "C:\\SRC.TXT", kCopySameName},
      {"a missing source", "C:\\NONE.TXT", dir + "NONE.TXT", kCopyNoSource},
      {"a directory as source", "C:\\D", dir + "X.TXT", kCopyNoSource},
      {"a missing target directory", "C:\\SRC.TXT", "C:\\NODIR\\X.TXT", kCopyNoTarget},
      {"done", "C:\\SRC.TXT", dir + "X.TXT", kCopyDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.result != kCopyPathTooLong || std::max(c.source.size(), c.target.size()) == 256);
    EXPECT_EQ(CopyFileData(c.source, c.target, kAttrArchive, kTime, 4), c.result);
  }
  EXPECT_EQ(Read(drive().Host("d/X.TXT")), "data");
  EXPECT_EQ(Read(drive().Host("src.txt")), "data");
}

TEST_F(CopyEngineTest, PathAtTheLimitIsAccepted) {
  drive().WriteFile("src.txt", "data");
  const std::string dir(239, 'D');  // a long directory name, reached as it is
  drive().MakeDir(dir);
  const std::string target = "C:\\" + dir + "\\NNNNNNNN.TXT";
  ASSERT_EQ(target.size(), 255u);
  EXPECT_EQ(CopyFileData("C:\\SRC.TXT", target, kAttrArchive, kTime, 4), kCopyDone);
  EXPECT_EQ(Read(drive().Host(dir + "/NNNNNNNN.TXT")), "data");
}

TEST_F(CopyEngineTest, EmptyFileKeepsTimeAndAttributesAndShowsNoPercent) {
  drive().WriteFile("empty.txt", "");
  drive().MakeDir("d");
  PutText(4, 53, 7, "####");
  EXPECT_EQ(CopyFileData("C:\\EMPTY.TXT", "C:\\D\\EMPTY.TXT", kAttrReadOnly | kAttrArchive, kTime, 0),
            kCopyDone);
  EXPECT_EQ(test::RowText(4, 53, 4), "####");
  uint8_t attr = 0;
  ASSERT_TRUE(DosGetAttr("C:\\D\\EMPTY.TXT", attr));
  EXPECT_EQ(attr, kAttrReadOnly | kAttrArchive);
  DosSearchRec rec;
  ASSERT_TRUE(DosFindFirst("C:\\D\\EMPTY.TXT", kAttrAny & ~kAttrVolume, rec));
  EXPECT_EQ(rec.time, kTime);
  EXPECT_EQ(rec.size, 0u);
}

TEST_F(CopyEngineTest, ShortHeapRefuses) {
  drive().WriteFile("src.txt", "data");
  screen_->SetHeap("1000");
  EXPECT_EQ(CopyFileData("C:\\SRC.TXT", "C:\\X.TXT", kAttrArchive, kTime, 4), kCopyNoBuffer);
  EXPECT_EQ(CopyBufferSize, 1000);
  screen_->SetHeap(nullptr);
  // The size never grows back within the run.
  EXPECT_EQ(CopyFileData("C:\\SRC.TXT", "C:\\X.TXT", kAttrArchive, kTime, 4), kCopyNoBuffer);
  EXPECT_EQ(Read(drive().Host("X.TXT")), "<missing>");
}

TEST_F(CopyEngineTest, FifoIsNeverOpened) {
  ASSERT_EQ(::mkfifo(drive().Host("pipe").c_str(), 0644), 0);
  EXPECT_EQ(CopyFileData("C:\\PIPE", "C:\\COPY", kAttrArchive, kTime, 0), kCopyNoSource);
  EXPECT_EQ(Read(drive().Host("COPY")), "<missing>");
}

// D: is a directory of C:, so C:\D\F.TXT and D:\F.TXT are one file. Copying it onto
// itself must leave it whole.
TEST_F(CopyEngineTest, OneFileUnderTwoNamesStaysWhole) {
  drive().WriteFile("d/f.txt", "precious");
  ::setenv("QUIM_DRIVES", ("C=" + drive().root() + ";D=" + drive().Host("d")).c_str(), 1);
  drive().Reinit();
  EXPECT_EQ(CopyFileData("C:\\D\\F.TXT", "D:\\F.TXT", kAttrArchive, kTime, 8), kCopySameName);
  EXPECT_EQ(Read(drive().Host("d/f.txt")), "precious");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive().Host("d")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(CopyEngineTest, ProgressRow) {
  CurrentPanel->count = 4;
  const char* names[] = {"A", "B", "C", "D"};
  for (int i = 1; i <= 4; ++i) {
    FileTable[i].name = names[i - 1];
    FileTable[i].ext = ".TXT";
  }
  FileTable[2].flags = kFlagTagged;
  FileTable[4].flags = kFlagTagged;
  CurrentPanel->taggedCount = 2;
  PutText(6, 40, 7, "LEFTOVER");
  ShowPendingFiles("Copying", 2);
  EXPECT_EQ(test::RowText(4, 28, 25), "Copying \xCD\xCD\x10 B.TXT        ");
  EXPECT_EQ(test::RowText(5, 40, 13), "D.TXT        ");
  EXPECT_EQ(test::RowText(6, 40, 13), std::string(13, ' '));  // the row below the last name
  ShowPercent(1, 3);
  EXPECT_EQ(test::RowText(4, 53, 4), " 33%");
  ShowPercent(2, 3);
  EXPECT_EQ(test::RowText(4, 53, 4), " 67%");
  ShowPercent(5'000'000'000ull, 5'000'000'000ull);
  EXPECT_EQ(test::RowText(4, 53, 4), "100%");
}

}  // namespace
}  // namespace quim
