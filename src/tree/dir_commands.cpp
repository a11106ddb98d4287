// Make, erase and rename directories from the tree panel.
#include "tree/dir_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/strings.h"
#include "dos/drives.h"
#include "dos/lfn.h"
#include "dos/number_format.h"
#include "dos/paths.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/input_box.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

// Refused in typed names: the long-name set, and the same with the blank for 8.3 names.
constexpr std::string_view kLongForbidden = "\\:/,;^+[]\"=*?|<>";
constexpr std::string_view kShortForbidden = "\\:/,;^+[]\"=*?|<> ";
const std::string kMakePrompt = " Enter new directory: ";
const std::string kRenamePrompt = " Rename directory to: ";

struct DirCommandsState {
  char deleteAnswer = 'Y';
  bool changed = false;
  // The status window of a running recursive erase.
  bool statusOpen = false;
  int statusRow = 0, statusCol = 0;
};
DirCommandsState g;

DriveEntry& EntryOf(char drive) { return *DriveEntryOf(drive); }

DosPath Stripped(const TreeNode* node) { return StripBackslashOf(NodePath(node)); }

void Message(std::string_view l1, std::string_view l2, std::string_view l3) {
  ShowMessage(MessageColors, l1, l2, l3);
}

void PathTooLong() { Message("Path length complete directory path", "exeeds filesystem limits.", ""); }

// ---- Listing ---------------------------------------------------------------------------------

bool IsDotName(std::string_view name) { return name == "." || name == ".."; }

struct EntryCounts {
  int files = 0, subdirs = 0;
};

// Entries of a directory but '.', '..' and labels: exactly 10h is a subdirectory, anything
// else (a hidden subdirectory too) counts as a file.
EntryCounts CountEntries(const DosPath& path) {
  EntryCounts c;
  DosSearchRec rec;
  for (bool ok = DosFindFirst(path + "*.*", kAttrAny, rec); ok; ok = DosFindNext(rec)) {
    if (IsDotName(rec.name.view()) || rec.attr == kAttrVolume) continue;
    if (rec.attr == kAttrDirectory) ++c.subdirs;
    else ++c.files;
  }
  return c;
}

// Stops at the first entry: a full directory costs no more than an empty one.
bool DirectoryEmpty(const DosPath& path) {
  DosSearchRec rec;
  for (bool ok = DosFindFirst(path + "*.*", kAttrAny, rec); ok; ok = DosFindNext(rec))
    if (!IsDotName(rec.name.view()) && rec.attr != kAttrVolume) return false;
  return true;
}

// ---- Tree surgery ----------------------------------------------------------------------------

void UnlinkNode(TreeNode* node) {
  TreeNode* parent = node->upper;
  if (!parent) return;
  if (parent->down == node) parent->down = node->next;
  else if (TreeNode* prev = PrevSibling(node)) prev->next = node->next;
  node->next = nullptr;
}

void RemoveNode(TreeNode* node) {
  UnlinkNode(node);
  FreeSubtree(node->down);
  FreeNode(node);
}

bool NodeInTree(const TreeNode* root, const TreeNode* wanted) {
  if (!root || !wanted) return false;
  std::vector<const TreeNode*> stack{root};
  while (!stack.empty()) {
    const TreeNode* n = stack.back();
    stack.pop_back();
    if (n == wanted) return true;
    if (n->next && n->upper) stack.push_back(n->next);
    if (n->down) stack.push_back(n->down);
  }
  return false;
}

// ---- Removing one directory entry ----------------------------------------------------------

// A link goes as itself, whatever it points to; anything else through remove-directory.
// noDescend: what the caller found HostNoDescend to say of the path just before.
bool RemoveDirEntry(const DosPath& shortPath, bool noDescend) {
  if (noDescend && HostRemoveLink(shortPath)) return true;
  // By the path that reaches this directory alone, never by a long name others may share.
  return RmDirAny(shortPath);
}

// ---- Moving the highlight off a directory that goes ------------------------------------------

struct EraseContext {
  TreeNode* node = nullptr;
  TreeNode* savedDriveCurrent = nullptr;
  TreeNode* savedCurrentNode = nullptr;
  std::string savedDosDir;  // the drive's DOS current directory, when we left it
};

// The drive's DOS current directory as a tree path ("C:\DIR\").
std::string DosCurrentPath(char drive) {
  std::string dir;
  if (!DosGetCurDir(CurDirDrive::Letter(drive), dir)) return {};
  return AddBackslash(std::string(1, drive) + ":\\" + dir).str();
}

