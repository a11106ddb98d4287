// Directory size, and the copy and move of whole directories.
#include "tree/dir_copy.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/strings.h"
#include "dos/drives.h"
#include "dos/lfn.h"
#include "dos/number_format.h"
#include "dos/paths.h"
#include "dos/stack_guard.h"
#include "fileops/copy_engine.h"
#include "platform/dos_calls.h"
#include "tree/dir_commands.h"
#include "tui/colors.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

// What the command gives back when a message has said why it did nothing; else 0 or the
// DOS error a copy stopped on.
constexpr int kRefused = -2;
// Faults the host gave no error of its own for.
constexpr int kReadFault = 30, kWriteFault = 29, kCannotMakeDir = 82;

struct DirMoveState {
  uint8_t copyMode = 1;
  TreeNode* source = nullptr;
  TreeNode* target = nullptr;
  std::string sourcePath, targetPath;
  std::size_t sourceParentLength = 0;
  std::string rootDirName;
  uint64_t totalBytes = 0, copiedBytes = 0;
  int lastPercent = -1;
  int failError = 0;  // the DOS error at the moment a file failed
  // The source directories whose copy was made: what the target's tree gets.
  std::unordered_set<const TreeNode*> made;
  // Small files waiting to go many at once, with the records their listings gave; they
  // may span several directories.
  std::vector<HostCopyJob> pending;
  std::vector<DosSearchRec> pendingRecs;
  uint64_t pendingBytes = 0;
  // The files of each directory, listed once for the space check and the copy.
  struct Listed {
    std::vector<DosSearchRec> files;
    int error = 0;
  };
  std::unordered_map<const TreeNode*, Listed> listed;
  bool statusOpen = false;
  int statusRow = 0, statusCol = 0;
};

void Message(std::string_view l1, std::string_view l2, std::string_view l3) {
  ShowMessage(MessageColors, l1, l2, l3);
}

// The path form the copy works in: long while long names are active, else short.
std::string WorkPath(const TreeNode* n) {
  return LfnActive ? NodeDisplayPath(n) : NodePathUnchecked(n);
}

bool NoDescend(const TreeNode* n) {
  return n->upper && HostNoDescend(WithoutFinalBackslash(NodePathUnchecked(n)));
}

// Pre-order over node and everything below it.
template <typename Visit>
bool ForSubtree(TreeNode* node, Visit visit) {
  std::vector<TreeNode*> stack{node};
  while (!stack.empty()) {
    TreeNode* n = stack.back();
    stack.pop_back();
    if (!visit(n)) return false;
    if (n != node && n->next) stack.push_back(n->next);
    if (n->down) stack.push_back(n->down);
  }
  return true;
}

// What a copy reads of the files of one directory: a link to a file by what it leads to.
uint64_t FilesSize(const std::string& path) {
  uint64_t total = 0;
  DosSearchRec rec;
  for (bool ok = DosFindFirst(path + "*.*", kAttrFiles, rec); ok; ok = DosFindNext(rec))
    if (!(rec.attr & (kAttrDirectory | kAttrVolume))) total += rec.size;
  return total;
}

// What the files of one directory take, as du counts them: a link by its own size.
uint64_t FilesBytes(const std::string& path) {
  uint64_t bytes = 0;
  return HostFilesBytes(WithoutFinalBackslash(path), bytes) ? bytes : 0;
}

bool SizeWalk(TreeNode* node, bool withSubdirs, uint64_t& total, uint64_t (*files)(const std::string&)) {
  if (!StackCheck(true)) return false;
  if (NoDescend(node)) return true;
  total += files(NodePathUnchecked(node));
  if (!withSubdirs) return true;
  for (TreeNode* c = node->down; c; c = c->next)
    if (!SizeWalk(c, true, total, files)) return false;
  return true;
}

void SetDepths(TreeNode* root) {
  if (!root) return;
  root->depth = 0;
  ForSubtree(root, [](TreeNode* n) {
    if (n->upper) n->depth = static_cast<uint8_t>(n->upper->depth + 1);
    return true;
  });
}

