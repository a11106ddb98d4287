// The tree model: nodes, paths, row numbering, and reading a drive into a tree.
#include "tree/tree_model.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "dos/drives.h"
#include "dos/lfn.h"
#include "dos/number_format.h"
#include "dos/paths.h"
#include "dos/stack_guard.h"
#include "panel/dir_read.h"
#include "platform/dos_calls.h"
#include "tree/tree_log.h"
#include "tui/colors.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

constexpr int64_t kLowMemoryBytes = 65500;
constexpr std::size_t kPathLimit = kMaxPathLength;      // NodePath refuses longer paths
constexpr std::size_t kScanPathLimit = kMaxPathLength;  // the scan does not enter longer ones
constexpr std::string_view kScanning = "Scanning subdirectories... ";

struct TreeModelState {
  TreeServices services;
  int scanCount = 0;          // directories found by the running scan
  bool scanCut = false;       // a listing of the running scan ended on a drive not answering
  std::string curDir;         // the drive's current directory as LoadTree read it
  bool statusOpen = false;
  int statusRow = 0, statusCol = 0;
  std::string matchChanged;  // drives whose nodes took new names or were found gone
};
TreeModelState g;

DriveEntry* EntryOfNode(const TreeNode* node) {
  char d = NodeDrive(node);
  return d ? DriveEntryOf(d) : nullptr;
}

TreeNode* MakeRoot(char drive) {
  TreeNode* root = NewNode();
  root->name = std::string(1, drive) + ":\\";
  if (LfnActive) SetNodeLongCopy(root, root->name.view());
  root->verified = 1;
  return root;
}

void ShowScanCount() {
  if (!g.statusOpen) return;
  PutText(g.statusRow, g.statusCol, DialogColors.Attr(),
          std::string(kScanning) + NumStr(g.scanCount, 3).str());
  FlushProgress();
}

// The one directory listing of the scan: both name forms of every subdirectory.
struct FoundDir {
  std::string shortName, longName;
  HostRef ref = 0;
  bool leaf = false;  // a link or a pseudo file system: shown, never entered
};

std::vector<FoundDir> ListSubdirectories(const DosPath& path) {
  std::vector<FoundDir> found;
  const bool lfn = LfnActive != 0;
  DosSearchRec rec;
  const DosPath pattern = path + "*.*";
  bool ok = lfn ? LfnFindFirst(pattern, kAttrHiddenDirs, rec, kAttrDirectory) : DosFindFirst(pattern, kAttrHiddenDirs, rec);
  while (ok && LastDosError == 0) {
    const std::string shortName = lfn ? rec.shortName.str() : rec.name.str();
    if ((rec.attr & kAttrDirectory) && shortName != "." && shortName != "..")
      found.push_back({shortName, rec.name.str(), rec.ref, HostNoDescendEntry(path + shortName, rec)});
    ok = lfn ? LfnFindNext(rec) : DosFindNext(rec);
  }
  if (lfn && ok) LfnFindClose(rec);
  // A drive that stops answering (a remote one given up) leaves the listing short.
  if (LastDosError == kErrNotReady) g.scanCut = true;
  return found;
}

void (*scanObserver)(const TreeNode*) = nullptr;
void (*listingObserver)(const TreeNode*, const DosPath&) = nullptr;

}  // namespace

// ---- Services of the frame -----------------------------------------------------------------

void InstallTreeServices(const TreeServices& services) { g.services = services; }
const TreeServices& TreeServicesInUse() { return g.services; }
bool SaveTreeOption() { return g.services.saveTree && *g.services.saveTree != 0; }
std::string_view VerifyDrivesOption() {
  return g.services.verifyDrives ? g.services.verifyDrives->view() : std::string_view();
}
void TreeErrorBeep() {
  if (g.services.errorBeep) {
    g.services.errorBeep();
    return;
  }
  Tone(440);
  Pause(10);
  ToneOff();
}
std::string TreeErrorText(int code) {
  if (g.services.errorText) return g.services.errorText(code);
  return "DOS error " + std::to_string(code);
}
void SetTreeHelpContext(uint8_t topic) {
  if (g.services.helpContext) *g.services.helpContext = topic;
}
uint8_t TreeHelpContext() { return g.services.helpContext ? *g.services.helpContext : 0; }