bool PathInside(const std::string& path, const std::string& top) {
  const std::string a = UpcaseText(path), b = UpcaseText(top);
  return a.size() >= b.size() && a.compare(0, b.size(), b) == 0;
}

// The next sibling, else the previous one, else the parent gets the highlight. The drive's
// directory that lies in the erased subtree moves there too; the DOS current directory
// only when it lies inside (a directory in use cannot be removed), so that an erase
// elsewhere does not change the directory the file panel shows.
EraseContext LeaveNode(TreePanelState& p) {
  EraseContext c;
  c.node = p.cur;
  TreeNode* to = (c.node->next && c.node->upper) ? c.node->next : PrevSibling(c.node);
  if (!to) to = c.node->upper;
  p.cur = to;
  DriveEntry& e = EntryOf(p.drive);
  c.savedDriveCurrent = p.driveCurrent;
  c.savedCurrentNode = e.currentNode;
  if (NodeInSubtree(p.driveCurrent, c.node)) p.driveCurrent = to;
  if (NodeInSubtree(e.currentNode, c.node)) e.currentNode = to;
  const std::string dos = DosCurrentPath(p.drive);
  if (!dos.empty() && PathInside(dos, NodePathUnchecked(c.node))) {
    c.savedDosDir = StripBackslash(dos).str();
    DosChDir(Stripped(to));
    NoteDirectoriesChanged();
  }
  return c;
}

// After a failed erase: the highlight, the drive's directory and the DOS directory come
// back as far as they still exist.
void ReturnToNode(TreePanelState& p, const EraseContext& c) {
  p.cur = c.node;
  DriveEntry& e = EntryOf(p.drive);
  if (NodeInTree(p.root, c.savedDriveCurrent)) p.driveCurrent = c.savedDriveCurrent;
  if (NodeInTree(p.root, c.savedCurrentNode)) e.currentNode = c.savedCurrentNode;
  if (!c.savedDosDir.empty() && !DosChDir(c.savedDosDir)) DosChDir(Stripped(c.node));
}

// ---- The recursive erase -----------------------------------------------------------------------

void ShowDeletingPath(const DosPath& path) {
  if (!g.statusOpen) return;
  PutText(g.statusRow, g.statusCol, DialogColors.Attr(),
          PadRight(ShortenPath(StripBackslash(path.shown()).view(), 40).view(), 40).substr(0, 40));
  FlushProgress();
}

// A directory of this many files takes long enough (on a remote drive far longer) that its
// path is shown at once rather than at the next update of the screen.
constexpr std::size_t kManyFiles = 500;

// Deletes the files of one directory (not its subdirectories); 0 or the DOS error.
int DeleteFilesIn(const DosPath& path) {
  std::string failed;
  const auto shown = [](std::size_t files) {
    if (files >= kManyFiles && g.statusOpen) FlushScreen();
  };
  if (HostEraseFiles(path, failed, shown)) return 0;
  const int err = LastDosError ? static_cast<int>(LastDosError) : static_cast<int>(kErrAccessDenied);
  Message("Cannot delete file:", failed, TreeErrorText(err));
  return err;
}

}  // namespace

// ---- Shared state ------------------------------------------------------------------------------

char DeleteAnswer() { return g.deleteAnswer; }
void SetDeleteAnswer(char answer) { g.deleteAnswer = answer; }

bool TakeDirectoriesChanged() {
  const bool changed = g.changed;
  g.changed = false;
  return changed;
}
void NoteDirectoriesChanged() { g.changed = true; }

bool NodeInSubtree(const TreeNode* node, const TreeNode* top) {
  for (const TreeNode* n = node; n; n = n->upper)
    if (n == top) return true;
  return false;
}

bool PathCrossesNoDescend(const TreeNode* node) {
  for (const TreeNode* n = node ? node->upper : nullptr; n && n->upper; n = n->upper)
    if (HostNoDescend(StripBackslash(NodePathUnchecked(n)).view())) return true;
  return false;
}

void RefreshTree(TreePanelState& p) {
  Renumber(p.root);
  p.lastRow = LastNode(p.root)->row;
  if (p.firstRow > p.lastRow) p.firstRow = 0;
  CenterRow(p);
  AdjustLevel(p);
  DrawTree(p);
}

// ---- Make ----------------------------------------------------------------------------------------