void UnlinkFromParent(TreeNode* node) {
  TreeNode* parent = node->upper;
  if (!parent) return;
  if (parent->down == node) parent->down = node->next;
  else if (TreeNode* prev = PrevSibling(node)) prev->next = node->next;
  node->next = nullptr;
}

// ---- Progress ----------------------------------------------------------------------------------

void ShowTreePercent(DirMoveState& s) {
  if (!s.statusOpen) return;
  const int percent = CopyPercent(s.copiedBytes, s.totalBytes);
  if (s.copiedBytes == 0) {
    PutText(s.statusRow, s.statusCol, DialogColors.Attr(), "Percent finished: ");
    return;
  }
  if (percent == s.lastPercent) return;
  PutText(s.statusRow, s.statusCol, DialogColors.Attr(),
          "Percent finished: " + NumStr(percent, 3).str() + "%");
  s.lastPercent = percent;
  FlushProgress();
}

// ---- One file ------------------------------------------------------------------------------

// The DOS error a failed file stands for, for the user's eyes: the one at the failure, or
// the one that fits the copy's result.
int DosCodeOf(CopyResult r, int dosError) {
  switch (r) {
    case kCopyDiskFull: return kErrDiskFull;
    case kCopyWriteError: return dosError ? dosError : kWriteFault;
    case kCopyNoBuffer: return kErrNoMemory;
    default: break;
  }
  if (dosError != 0) return dosError;
  switch (r) {
    case kCopyNoSource: return kErrFileNotFound;
    case kCopyNoTarget:
    case kCopySameName: return kErrAccessDenied;
    case kCopyReadError: return kReadFault;
    default: return r;
  }
}

// One file of the copy; kCopyDone also for a vanished source a copy (not a move) skips.
CopyResult CopyDirFile(DirMoveState& s, const DosPath& sourceFile, const DosPath& targetFile,
                       const DosSearchRec& rec) {
  // The path names the new file by its exact host name; nothing that exists is ever
  // replaced, and the file takes its name only once it is complete. A move keeps the owner.
  CopyHow how;
  how.longName = LfnActive != 0;
  how.mustBeNew = true;
  how.keepOwner = s.copyMode == 0;
  const CopyResult r = CopyFileData(sourceFile, targetFile, rec.attr, rec.time, rec.size, how);
  const int err = LastDosError;
  s.failError = err;
  switch (r) {
    case kCopyDone:
      s.copiedBytes += rec.size;
      ShowTreePercent(s);
      return kCopyDone;
    case kCopyNoSource:
      if (s.copyMode) {
        Message("File skipped:", sourceFile.shown(), "Reason: " + TreeErrorText(err));
        return kCopyDone;
      }
      Message("Can't copy file: Sourcefile not found.", sourceFile.shown(), "");
      break;
    case kCopyNoTarget:
      Message("Can't copy file: Cannot create targetfile.", targetFile.shown(), TreeErrorText(DosCodeOf(r, err)));
      break;
    case kCopyDiskFull:
      break;
    case kCopyNoBuffer:
      Message("Can't copy file: ", "Out of memory", "");
      break;
    case kCopyWriteError:
      Message("Can't copy file: Target disk is damaged", targetFile.shown(), TreeErrorText(kWriteFault));
      break;
    default:
      Message("Unknown error while copying:", "Error = " + PadLeft(std::to_string(DosCodeOf(r, 0)), 3), "");
      break;
  }
  return r;
}

// ---- Directories -----------------------------------------------------------------------------

// Where a node's copy goes: below the target, each directory spelled on the host as its
// source is (on the plain host too), so that aliases and lossy or shared long names make no
// other name.
DosPath TargetPathOf(const DirMoveState& s, const TreeNode* node) {
  std::vector<const TreeNode*> chain;
  for (const TreeNode* n = node; n; n = n->upper) {
    chain.push_back(n);
    if (n == s.source) break;
  }
  DosPath out = s.targetPath;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const TreeNode* n = *it;
    if (!n->upper) {
      out += s.rootDirName + "\\";
      continue;
    }
    const std::string shown = std::string(NodeWorkName(n));
    out += NamedLikeName(shown, NodeHostRef(n)) + "\\";
  }
  return out;
}

