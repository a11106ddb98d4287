// The tree panel on the headless screen: what it draws, how the highlight moves, finding
// by typing, the verification of a logged tree, and the change of directory through it.
#include "tree/tree_panel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "panel/file_table.h"
#include "support/quim_session.h"
#include "tree/tree_fixture.h"
#include "tree/tree_log.h"
#include "tui/colors.h"

namespace quim {
namespace {

enum : uint8_t {
  kF3 = 0x3D, kF10 = 0x44, kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B,
  kRight = 0x4D, kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kCtrlF3 = 0x60,
  kAltT = 0x14, kAltO = 0x18,
};
const std::string kH(1, '\xC4');

std::string Times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Row r (1-based) of a recorded screen.
std::string ShotRow(const std::string& shot, int r) {
  std::istringstream in(shot);
  std::string line;
  for (int i = 1; std::getline(in, line); ++i)
    if (i == r) return line;
  return {};
}

class TreePanelTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    MakeDirs({"ONE/ONE1", "ONE/ONE2", "THREE/T1", "TWO"});
  }
  // Runs a panel on C: with the keys; the chosen directory's path, "" for none.
  // Each run starts on the root, whatever the last one chose.
  std::string Choose(std::vector<uint16_t> keyWords, bool selectMode = false) {
    if (C().treeRoot) C().currentNode = C().treeRoot;
    Script(std::move(keyWords));
    TreeNode* n = TreePanel('C', "Tree Test", selectMode, nullptr);
    return n ? NodePathUnchecked(n) : std::string();
  }
};

TEST_F(TreePanelTest, DrawsTheTreeWithConnectorsAndHighlight) {
  std::vector<std::string> text, attrs;
  keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    for (int r = 1; r <= 25; ++r) {
      text.push_back(test::RowText(r));
      attrs.push_back(test::RowAttrs(r));
    }
    b.PushKey(Ext(kF3));
  });
  EXPECT_EQ(TreePanel('C', "Tree Test", false, nullptr), nullptr);
  ASSERT_EQ(text.size(), 25u);
  EXPECT_NE(text[0].find("Tree Test"), std::string::npos);
  EXPECT_EQ(text[1].substr(0, 5), " C:\\ ");
  // Rows: root, ONE, ONE1 on row 0; ONE2 1; THREE, T1 2; TWO 3.
  EXPECT_EQ(text[3].substr(0, 56), " C:\\" + Times(kH, 10) + "\xC2" "ONE" + Times(kH, 10) +
                                       "\xC2" "ONE1" + std::string(23, ' '));
  EXPECT_EQ(text[4].substr(0, 42), std::string(14, ' ') + "\xB3" + std::string(13, ' ') +
                                       "\xC0" "ONE2" + std::string(9, ' '));
  EXPECT_EQ(text[5].substr(0, 42), std::string(14, ' ') + "\xC3" "THREE" + Times(kH, 8) +
                                       "\xC4" "T1" + std::string(11, ' '));
  EXPECT_EQ(text[6].substr(0, 28), std::string(14, ' ') + "\xC0" "TWO" + std::string(10, ' '));
  EXPECT_EQ(text[7], std::string(80, ' '));
  EXPECT_NE(text[24].find("4Find  5Drive 6Erase 7Rename8DirSiz9TreeSz0Rescan1LFN 2Make"),
            std::string::npos);
  // The highlight covers the root's cell but not its connector column.
  EXPECT_EQ(static_cast<uint8_t>(attrs[3][0]), PanelColors.Attr());
  EXPECT_EQ(attrs[3].substr(1, 13), std::string(13, static_cast<char>(HighlightColors.Attr())));
  EXPECT_EQ(static_cast<uint8_t>(attrs[3][14]), PanelColors.Attr());
}