void SetScanObserver(void (*observer)(const TreeNode*)) { scanObserver = observer; }
void SetScanListingObserver(void (*observer)(const TreeNode*, const DosPath&)) {
  listingObserver = observer;
}

// ---- Nodes ------------------------------------------------------------------------------------

std::string_view NodeWorkName(const TreeNode* node) {
  const std::string_view name = LfnActive ? NodeLongName(node) : node->name.view();
  return !name.empty() && name.back() == '\\' ? name.substr(0, name.size() - 1) : name;
}

std::string_view NodeLongName(const TreeNode* node) {
  if (!node) return {};
  switch (node->longKind) {
    case kLongOwnName: return node->name.view();
    case kLongCopy: return node->longCopy.view();
    default: return {};
  }
}

void SetNodeLongName(TreeNode* node, std::string_view text) {
  if (text == node->name.view()) {
    node->longCopy.Clear();
    node->longKind = kLongOwnName;
  } else {
    SetNodeLongCopy(node, text);
  }
}

void SetNodeLongCopy(TreeNode* node, std::string_view text) {
  node->longCopy.Set(text.substr(0, std::min<std::size_t>(text.size(), 255)));
  node->longKind = node->longCopy.IsNil() ? kLongNil : kLongCopy;
}

TreeNode* NewNode() {
  StackHighWater();
  return new TreeNode();
}

void FreeNode(TreeNode*& node) {
  if (!node) return;
  NodeValid(node);
  delete node;
  node = nullptr;
}

void FreeSubtree(TreeNode* first) {
  // Siblings in a loop, children by recursion: the depth of a tree stays small.
  while (first) {
    TreeNode* next = first->next;
    FreeSubtree(first->down);
    FreeNode(first);
    first = next;
  }
}

void FreeTree(TreeNode*& root) {
  if (!root) return;
  FreeSubtree(root->down);
  FreeNode(root);
}

void FreeAllTrees() {
  for (DriveEntry& e : DriveTable) {
    FreeTree(e.treeRoot);
    e.currentNode = nullptr;
    e.treeModified = 0;
  }
}

bool NodeValid(const TreeNode* node) {
  if (node && node->tag == '*') return true;
  ShowMessage(MessageColors, "Invalid treenode:", node ? node->name.view() : std::string_view(),
              "Node^.Upper^.Name");
  return false;
}

namespace {
// The upward walk of both path forms: the climb stops at a damaged node.
template <typename Path = std::string, typename NameOf>
Path ClimbPath(const TreeNode* node, NameOf nameOf) {
  std::vector<const TreeNode*> way{node};
  for (const TreeNode* n = node; n->upper && NodeValid(n);) {
    n = n->upper;
    way.push_back(n);
  }
  Path path;
  for (auto it = way.rbegin(); it != way.rend(); ++it) path += nameOf(*it);
  return path;
}
}  // namespace

std::string NodePathUnchecked(const TreeNode* node) {
  if (!node) return {};
  return ClimbPath(node, [](const TreeNode* n) { return n->name.view(); });
}