// The files waiting, in their order: many at once where there are enough of them, and each
// that the batch leaves through the ordinary copy, which reports it. 0 or the DOS error the
// copy stopped on.
int CopyPending(DirMoveState& s) {
  std::vector<HostCopyJob> jobs;
  std::vector<DosSearchRec> recs;
  jobs.swap(s.pending);
  recs.swap(s.pendingRecs);
  s.pendingBytes = 0;
  std::size_t from = 0;
  while (from < jobs.size()) {
    std::vector<HostCopyJob> run(jobs.begin() + static_cast<std::ptrdiff_t>(from), jobs.end());
    if (run.size() >= kCopyRunAtLeast) {
      HostCopyNewFiles(run, s.copyMode == 0);
    } else {
      for (HostCopyJob& j : run) j.state = HostCopyJob::kLeft;
    }
    std::size_t k = 0;
    for (; k < run.size() && !(run[k].state == HostCopyJob::kNotTried && WorthAnotherRun(run, k)); ++k) {
      const DosSearchRec& rec = recs[from + k];
      if (run[k].state == HostCopyJob::kCopied) {
        s.copiedBytes += rec.size;
        continue;
      }
      ShowTreePercent(s);
      const CopyResult r = CopyDirFile(s, run[k].source, run[k].target, rec);
      if (r != kCopyDone) return DosCodeOf(r, s.failError);
    }
    ShowTreePercent(s);
    from += k;
  }
  return 0;
}

// The files of one directory as the copy reads them. A listing that breaks off is no empty
// directory (the copy would miss its files): 0, or the error it broke off with.
int ListFiles(const std::string& nodePath, std::vector<DosSearchRec>& files) {
  DosSearchRec rec;
  for (bool more = FindFirstAny(nodePath + "*.*", kAttrFiles, rec); more; more = FindNextAny(rec))
    if (!(rec.attr & (kAttrDirectory | kAttrVolume))) files.push_back(rec);
  const int err = LastDosError;
  return err == kErrNoMoreFiles || err == kErrFileNotFound ? 0 : err;
}

// Every directory the copy enters listed once, before it starts: the space check adds up
// the sizes, and the copy takes the records.
bool ListSubtree(DirMoveState& s, TreeNode* node, uint64_t& total) {
  if (!StackCheck(true)) return false;
  if (NoDescend(node)) return true;
  DirMoveState::Listed& l = s.listed[node];
  l.error = ListFiles(NodePathUnchecked(node), l.files);
  for (const DosSearchRec& f : l.files) total += f.size;
  for (TreeNode* c = node->down; c; c = c->next)
    if (!ListSubtree(s, c, total)) return false;
  return true;
}

// err once the files waiting are copied, unless one of them failed first.
int AfterPending(DirMoveState& s, int err) {
  const int first = CopyPending(s);
  return first ? first : err;
}

bool SourceDirThere(const std::string& nodePath) {
  uint8_t attr = 0;
  return DosGetAttr(WithoutFinalBackslash(nodePath), attr) && (attr & kAttrDirectory);
}