void MakeDirectory(TreePanelState& p) {
  LongStr typed;
  if (LfnActive) {
    InputField(typed, 79, kMakePrompt + std::string(20, ' '), kLongForbidden, false);
  } else {
    NameStr name;
    InputBox(name, kMakePrompt, kShortForbidden);
    typed = name;
  }
  if (LastKey == 27) return;
  const std::string name = TrimRight(typed.view());
  if (name.empty()) return;
  const DosPath parent = NodePath(p.cur);
  if (parent.shown() == kPathError) return;
  // The alias takes at most the first 8 characters of a long name (checked again once it
  // is made); the long path must fit the limit too: the panel shows and enters it.
  const std::string checked = parent.shown() + (LfnActive ? name.substr(0, 8) : name);
  if (!DirPathFits(checked) || (LfnActive && !LongPathFits(NodeDisplayPath(p.cur) + name))) {
    PathTooLong();
    return;
  }
  const DosPath path = parent + name;
  std::string shortName = UpcaseText(name), longName = name;
  HostRef made = 0;
  bool ok;
  if (LfnActive) {
    ok = LfnMkDir(path);
    LfnSearchRec rec;
    if (ok && LfnFindFirst(path, 0xFF, rec)) {
      shortName = rec.shortName.str();
      longName = rec.name.str();
      made = rec.ref;
      LfnFindClose(rec);
    }
  } else {
    ok = DosMkDir(path, false);
  }
  if (!ok) {
    Message("", "DOS can't create this directory.", "Reason: " + TreeErrorText(LastDosError));
    return;
  }
  // The test above counted 8 characters of the alias; one that came out longer must not
  // leave a directory that no path of the tree can reach.
  if (!DirPathFits(parent.shown() + shortName)) {
    LfnRmDir(path);
    PathTooLong();
    return;
  }
  NoteDirectoriesChanged();
  AddChildNode(p, p.cur, shortName, longName)->ref = made;
  CenterRow(p);
  AdjustLevel(p);
  DrawTree(p);
  ShowPath(p);
  EntryOf(p.drive).treeModified = 1;
}

// ---- Erase ---------------------------------------------------------------------------------------

void EraseDirectory(TreePanelState& p) {
  TreeNode* node = p.cur;
  if (!node->upper) {
    Message("", "Cannot delete root-directory.", "");
    return;
  }
  const DosPath path = NodePath(node);
  if (path.shown() == kPathError) return;
  if (PathCrossesNoDescend(node)) {
    // A stale tree: the path runs through a link, so its files are not this tree's.
    Message("Cannot delete directory:", ShortenPath(StripBackslash(path.shown()).view(), 60).view(),
            "It lies inside a linked or mounted directory.");
    return;
  }
  const DosPath stripped = StripBackslashOf(path);
  const bool link = HostNoDescend(stripped);
  uint8_t attr = 0;
  if (!link && !(DosGetAttr(stripped, attr) && (attr & kAttrDirectory))) {
    // Gone behind the tree's back: there is nothing to erase, and the node goes as well.
    LeaveNode(p);
    LastDosError = kErrPathNotFound;
    Message("", "DOS cannot delete this directory", TreeErrorText(kErrPathNotFound));
    RemoveNode(node);
    NoteDirectoriesChanged();
    RefreshTree(p);
    EntryOf(p.drive).treeModified = 1;
    return;
  }
  if (link || DirectoryEmpty(path)) {
    EraseContext c = LeaveNode(p);
    if (!RemoveDirEntry(stripped, link)) {
      const int err = LastDosError;
      ReturnToNode(p, c);
      Message("", "DOS cannot delete this directory", TreeErrorText(err));
      return;
    }
    RemoveNode(node);
    NoteDirectoriesChanged();
    RefreshTree(p);
    EntryOf(p.drive).treeModified = 1;
    return;
  }
  const uint8_t answer = AskKey(MessageColors.fg, MessageColors.bg, MessageHotColor, "YNA\x1B",
                                "The selected directory contains files and/or subdirectories:",
                                StripBackslash(ShortenPath(path.shown(), 60).view()).view(),
                                "Delete it anyway:  ^Yes, ^No, ^All?", true, true);
  if (answer == 'Y' || answer == 'N' || answer == 'A') SetDeleteAnswer(static_cast<char>(answer));
  if (answer == 'Y' || answer == 'A') DeleteTreeCommand(p);
}

void DeleteTreeCommand(TreePanelState& p) {
  TreeNode* node = p.cur;
  if (!node->upper) return;
  EraseContext c = LeaveNode(p);
  const int result = DeleteDirectoryTree(node, true, true, false);
  if (result != 0) ReturnToNode(p, c);
  NoteDirectoriesChanged();
  RefreshTree(p);
  EntryOf(p.drive).treeModified = 1;
}