namespace {

std::string WithoutBackslash(std::string_view name) {
  return std::string(!name.empty() && name.back() == '\\' ? name.substr(0, name.size() - 1) : name);
}

// A reference no search gave out: a path component named by it finds nothing.
constexpr HostRef kNoEntry = 0xFFFFFFFF;

// The names a node and a listed directory are compared by: the long names, or the aliases
// where there are none.
std::string LongOf(const TreeNode* n) {
  return WithoutBackslash(LfnActive && n->longKind != kLongNil ? NodeLongName(n) : n->name.view());
}

// The path parent is listed by: its directories by their host entries where known.
DosPath ListingPath(const TreeNode* parent);

// Children of parent that do not know their host entry yet (read from a log, copied in,
// renamed) find it in parent's listing: by their exact long name, then by a case-insensitive
// one that only this child and this directory share, then (a log written without long names)
// by the alias; never a directory another child has. A child takes the names of this run;
// one that finds nothing is gone, and so is every child of a gone directory.
int MatchChildren(TreeNode* parent) {
  std::vector<TreeNode*> open;
  for (TreeNode* c = parent->down; c; c = c->next)
    if (c->ref == 0 && !c->refTried) open.push_back(c);
  if (open.empty()) return 0;
  std::vector<FoundDir> found;
  if (!parent->gone) {
    const uint16_t keep = LastDosError;
    found = ListSubdirectories(ListingPath(parent));
    LastDosError = keep;
  }
  std::vector<bool> taken(found.size(), false);
  for (TreeNode* c = parent->down; c; c = c->next) {
    if (c->gone || (c->ref == 0 && !c->refTried)) continue;
    for (std::size_t i = 0; i < found.size(); ++i)
      if (c->ref != 0 ? found[i].ref == c->ref : found[i].shortName + "\\" == c->name.view()) taken[i] = true;
  }
  std::vector<int> match(open.size(), -1);
  auto take = [&](std::size_t k, std::size_t i) {
    match[k] = static_cast<int>(i);
    taken[i] = true;
  };
  // A long name that several directories (or several nodes) share tells nothing, and nor does
  // one with the '?' of characters CP437 lacks: another directory may show it as well, and
  // aliases given afresh say nothing of which it was. Such a node is read from the disk again.
  auto lossy = [&](std::size_t k) { return LongOf(open[k]).find('?') != std::string::npos; };
  for (std::size_t k = 0; k < open.size(); ++k) {
    if (lossy(k)) continue;
    const std::string want = LongOf(open[k]);
    int only = -1, entries = 0, nodes = 0;
    for (std::size_t i = 0; i < found.size(); ++i)
      if (found[i].longName == want) ++entries, only = static_cast<int>(i);
    for (const TreeNode* o : open) nodes += LongOf(o) == want;
    if (entries == 1 && nodes == 1 && !taken[static_cast<std::size_t>(only)]) take(k, static_cast<std::size_t>(only));
  }
  auto sameText = [](std::string_view a, std::string_view b) { return CompareTextNoCase(a, b) == 0; };
  for (std::size_t k = 0; k < open.size(); ++k) {
    if (match[k] >= 0 || lossy(k)) continue;
    const std::string want = LongOf(open[k]);
    int only = -1, entries = 0;
    for (std::size_t i = 0; i < found.size(); ++i)
      if (!taken[i] && sameText(found[i].longName, want)) ++entries, only = static_cast<int>(i);
    if (entries != 1) continue;
    int rivals = 0;
    for (std::size_t j = 0; j < open.size(); ++j)
      if (match[j] < 0 && sameText(LongOf(open[j]), found[static_cast<std::size_t>(only)].longName)) ++rivals;
    if (rivals == 1) take(k, static_cast<std::size_t>(only));
  }
  // By the alias, a node that knows no other name: a log written without long names.
  if (LfnActive)
    for (std::size_t k = 0; k < open.size(); ++k) {
      if (match[k] >= 0 || open[k]->longKind != kLongOwnName) continue;
      for (std::size_t i = 0; i < found.size() && match[k] < 0; ++i)
        if (!taken[i] && found[i].shortName + "\\" == open[k]->name.view()) take(k, i);
    }
  int result = 0;
  for (std::size_t k = 0; k < open.size(); ++k) {
    TreeNode* c = open[k];
    c->refTried = true;
    if (match[k] < 0) {
      c->gone = true;
      result |= kChildGone;
      continue;
    }
    const FoundDir& f = found[static_cast<std::size_t>(match[k])];
    c->ref = f.ref;
    const std::string shortName = f.shortName + "\\", longName = f.longName + "\\";
    if (c->name.view() != shortName || (LfnActive && NodeLongName(c) != longName)) {
      c->name = shortName;
      if (LfnActive) SetNodeLongName(c, longName);
      result |= kChildRenamed;
    }
  }
  // The log no longer says what the disk holds: it is written anew.
  if (result != 0)
    if (DriveEntry* e = EntryOfNode(parent)) {
      e->treeModified = 1;
      const char d = NodeDrive(parent);
      if (g.matchChanged.find(d) == std::string::npos) g.matchChanged += d;
    }
  return result;
}

// A node learns its host entry on first use, the directories on its way first, so that
// each goes by its alias of this run.
HostRef NodeRef(const TreeNode* node) {
  if (node->ref != 0 || node->refTried || !node->upper) return node->ref;
  // The nodes are the tree's own: what a node learns of its entry is kept in it.
  std::vector<TreeNode*> way;
  for (TreeNode* n = const_cast<TreeNode*>(node); n->upper; n = n->upper) way.push_back(n);
  for (auto it = way.rbegin(); it != way.rend(); ++it)
    if ((*it)->ref == 0 && !(*it)->refTried) MatchChildren((*it)->upper);
  return node->ref;
}

// The path a scan lists a node by: every directory the scan found by its host entry, so
// that no name on the way is looked up; one that does not know its entry goes by its alias.
DosPath ScanPath(const TreeNode* node) {
  return ClimbPath<DosPath>(node, [](const TreeNode* n) {
    return n->upper && n->ref ? IdentifiedName(WithoutBackslash(n->name.view()), n->ref) + "\\"
                              : DosPath(n->name.view());
  });
}

}  // namespace