int CopyDirectory(DirMoveState& s, TreeNode* node) {
  const std::string nodePath = NodePathUnchecked(node);
  // A directory gone behind the tree's back gets no empty copy; the files before it first
  // meet what they meet.
  if (!SourceDirThere(nodePath)) return AfterPending(s, kErrPathNotFound);
  const DosPath target = TargetPathOf(s, node);
  const DosPath made = StripBackslashOf(target);
  const bool ok = MkDirAny(made);
  if (!ok) {
    const int err = LastDosError;
    if (const int first = CopyPending(s)) return first;
    Message("Can't create target directory:", made.shown(), TreeErrorText(err));
    return err ? err : kCannotMakeDir;
  }
  s.made.insert(node);
  // The files as the space check listed them; a directory it did not list is listed now.
  std::vector<DosSearchRec> files;
  int listError = 0;
  if (auto it = s.listed.find(node); it != s.listed.end()) {
    files.swap(it->second.files);
    listError = it->second.error;
  } else {
    listError = ListFiles(nodePath, files);
  }
  if (listError != 0) return AfterPending(s, listError);
  for (const DosSearchRec& f : files) {
    const std::string shortName = LfnActive ? f.shortName.str() : f.name.str();
    const DosPath source = nodePath + IdentifiedName(shortName, f.ref);
    const DosPath copyPath = target + NamedLikeName(f.name.view(), f.ref);
    if (FitsCopyRun(f.size) && f.ref != 0) {
      s.pending.push_back({source, copyPath, f.attr});
      s.pendingRecs.push_back(f);
      s.pendingBytes += f.size;
      if (!CopyRunFull(s.pending.size(), s.pendingBytes)) continue;
      if (const int err = CopyPending(s)) return err;
      continue;
    }
    // A large file goes alone, after the small ones before it.
    if (const int err = CopyPending(s)) return err;
    const CopyResult r = CopyDirFile(s, source, copyPath, f);
    // Any failed file stops the copy, so that a move never deletes what was not copied.
    if (r != kCopyDone) return DosCodeOf(r, s.failError);
  }
  return 0;
}

int CopyNodes(DirMoveState& s, TreeNode* node, bool siblings) {
  int result = 0;
  for (; node && result == 0; node = siblings ? node->next : nullptr) {
    if (NoDescend(node)) {
      if ((result = CopyPending(s)) != 0) break;
      Message("Directory skipped:", ShortenPath(WithoutFinalBackslash(WorkPath(node)), 60).view(),
              "Reason: a link or a mounted file system is not copied.");
      continue;
    }
    result = CopyDirectory(s, node);
    if (result == 0 && node->down) result = CopyNodes(s, node->down, true);
  }
  return result;
}

// The longest 8.3 name: a directory whose paths leave room for it needs no listing.
constexpr std::size_t kLongestShortName = 12;

// The paths of every file the copy reads in the directory and of its copy under made.
bool FilePathsFit(const std::string& source, const std::string& made) {
  if (std::max(source.size(), made.size()) + kLongestShortName <= kMaxPathLength) return true;
  DosSearchRec rec;
  for (bool ok = DosFindFirst(source + "*.*", kAttrFiles, rec); ok; ok = DosFindNext(rec))
    if (!(rec.attr & (kAttrDirectory | kAttrVolume)) &&
        (!PathFits(source + rec.name.str()) || !PathFits(made + rec.name.str())))
      return false;
  return true;
}

// Every directory the copy makes, in both name forms, and every file it reads or makes
// (by its short path, through which the data is copied) within the path limit, so that a
// copy is refused before it starts rather than stopped half-way.
bool CheckTreePaths(const DirMoveState& s) {
  const std::string target = NodePathUnchecked(s.target);
  const std::size_t cut = s.source->upper ? NodePathUnchecked(s.source->upper).size() : 3;
  const std::string prefix = s.source->upper ? target : target + s.rootDirName + "\\";
  const std::size_t longCut = s.source->upper ? s.sourceParentLength : 3;
  const std::string longPrefix = s.source->upper ? s.targetPath : s.targetPath + s.rootDirName + "\\";
  return ForSubtree(s.source, [&](TreeNode* n) {
    const std::string source = NodePathUnchecked(n);
    const std::string made = prefix + source.substr(cut);
    if (!DirPathFits(source) || !DirPathFits(made)) return false;
    if (LfnActive && !DirPathFits(longPrefix + NodeDisplayPath(n).substr(longCut))) return false;
    return NoDescend(n) || FilePathsFit(source, made);
  });
}

