// The tree model and the drive scan on a temporary drive.
#include "tree/tree_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tree/tree_fixture.h"
#include "tree/tree_log.h"

namespace quim {
namespace {

class TreeModelTest : public TreeTest {};

// The scan of a small drive: the sibling order, the rows of the display, hidden
// directories in, files, '.' and '..' out, a link back to the root and a pseudo-loop
// shown as leaves, and a directory removed while the scan runs left as a leaf.
TEST_F(TreeModelTest, ScanBuildsTheTreeInDisplayOrder) {
  struct Case {
    bool longNames;
    std::vector<std::string> expected;
  };
  // .hidden has the alias HIDDEN~1 in both modes (leading dots are dropped).
  const std::vector<std::string> tree = {
      "C:\\ 0 0",           "C:\\HIDDEN~1\\ 1 0", "C:\\LOOP\\ 1 1",  "C:\\ONE\\ 1 2",
      "C:\\ONE\\ONE1\\ 2 2", "C:\\ONE\\ONE2\\ 2 3", "C:\\THREE\\ 1 4", "C:\\TWO\\ 1 5",
      "C:\\VANISH\\ 1 6"};
  const Case cases[] = {{true, tree}, {false, tree}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longNames ? "long names" : "plain DOS");
    TearDown();
    StartHost(c.longNames);
    MakeDirs({"ONE/ONE1", "ONE/ONE2", "TWO", "THREE", "VANISH/INNER", ".hidden"});
    drive().WriteFile("file.txt", "x");
    drive().WriteFile("ONE/inner.txt", "x");
    std::filesystem::create_directory_symlink(drive().root(), drive().Host("loop"));
    // Entering ONE removes VANISH, which the root's listing has already seen.
    static const test::TempDrive* host = nullptr;
    host = &drive();
    SetScanObserver([](const TreeNode* n) {
      if (n->name.view() == "ONE\\") std::filesystem::remove_all(host->Host("VANISH"));
    });
    LoadTree('C', false);
    SetScanObserver(nullptr);

    ASSERT_NE(C().treeRoot, nullptr);
    EXPECT_EQ(Dump(C().treeRoot), c.expected);
    EXPECT_EQ(C().currentNode, C().treeRoot);
    EXPECT_EQ(C().treeModified, 1);
    EXPECT_EQ(LastNode(C().treeRoot)->name.view(), "VANISH\\");
    const TreeNode* one = FindNodeByPath("C:\\ONE\\");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->verified, 1);
    EXPECT_EQ(FindNodeByPath("C:\\ONE\\ONE2\\")->upper, one);
    EXPECT_EQ(PrevSibling(FindNodeByPath("C:\\ONE\\ONE2\\"))->name.view(), "ONE1\\");
    EXPECT_EQ(PrevSibling(one->down), nullptr);
    EXPECT_EQ(FindNodeByPath("C:\\NOWHERE\\"), nullptr);
    EXPECT_EQ(FindNodeByPath("C:\\LOOP\\")->down, nullptr);
    EXPECT_EQ(FindNodeByPath("C:\\VANISH\\")->down, nullptr);
    FreeAllTrees();
  }
}

// Long names: a differing long name is a copy, an equal one points at the node's name.
TEST_F(TreeModelTest, LongNamesOfScannedNodes) {
  MakeDirs({"Program Files/Common Files", "DOS"});
  ASSERT_EQ(chdir(drive().Host("Program Files/Common Files").c_str()), 0);
  drive().Reinit();
  LoadTree('C', false);
  const TreeNode* pf = FindNodeByPath("C:\\PROGRA~1\\");
  ASSERT_NE(pf, nullptr);
  EXPECT_EQ(pf->longKind, kLongCopy);
  EXPECT_EQ(NodeLongName(pf), "Program Files\\");
  const TreeNode* dos = FindNodeByPath("C:\\DOS\\");
  ASSERT_NE(dos, nullptr);
  EXPECT_EQ(dos->longKind, kLongOwnName);
  EXPECT_EQ(NodeLongName(dos), "DOS\\");
  ASSERT_NE(C().currentNode, nullptr);
  EXPECT_EQ(NodeDisplayPath(C().currentNode), "C:\\Program Files\\Common Files\\");
  EXPECT_EQ(NodePath(C().currentNode).shown(), "C:\\PROGRA~1\\COMMON~1\\");
  EXPECT_EQ(NodeDisplayPath(nullptr), "Error/D=NIL");
}

TEST_F(TreeModelTest, EmptyDriveIsOnlyTheRoot) {
  LoadTree('C', false);
  ASSERT_NE(C().treeRoot, nullptr);
  EXPECT_EQ(Dump(C().treeRoot), std::vector<std::string>{"C:\\ 0 0"});
  EXPECT_EQ(LastNode(C().treeRoot), C().treeRoot);
  EXPECT_EQ(PrevSibling(C().treeRoot), nullptr);
}

// A chain of nodes whose path is exactly n characters long at the leaf.
TreeNode* Chain(TreeNode* root, std::size_t length) {
  TreeNode* parent = root;
  std::size_t used = root->name.size();
  int depth = 1;
  while (used < length) {
    std::size_t take = std::min<std::size_t>(9, length - used);  // 8 + '\'
    if (length - used - take == 1) --take;  // no component is one character long
    TreeNode* n = NewNode();
    n->name = std::string(take - 1 == 0 ? 1 : take - 1, static_cast<char>('A' + depth)) + "\\";
    n->depth = static_cast<uint8_t>(depth++);
    n->refTried = true;  // no directory of its own to look for: it goes by its name
    AppendChild(parent, n);
    parent = n;
    used += n->name.size();
  }
  return parent;
}