namespace {

// The path of a valid node named by its host entry: its parent's path (the node's own path
// without its name) and the node itself by reference; a gone node names nothing.
DosPath CalledPath(const TreeNode* node, const std::string& path) {
  const std::string parent = path.substr(0, path.size() - node->name.size());
  const HostRef ref = node->gone ? kNoEntry : node->ref;
  return parent + IdentifiedName(WithoutBackslash(node->name.view()), ref) + "\\";
}

DosPath ListingPath(const TreeNode* parent) {
  return parent->upper && parent->ref ? ScanPath(parent) : DosPath(NodePathUnchecked(parent));
}

}  // namespace

HostRef NodeHostRef(const TreeNode* node) {
  if (!node || !node->upper || !NodeValid(node)) return 0;
  return NodeRef(node);
}

bool TakeMatchChanges(char drive) {
  const std::size_t at = g.matchChanged.find(UpcaseChar(drive));
  if (at == std::string::npos) return false;
  g.matchChanged.erase(at, 1);
  return true;
}

int MatchLogChildren(TreeNode* parent) {
  if (!parent || !NodeValid(parent)) return 0;
  if (parent->upper) NodeRef(parent);
  return MatchChildren(parent);
}

DosPath NodePath(const TreeNode* node) {
  // The names on the way are those of this run: a node from a log learns them first.
  if (node && node->upper && node->tag == '*') NodeRef(node);
  std::string path = NodePathUnchecked(node);
  if (path.size() > kPathLimit) {
    ShowMessage(MessageColors, "Path length exeeds filesystem limits!",
                ShortenPath(path.substr(0, 255), 60).view(),
                NumStr(static_cast<int64_t>(path.size()), 3).view());
    return DosPath(kPathError);
  }
  // The directories on the way go by their aliases, which hold for the run; the node itself
  // by its host entry, so that a directory put in its place is never taken for it.
  if (!node || !node->upper || !NodeValid(node)) return path;
  return CalledPath(node, path);
}

std::string NodeDisplayPath(const TreeNode* node) {
  if (!node) return "Error/D=NIL";
  if (!LfnActive) return NodePathUnchecked(node);
  return ClimbPath(node, [](const TreeNode* n) { return NodeLongName(n); });
}

TreeNode* PrevSibling(const TreeNode* node) {
  if (!node || !node->upper || node->upper->down == node) return nullptr;
  TreeNode* n = node->upper->down;
  while (n && n->next != node) n = n->next;
  return n;
}

TreeNode* LastNode(TreeNode* root) {
  TreeNode* n = root;
  while (n) {
    if (n->next) n = n->next;
    else if (n->down) n = n->down;
    else break;
  }
  return n;
}