// Below node, the subdirectories on the disk that the tree does not hold join it, with
// everything below them (links and mount points as leaves).
void TakeInNewSubdirectories(TreeNode* node) {
  ForSubtree(node, [](TreeNode* n) {
    if (n->upper && NoDescend(n)) return true;
    std::vector<TreeNode*> found;
    const std::string pattern = NodePathUnchecked(n) + "*.*";
    LfnSearchRec rec;
    bool more = LfnActive ? LfnFindFirst(pattern, kAttrHiddenDirs, rec, kAttrDirectory) : DosFindFirst(pattern, kAttrHiddenDirs, rec);
    for (; more; more = FindNextAny(rec)) {
      const std::string shortName = LfnActive ? rec.shortName.str() : rec.name.str();
      if (!(rec.attr & kAttrDirectory) || shortName == "." || shortName == ".." || rec.ref == 0) continue;
      bool known = false;
      for (TreeNode* c = n->down; c && !known; c = c->next) known = NodeHostRef(c) == rec.ref;
      if (known) continue;
      TreeNode* child = NewNode();
      child->name = shortName + "\\";
      child->ref = rec.ref;
      if (LfnActive) SetNodeLongName(child, rec.name.str() + "\\");
      child->depth = static_cast<uint8_t>(n->depth + 1);
      child->verified = 1;
      found.push_back(child);
    }
    // Appended after the listing: ForSubtree then walks into them as well.
    for (TreeNode* child : found) AppendChild(n, child);
    return true;
  });
}

std::string RootDirName(char drive) {
  std::string label;
  if (DosGetVolumeLabel(drive - 'A', label) && !TrimRight(label).empty())
    return TrimRight(label).substr(0, 12);
  return std::string("Drive-") + drive;
}

int CopyMoveTree(DirMoveState& s) {
  s.sourcePath = WorkPath(s.source);
  s.targetPath = WorkPath(s.target);
  const char sourceDrive = NodeDrive(s.source), targetDrive = NodeDrive(s.target);
  if (!s.source->upper) {
    s.sourceParentLength = 0;
    s.rootDirName = RootDirName(sourceDrive);
  } else {
    s.sourceParentLength = WorkPath(s.source->upper).size();
    s.rootDirName.clear();
  }
  const DosPath existing = StripBackslashOf(TargetPathOf(s, s.source));
  DosSearchRec rec;
  const bool exists = FindFirstAny(existing, kAttrFilesAndDirs, rec);
  if (exists) {
    if (LfnActive) LfnFindClose(rec);
    Message("Target directory allready exists:", existing.shown(), "");
    return kRefused;
  }
  if (!s.copyMode) {
    // Directories made in the source after the tree was read are moved too: the move ends in
    // deleting the source, which would fail on them half-way.
    TakeInNewSubdirectories(s.source);
    // A move ends in deleting the source: every directory in it must be one we enter.
    TreeNode* blocked = nullptr;
    if (PathCrossesNoDescend(s.source) || NoDescend(s.source)) blocked = s.source;
    ForSubtree(s.source, [&](TreeNode* n) {
      if (n != s.source && NoDescend(n)) blocked = n;
      return !blocked;
    });
    if (blocked) {
      Message("Cannot move directory:", ShortenPath(WithoutFinalBackslash(WorkPath(blocked)), 60).view(),
              "It is or holds a linked or mounted directory.");
      return kRefused;
    }
  }
  s.totalBytes = 0;
  ListSubtree(s, s.source, s.totalBytes);
  uint64_t freeBytes = 0;
  CopyFreeSpace(targetDrive - 'A', freeBytes);
  if (freeBytes < s.totalBytes) {
    Message("Not enough disk space on target drive:",
            "Required: " + NumStr(static_cast<int64_t>(s.totalBytes / 1024), 6).str() + " kb",
            " Aviable: " + NumStr(static_cast<int64_t>(freeBytes / 1024), 6).str() + " kb");
    return kRefused;
  }
  if (!CheckTreePaths(s)) {
    Message("Path length of the directories", "to move or copy exeeds filesystem limits.", "");
    return kRefused;
  }
  s.copiedBytes = 0;
  s.lastPercent = -1;
  // The copy engine writes each file's percentage on the panel's progress row; the tree
  // shows its own in the status window, so the panel goes back to what it was with it.
  PackedHandle panel = SaveScreenPacked(1, 1, ScreenCols, ScreenRows);
  s.statusOpen = ShowStatus(std::string(21, ' '));
  if (s.statusOpen) {
    const WindowRecord* w = TopWindow();
    s.statusRow = w->iy1 + 2;
    s.statusCol = w->ix1 + 4;
  }
  ShowTreePercent(s);
  int result = CopyNodes(s, s.source, false);
  if (result == 0) result = CopyPending(s);
  if (s.statusOpen) CloseWindow();
  s.statusOpen = false;
  RestoreScreenPacked(panel);
  FreeScreenPacked(panel);
  if (result != 0) {
    // The text names the code shown, not whatever call came last.
    LastDosError = static_cast<uint16_t>(result);
    Message("Error detected:", PadLeft(std::to_string(result), 3), TreeErrorText(result));
    return result;
  }
  return 0;
}

