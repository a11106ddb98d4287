#pragma once
// FindDp: tags the files of the current directory whose names also exist in a directory
// picked in the tree (Ctrl-F7). The was-tagged marks keep the selection made before, for
// Retag.
namespace quim {

void FindDuplicates();

}  // namespace quim