char NodeDrive(const TreeNode* node) {
  if (!node) return '\0';
  const TreeNode* n = node;
  while (n->upper) n = n->upper;
  char d = n->name[0];
  return (d >= 'A' && d <= 'Z') ? d : '\0';
}

TreeNode* FindNodeByPath(std::string_view path) {
  // No node has a longer path: a cut one could name some other directory.
  if (path.empty() || path.size() > kPathLimit) return nullptr;
  DriveEntry* e = DriveEntryOf(path[0]);
  if (!e || !e->treeRoot) return nullptr;
  // Pre-order with an explicit stack, so deep trees cost no recursion.
  std::vector<TreeNode*> stack{e->treeRoot};
  while (!stack.empty()) {
    TreeNode* n = stack.back();
    stack.pop_back();
    if (NodePathUnchecked(n) == path) return n;
    if (n->next && n->upper) stack.push_back(n->next);
    if (n->down) stack.push_back(n->down);
  }
  return nullptr;
}

void AppendChild(TreeNode* parent, TreeNode* child) {
  child->upper = parent;
  child->next = nullptr;
  if (!parent->down) {
    parent->down = child;
    return;
  }
  TreeNode* last = parent->down;
  while (last->next) last = last->next;
  last->next = child;
}

void SortChildren(TreeNode* parent) {
  if (!parent || !parent->down || !parent->down->next) return;
  // The order of repeated bubble passes (stable, by name without its final '\'), reached
  // without their quadratic cost on large directories.
  std::vector<TreeNode*> kids;
  for (TreeNode* n = parent->down; n; n = n->next) kids.push_back(n);
  auto key = [](const TreeNode* n) {
    std::string_view s = n->name.view();
    return s.empty() ? s : s.substr(0, s.size() - 1);
  };
  std::stable_sort(kids.begin(), kids.end(), [&](const TreeNode* a, const TreeNode* b) {
    return CompareText(key(a), key(b)) < 0;
  });
  parent->down = kids.front();
  for (std::size_t i = 0; i + 1 < kids.size(); ++i) kids[i]->next = kids[i + 1];
  kids.back()->next = nullptr;
}

namespace {
bool RenumberWalk(TreeNode* node, int& counter) {
  if (!StackCheck(true)) return false;
  node->row = static_cast<int16_t>(counter);
  if (node->down) {
    counter -= 1;
    node->down->row = static_cast<int16_t>(counter);
  }
  for (TreeNode* c = node->down; c; c = c->next) {
    counter += 1;
    if (!RenumberWalk(c, counter)) return false;
  }
  return true;
}
}  // namespace

void Renumber(TreeNode* root) {
  if (!root) return;
  int counter = 0;
  RenumberWalk(root, counter);
}

// ---- Memory ---------------------------------------------------------------------------------

bool LowOnMemory() { return HostMemAvail() < kLowMemoryBytes; }

void FreeOtherTrees(char keepDrive) {
  keepDrive = UpcaseChar(keepDrive);
  for (char d = 'C'; d <= 'Z'; ++d) {
    DriveEntry* e = DriveEntryOf(d);
    if (d == keepDrive || !e->treeRoot) continue;
    if (e->treeModified) SaveTreeLog(d);
    FreeTree(e->treeRoot);
    e->currentNode = nullptr;
  }
}

// ---- Loading and scanning -------------------------------------------------------------------

int ScanCount() { return g.scanCount; }