// A move the host cannot make in one step (another file system): the data is copied.
constexpr int kNotOneStep = -1;

// The directory itself goes, spelled on the host as it was (the long names shown may be
// lossy and shared, the alias is only a view), checked to be the directory listed. It takes
// the alias its new parent gives it.
int RenameDirectory(DirMoveState& s, const DosPath& newPath) {
  const DosPath oldPath = StripBackslashOf(NodePath(s.source));
  if (RenameAny(oldPath, newPath)) {
    LfnSearchRec rec;
    if (LfnActive ? LfnFindFirst(newPath, kAttrAny, rec) : DosFindFirst(newPath, kAttrFilesAndDirs, rec)) {
      s.source->name = (LfnActive ? rec.shortName.str() : rec.name.str()) + "\\";
      s.source->ref = rec.ref;
      if (LfnActive) LfnFindClose(rec);
    }
    return 0;
  }
  const int err = LastDosError;
  if (err == kErrNotSameDevice) return kNotOneStep;
  if (err != 0) Message("Move-error occured: " + TreeErrorText(err), oldPath.shown(), newPath.shown());
  return err ? err : static_cast<int>(kErrGeneralFailure);
}

int LfnMoveDirectory(DirMoveState& s) {
  return RenameDirectory(s, StripBackslashOf(NodePath(s.target)) + "\\" +
                                NamedLikeName(WithoutFinalBackslash(NodeLongName(s.source)), s.source->ref));
}

// To another drive on the same host file system: one rename as well, once the target is
// known not to hold the name (as for a copy).
int MoveAcrossDrives(DirMoveState& s) {
  s.sourcePath = WorkPath(s.source);
  s.targetPath = WorkPath(s.target);
  const DosPath existing = StripBackslashOf(TargetPathOf(s, s.source));
  DosSearchRec rec;
  if (FindFirstAny(existing, kAttrFilesAndDirs, rec)) {
    if (LfnActive) LfnFindClose(rec);
    Message("Target directory allready exists:", existing.shown(), "");
    return kRefused;
  }
  // The source drive's current directory, when the move takes it along, stays behind in
  // the source's parent.
  const char drive = NodeDrive(s.source);
  std::string dir;
  DosGetCurDir(CurDirDrive::Letter(drive), dir);
  const TreeNode* cur = FindNodeByPath(AddBackslash(std::string(1, drive) + ":\\" + dir).str());
  const bool curInside = cur && NodeInSubtree(cur, s.source);
  const std::string parent(WithoutFinalBackslash(NodePathUnchecked(s.source->upper)));
  const std::string shown = std::string(NodeWorkName(s.source));
  const int result =
      RenameDirectory(s, StripBackslashOf(NodePath(s.target)) + "\\" + NamedLikeName(shown, NodeHostRef(s.source)));
  if (result == 0 && curInside) DosChDir(parent);
  return result;
}

}  // namespace

// ---- Interfaces --------------------------------------------------------------------------------

uint64_t DirSize(TreeNode* node, bool withSubdirs) {
  uint64_t total = 0;
  if (node) SizeWalk(node, withSubdirs, total, &FilesSize);
  return total;
}

