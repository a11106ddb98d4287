#pragma once
// The File Find panel (Ctrl-F2): searches the directory tree of the current drive for
// files that match a mask list and a filter of its own, and lets the user view, edit,
// erase or jump to each hit.
#include <string_view>

#include "panel/file_filter.h"

namespace quim {

struct TreeNode;

// The find filter, kept apart from the panel's; start-up gives it the same defaults.
void SetFindFilter(const FileFilter& filter);
const FileFilter& FindFilterInUse();

// The command of the main panel.
void FindFiles();
// The search below one tree node: the node and its following siblings, each followed by
// its children.
void ScanNode(TreeNode* node, std::string_view mask);

}  // namespace quim