int DeleteDirectoryTree(TreeNode* node, bool prompts, bool unlink, bool siblings) {
  g.statusOpen = ShowStatus(std::string(40, ' '));
  if (g.statusOpen) {
    const WindowRecord* w = TopWindow();
    g.statusRow = w->iy1 + 3;
    g.statusCol = w->ix1 + 2;
    PutText(w->iy1 + 1, g.statusCol, DialogColors.Attr(), "Deleting directory:");
  }
  const int result = DeleteTreeWalk(node, prompts, unlink, siblings);
  if (g.statusOpen) CloseWindow();
  g.statusOpen = false;
  return result;
}

int DeleteTreeWalk(TreeNode* node, bool prompts, bool unlink, bool siblings) {
  int result = 0;
  while (node && result == 0) {
    TreeNode* next = siblings ? node->next : nullptr;
    const DosPath path = NodePath(node);
    if (path.shown() == kPathError) return kErrPathNotFound;
    const DosPath stripped = StripBackslashOf(path);
    // A link or a mount point is never entered: neither its files nor the nodes below it
    // (a stale tree may hold some) are this tree's to delete.
    const bool enter = !HostNoDescend(stripped);
    if (enter && prompts && g.deleteAnswer != 'A') {
      const EntryCounts c = CountEntries(path);
      if (c.files > 0) {
        const uint8_t answer = AskKey(
            MessageColors.fg, MessageColors.bg, MessageHotColor, "\x1B" "ANY",
            "Deleting " + std::to_string(c.files) + " files and " + std::to_string(c.subdirs) +
                " subdirectories in directory:",
            ShortenPath(stripped.shown(), 60).view(), "^Yes, ^No, ^All? ", true, true);
        if (answer == 'Y' || answer == 'N' || answer == 'A')
          g.deleteAnswer = static_cast<char>(answer);
        if (answer != 'Y' && answer != 'A') return kDeleteRefused;
      }
    }
    ShowDeletingPath(path);
    if (enter) {
      result = DeleteFilesIn(path);
      if (result != 0) return result;
      if (node->down) {
        result = DeleteTreeWalk(node->down, prompts, unlink, true);
        if (result != 0) return result;
      }
    }
    if (!RemoveDirEntry(stripped, !enter)) {
      result = LastDosError ? static_cast<int>(LastDosError) : static_cast<int>(kErrAccessDenied);
      Message("Cannot delete directory:", ShortenPath(stripped.shown(), 60).view(), TreeErrorText(result));
      return result;
    }
    if (unlink) RemoveNode(node);
    node = next;
  }
  return result;
}

// ---- Rename --------------------------------------------------------------------------------------

