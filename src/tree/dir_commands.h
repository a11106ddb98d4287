#pragma once
// The tree panel's commands on one directory: make a subdirectory under the highlighted
// one, erase the highlighted one with everything in it, give it a new name. Each changes
// the disk first and then the drive's tree the same way, keeps the highlight on a sensible
// directory, redraws the panel and marks the tree as modified for its log.
//
// Recursive erases never go through a host link or into a mounted pseudo file system
// (HostNoDescend): such an entry is removed as itself (a link) or refused (a mount point),
// so nothing outside the erased tree is ever deleted.
#include <cstdint>

#include "tree/tree_panel.h"

namespace quim {

void MakeDirectory(TreePanelState& p);    // F12, M
void EraseDirectory(TreePanelState& p);   // F6, E
void RenameDirectory(TreePanelState& p);  // F7, R

// The erase of a non-empty directory, after its question was answered Y or A.
void DeleteTreeCommand(TreePanelState& p);

inline constexpr int kDeleteRefused = 9999;  // the user answered N or Esc
// A status window around DeleteTreeWalk. 0 when everything was deleted, kDeleteRefused,
// else the DOS error code (its message already shown). With unlink, the nodes of removed
// directories leave the tree and are freed (node itself too when it went).
int DeleteDirectoryTree(TreeNode* node, bool prompts, bool unlink, bool siblings);
int DeleteTreeWalk(TreeNode* node, bool prompts, bool unlink, bool siblings);

// The last answer of the erase questions (Y, N or A); it lasts from one command to the next.
char DeleteAnswer();
void SetDeleteAnswer(char answer);

// True once after a command changed directories on disk or the DOS current directory, so
// that the file panel reads its directory again when the tree panel is left.
bool TakeDirectoriesChanged();
void NoteDirectoriesChanged();

// True when a directory strictly between the root and node is a host link or a mount
// point HostNoDescend names: node's path then leads outside the drive's tree (a stale log).
bool PathCrossesNoDescend(const TreeNode* node);
// Whether node lies in the subtree of top (top itself included).
bool NodeInSubtree(const TreeNode* node, const TreeNode* top);
// Renumbers the tree and redraws the panel around its highlight.
void RefreshTree(TreePanelState& p);

}  // namespace quim