void LoadTree(char drive, bool useLog) {
  drive = UpcaseChar(drive);
  DriveEntry* e = DriveEntryOf(drive);
  if (!e) return;
  g.scanCount = 0;
  g.scanCut = false;
  g.statusOpen = ShowStatus(PadRight(kScanning, kScanning.size() + 3));
  if (g.statusOpen) {
    const WindowRecord* w = TopWindow();
    g.statusRow = w->iy1 + 2;
    g.statusCol = w->ix1 + 4;
  }
  g.curDir = GetCurrentDir(CurDirDrive::Letter(drive)).str();

  FreeTree(e->treeRoot);
  e->currentNode = nullptr;
  e->treeRoot = MakeRoot(drive);
  if (e->treeRoot->name.view() == g.curDir) e->currentNode = e->treeRoot;

  bool fromLog = false;
  if (useLog && drive >= 'C') {
    std::string name = LogFileName(drive, TreeVolumeLabel(drive));
    uint16_t h = 0;
    if (DosOpen(name, kOpenRead, h)) {
      DosClose(h);
      LoadTreeLog(drive, name);
      e->treeRoot->verified = 0;
      e->treeModified = 0;  // the tree is what its log says
      fromLog = true;
    }
  }
  if (!fromLog) ScanDrive(drive);
  if (!e->currentNode) {
    // The current directory is not in the tree (a stale log): read the disk itself.
    FreeTree(e->treeRoot);
    e->treeRoot = MakeRoot(drive);
    if (e->treeRoot->name.view() == g.curDir) e->currentNode = e->treeRoot;
    ScanDrive(drive);
    if (!e->currentNode) e->currentNode = e->treeRoot;
  }
  if (g.statusOpen) CloseWindow();
  g.statusOpen = false;
  e->treeCut = g.scanCut ? 1 : 0;

  if (LowOnMemory()) {
    FreeOtherTrees(drive);
    if (LowOnMemory())
      ShowMessage(MessageColors, "WARNING!", "Low on memory.",
                  "Memory available: " + NumStr(HostMemAvail(), 6).str());
  }
}

void ScanDrive(char drive) {
  DriveEntry* e = DriveEntryOf(drive);
  if (!e || !e->treeRoot) return;
  ScanDir(e->treeRoot, 1);
  e->treeRoot->verified = 1;
  Renumber(e->treeRoot);
  if (SaveTreeOption() && UpcaseChar(drive) >= 'C' && e->treeRoot && !g.scanCut) SaveTreeLog(drive);
}

namespace {

// leaf: what the search that found the node knew (1 never entered, 0 entered), -1 unknown.
void ScanNode(TreeNode* node, int depth, int leaf) {
  // The length test comes before any message: on this host deep paths are common, and the
  // scan leaves them as leaves without asking the user about each one.
  const std::string path = NodePathUnchecked(node);
  if (DriveEntry* e = EntryOfNode(node)) e->treeModified = 1;
  if (scanObserver) scanObserver(node);
  if (!StackCheck(true) || path.size() > kScanPathLimit) return;
  const std::string compared = LfnActive ? NodeDisplayPath(node) : path;
  if (!g.curDir.empty() && g.curDir + "\\" == compared)
    if (DriveEntry* e = EntryOfNode(node)) e->currentNode = node;
  // Host links and pseudo file systems show as leaves: no loops, no endless trees.
  if (leaf == 1) return;
  if (leaf < 0 && node->upper && HostNoDescend(StripBackslash(path).view())) return;

  const char drive = NodeDrive(node);
  std::unordered_set<const TreeNode*> leaves;
  const DosPath listed = node->upper && node->ref ? ScanPath(node) : DosPath(path);
  for (const FoundDir& f : ListSubdirectories(listed)) {
    ++g.scanCount;
    if (g.scanCount % 20 == 0) ShowScanCount();
    if (LowOnMemory()) FreeOtherTrees(drive);
    TreeNode* child = NewNode();
    child->name = f.shortName + "\\";
    child->ref = f.ref;
    if (LfnActive) SetNodeLongName(child, f.longName + "\\");
    child->depth = static_cast<uint8_t>(depth);
    child->verified = 1;
    AppendChild(node, child);
    if (f.leaf) leaves.insert(child);
  }
  if (listingObserver) listingObserver(node, listed);
  SortChildren(node);
  for (TreeNode* c = node->down; c; c = c->next)
    ScanNode(c, depth + 1, leaves.count(c) ? 1 : 0);
}

}  // namespace

void ScanDir(TreeNode* node, int depth) { ScanNode(node, depth, -1); }

}  // namespace quim
