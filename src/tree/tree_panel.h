#pragma once
// The tree panel: a full-screen view of one drive's directory tree, with movement, typing
// to find a directory, drive change and rescan, and the background verification of a tree
// that came from a log. Enter chooses the highlighted directory, which makes the panel the
// directory chooser of the change-directory command and of the copy and move commands.
//
// The directory commands work on an open panel through its state and redraw it with the
// operations below.
#include <cstdint>
#include <string>
#include <string_view>

#include "tree/tree_model.h"

namespace quim {

struct TreePanelState {
  char drive = 'C';
  uint8_t selectMode = 0;           // 1: a target chooser, the destructive keys are off
  TreeNode* startNode = nullptr;    // highlighted first (nil: the drive's currentNode)
  TreeNode* result = nullptr;       // the chosen directory
  TreeNode* root = nullptr;
  TreeNode* cur = nullptr;          // highlighted node
  TreeNode* driveCurrent = nullptr; // the drive's currentNode at the last TreeInit
  uint8_t topScreenRow = 4, bottomScreenRow = 23;
  uint8_t visibleRows = 19;         // bottomScreenRow - topScreenRow
  int16_t lastRow = 0;              // row of LastNode(root)
  int16_t firstRow = 0;             // tree row on topScreenRow
  int16_t firstLevel = 0;           // tree level in the leftmost column block
  uint8_t done = 0;
  uint8_t savedHelpContext = 0;
};

// Runs the panel until Enter chooses a directory (its node) or Esc/F3 leaves it (nil).
TreeNode* TreePanel(char drive, std::string_view title, bool selectMode, TreeNode* startNode);

// The main panel's change of directory through the tree (command-bar item Dir): the DOS
// current directory becomes the chosen one and the file panel is read again.
void ChangeDirectoryPanel();

// ---- Operations on an open panel -------------------------------------------------------------
void TreeInit(TreePanelState& p);
void DrawTree(TreePanelState& p);
void DrawNode(const TreePanelState& p, const TreeNode* node, uint8_t fg, uint8_t bg);
void DrawHighlight(const TreePanelState& p);
void ShowPath(const TreePanelState& p);
void CenterRow(TreePanelState& p);
void AdjustLevel(TreePanelState& p);
// The scroll rules after the highlight moved up or down.
void AfterUpwardMove(TreePanelState& p);
void AfterDownwardMove(TreePanelState& p);
// Movement by scan code: Home, End, Up, Down, Left, Right, PgUp, PgDn.
void MoveInTree(TreePanelState& p, uint8_t scan);
void QuickDirFind(TreePanelState& p, char firstChar);
void SelectDirectory(TreePanelState& p);
void SelectTreeDrive(TreePanelState& p);
void RescanDrive(TreePanelState& p);
void HomeDirectory(TreePanelState& p);
void VerifyOnIdle(TreePanelState& p);
// A new directory under parent (made on disk, or found there by the verification): the
// node is sorted in, the tree renumbered, and the panel scrolled so that the highlighted
// directory keeps its screen line.
TreeNode* AddChildNode(TreePanelState& p, TreeNode* parent, std::string_view shortName,
                       std::string_view longName);

// Whether the tree panel shows long names (F11 there turns it over).
bool TreeLongNames();
// What the panel shows of a node by that choice: its long name or its 8.3 name (with the
// backslash that ends it), and its path in those names.
std::string_view NodeShownName(const TreeNode* node);
std::string NodeShownPath(const TreeNode* node);

}  // namespace quim
