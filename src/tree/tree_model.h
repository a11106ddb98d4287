#pragma once
// The directory tree of a drive: one node per directory, linked to its parent, its next
// sibling and its first child, hanging from the drive's DriveTable entry. Here are the
// node and path operations, the display-row numbering, and the loader that gets a drive's
// tree from its log or by scanning the disk.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/short_str.h"
#include "base/strings.h"
#include "platform/dos_calls.h"

namespace quim {

// One directory. The long name is nil (no long names), the node's own name (the long
// name equals the short one) or a separate heap copy; the two last end in '\' too.
struct TreeNode {
  char tag = '*';            // anything else is a damaged node
  ShortStr<13> name;         // 8.3 name + '\'; the root holds the drive root ("C:\")
  uint8_t longKind = 0;      // kLongNil, kLongOwnName or kLongCopy
  HeapString longCopy;       // the separate long name when longKind is kLongCopy
  uint8_t depth = 0;         // root 0, its children 1, ...
  int16_t row = 0;           // display row (Renumber)
  TreeNode* next = nullptr;  // next sibling
  TreeNode* down = nullptr;  // first child
  TreeNode* upper = nullptr; // parent
  uint8_t verified = 0;      // 1 once read from disk in this run
  // The host directory itself, known from a scan or learnt on first use (a node from a log);
  // 0 while unknown. Kept in memory only.
  mutable HostRef ref = 0;
  mutable bool refTried = false;
  // Read from a log, it found no directory of this run: its path leads nowhere, and it is
  // not written back.
  mutable bool gone = false;
};
enum : uint8_t { kLongNil = 0, kLongOwnName = 1, kLongCopy = 2 };

// The long name as text: "" for nil.
std::string_view NodeLongName(const TreeNode* node);
// The name a command works by, without its final '\': the long name while long names are
// in use, else the short one.
std::string_view NodeWorkName(const TreeNode* node);
// Points the long name at the node's own name when text equals it, else a heap copy.
void SetNodeLongName(TreeNode* node, std::string_view text);
// Always a separate copy (made-directory and verification nodes).
void SetNodeLongCopy(TreeNode* node, std::string_view text);

// The marker NodePath gives for a path beyond the file system's limit.
inline constexpr std::string_view kPathError = "$ERROR GETFULLPATH";

TreeNode* NewNode();
void FreeNode(TreeNode*& node);
void FreeSubtree(TreeNode* first);
void FreeTree(TreeNode*& root);
// Frees every drive's tree and clears the tree fields of DriveTable (end, tests).
void FreeAllTrees();
// Shows "Invalid treenode:" for a nil or damaged node.
bool NodeValid(const TreeNode* node);
// Full short path with final '\'; past kMaxPathLength the message and kPathError. The
// directory itself names its host entry where that is known, so that a command on the path
// never reaches another directory that took the name meanwhile.
DosPath NodePath(const TreeNode* node);
// The node's host directory (learnt on first use for a node from a log); 0 when unknown.
HostRef NodeHostRef(const TreeNode* node);
// The children of parent that came from a log (or a copy, or a rename) learn their host
// directories: by exact long name, then by a case-insensitive one only they share, never one
// another child has; they take the names of this run. What happened, as kChild bits.
int MatchLogChildren(TreeNode* parent);
enum : int { kChildRenamed = 1, kChildGone = 2 };
// True once after nodes of the drive took new names or were found gone in such a match.
bool TakeMatchChanges(char drive);
// The same walk without the limit and without messages, for comparisons and display.
std::string NodePathUnchecked(const TreeNode* node);
// Over the long names while long names are active, else over the short names.
std::string NodeDisplayPath(const TreeNode* node);
TreeNode* PrevSibling(const TreeNode* node);
TreeNode* LastNode(TreeNode* root);
// The node of a path with final '\' in the loaded tree of its drive, or nil.
TreeNode* FindNodeByPath(std::string_view path);
void SortChildren(TreeNode* parent);
void Renumber(TreeNode* root);
// Appends child at the end of parent's child list (not sorted).
void AppendChild(TreeNode* parent, TreeNode* child);
// The drive letter of a node's tree ('\0' for a broken chain).
char NodeDrive(const TreeNode* node);

// True when less than 65,500 bytes of heap are free.
bool LowOnMemory();
// Writes the logs of modified trees of C: to Z: other than keepDrive and frees them.
void FreeOtherTrees(char keepDrive);

// Builds the tree of a drive from its log (useLog, C: and later) or by a scan.
void LoadTree(char drive, bool useLog);
void ScanDrive(char drive);
void ScanDir(TreeNode* node, int depth);
// Directories found by the running scan.
int ScanCount();
// Called as the scan enters each directory (tests change the disk behind its back).
void SetScanObserver(void (*observer)(const TreeNode* node));
// Called once the scan has listed a directory it entered, with the path it listed it by
// (each directory on the way named by its host entry): a walk that wants the files of every
// directory as well looks at them there, while the listing is fresh.
void SetScanListingObserver(void (*observer)(const TreeNode* node, const DosPath& listedPath));

// ---- What the program frame provides -------------------------------------------------------
// The tree sits below the program frame; the frame hands in its globals and the few
// services of other modules that the tree panel offers.
struct TreeServices {
  uint8_t* helpContext = nullptr;            // the frame's HelpContext
  const uint8_t* saveTree = nullptr;         // setting "Save directory tree"
  const ShortStr<26>* verifyDrives = nullptr;  // setting "Verify directory tree on drives"
  void (*errorBeep)() = nullptr;
  std::string (*errorText)(int code) = nullptr;
  // The drive picker: a letter, or 27 for Esc. Nil: the panel's drive key refuses.
  char (*pickDrive)(std::string_view title, char first, char last) = nullptr;
  // The long-name information window for a path. Nil: F2 refuses.
  void (*longNameInfo)(const DosPath& path) = nullptr;
};
void InstallTreeServices(const TreeServices& services);
const TreeServices& TreeServicesInUse();
// The services with their fall-backs: the setting is read where it lives.
bool SaveTreeOption();
std::string_view VerifyDrivesOption();
void TreeErrorBeep();
std::string TreeErrorText(int code);
void SetTreeHelpContext(uint8_t topic);
uint8_t TreeHelpContext();

}  // namespace quim