namespace {

// What long names and plain 8.3 names make different in a rename; the steps are the same.
struct RenameKind {
  bool longNames;  // typed as a long name; the host gives the alias
  std::string_view forbidden;
  std::string_view shortPathTooLong;  // how the message names a short path over the limit
  // The message when the host refuses: its first line, its second (empty: the target) and
  // what comes before the reason.
  std::string_view refused, refusedSecond, reasonPrefix;
  bool currentStepsAside;  // the drive's directory is left for the root during the rename
};
constexpr RenameKind kLongRename{true, kLongForbidden, "Path length of short names ", "Can't rename directory:",
                                 "", " Reason: ", false};
constexpr RenameKind kPlainRename{false, kShortForbidden, "Path length ", "", "DOS cannot rename this Directory.",
                                  "", true};

// The name the user edits: the long one (read from the disk) or the node's 8.3 name.
bool NameToEdit(const RenameKind& k, const TreeNode* cur, const DosPath& oldPath, std::string& name) {
  name = StripBackslash(cur->name.view()).str();
  if (!k.longNames) return true;
  LfnSearchRec rec;
  if (!LfnFindFirst(oldPath, 0xFF, rec)) {
    Message("Can't get long filename for", oldPath.shown(), "");
    return false;
  }
  name = rec.name.str();
  LfnFindClose(rec);
  return true;
}

// The new name as typed; the line input leaves the text as it was on Esc.
std::string TypedName(const RenameKind& k, const std::string& old) {
  if (k.longNames) {
    LongStr typed(old);
    InputField(typed, 79, kRenamePrompt + std::string(20, ' '), k.forbidden, false);
    return TrimRight(typed.view());
  }
  NameStr typed(old);
  InputBox(typed, kRenamePrompt, k.forbidden);
  return UpcaseText(typed.view());
}

void RenameTooLong(std::string_view what, std::size_t length, int width) {
  Message(std::string(what) + NumStr(static_cast<int64_t>(length), width).str() + " is more than " +
              std::to_string(kMaxPathLength) + " characters.",
          "Renaming canceled.", "");
}

// Whether the renamed directory's paths stay within the limit; says why not.
bool RenameFits(const RenameKind& k, const TreeNode* cur, const LongStr& parent, const std::string& name) {
  if (k.longNames) {
    // The directory's own long path counts as well: the tree shows it and the panel uses it.
    const std::string target = parent.str() + name, longPath = NodeDisplayPath(cur->upper) + name;
    const std::string& longest = longPath.size() > target.size() ? longPath : target;
    if (!LongPathFits(longest)) {
      RenameTooLong("Path length of long names ", longest.size(), 3);
      return false;
    }
  }
  // The alias takes at most 12 characters; a directory's short path counts with the
  // backslash that ends it in the tree.
  if (DirPathFits(parent.str() + name.substr(0, 12))) return true;
  RenameTooLong(k.shortPathTooLong, std::min<std::size_t>(12, name.size()) + parent.size() + 1, 2);
  return false;
}

// Whether another entry has the name; a new name that differs only in case finds the
// directory itself.
bool NameTaken(const RenameKind& k, const std::string& target, const std::string& oldName) {
  LfnSearchRec rec;
  if (!FindFirstAny(target, kAttrAny, rec)) return false;
  if (k.longNames) LfnFindClose(rec);
  return rec.name.view() != oldName;
}

bool RenameOnDisk(const RenameKind& k, const TreePanelState& p, const DosPath& oldPath,
                  const std::string& target) {
  const bool stepAside = k.currentStepsAside && p.cur == p.driveCurrent;
  if (stepAside) DosChDir(std::string(1, p.drive) + ":\\");
  if (RenameAny(oldPath, target)) {
    if (stepAside) DosChDir(target);
    return true;
  }
  const int err = LastDosError;
  if (stepAside) DosChDir(oldPath);
  Message(k.refused, k.refusedSecond.empty() ? std::string_view(target) : k.refusedSecond,
          std::string(k.reasonPrefix) + TreeErrorText(err));
  return false;
}

}  // namespace

void RenameDirectory(TreePanelState& p) {
  TreeNode* cur = p.cur;
  if (!cur->upper) {
    Message("", "Cannot rename root directory.", "");
    return;
  }
  const RenameKind& k = LfnActive ? kLongRename : kPlainRename;
  // The new name goes beside the old one; only the directory itself needs its identity.
  const std::string parent = NodePath(cur->upper).shown();
  const DosPath oldPath = NodePath(cur);
  if (parent == kPathError || oldPath.shown() == kPathError) return;
  const DosPath oldStripped = StripBackslashOf(oldPath);
  std::string oldName;
  if (!NameToEdit(k, cur, oldStripped, oldName)) return;
  const std::string typed = TypedName(k, oldName);
  if (LastKey == 27 || typed.empty() || typed == oldName) return;
  const std::string target = parent + typed;
  if (!RenameFits(k, cur, parent, typed)) return;
  if (NameTaken(k, target, oldName)) {
    Message("File or directory allready", "exist with the same name.", target);
    return;
  }
  if (!RenameOnDisk(k, p, oldStripped, target)) return;
  // The names the directory took: the host gives a long name its alias.
  std::string newShort = typed, newLong = typed;
  LfnSearchRec rec;
  if (k.longNames && LfnFindFirst(target, kAttrAny, rec)) {
    newShort = rec.shortName.str();
    newLong = rec.name.str();
    LfnFindClose(rec);
  }
  NoteDirectoriesChanged();
  // The file panel keeps its place: its directory took the new name along.
  if (cur == EntryOf(p.drive).currentNode && CurrentPanel &&
      UpcaseText(CurrentPanel->path.view()) == UpcaseText(oldStripped.shown()))
    CurrentPanel->path = parent + newShort;
  cur->name = newShort + "\\";
  if (k.longNames) SetNodeLongCopy(cur, newLong + "\\");
  // Its host name changed: the node learns its entry anew on its next use.
  cur->ref = 0;
  cur->refTried = false;
  SortChildren(cur->upper);
  RefreshTree(p);
  EntryOf(p.drive).treeModified = 1;
}

}  // namespace quim
