#pragma once
// The tree panel's commands on whole trees: the size of a directory alone or with all
// below it, and copying or moving a directory with everything in it into another one that
// the user picks in a second tree panel. A move within one drive under long names is one
// rename; every other move is a copy, and the source goes only after the whole copy is
// complete. Files go through the copy engine of the file commands; small ones many at once.
//
// Links and mounted pseudo file systems (HostNoDescend) are never entered: the size does
// not count what they hold, a copy leaves them out (with a message), and a move that would
// have to copy and delete one is refused before anything is done.
#include <cstdint>

#include "tree/tree_panel.h"

namespace quim {

// Bytes of the files in node's directory, and with withSubdirs in every directory below it.
uint64_t DirSize(TreeNode* node, bool withSubdirs);
void ShowDirSize(TreePanelState& p, bool withSubdirs);       // F8, F9
void MoveCopyDirectory(TreePanelState& p, bool copyMode);    // Ctrl+F3 copy, Ctrl+F4 move

// A deep copy of node and everything below it (own long names, links repeated); the copy's
// upper is node's, its next nil.
TreeNode* CloneSubtree(const TreeNode* node);

}  // namespace quim
