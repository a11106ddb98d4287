#pragma once
// The Copy and Move commands of the main panel: the tagged files, or the highlighted one,
// into a directory picked with the drive picker and the directory tree. Many small tagged
// files go many at once; the questions still come one by one in the order of the table.
namespace quim {

void FileCopyPanel();
void FileMovePanel();

}  // namespace quim