TEST_F(TreePanelTest, MovementFollowsTheTree) {
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    std::string chosen;
  };
  const Case cases[] = {
      {"down from the root", {Ext(kDown)}, "C:\\ONE\\"},
      {"right twice", {Ext(kRight), Ext(kRight)}, "C:\\ONE\\ONE1\\"},
      {"right on a leaf is down", {Ext(kRight), Ext(kRight), Ext(kRight)}, "C:\\ONE\\ONE2\\"},
      {"down to the next sibling", {Ext(kRight), Ext(kDown)}, "C:\\THREE\\"},
      {"down past a last child to the next row of its depth",
       {Ext(kRight), Ext(kRight), Ext(kDown), Ext(kDown)}, "C:\\THREE\\T1\\"},
      {"up from a first child to the row above",
       {Ext(kRight), Ext(kDown), Ext(kRight), Ext(kUp)}, "C:\\ONE\\ONE2\\"},
      {"end, then up to the previous sibling", {Ext(kEnd), Ext(kUp)}, "C:\\THREE\\"},
      {"left to the parent", {Ext(kRight), Ext(kRight), Ext(kLeft)}, "C:\\ONE\\"},
      {"left on the root stays", {Ext(kLeft)}, "C:\\"},
      {"home", {Ext(kEnd), Ext(kHome)}, "C:\\"},
      {"page down", {Ext(kPgDn)}, "C:\\TWO\\"},
      {"page up", {Ext(kEnd), Ext(kPgUp)}, "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> k = c.keys;
    k.push_back(13);
    EXPECT_EQ(Choose(k), c.chosen);
    EXPECT_EQ(NodePathUnchecked(C().currentNode), c.chosen);
  }
  EXPECT_EQ(Choose({27}), "");
}

TEST_F(TreePanelTest, MouseHighlightsAndADoubleClickChooses) {
  // On screen: row 4 the root (column 1), ONE (15) and ONE1 (29); row 5 ONE2 (29); row 6
  // THREE (15) and T1 (29); row 7 TWO (15). Each cell is 14 columns wide.
  struct Click {
    MouseReport::Button button;
    int col, row, clicks;
  };
  struct Case {
    const char* what;
    std::vector<Click> clicks;  // one at each wait; then Enter
    std::string chosen;
  };
  const Case cases[] = {
      {"a click on a directory", {{MouseReport::Left, 18, 7, 1}}, "C:\\TWO\\"},
      {"a click on a deeper one", {{MouseReport::Left, 32, 5, 1}}, "C:\\ONE\\ONE2\\"},
      {"the cell's end before its child", {{MouseReport::Left, 28, 4, 1}}, "C:\\ONE\\"},
      {"a click on an empty row", {{MouseReport::Left, 5, 12, 1}}, "C:\\"},
      {"a right click", {{MouseReport::Right, 18, 7, 1}}, "C:\\"},
      {"the wheel moves three rows", {{MouseReport::WheelDown, 5, 12, 1}}, "C:\\TWO\\"},
      {"a double click chooses", {{MouseReport::Left, 31, 6, 1}, {MouseReport::Left, 31, 6, 2}},
       "C:\\THREE\\T1\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (C().treeRoot) C().currentNode = C().treeRoot;
    std::size_t next = 0;
    keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
      if (next < c.clicks.size()) {
        const Click& k = c.clicks[next++];
        b.PushMouse(k.button, k.col - 1, k.row - 1, k.clicks);
      } else if (next++ == c.clicks.size()) {
        b.PushKey(13);
      }
    });
    TreeNode* n = TreePanel('C', "Tree Test", false, nullptr);
    EXPECT_EQ(n ? NodePathUnchecked(n) : std::string(), c.chosen);
    EXPECT_LE(next, c.clicks.size() + 1);
  }
}

TEST_F(TreePanelTest, QuickDirFindByTyping) {
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    std::string chosen;
    bool beeps;
  };
  const Case cases[] = {
      {"Alt+letter, then more letters", {Ext(kAltT), 'w', 27, 13}, "C:\\TWO\\", false},
      {"no match beeps, the pattern stays", {Ext(kAltT), 'x', '1', 27, 13}, "C:\\THREE\\T1\\", true},
      {"Enter finds the next match", {Ext(kAltT), 13, 27, 13}, "C:\\THREE\\T1\\", false},
      {"Enter wraps to the first match", {Ext(kAltT), 'W', 13, 27, 13}, "C:\\TWO\\", false},
      {"backspace, then the next match wraps", {Ext(kAltT), 'W', 8, 13, 27, 13}, "C:\\THREE\\",
       false},
      {"empty pattern: the next directory of all", {'f', 13, 27, 13}, "C:\\ONE\\", false},
      {"Ctrl+Enter chooses", {Ext(kAltO), 10}, "C:\\ONE\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int bells = keys().BellCount();
    EXPECT_EQ(Choose(c.keys), c.chosen);
    EXPECT_EQ(keys().BellCount() > bells, c.beeps);
    bool boxShown = false;
    for (const std::string& s : shots_)
      boxShown |= s.find("Quick-DirFind") != std::string::npos &&
                  s.find("ENTER for next match") != std::string::npos;
    EXPECT_TRUE(boxShown);
  }
}