namespace {

// CloneSubtree of the nodes in keep only (all with nil); a kept node's parent is kept too.
TreeNode* CloneKept(const TreeNode* node, const std::unordered_set<const TreeNode*>* keep) {
  TreeNode* copy = NewNode();
  copy->tag = node->tag;
  copy->name = node->name;
  copy->longKind = node->longKind;
  if (node->longKind == kLongCopy) SetNodeLongCopy(copy, node->longCopy.view());
  copy->depth = node->depth;
  copy->row = node->row;
  copy->verified = node->verified;
  copy->upper = node->upper;
  TreeNode* last = nullptr;
  for (const TreeNode* c = node->down; c; c = c->next) {
    if (keep && !keep->count(c)) continue;
    TreeNode* cc = CloneKept(c, keep);
    cc->upper = copy;
    if (last) last->next = cc;
    else copy->down = cc;
    last = cc;
  }
  return copy;
}

}  // namespace

TreeNode* CloneSubtree(const TreeNode* node) { return node ? CloneKept(node, nullptr) : nullptr; }

void ShowDirSize(TreePanelState& p, bool withSubdirs) {
  const bool open = ShowStatus("Scanning directories...");
  uint64_t size = 0;
  if (p.cur) SizeWalk(p.cur, withSubdirs, size, &FilesBytes);
  if (open) CloseWindow();
  const std::string path = TreeLongNames() ? ShortenPath(NodeDisplayPath(p.cur), 60).str()
                                           : NodePathUnchecked(p.cur);
  ShowMessage(DialogColors, path,
              withSubdirs ? "Size of directory and its subdirectory is" : "Size of directory is",
              FormatNumber(static_cast<int64_t>(size / 1024), 12).str() + " Kb");
}

namespace {

// The reasons a chosen pair of directories is not copied or moved at all, each said in a
// message; false when there is none.
bool RefusedPair(const DirMoveState& s) {
  if (!s.source) {
    Message("Source directory lost ", "Can't proceed directory move.", "");
    return true;
  }
  if (s.source == s.target) {
    Message("The selected directory and ", "target directory are equal.", "");
    return true;
  }
  if (s.source->upper == s.target) {
    Message("The selected directory is already", "child of the target directory.", "");
    return true;
  }
  for (const TreeNode* n = s.target; n && n->upper; n = n->upper)
    if (n == s.source) {
      Message("The target directory must not be a sudirectory ", "of the directory to move or copy.", "");
      return true;
    }
  // The same directories can be reached through two drives (or a drive inside another): the
  // tree nodes differ, the disk does not. Copying into itself would never end, and a move
  // would delete what it has just copied.
  const std::string sourcePath = NodePathUnchecked(s.source);
  const std::string targetPath = NodePathUnchecked(s.target);
  if (!HostDirWithin(targetPath, sourcePath)) return false;
  if (HostDirWithin(sourcePath, targetPath))
    Message("The selected directory and ", "target directory are equal.", "");
  else
    Message("The target directory must not be a sudirectory ", "of the directory to move or copy.", "");
  return true;
}

// The trees after the work: what was made (or the source itself, renamed) hangs below the
// target, and a source that went leaves the source drive's tree. result is the copy's.
void GraftIntoTarget(TreePanelState& p, DirMoveState& s, bool rename, int result) {
  const char sourceDrive = NodeDrive(s.source), targetDrive = NodeDrive(s.target);
  const bool otherDrive = sourceDrive != targetDrive;
  DriveEntry& se = *DriveEntryOf(sourceDrive);
  const bool rootCopy = !s.source->upper;
  const DosPath copiedTo = rename ? DosPath() : StripBackslashOf(TargetPathOf(s, s.source));
  TreeNode* node = nullptr;
  if (s.copyMode || result != 0) {
    // Only what was made: skipped links and what a failure left undone are not there.
    node = CloneKept(s.source, &s.made);
    if (rootCopy) {
      node->name = s.rootDirName + "\\";
      if (LfnActive) SetNodeLongCopy(node, s.rootDirName + "\\");
    }
  } else if (rename) {
    TreeNode* parent = s.source->upper;
    UnlinkFromParent(s.source);
    node = s.source;
    if (otherDrive) {
      // Nothing of the source drive's tree or its current directory stays in the moved one.
      if (NodeInSubtree(se.currentNode, s.source)) se.currentNode = parent;
      p.cur = p.driveCurrent = parent;
      p.startNode = parent;
    }
  } else {
    // Copied completely: the copy's nodes go to the target, the source is deleted, and its
    // nodes leave the tree as far as its directories really went.
    node = CloneKept(s.source, &s.made);
    TreeNode* parent = s.source->upper;
    std::string dir;
    DosGetCurDir(CurDirDrive::Letter(sourceDrive), dir);
    const std::string cur = AddBackslash(std::string(1, sourceDrive) + ":\\" + dir).str();
    if (TreeNode* curNode = FindNodeByPath(cur)) {
      if (NodeInSubtree(curNode, s.source)) DosChDir(WithoutFinalBackslash(NodePathUnchecked(parent)));
    } else {
      Message("Can't find working directory:", cur, "");
    }
    if (NodeInSubtree(se.currentNode, s.source)) se.currentNode = parent;
    p.cur = p.driveCurrent = parent;
    DeleteDirectoryTree(s.source, false, true, false);
    if (otherDrive) p.startNode = parent;
  }
  if (!rename) {
    // The new directory's alias is the one its new parent gave it.
    const std::string longName = rootCopy ? s.rootDirName
                                     : std::string(NodeWorkName(node));
    LfnSearchRec rec;
    if (LfnActive && LfnFindFirst(copiedTo, kAttrAny, rec)) {
      node->name = rec.shortName.str() + "\\";
      LfnFindClose(rec);
    } else if (!LfnActive) {
      node->name = UpcaseText(longName) + "\\";
    }
  }
  node->upper = s.target;
  node->next = nullptr;
  AppendChild(s.target, node);
  for (char d : {sourceDrive, targetDrive}) {
    DriveEntry* e = DriveEntryOf(d);
    SetDepths(e->treeRoot);
    Renumber(e->treeRoot);
    e->treeModified = 1;
  }
}

}  // namespace