TEST_F(TreeModelTest, NodePathRefusesPathsPastTheLimit) {
  struct Case {
    std::size_t length;
    bool refused;
  };
  const Case cases[] = {{3, false}, {80, false}, {255, false}, {256, true}, {300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TreeNode* root = NewNode();
    root->name = "C:\\";
    TreeNode* leaf = Chain(root, c.length);
    ASSERT_EQ(NodePathUnchecked(leaf).size(), c.length);
    Script({});
    DosPath path = NodePath(leaf);
    if (c.refused) {
      EXPECT_EQ(path.shown(), kPathError);
      ASSERT_EQ(shots_.size(), 1u);
      EXPECT_NE(shots_[0].find("Path length exeeds filesystem limits!"), std::string::npos);
      EXPECT_NE(shots_[0].find(std::to_string(c.length)), std::string::npos);
    } else {
      EXPECT_EQ(path.shown(), NodePathUnchecked(leaf));
      EXPECT_TRUE(shots_.empty());
    }
    FreeTree(root);
  }
}

// The scan leaves a directory whose path passes the limit without children, and asks
// nothing about it; every directory up to the limit is read.
TEST_F(TreeModelTest, ScanStopsAtThePathLimit) {
  std::string rel;
  for (int i = 0; i < 31; ++i) rel += std::string(i ? "/" : "") + "DIRNAM" + (i < 10 ? "0" : "") + std::to_string(i);
  MakeDirs({rel});
  Script({});
  LoadTree('C', false);
  EXPECT_TRUE(shots_.empty()) << shots_.front();
  // Level k has a path of 3 + 9k characters: the 28th (255) is still read, so the 29th
  // (264) is in the tree, as a leaf the scan did not enter.
  TreeNode* n = C().treeRoot;
  int levels = 0;
  while (n->down) n = n->down, ++levels;
  EXPECT_EQ(levels, 29);
  EXPECT_EQ(NodePathUnchecked(n).size(), 264u);
  EXPECT_EQ(NodePathUnchecked(n->upper).size(), 255u);
  EXPECT_EQ(FindNodeByPath(NodePathUnchecked(n->upper)), n->upper);
  EXPECT_EQ(FindNodeByPath(NodePathUnchecked(n)), nullptr) << "past the limit no path finds a node";
}

TEST_F(TreeModelTest, SortAndRenumberFollowTheDisplayRules) {
  TreeNode* root = NewNode();
  root->name = "X:\\";
  for (const char* name : {"TWO\\", "ONE\\", "THREE\\"}) {
    TreeNode* n = NewNode();
    n->name = name;
    n->depth = 1;
    AppendChild(root, n);
  }
  TreeNode* one = root->down->next;
  for (const char* name : {"ONE2\\", "ONE1\\"}) {
    TreeNode* n = NewNode();
    n->name = name;
    n->depth = 2;
    AppendChild(one, n);
  }
  SortChildren(root);
  SortChildren(one);
  Renumber(root);
  EXPECT_EQ(Dump(root), (std::vector<std::string>{"X:\\ 0 0", "X:\\ONE\\ 1 0", "X:\\ONE\\ONE1\\ 2 0",
                                                  "X:\\ONE\\ONE2\\ 2 1", "X:\\THREE\\ 1 2",
                                                  "X:\\TWO\\ 1 3"}));
  EXPECT_EQ(LastNode(root)->name.view(), "TWO\\");
  FreeTree(root);
  EXPECT_EQ(root, nullptr);
}

TEST_F(TreeModelTest, DamagedNodeIsReportedAndEndsTheClimb) {
  TreeNode* root = NewNode();
  root->name = "C:\\";
  TreeNode* bad = NewNode();
  bad->name = "BAD\\";
  AppendChild(root, bad);
  TreeNode* leaf = NewNode();
  leaf->name = "LEAF\\";
  AppendChild(bad, leaf);
  bad->tag = '#';
  Script({});
  EXPECT_EQ(NodePathUnchecked(leaf), "BAD\\LEAF\\");
  ASSERT_FALSE(shots_.empty());
  EXPECT_NE(shots_[0].find("Invalid treenode:"), std::string::npos);
  EXPECT_FALSE(NodeValid(nullptr));
  bad->tag = '*';
  FreeTree(root);
}

// Short of memory, the trees of other drives are written to their logs and dropped.
TEST_F(TreeModelTest, LowMemoryDropsOtherDrivesTrees) {
  MakeDirs({"d/SUB", "c1"});
  setenv("QUIM_DRIVES", ("C=" + drive().root() + ";D=" + drive().Host("d")).c_str(), 1);
  drive().Reinit();
  LoadTree('D', false);
  ASSERT_NE(DriveEntryOf('D')->treeRoot, nullptr);
  EXPECT_EQ(DriveEntryOf('D')->treeModified, 1);
  screen_->SetHeap("1000");
  Script({});
  LoadTree('C', false);
  EXPECT_EQ(DriveEntryOf('D')->treeRoot, nullptr);
  EXPECT_EQ(DriveEntryOf('D')->currentNode, nullptr);
  EXPECT_EQ(DriveEntryOf('D')->treeModified, 0);
  EXPECT_TRUE(std::filesystem::exists(drive().home() + "/QUIMD000.LOG"));
  ASSERT_NE(C().treeRoot, nullptr);
  ASSERT_FALSE(shots_.empty());
  EXPECT_NE(shots_.back().find("Low on memory."), std::string::npos);
  EXPECT_NE(shots_.back().find("Memory available:   1000"), std::string::npos);
  screen_->SetHeap(nullptr);
}

}  // namespace
}  // namespace quim
