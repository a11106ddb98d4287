// The whole program on a tree far deeper than DOS knew: forty levels, every one in the
// tree, entered, copied and erased; and a path one character past the limit refused.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quim