void MoveCopyDirectory(TreePanelState& p, bool copyMode) {
  if (!copyMode && !p.cur->upper) {
    Message("", "Cannot move root-directory.", "");
    return;
  }
  const std::string remembered = NodePathUnchecked(p.cur);
  TreeNode* target = TreePanel(p.drive,
                               copyMode ? "Select target directory where to copy directory"
                                        : "Select target directory where to move directory",
                               true, p.cur);
  // The chooser had the off-screen screen to itself; the tree may have been read again.
  AllocVirtualScreen(ScreenRows, ScreenCols);
  p.startNode = FindNodeByPath(remembered);
  TreeInit(p);
  if (!target) return;
  DirMoveState s;
  s.copyMode = copyMode ? 1 : 0;
  s.source = FindNodeByPath(remembered);
  s.target = target;
  if (RefusedPair(s)) return;
  const uint8_t answer = AskKey(
      DialogColors.fg, DialogColors.bg, DialogHotColor, "\rNY\x1B",
      std::string(copyMode ? "Copy directory " : "Move directory ") +
          ShortenPath(WithoutFinalBackslash(NodeDisplayPath(s.source)), 50).str() + " ",
      "to " + ShortenPath(WithoutFinalBackslash(NodeDisplayPath(s.target)), 50).str() + " ", "^Y or ^N", true, true);
  if (answer != 'Y' && answer != '\r') return;

  const bool otherDrive = NodeDrive(s.source) != NodeDrive(s.target);
  // A move within a drive under long names, or to another drive of the same host file
  // system, is one rename; where the host cannot (another file system) the data is copied.
  bool rename = !copyMode && (LfnActive || otherDrive);
  int result = 0;
  if (rename) {
    result = otherDrive ? MoveAcrossDrives(s) : LfnMoveDirectory(s);
    if (result == kNotOneStep) {
      rename = false;
      result = CopyMoveTree(s);
    } else if (result != 0) {
      return;  // the rename changed nothing
    }
  } else {
    result = CopyMoveTree(s);
  }
  NoteDirectoriesChanged();
  // A failed copy keeps what it made: the target's tree shows that part, the source stays.
  if (result != 0 && s.made.empty()) return;
  GraftIntoTarget(p, s, rename, result);
  TreeInit(p);
}

}  // namespace quim
