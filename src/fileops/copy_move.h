#pragma once
// The Copy and Move commands of the main panel: the tagged files, or the highlighted one,
// into a directory picked with the drive picker and the directory tree.
namespace quim {

void FileCopyPanel();
void FileMovePanel();

}  // namespace quim
