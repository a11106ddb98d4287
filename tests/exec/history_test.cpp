// The command history: the ring of 25, recall in both directions, and its file.
#include "exec/history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/screen_dump.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

// Binary mode keeps the CR LF pairs as they are on the disk. A file that cannot be opened reads as
// an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Both ends are included: 1 and 3 add cmd1, cmd2 and cmd3.
void AddNumbered(int from, int to) {
  for (int i = from; i <= to; ++i) AddToHistory("cmd" + std::to_string(i));
}

// HistoryNext is the slot the next command will take. With 25 commands it stands at 26, one past
// the ring; cmd26 then goes into slot 1 and the next slot is 2, which now holds the oldest
// command.
TEST(History, TheTwentySixthCommandReplacesTheOldest) {
  test::TempDrive drive;
  ClearHistory();
  AddNumbered(1, 25);
  EXPECT_EQ(HistoryNext(), 26);
  AddToHistory("cmd26");
  EXPECT_EQ(HistoryNext(), 2);
  EXPECT_EQ(HistorySlot(1), "cmd26");
  EXPECT_EQ(HistorySlot(2), "cmd2");
  ASSERT_TRUE(SaveHistory(false));
  std::string expected;
  // The file runs from oldest to newest, not in slot order: slots 2 to 25 come first, then slot 1,
  // which gives cmd2 to cmd26.
  for (int i = 2; i <= 26; ++i) expected += "cmd" + std::to_string(i) + "\r\n";
  EXPECT_EQ(ReadAll(drive.home() + "/QUIM.CMD"), expected);
  EXPECT_FALSE(HistoryChanged());
}

TEST(History, RecallWalksBackAndForthAndWraps) {
  ClearHistory();
  AddNumbered(1, 3);
  struct Step {
    bool previous;
    const char* command;
  } steps[] = {
      {true, "cmd3"}, {true, "cmd2"}, {true, "cmd1"},
      {true, "cmd3"},   // past the oldest: the highest non-empty slot
      {false, "cmd1"},  // slot 4 is empty: forwards wraps to slot 1
      {false, "cmd2"}, {false, "cmd3"}, {false, "cmd1"},
  };
  // Browsing has to start afresh here, so that the first step back gives the newest command, cmd3.
  ResetBrowse();
  for (const Step& s : steps)
    EXPECT_EQ(s.previous ? PreviousCommand() : NextCommand(), s.command);
  ClearHistory();
  ResetBrowse();
  EXPECT_EQ(PreviousCommand(), "");
  EXPECT_EQ(NextCommand(), "");
}

// The cut belongs to the recall: the slot itself still holds all 200 characters.
TEST(History, RecallCutsTo127Characters) {
  ClearHistory();
  AddToHistory(std::string(200, 'x'));
  ResetBrowse();
  EXPECT_EQ(PreviousCommand(), std::string(127, 'x'));
  EXPECT_EQ(HistorySlot(1).size(), 200u);
}

TEST(History, LoadTakesAtMost25LinesInEitherLineEnd) {
  struct Case {
    std::string file;
    int next;
    std::string first, last;
  } cases[] = {
      {"one\r\ntwo\r\n", 3, "one", "two"},
      {"one\ntwo", 3, "one", "two"},  // host line ends; no end on the last line
      {"", 1, "", ""},
  };
  for (const Case& c : cases) {
    test::TempDrive drive;
    { std::ofstream(drive.home() + "/QUIM.CMD", std::ios::binary) << c.file; }
    // This entry must be gone after the load, as LoadHistory replaces the ring instead of adding
    // to it. The load must also leave the history unchanged, although a command was added just
    // before.
    AddToHistory("left over");
    LoadHistory();
    EXPECT_EQ(HistoryNext(), c.next) << c.file;
    EXPECT_EQ(HistorySlot(1), c.first);
    // Slots count from 1, so with no line loaded (next is 1) slot 1 is read instead of slot 0.
    EXPECT_EQ(HistorySlot(c.next > 1 ? c.next - 1 : 1), c.last);
    EXPECT_FALSE(HistoryChanged());
  }
  test::TempDrive drive;
  {
    std::ofstream out(drive.home() + "/QUIM.CMD", std::ios::binary);
    for (int i = 1; i <= 30; ++i) out << "line" << i << "\r\n";
  }
  LoadHistory();
  EXPECT_EQ(HistoryNext(), 26);
  EXPECT_EQ(HistorySlot(25), "line25");
  // Unchanged, nothing is written.
  std::filesystem::remove(drive.home() + "/QUIM.CMD");
  // With nothing to save the call still succeeds. The file was removed first, so a needless write
  // would show by making it again.
  EXPECT_TRUE(SaveHistory(false));
  EXPECT_FALSE(std::filesystem::exists(drive.home() + "/QUIM.CMD"));
}

TEST(History, NoHistoryFileStartsEmpty) {
  test::TempDrive drive;
  AddToHistory("x");
  LoadHistory();
  EXPECT_EQ(HistoryNext(), 1);
  EXPECT_EQ(HistorySlot(1), "");
}

TEST(History, ASaveThatFailsIsToldAndKeepsTheChange) {
  test::HeadlessScreen screen;
  std::filesystem::create_directory(screen.drive().home() + "/QUIM.CMD");  // cannot be made
  ClearHistory();
  AddToHistory("dir");
  std::string shown;
  // The hook is called when no key is left, which is while the message waits. It keeps the screen
  // and sends Esc, so that the wait ends.
  screen.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    shown = test::ScreenText();
    b.PushChar(27);
  });
  EXPECT_FALSE(SaveHistory(true));
  EXPECT_NE(shown.find("Cannot save executed command lines in file:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("QUIM.CMD"), std::string::npos);
  EXPECT_TRUE(HistoryChanged());
  // The change is still pending, so this call tries the save again and fails too, instead of
  // succeeding as an unchanged history does.
  EXPECT_FALSE(SaveHistory(false));
  // Nothing half-made stays behind.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(screen.drive().home()))
    left.push_back(e.path().filename().string());
  for (const std::string& name : left) EXPECT_TRUE(name == "QUIM.CMD" || name == "QUIM.CFG") << name;
}

// The history is its user's alone, as shells keep theirs: written anew as 0600, never
// through a link planted under its name, and an older world-readable file becomes private.
TEST(History, TheFileIsPrivateAndNeverWrittenThroughALink) {
  namespace fs = std::filesystem;
  // The first round starts from an ordinary file with mode 0644, the second from a link to victim.
  // Both must end with a regular new file and victim as it was.
  for (bool planted : {false, true}) {
    test::TempDrive drive;
    const std::string file = drive.home() + "/QUIM.CMD", victim = drive.home() + "/victim";
    { std::ofstream(victim) << "precious"; }
    if (planted) fs::create_symlink(victim, file);
    else { std::ofstream(file) << "old\r\n"; fs::permissions(file, fs::perms(0644)); }
    ClearHistory();
    AddToHistory("ls");
    ASSERT_TRUE(SaveHistory(false));
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(ReadAll(file), "ls\r\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(ReadAll(victim), "precious");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(drive.home())) ++files;
    EXPECT_EQ(files, 2u) << "no temporary left";
  }
}

}  // namespace
}  // namespace quim
