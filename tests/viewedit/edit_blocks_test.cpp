// The editor's blocks, find and replace, and block files: keys in, the saved text and the
// screen out.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <string>
#include <vector>

#include "dos/lfn.h"
#include "viewedit_fixture.h"

namespace quim {
namespace {

using EditBlocksTest = ViewEditTest;

constexpr uint16_t kF5 = Ext(0x3F), kF6 = Ext(0x40), kF7 = Ext(0x41), kF8 = Ext(0x42),
                   kF9 = Ext(0x43), kF10 = Ext(0x44), kCtrlF5 = Ext(0x62), kCtrlF6 = Ext(0x63),
                   kCtrlF7 = Ext(0x64), kCtrlF8 = Ext(0x65), kCtrlF10 = Ext(0x67),
                   kTextEnd = Ext(0x76), kTextStart = Ext(0x84);

struct Case {
  const char* what;
  std::string before;
  std::vector<std::vector<uint16_t>> script;  // batches; F2 and Esc follow the last
  std::string after;
  std::string shown;   // on the screen at one of the waits ("" : nothing asked)
  std::string status;  // on the screen at the wait before the save
};

class EditBlocksTable : public EditBlocksTest {
 protected:
  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      LineEditInsert = true;
      ResetViewEdit();
      screen_->drive().WriteFile("B.TXT", c.before);
      auto script = c.script;
      script.push_back({kF2, kEsc});
      script.push_back({'Y'});
      Script(script);
      EditFile("C:\\B.TXT");
      EXPECT_EQ(ReadHost(Host("B.TXT")), c.after);
      if (!c.shown.empty()) {
        bool seen = false;
        for (std::size_t i = 0; i < screens_.size(); ++i) seen = seen || ScreenShows(i, c.shown);
        EXPECT_TRUE(seen) << c.shown;
      }
      if (!c.status.empty()) {
        ASSERT_GE(screens_.size(), script.size() - 1);
        EXPECT_TRUE(ScreenShows(script.size() - 2, c.status)) << screens_[script.size() - 2];
      }
    }
  }
};

TEST_F(EditBlocksTable, BlockCommands) {
  RunCases({
      {"copy a line to the end", "abc\r\ndef", {{kF7}, {kDown}, {kF8}, {kTextEnd}, {kF9}},
       "abc\r\ndefabc\r\n", "", ""},
      {"copy with the cursor inside the block", "abcdef", {{kF7}, {kEnd}, {kF8}, {Ext(0x4B), Ext(0x4B)}, {kF9}},
       "abcdabcdefef", "", ""},
      {"begin after end is no block", "abcdef", {{kEnd}, {kF7}, {Ext(0x47)}, {kF8}, {kF9}, {kEsc}},
       "abcdef", "No textblock selected", ""},
      {"begin and end at one place clear the block", "abc", {{kF7}, {kF8}, {kF9}, {kEsc}}, "abc",
       "No textblock selected", ""},
      {"move with the cursor inside is refused", "abcdef",
       {{kF7}, {kEnd}, {kF8}, {Ext(0x4B)}, {kF10}, {kEsc}}, "abcdef", "No textblock selected", ""},
      {"move a two-line block down", "a\r\nb\r\nc\r\nd",
       {{kF7}, {kDown}, {kDown}, {kF8}, {kDown}, {kEnd}, {kF10}, Text("X")}, "c\r\ndXa\r\nb\r\n", "",
       " Line: 2 "},
      {"move a block up", "one\r\ntwo", {{kDown}, {kF7}, {kEnd}, {kF8}, {kTextStart}, {kF10}},
       "twoone\r\n", "", ""},
      {"delete a block", "keep\r\ndrop\r\nkeep", {{kDown}, {kF7}, {kDown}, {kF8}, {kCtrlF10}},
       "keep\r\nkeep", "", " Line: 2 "},
      {"typing before a mark moves it", "abcdef",
       {{kRight, kRight}, {kF7}, {kEnd}, {kF8}, {Ext(0x47)}, Cat({Text("XY"), {kTextEnd}}), {kF9}},
       "XYabcdefcdef", "", ""},
      {"cursor to the block begin", "one\r\ntwo three",
       {{kDown, kRight, kRight, kRight, kRight}, {kF7}, {kEnd}, {kF8}, {kTextStart}, {17, 2}, Text("!")},
       "one\r\ntwo !three", "", ""},
  });
}