// Deeper than five levels the panel scrolls sideways, keeping the levels on both sides of
// the highlight in view.
TEST_F(TreePanelTest, DeepTreeScrollsHorizontally) {
  MakeDirs({"ZZ/D2/D3/D4/D5/D6/D7"});
  Script({Ext(kEnd), Ext(kHome), 27});
  TreePanel('C', "Tree Test", false, nullptr);
  ASSERT_EQ(shots_.size(), 3u);
  // At the end, D7 (level 7) is shown with levels 4..8.
  const std::string deep = ShotRow(shots_[1], 8);  // ZZ and its chain are on tree row 4
  EXPECT_EQ(deep.substr(0, 3), "\xC4" "D4");
  EXPECT_EQ(deep.substr(42, 3), "\xC4" "D7");
  EXPECT_EQ(ShotRow(shots_[1], 2).substr(0, 24), " C:\\ZZ\\D2\\D3\\D4\\D5\\D6\\D7");
  EXPECT_EQ(ShotRow(shots_[2], 4).substr(0, 4), " C:\\");
}

TEST_F(TreePanelTest, SelectModeKeepsTheDestructiveKeysOff) {
  LoadTree('C', false);
  const TreeNode* one = FindNodeByPath("C:\\ONE\\");
  const int bells = keys().BellCount();
  // F10 would rescan (and free every node); Ctrl+F3 chooses like Enter.
  EXPECT_EQ(Choose({Ext(kDown), Ext(kF10), 'e', Ext(kCtrlF3)}, true), "C:\\ONE\\");
  EXPECT_EQ(FindNodeByPath("C:\\ONE\\"), one);
  EXPECT_EQ(keys().BellCount(), bells + 1);
  EXPECT_EQ(C().currentNode, C().treeRoot);  // a chooser leaves the drive's node alone
}

// A target chooser labels only the keys that work there: no Erase, Rename or Rescan.
TEST_F(TreePanelTest, ATargetChooserLabelsOnlyItsKeys) {
  LoadTree('C', false);
  for (const bool select : {true, false}) {
    SCOPED_TRACE(select ? "target chooser" : "tree panel");
    Choose({27}, select);
    ASSERT_FALSE(shots_.empty());
    const std::string bar = ShotRow(shots_[0], 25);
    EXPECT_EQ(bar.substr(0, 7), "1Help  ") << bar;
    EXPECT_EQ(bar.substr(14, 56), select ? "3Exit  4Find  5Drive 6      7      8DirSiz9TreeSz0      "
                                         : "3Exit  4Find  5Drive 6Erase 7Rename8DirSiz9TreeSz0Rescan")
        << bar;
  }
}

// F5 and D hand over to the drive picker the frame installs; the panel then shows the
// other drive's tree and remembers where it was on the first.
TEST_F(TreePanelTest, DriveKeySwitchesToThePickedDrive) {
  MakeDirs({"d/DSUB"});  // D: lies inside C: as C:\D, first of its directories
  setenv("QUIM_DRIVES", ("C=" + drive().root() + ";D=" + drive().Host("d")).c_str(), 1);
  drive().Reinit();
  static std::string askedTitle;
  TreeServices s = TreeServicesInUse();
  s.pickDrive = [](std::string_view title, char, char) {
    askedTitle = title;
    return 'd';
  };
  InstallTreeServices(s);
  EXPECT_EQ(Choose({Ext(kDown), 'd', Ext(kDown), 13}), "D:\\DSUB\\");
  EXPECT_EQ(askedTitle, "Select new drive: ");
  EXPECT_EQ(NodePathUnchecked(C().currentNode), "C:\\D\\");
  EXPECT_EQ(NodePathUnchecked(DriveEntryOf('D')->currentNode), "D:\\DSUB\\");
}

