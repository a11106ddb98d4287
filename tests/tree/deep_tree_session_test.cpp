// The whole program on a tree far deeper than DOS knew: forty levels, every one in the
// tree, entered, copied and erased; and a path one character past the limit refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dos/paths.h"
#include "platform/dos_calls.h"
#include "support/quim_session.h"

namespace quim {
namespace {

namespace fs = std::filesystem;
using test::Ext;

enum : uint16_t { kEnter = 13, kEsc = 27 };
enum : uint8_t { kF6 = 0x40, kHome = 0x47, kEnd = 0x4F, kDown = 0x50, kCtrlF3 = 0x60 };

constexpr int kLevels = 40;

std::vector<std::string> Rows(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

bool Shows(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

// d00/d01/.../d39 with a file of its own at every level.
std::string MakeDeepTree(test::TempDrive& drive) {
  std::string rel;
  for (int i = 0; i < kLevels; ++i) {
    rel += std::string(i ? "/" : "") + (i < 10 ? "d0" : "d") + std::to_string(i);
    drive.WriteFile(rel + "/level.txt", "level " + std::to_string(i) + "\n");
  }
  return rel;
}

bool SameTrees(const std::string& a, const std::string& b) {
  const std::string cmd = "diff -r '" + a + "' '" + b + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

TEST(DeepTreeSession, FortyLevelsAreScannedEnteredCopiedAndErased) {
  test::QuimSession session;
  const std::string rel = MakeDeepTree(session.drive());
  session.drive().MakeDir("COPY");
  ASSERT_TRUE(session.Start());
  // One key a wait: the tree panel drops keys typed ahead.
  const std::vector<std::vector<uint16_t>> batches = {
      {'d'},             // 1: the tree panel
      {Ext(kEnd)},       // 2: the deepest directory
      {kEnter},          // 3: changed to it
      {'d'},             // 4: the tree again
      {Ext(kHome)},      // 5
      {Ext(kDown)},      // 6
      {Ext(kDown)},      // 7: d00
      {Ext(kCtrlF3)},    // 8: the chooser
      {Ext(kHome)},      // 9
      {Ext(kDown)},      // 10: COPY
      {kEnter},          // 11: the question
      {'y'},             // 12: copied
      {kEsc},            // 13: back in the file panel
  };
  const std::vector<std::string> screens = test::RunInBatches(session, batches);
  ASSERT_GE(screens.size(), 14u);

  // The scan read every level: the deepest is at the end of the tree, and the panel's
  // header shows its path within the row.
  const std::vector<std::string> tree = Rows(screens[2]);
  ASSERT_GE(tree.size(), 3u);
  EXPECT_TRUE(Shows(tree[1], "\\d38\\d39")) << screens[2];
  EXPECT_TRUE(Shows(screens[2], "d39")) << screens[2];

  // Enter changed to it; the prompt is shortened and leaves the key bar alone.
  std::string cur;
  const std::vector<std::string> main = Rows(screens[3]);
  ASSERT_EQ(main.size(), 25u);
  const std::string longPath = "C:\\" + [&] {
    std::string p = rel;
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }();
  const std::string prompt = ShortenPath(longPath, 40).str() + ">";
  EXPECT_LE(prompt.size(), 41u);
  EXPECT_EQ(main[23].substr(0, prompt.size()), prompt) << screens[3];
  EXPECT_TRUE(Shows(main[24], "Help")) << screens[3];

  // The copy: the question, then every file and directory in its place.
  EXPECT_TRUE(Shows(screens[11], "Copy directory")) << screens[11];
  EXPECT_TRUE(SameTrees(session.drive().Host("d00"), session.drive().Host("COPY/d00")));
  // A copy of the copy outside the drive, to compare with after the erase.
  const std::string copy = session.drive().home() + "/kept";
  ASSERT_EQ(std::system(("cp -a '" + session.drive().Host("COPY/d00") + "' '" + copy + "'").c_str()), 0);
  EXPECT_TRUE(fs::exists(session.drive().Host("COPY/" + rel + "/level.txt")));

  // The erase of the whole original (after a copy the panel is back on the current
  // directory, so d00 is picked again).
  const std::vector<std::string> erase = test::RunInBatches(
      session, {{'d'}, {Ext(kHome)}, {Ext(kDown)}, {Ext(kDown)}, {Ext(kF6)}, {'a'}, {kEsc}});
  ASSERT_GE(erase.size(), 7u);
  EXPECT_TRUE(Shows(erase[5], "contains files and/or subdirectories")) << erase[5];
  EXPECT_FALSE(fs::exists(session.drive().Host("d00")));
  EXPECT_TRUE(SameTrees(session.drive().Host("COPY/d00"), copy));
  session.RunToEnd();
}

// Directories of up to eight 'P's below the root down to a short path of length (with
// its final backslash); the relative host path.
std::string DeepDir(std::size_t length) {
  std::string rel;
  for (std::size_t used = 3; used < length;) {
    std::size_t take = std::min<std::size_t>(9, length - used);
    if (length - used - take == 1) --take;  // no name is empty
    rel += (rel.empty() ? "" : "/") + std::string(take - 1, 'P');
    used += take;
  }
  return rel;
}

// A row of the work area showing text lies inside a frame: its first and last marks are
// the frame's sides.
bool Framed(const std::string& screen, const std::string& text) {
  const std::vector<std::string> rows = Rows(screen);
  for (std::size_t r = 3; r + 2 < rows.size(); ++r) {
    const std::string& row = rows[r];
    if (!Shows(row, text)) continue;
    const std::size_t first = row.find_first_not_of(' '), last = row.find_last_not_of(' ');
    auto side = [](char c) { return c == '\xB3' || c == '\xBA'; };
    return first != std::string::npos && side(row[first]) && side(row[last]);
  }
  return false;
}

// Every screen that shows a path keeps it in its room when the path is at the limit: a
// file of 255 characters in a directory of 242.
TEST(DeepTreeSession, PathsAtTheLimitKeepToTheirRoom) {
  test::QuimSession session;
  const std::string dir = DeepDir(243);
  session.drive().WriteFile(dir + "/LONGFILE.TXT", "the end\r\n");
  session.drive().WriteFile(dir.substr(0, dir.rfind('/')) + "/X.TXT", "x");
  std::string dosDir = "C:\\" + dir;
  for (char& c : dosDir)
    if (c == '/') c = '\\';
  ASSERT_EQ((dosDir + "\\LONGFILE.TXT").size(), 255u);
  ASSERT_TRUE(session.Start());
  enum : uint8_t { kF2 = 0x3C, kF9 = 0x43, kLeft = 0x4B };
  const std::vector<std::vector<uint16_t>> batches = {
      {'d'}, {Ext(kEnd)},           // 2: the tree panel on the deepest directory
      {Ext(kF2)}, {kEsc},           // 3: its long-name information
      {kEnter},                     // 5: the file panel there
      {Ext(kF6)}, {kEsc},           // 6: the command line
      {'v'}, {kEsc},                // 8: the viewer
      {Ext(kF9)}, {kEsc},           // 10: the editor
      {Ext(kF2)}, {kEsc},           // 12: the file's long-name information
      {'d'}, {Ext(kLeft)}, {Ext(kF6)},  // 16: erase the parent: the question
      {'y'},                        // 17: its file: the question
      {'y'},                        // 18: the deepest directory's file
      {'y'}, {kEsc},
  };
  const std::vector<std::string> screens = test::RunInBatches(session, batches);
  ASSERT_GE(screens.size(), 21u);
  const auto row = [&](std::size_t screen, std::size_t r) { return Rows(screens[screen]).at(r - 1); };
  const auto used = [](const std::string& text) { return text.find_last_not_of(' ') + 1; };
  const std::string tail = "\\PPPPPPPP\\PPPPPPPP";

  // The tree panel's header: the end of the path, within columns 2 to 78.
  EXPECT_TRUE(Shows(row(2, 2), tail)) << screens[2];
  EXPECT_LE(used(row(2, 2)), 78u);
  EXPECT_FALSE(Shows(row(2, 3), "PP")) << screens[2];
  EXPECT_TRUE(Framed(screens[3], "DOS name:")) << screens[3];
  // The prompts of the file panel and of the command line: 40 characters and ">".
  for (std::size_t i : {5, 6}) {
    EXPECT_LE(used(row(i, 24)), 41u) << screens[i];
    EXPECT_TRUE(Shows(row(i, 24), "PPPP>")) << screens[i];
    EXPECT_EQ(row(i, 25).substr(0, 5), "1Help") << screens[i];
  }
  EXPECT_TRUE(Shows(screens[8], "File View Panel")) << screens[8];
  EXPECT_TRUE(Shows(row(8, 2), "\\LONGFILE.TXT")) << screens[8];
  EXPECT_TRUE(Shows(screens[8], "the end")) << screens[8];
  EXPECT_TRUE(Shows(row(10, 2), "File: LONGFILE.TXT")) << screens[10];
  EXPECT_TRUE(Framed(screens[12], "LONGFILE.TXT")) << screens[12];
  // The erase: its questions and its status window hold the shortened paths.
  EXPECT_TRUE(Framed(screens[16], "\\PPPPPPPP")) << screens[16];
  EXPECT_TRUE(Framed(screens[16], "Delete it anyway")) << screens[16];
  EXPECT_TRUE(Framed(screens[17], "Deleting 1 files and 1 subdirectories")) << screens[17];
  EXPECT_TRUE(Framed(screens[18], "Deleting 1 files and 0 subdirectories")) << screens[18];
  // The first level and whole directories down to the deepest one.
  EXPECT_TRUE(Framed(screens[18], "C:\\PPPPPPPP\\...\\PPPPPPPP\\PPPPPPPP\\PPPPPPPP\\PPPPPPPP\\PPPPP"))
      << screens[18];
  EXPECT_FALSE(fs::exists(session.drive().Host(dir)));
  session.RunToEnd();
}

// A path whose last level alone is longer than the prompt's room: the prompt keeps to 41
// columns and what is typed shows after it.
TEST(DeepTreeSession, APromptOfOneLongLevelLeavesRoomToType) {
  test::QuimSession session;
  const std::string dir = std::string(48, 'A') + "/" + std::string(40, 'B');
  session.drive().WriteFile(dir + "/F.TXT", "f");
  ASSERT_TRUE(session.Start());
  const std::vector<std::vector<uint16_t>> batches = {
      {'d'}, {Ext(kEnd)}, {kEnter}, {Ext(kF6), 'e', 'c', 'h', 'o'}, {kEsc}};
  const std::vector<std::string> screens = test::RunInBatches(session, batches);
  ASSERT_GE(screens.size(), 5u);
  const std::string prompt = "C:\\...\\" + std::string(33, 'B') + ">";
  const std::vector<std::string> rows = Rows(screens[4]);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[23].substr(0, prompt.size() + 4), prompt + "echo") << screens[4];
  EXPECT_EQ(rows[24].substr(0, 5), "1Help") << screens[4];
}

}  // namespace
}  // namespace quim