TEST_F(EditBlocksTable, FindAndReplace) {
  RunCases({
      {"find starts at the top", "abc\r\nxabc", {{kDown}, {kF5}, Cat({Text("abc"), {kEnter}}), Text("!")},
       "!abc\r\nxabc", "", " Line: 1 "},
      {"find again goes on after the cursor", "abc\r\nxABC",
       {{kF5}, Cat({Text("abc"), {kEnter}}), {kF6}, Text("!")}, "abc\r\nx!ABC", "", ""},
      {"not found names the text", "abc", {{kF5}, Cat({Text("zz"), {kEnter}}), {kEsc}}, "abc",
       "String not found", ""},
      {"replace changes the first match only", "xAB AB", {{kCtrlF5}, Cat({Text("ab"), {kEnter}}),
        Cat({Text("xyz"), {kEnter}}), Text("!")}, "x!XYZ AB", "", ""},
      {"replace again takes the next", "AB AB", {{kCtrlF5}, Cat({Text("ab"), {kEnter}}),
        Cat({Text("q"), {kEnter}}), {kCtrlF6}}, "Q Q", "", ""},
  });
}

TEST_F(EditBlocksTest, BlockFiles) {
  screen_->drive().WriteFile("B.TXT", "line one\r\nline two");
  screen_->drive().WriteFile("OUT.TXT", "untouched");
  screen_->drive().WriteFile("INS.TXT", "in\r\nserted\x1A");
  // Mark line one, write it to an existing file: N keeps the file; then to a new one
  // (Ctrl-Y empties the field, which offers the last name).
  Script({{kF7}, {kDown}, {kF8}, {kCtrlF8}, Cat({Text("c:\\out.txt"), {kEnter}}), {'N'},
          {kCtrlF8}, Cat({{25}, Text("c:\\new.txt"), {kEnter}}),
          // Insert a file at the start of line two: it becomes the block.
          {kCtrlF7}, Cat({Text("c:\\ins.txt"), {kEnter}}), {kF9}, {kCtrlF7},
          Cat({{25}, Text("c:\\none.txt"), {kEnter}}), {kEsc}, {kF2, kEsc}});
  EditFile("C:\\B.TXT");
  EXPECT_TRUE(ScreenShows(5, "File allready exist.")) << screens_[5];
  EXPECT_TRUE(ScreenShows(5, "Overwrite it Yes or No?"));
  EXPECT_EQ(ReadHost(Host("OUT.TXT")), "untouched");
  EXPECT_EQ(ReadHost(Host("NEW.TXT")), "line one\r\n");
  EXPECT_TRUE(ScreenShows(13, "File not found:")) << screens_[13];
  // The inserted text was the block: F9 copied it once more at the cursor.
  EXPECT_EQ(ReadHost(Host("B.TXT")), "line one\r\nin\r\nsertedin\r\nsertedline two");
}

// Writing a block when the disk refuses part of it: an existing file keeps its contents and
// no half-written file is left; a complete write replaces the file under its own name.
TEST_F(EditBlocksTest, WriteBlockNeverLeavesAHalfFile) {
  struct Case {
    const char* what;
    bool exists;   // out.txt is there before
    bool refused;  // the host takes no file of more than 100 bytes while writing
    std::string after;  // out.txt afterwards ("-": no such file)
  };
  const std::string line(60, 'a');
  const std::string block = line + "\r\n" + line + "\r\n" + line + "\r\n";
  const Case cases[] = {
      {"refused over an existing file", true, true, "untouched"},
      {"refused as a new file", false, true, "-"},
      {"complete over an existing file", true, false, block},
  };
  // Long names in use, as on the usual host: the replaced file keeps its own spelling.
  const auto savedLfn = LfnActive;
  const auto savedWindows = HostWindowsVersion;
  DetectLfn();
  ASSERT_TRUE(LfnActive);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetViewEdit();
    for (const auto& entry : std::filesystem::directory_iterator(screen_->drive().root()))
      std::filesystem::remove(entry.path());
    screen_->drive().WriteFile("B.TXT", block + "end");
    if (c.exists) screen_->drive().WriteFile("out.txt", "untouched");
    std::vector<std::vector<uint16_t>> script = {
        {kF7}, {kDown}, {kDown}, {kDown}, {kF8}, {kCtrlF8}, Cat({{25}, Text("c:\\out.txt"), {kEnter}})};
    if (c.exists) script.push_back({'Y'});
    const std::size_t writeStep = script.size() - 1;
    script.push_back({kEsc});
    script.push_back({kEsc});
    Script(script, [&](std::size_t step) {
      if (step == writeStep && c.refused) {
        rlimit small = old;
        small.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &small);
      }
      if (step == writeStep + 1) setrlimit(RLIMIT_FSIZE, &old);
    });
    EditFile("C:\\B.TXT");
    setrlimit(RLIMIT_FSIZE, &old);
    if (c.refused) {
      EXPECT_TRUE(ScreenShows(writeStep + 1, "Error while writing to file:")) << screens_[writeStep + 1];
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(screen_->drive().root()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"B.TXT"};
    if (c.after != "-") expected.push_back("out.txt");
    EXPECT_EQ(names, expected);
    if (c.after != "-") {
      EXPECT_EQ(ReadHost(Host("out.txt")), c.after);
    }
  }
  std::signal(SIGXFSZ, SIG_DFL);
  LfnActive = savedLfn;
  HostWindowsVersion = savedWindows;
}

}  // namespace
}  // namespace quim