// A tree read from its log is checked while the panel waits for a key: new directories
// are added, a vanished one makes the drive be read again.
TEST_F(TreePanelTest, IdleVerificationRepairsALoggedTree) {
  struct Case {
    const char* what;
    bool removeTwo, addNew;
    const char* verifyList;
    bool twoInTree, newInTree, rescanned;
  };
  const Case cases[] = {
      {"a new directory", false, true, "C", true, true, false},
      {"a removed directory", true, false, "cD", false, false, true},
      {"drive not in the list", true, true, "D", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(drive().Host("TWO"));
    std::filesystem::remove_all(drive().Host("NEW"));
    saveTree_ = 1;
    FreeAllTrees();
    LoadTree('C', false);  // scanned and logged
    FreeAllTrees();
    if (c.removeTwo) std::filesystem::remove_all(drive().Host("TWO"));
    if (c.addNew) drive().MakeDir("NEW");
    verifyDrives_ = c.verifyList;
    LoadTree('C', true);
    ASSERT_EQ(C().treeRoot->verified, 0);
    const TreeNode* one = FindNodeByPath("C:\\ONE\\");
    Choose({});
    EXPECT_EQ(FindNodeByPath("C:\\TWO\\") != nullptr, c.twoInTree);
    EXPECT_EQ(FindNodeByPath("C:\\NEW\\") != nullptr, c.newInTree);
    EXPECT_EQ(C().treeRoot->verified, c.rescanned ? 1 : (c.newInTree ? 1 : 0));
    if (!c.rescanned) {
      EXPECT_EQ(FindNodeByPath("C:\\ONE\\"), one);
    }
    if (c.newInTree) {
      EXPECT_EQ(C().treeModified, 1);
    }
  }
}

// A log written without long names knows the directories by their aliases only; read
// with long names, the verification fills in the long names instead of adding twins.
TEST_F(TreePanelTest, IdleVerificationFillsInLongNamesOfAShortNameLog) {
  MakeDirs({"My Documents/Old Letters"});
  SetLongNames(false);
  saveTree_ = 1;
  FreeAllTrees();
  LoadTree('C', false);  // scanned and logged with short names
  FreeAllTrees();
  SetLongNames(true);
  verifyDrives_ = "C";
  LoadTree('C', true);
  const TreeNode* docs = FindNodeByPath("C:\\MYDOCU~1\\");
  ASSERT_NE(docs, nullptr);
  ASSERT_EQ(NodeLongName(docs), "MYDOCU~1\\");
  Choose({});
  EXPECT_EQ(Dump(C().treeRoot),
            (std::vector<std::string>{"C:\\ 0 0", "C:\\MYDOCU~1\\ 1 0", "C:\\MYDOCU~1\\OLDLET~1\\ 2 0",
                                      "C:\\ONE\\ 1 1", "C:\\ONE\\ONE1\\ 2 1", "C:\\ONE\\ONE2\\ 2 2",
                                      "C:\\THREE\\ 1 3", "C:\\THREE\\T1\\ 2 3", "C:\\TWO\\ 1 4"}));
  EXPECT_EQ(FindNodeByPath("C:\\MYDOCU~1\\"), docs);
  EXPECT_EQ(NodeLongName(docs), "My Documents\\");
  EXPECT_EQ(NodeDisplayPath(docs->down), "C:\\My Documents\\Old Letters\\");
  EXPECT_EQ(C().treeModified, 1);
}

// Every node of a tree with its long name, in pre-order.
std::vector<std::string> WithLongNames(const TreeNode* root) {
  std::vector<std::string> out;
  std::vector<const TreeNode*> stack{root};
  while (!stack.empty()) {
    const TreeNode* n = stack.back();
    stack.pop_back();
    out.push_back(NodePathUnchecked(n) + " " + std::string(NodeLongName(n)) + " " + std::to_string(n->row));
    if (n->next && n->upper) stack.push_back(n->next);
    if (n->down) stack.push_back(n->down);
  }
  return out;
}

// Directories that differ only in case, one of them removed between two runs: each logged
// node finds its own directory or none. The verification leaves the tree a scan gives; without
// it the panel drops a node that found nothing as soon as it learns so, and the log written
// at the end leaves it out.
TEST_F(TreePanelTest, LoggedNodesFindTheirOwnDirectoriesOrNone) {
  enum class Then { kVerified, kShown, kWrittenBack };
  struct Case {
    const char* what;
    std::vector<std::string> dirs;
    std::string removed;
    Then then;
  };
  const Case cases[] = {
      {"a removed twin, verified", {"Src", "src/b"}, "Src", Then::kVerified},
      {"aliases given afresh, verified", {"TWIN", "Twin", "twin/x"}, "TWIN", Then::kVerified},
      {"aliases given afresh, shown", {"TWIN", "Twin", "twin/x"}, "TWIN", Then::kShown},
      {"aliases given afresh, written back", {"TWIN", "Twin", "twin/x"}, "TWIN", Then::kWrittenBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& d : c.dirs) MakeDirs({d});
    drive().Reinit();  // a run of its own
    saveTree_ = 1;
    FreeAllTrees();
    LoadTree('C', false);  // scanned and logged
    FreeAllTrees();
    std::filesystem::remove_all(drive().Host(c.removed));
    drive().Reinit();  // the next run gives the aliases afresh
    saveTree_ = 0;     // the tree a scan gives now, the log left as it was
    LoadTree('C', false);
    const std::vector<std::string> scanned = WithLongNames(C().treeRoot);
    FreeAllTrees();
    verifyDrives_ = c.then == Then::kVerified ? "C" : "";
    LoadTree('C', true);
    ASSERT_EQ(C().treeRoot->verified, 0);
    if (c.then != Then::kVerified) {
      ASSERT_EQ(WithLongNames(C().treeRoot).size(), scanned.size() + 1) << "the log's three";
    }
    switch (c.then) {
      case Then::kVerified: Choose({}); break;
      case Then::kShown: Choose({Ext(kDown), 27}); break;  // the highlight on a logged node
      case Then::kWrittenBack:
        for (TreeNode* n = C().treeRoot->down; n; n = n->next) NodePath(n);  // the nodes are used
        EXPECT_EQ(C().treeModified, 1);
        SaveTreeLog('C');  // as the end of the run does
        FreeAllTrees();
        LoadTree('C', true);
        break;
    }
    EXPECT_EQ(WithLongNames(C().treeRoot), scanned);
    verifyDrives_ = "";
    FreeAllTrees();
    for (const std::string& d : c.dirs) std::filesystem::remove_all(drive().Host(d.substr(0, d.find('/'))));
  }
}

// A directory whose path is exactly at the limit: the tree shows it, Enter says why it cannot
// be chosen, and the panel stays as it is (a rescan would only find it again).
TEST_F(TreePanelTest, EnterOnADirectoryAtThePathLimitOffersNoRescan) {
  std::string rel;
  // The chain comes last in the tree: End lands on its deepest directory.
  for (int i = 0; i < 27; ++i) rel += std::string(i ? "/" : "") + std::string(8, static_cast<char>('Z' - i % 26));
  MakeDirs({rel + "/ABCDEFG.I"});
  LoadTree('C', false);
  TreeNode* last = LastNode(C().treeRoot);
  ASSERT_EQ(NodePathUnchecked(last).size(), 256u);  // 255 and its backslash
  EXPECT_EQ(Choose({Ext(kEnd), 13, ' ', ' ', 27}), "");
  std::string all;
  for (const std::string& s : shots_) all += s;
  EXPECT_NE(all.find("Path length exeeds filesystem limits!"), std::string::npos) << all;
  EXPECT_EQ(all.find("Cannot find the selected directory"), std::string::npos) << all;
  EXPECT_EQ(LastNode(C().treeRoot), last) << "the tree was not read again";
}

// The whole program: D opens the Change Directory Panel, Enter on a directory makes it
// the current one and the file panel shows it; the scan left its log behind.
TEST(ChangeDirectoryPanel, ChoosingADirectoryChangesThePanel) {
  test::QuimSession session;
  session.drive().MakeDir("ONE");
  session.drive().MakeDir("TWO");
  session.drive().WriteFile("TWO/inside.txt", "x");
  ASSERT_TRUE(session.Start());
  std::vector<uint16_t> script = {'d', Ext(kDown), Ext(kDown), 13};
  std::size_t next = 0;
  std::string treeScreen;
  session.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (next == 2) treeScreen = test::ScreenText();
    if (next < script.size()) b.PushKey(script[next++]);
  });
  session.Run({});
  EXPECT_NE(treeScreen.find("Change Directory Panel"), std::string::npos);
  EXPECT_EQ(CurrentPanel->path.view(), "C:\\TWO");
  EXPECT_EQ(FileTable[1].name.view(), "INSIDE");
  EXPECT_NE(test::ScreenText().find("inside"), std::string::npos);
  ASSERT_NE(DriveEntryOf('C')->currentNode, nullptr);
  EXPECT_EQ(NodePathUnchecked(DriveEntryOf('C')->currentNode), "C:\\TWO\\");
  EXPECT_TRUE(std::filesystem::exists(session.drive().home() + "/QUIMC000.LOG"));
  session.keys().SetEmptyQueueHook(nullptr);
  session.RunToEnd();
  EXPECT_EQ(DriveEntryOf('C')->treeRoot, nullptr);
}

}  // namespace
}  // namespace quim
