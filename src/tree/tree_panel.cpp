// The tree panel: drawing a drive's tree, moving through it, finding by typing, choosing
// a directory, and verifying a logged tree while the user thinks.
#include "tree/tree_panel.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/strings.h"
#include "dos/drives.h"
#include "dos/lfn.h"
#include "dos/paths.h"
#include "dos/stack_guard.h"
#include "panel/dir_read.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "panel/patterns.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"
#include "tree/dir_commands.h"
#include "tree/dir_copy.h"

namespace quim {
namespace {

// These scan codes count when the character read with them is 0. The function keys rise one by one
// from 0x3B, so kF10 comes out as 0x44; a new name put among them would shift those after it.
enum : uint8_t {
  kF1 = 0x3B, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kCtrlF1 = 0x5E, kCtrlF3 = 0x60, kCtrlF4 = 0x61,
  kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F,
  kDown = 0x50, kPgDn = 0x51, kF11 = 0x85, kF12 = 0x86,
};
constexpr uint8_t kHelpTree = 2;
constexpr uint8_t kHelpQuickFind = 26;
constexpr int kLevels = 5;        // levels on screen at a time
constexpr int kLevelWidth = 14;   // columns per level
constexpr uint8_t kBoxTee = 0xC2, kBoxHorizontal = 0xC4, kBoxBranch = 0xC3, kBoxCorner = 0xC0,
                  kBoxVertical = 0xB3;

// ToggleLongNames stores the current layout here just before it sets the mode to 0. The starting
// value 1 gives F11 a layout to switch to when none has been stored yet.
struct TreePanelModule {
  uint8_t lastLongMode = 1;  // the long-name layout F11 comes back to
};
TreePanelModule m;

// The entry is dereferenced without a test, so the drive must be known to have one. TreePanel
// checks that before TreeInit, and SelectTreeDrive before it changes p.drive.
DriveEntry& EntryOf(char drive) { return *DriveEntryOf(drive); }

// Both ends count, so the window holds visibleRows + 1 tree rows: with screen rows 4 to 23,
// visibleRows is 19 and 20 rows are shown.
bool RowVisible(const TreePanelState& p, int row) {
  return row >= p.firstRow && row <= p.firstRow + p.visibleRows;
}
bool LevelVisible(const TreePanelState& p, int level) {
  return level >= p.firstLevel && level <= p.firstLevel + kLevels - 1;
}

bool IsFirstChild(const TreeNode* n) { return n->upper && n->upper->down == n; }

// Pre-order over the whole tree without recursion; visit returns false to stop.
template <typename Visit>
void ForEachNode(TreeNode* root, Visit visit) {
  // The sibling is pushed before the child, so the child's whole subtree comes off the stack
  // first, which gives the pre-order. A root's next is not followed, because it has no upper. The
  // links are read after visit returns, so visit must not free the node it was given.
  std::vector<TreeNode*> stack;
  if (root) stack.push_back(root);
  while (!stack.empty()) {
    TreeNode* n = stack.back();
    stack.pop_back();
    if (!visit(n)) return;
    if (n->next && n->upper) stack.push_back(n->next);
    if (n->down) stack.push_back(n->down);
  }
}

// A cell is one box character, twelve columns of name and one fill character, which makes the 14
// of kLevelWidth. With long names a directory that has children is cut to 12, because its first
// child's cell begins right behind it. A leaf is not cut that way, and the whole cell is capped at
// 20.
std::string CellText(const TreeNode* n) {
  std::string cell;
  if (!n->upper) cell += ' ';
  else if (IsFirstChild(n)) cell += static_cast<char>(n->next ? kBoxTee : kBoxHorizontal);
  else cell += static_cast<char>(n->next ? kBoxBranch : kBoxCorner);
  std::string name(NodeShownName(n));
  if (n->upper && !name.empty() && name.back() == '\\') name.pop_back();
  if (!n->upper) name = n->name.str();  // the root shows the drive root
  if (TreeLongNames() && n->down && name.size() > 12) name.resize(12);
  const char fill = n->down ? static_cast<char>(kBoxHorizontal) : ' ';
  cell += PadRight(name, 12, fill);
  cell += n->down ? static_cast<char>(kBoxHorizontal) : ' ';
  if (cell.size() > 20) cell.resize(20);
  return cell;
}

int ScreenRowOf(const TreePanelState& p, int row) { return p.topScreenRow + row - p.firstRow; }
// With firstLevel 0, depth 0 starts in column 1, depth 1 in column 15 and depth 4 in column 57. A
// cell of 20 characters in that last level ends in column 76, still inside an 80-column screen.
int ColumnOf(const TreePanelState& p, int depth) { return kLevelWidth * (depth - p.firstLevel) + 1; }

ColorPair HighlightPair(const TreePanelState& p) {
  if (!p.selectMode) return HighlightColors;
  return ColorPair{HighlightColors.bg, static_cast<uint8_t>(HighlightColors.fg / 2)};
}

void Refuse() { TreeErrorBeep(); }

// ---- Key labels ------------------------------------------------------------------------------

void RefreshTreeLabels() {
  const char* f11 = TreeLongNames() ? "NoLF" : "LFN ";
  TreeKeyLabels[11] = f11;
  TreeSelectKeyLabels[11] = f11;
}

ModifierLabelSets TreeLabelSets(const TreePanelState& p) {
  return {p.selectMode ? &TreeSelectKeyLabels : &TreeKeyLabels, &TreeBlankKeyLabels,
          &TreeCtrlKeyLabels, &TreeBlankKeyLabels};
}

void DrawTreeLabels(const TreePanelState& p) {
  RefreshTreeLabels();
  DrawKeyBar(*TreeLabelSets(p).normal);
}

// ---- Movement targets ------------------------------------------------------------------------

// Among the nodes of one depth: the one with the greatest row below row, or the one with
// the smallest row above it.
TreeNode* NearestAtDepth(TreeNode* root, int depth, int row, bool above) {
  // Rows fall as well as depths can be shared: a row holds a directory and the chain of first
  // children beside it. Upward, the whole tree is scanned and the greatest row below the limit is
  // kept; downward, the scan stops at the first hit.
  TreeNode* best = nullptr;
  ForEachNode(root, [&](TreeNode* n) {
    if (n->depth != depth) return true;
    if (above) {
      if (n->row < row && (!best || n->row > best->row)) best = n;
      return true;
    }
    if (n->row > row) {
      best = n;  // rows rise in pre-order: the first is the nearest
      return false;
    }
    return true;
  });
  return best;
}

// The previous sibling comes first. A first child has none, so the nearest higher row is looked
// for at its own depth, then at each shallower one down to 0. In row 0 nothing lies above, and the
// parent is taken. For the root the result may be null, which MoveTo ignores.
TreeNode* UpTarget(const TreePanelState& p) {
  TreeNode* cur = p.cur;
  if (TreeNode* prev = PrevSibling(cur)) return prev;
  if (IsFirstChild(cur))
    for (int d = cur->depth; d >= 0; --d)
      if (TreeNode* n = NearestAtDepth(p.root, d, cur->row, true)) return n;
  return cur->upper;
}

// After the next sibling comes the nearest lower row at the same depth, then at shallower depths.
// When no row is left below, the first child is the last resort. That is also how Down leaves the
// root, which is alone at depth 0.
TreeNode* DownTarget(const TreePanelState& p) {
  TreeNode* cur = p.cur;
  if (cur->next && cur->upper) return cur->next;
  for (int d = cur->depth; d >= 0; --d)
    if (TreeNode* n = NearestAtDepth(p.root, d, cur->row, false)) return n;
  return cur->down;
}

// In pre-order the first node met on a row is its shallowest one. From there the first children,
// which share that row, are followed to the depth of the highlight, so paging keeps to the same
// column where the branch is deep enough. A row without a node yields p.cur, and MoveTo then does
// nothing.
TreeNode* PageTarget(const TreePanelState& p, int row) {
  if (row <= 0) return p.root;
  TreeNode* found = nullptr;
  ForEachNode(p.root, [&](TreeNode* n) {
    if (n->row != row) return true;
    found = n;
    return false;
  });
  if (!found) return p.cur;
  while (found->down && found->depth < p.cur->depth) found = found->down;
  return found;
}

// A null target or the current node is accepted and changes nothing, so the target functions need
// no checks of their own. The upward flag picks the scroll rule, which keeps a neighbouring row in
// view on the side the highlight is moving to.
void MoveTo(TreePanelState& p, TreeNode* target, bool upward) {
  if (!target || target == p.cur) return;
  p.cur = target;
  if (upward) AfterUpwardMove(p);
  else AfterDownwardMove(p);
}

// ---- Quick-DirFind ---------------------------------------------------------------------------

struct QuickFindBox {
  bool atBottom = true;
  std::string pattern;
};

int BoxTop(const TreePanelState& p, const QuickFindBox& b) {
  return b.atBottom ? p.bottomScreenRow - 5 : p.topScreenRow - 1;
}

void DrawQuickFindBox(const TreePanelState& p, const QuickFindBox& b) {
  const int top = BoxTop(p, b);
  const uint8_t attr = DialogColors.Attr();
  FillBox(57, top, 80, top + 6, attr);
  DrawFrame(57, top, 80, top + 6, attr, attr, "");
  PutText(top + 1, 58, attr, Center("Quick-DirFind", 22));
  PutText(top + 5, 58, attr, Center("ENTER for next match", 22));
  std::string shown = b.pattern.size() > 12 ? b.pattern.substr(b.pattern.size() - 12) : b.pattern;
  PutText(top + 3, 63, InputColors.Attr(), PadRight(shown, 12));
  // The cursor stands after the pattern, in whole-screen coordinates.
  SetViewport(1, 1, ScreenCols, ScreenRows);
  MoveCursor(63 + static_cast<int>(shown.size()), top + 3);
  CursorNormal();
}

// Keeps the box off the highlighted row; true when it moved (the tree was redrawn).
void PlaceQuickFindBox(TreePanelState& p, QuickFindBox& b) {
  const int rel = p.cur->row - p.firstRow;
  // The limits match the seven rows of the box. With screen rows 4 to 23 the lower box starts at
  // row 18, which is rel 14 and the first value above 19 - 6. The upper box ends at row 9, which
  // is rel 5.
  const bool covered = b.atBottom ? rel > p.visibleRows - 6 : (p.cur->row < p.firstRow || rel < 6);
  if (covered) {
    b.atBottom = !b.atBottom;
    DrawTree(p);
  }
}

// The match runs on the 8.3 name even while long names are shown. Node names end in a backslash,
// which must go before the name is split into base and extension.
bool NodeMatches(const TreeNode* n, const std::string& wildcard) {
  if (!n->upper) return false;  // the root's name is a drive, not a directory name
  std::string_view name = n->name.view();
  if (!name.empty() && name.back() == '\\') name.remove_suffix(1);
  ShortStr<8> base;
  ShortStr<4> ext;
  SplitShortName(name, base, ext);
  return MatchPattern(wildcard, base.view(), ext.view());
}

// The first match at or after the highlight (with or without it), else the first of all.
bool TryMatch(TreePanelState& p, const std::string& pattern, bool includeCurrent) {
  // The typed text becomes a prefix pattern: AB turns into AB*.*, and an empty pattern matches any
  // directory below the root.
  const std::string wildcard = pattern + "*.*";
  const TreeNode* cur = p.cur;
  TreeNode* found = nullptr;
  ForEachNode(p.root, [&](TreeNode* n) {
    // Row alone does not settle what comes after the highlight, since a row can hold several
    // depths. With the highlight at row 5, depth 2, a node at row 5, depth 3 or at row 6, depth 1
    // qualifies, but one at row 5, depth 1 does not.
    const bool after = n->row >= cur->row &&
                       ((includeCurrent && n == cur) || n->row > cur->row || n->depth > cur->depth);
    if (after && NodeMatches(n, wildcard)) {
      found = n;
      return false;
    }
    return true;
  });
  // The search wraps round to the top. When the highlight is the sole match, this pass finds it
  // again, so the call succeeds without moving and without a beep.
  if (!found)
    ForEachNode(p.root, [&](TreeNode* n) {
      if (!NodeMatches(n, wildcard)) return true;
      found = n;
      return false;
    });
  if (!found) {
    TreeErrorBeep();
    return false;
  }
  // The direction has to be worked out before p.cur is overwritten, as it compares the two rows.
  const bool upward = found->row < p.cur->row;
  if (found != p.cur) {
    p.cur = found;
    if (upward) AfterUpwardMove(p);
    else AfterDownwardMove(p);
  }
  return true;
}

// ---- Verification --------------------------------------------------------------------------

enum class Verify { kDone, kStopped };

Verify VerifyList(TreePanelState& p, TreeNode* node);

// The very directory the node stands for, not a twin that shares its name in another case.
bool DirectoryStillThere(const TreeNode* node) {
  NodeHostRef(node);  // a node from a log learns its directory first
  if (node->gone) return false;
  const DosPath path = NodePath(node);
  uint8_t attr = 0;
  return path.shown() != kPathError && DosGetAttr(StripBackslashOf(path), attr) &&
         (attr & kAttrDirectory);
}

// The child that stands for a listed directory: the one with its alias or, with long
// names, its long name. A log written without long names knows only the alias.
TreeNode* ChildFor(TreeNode* parent, std::string_view shortName, std::string_view longName) {
  // The alias is tried on all the children before any long name is compared, so an alias match
  // wins over a long-name match on an earlier sibling. Both names passed in carry the closing
  // backslash that node names have.
  for (TreeNode* c = parent->down; c; c = c->next)
    if (c->name.view() == shortName) return c;
  if (LfnActive)
    for (TreeNode* c = parent->down; c; c = c->next)
      if (NodeLongName(c) == longName) return c;
  return nullptr;
}

// Checks one directory against the disk, then goes down into its children through VerifyList.
// kStopped must be passed straight up through all the callers: it may mean a waiting key or a
// failed stack check, but also that RescanDrive has freed the tree, and then each node pointer
// held on the way is dead.
Verify VerifyNode(TreePanelState& p, TreeNode* node) {
  if (!StackCheck(false)) return Verify::kStopped;
  NodeHostRef(node);  // a node from a log takes the names of this run first
  const std::string path = NodePathUnchecked(node);
  // A path the scan would not enter stays a leaf here too (no message, no rescan).
  if (path.size() > kMaxPathLength) {
    node->verified = 1;
    return Verify::kDone;
  }
  // The root has no upper and skips the existence test; its children are still compared with the
  // disk below.
  if (node->upper) {
    if (!DirectoryStillThere(node)) {
      RescanDrive(p);
      return Verify::kStopped;
    }
    if (HostNoDescend(StripBackslash(path).view())) {
      node->verified = 1;
      return Verify::kDone;
    }
  }
  // Children from a log learn their directories of this run; one that has none is gone.
  const int matched = MatchLogChildren(node);
  if (matched & kChildGone) {
    RescanDrive(p);
    return Verify::kStopped;
  }
  if (matched & kChildRenamed) {
    SortChildren(node);
    Renumber(p.root);
    DrawTree(p);
    ShowPath(p);
    EntryOf(p.drive).treeModified = 1;
  }
  // The mode is fixed once for the whole listing, because first, next and close must belong to the
  // same kind of search.
  const bool lfn = LfnActive != 0;
  DosSearchRec rec;
  const std::string pattern = path + "*.*";
  bool found = lfn ? LfnFindFirst(pattern, 0x13, rec) : DosFindFirst(pattern, 0x13, rec);
  while (found) {
    // A key ends the listing at once so that the panel answers quickly. A long-name search is
    // closed before leaving it half way, and the node keeps its verified flag clear.
    if (KeyWaiting()) {
      if (lfn) LfnFindClose(rec);
      return Verify::kStopped;
    }
    // In a long-name search rec.name is the long name and the alias is in rec.shortName; otherwise
    // rec.name is the 8.3 name itself. The dot test below uses the short name, so it drops the .
    // and .. entries, while a directory whose long name begins with a dot stays if its alias does
    // not.
    const std::string shortName = lfn ? rec.shortName.str() : rec.name.str();
    if ((rec.attr & kAttrDirectory) && !shortName.empty() && shortName[0] != '.') {
      const std::string s = shortName + "\\", l = rec.name.str() + "\\";
      TreeNode* known = ChildFor(node, s, l);
      if (known && known->ref == 0) known->ref = rec.ref;
      if (known && (known->name.view() != s || (lfn && NodeLongName(known) != l))) {
        // The node takes the names the disk gives now instead of getting a twin.
        const bool resort = known->name.view() != s;
        known->name = s;
        if (lfn) SetNodeLongName(known, l);
        if (resort) {
          SortChildren(node);
          Renumber(p.root);
        }
        DrawTree(p);
        ShowPath(p);
        EntryOf(p.drive).treeModified = 1;
      } else if (!known) {
        AddChildNode(p, node, shortName, rec.name.view())->ref = rec.ref;
        CenterRow(p);
        DrawTree(p);
        ShowPath(p);
        EntryOf(p.drive).treeModified = 1;
      }
    }
    found = lfn ? LfnFindNext(rec) : DosFindNext(rec);
  }
  node->verified = 1;
  return VerifyList(p, node->down);
}

// Walks a node and the siblings after it, or the root alone. The verified flag of the first node
// speaks for the whole list. Stepping to n->next is sound because VerifyNode sorts the children of
// n, not this list, and a freed tree comes back as kStopped.
Verify VerifyList(TreePanelState& p, TreeNode* node) {
  if (!node) return Verify::kDone;
  if (KeyWaiting()) return Verify::kStopped;
  if (node->verified) return Verify::kDone;
  for (TreeNode* n = node; n; n = n->upper ? n->next : nullptr)
    if (VerifyNode(p, n) != Verify::kDone) return Verify::kStopped;
  return Verify::kDone;
}

// What nodes from a log learnt shows at once: a gone node leaves the tree with everything
// below it, renamed ones take their places among their siblings. The panel's nodes move up
// to the nearest directory that stays.
void TidyMatchedTree(TreePanelState& p) {
  // The walk goes right up to the root, so the topmost gone ancestor decides. For A\B\C with B
  // gone the result is A; with A gone as well it is the root. A null pointer stays null.
  auto staying = [](TreeNode* n) {
    TreeNode* keep = n;
    for (TreeNode* a = n; a; a = a->upper)
      if (a->gone) keep = a->upper;
    return keep;
  };
  DriveEntry& e = EntryOf(p.drive);
  // These four pointers must move before the loop below frees nodes, or they would point into
  // released subtrees.
  p.cur = staying(p.cur);
  p.driveCurrent = staying(p.driveCurrent);
  p.startNode = staying(p.startNode);
  e.currentNode = staying(e.currentNode);
  std::vector<TreeNode*> stack{p.root};
  while (!stack.empty()) {
    TreeNode* n = stack.back();
    stack.pop_back();
    // link is the address of the pointer that leads to the child, so the first child needs no
    // special case. After a removal it stays where it is and already leads to the next candidate,
    // which handles several gone siblings in a row.
    for (TreeNode** link = &n->down; *link;) {
      TreeNode* c = *link;
      if (!c->gone) {
        link = &c->next;
        continue;
      }
      *link = c->next;
      // The node is cut off from its siblings before it is freed, since those after it may stay in
      // the tree.
      c->next = nullptr;
      FreeSubtree(c);
    }
    SortChildren(n);
    for (TreeNode* c = n->down; c; c = c->next) stack.push_back(c);
  }
  RefreshTree(p);
}

// Before a command walks the highlighted directory and everything below it, each node there
// learns its directory of this run. One that has none makes the tree stale: the drive is
// read again, and the command goes on only on the directory it was meant for.
bool SettleSubtree(TreePanelState& p) {
  // A true result means the command may go on with p.cur; false means it must be dropped. Even on
  // true p.cur can be a new node, because the rescan builds a new tree, so callers must not keep
  // the old pointer.
  NodeHostRef(p.cur);
  bool stale = p.cur->gone, renamed = false;
  std::vector<TreeNode*> stack{p.cur};
  while (!stale && !stack.empty()) {
    TreeNode* n = stack.back();
    stack.pop_back();
    const int m = MatchLogChildren(n);
    stale = (m & kChildGone) != 0;
    if (m & kChildRenamed) {
      SortChildren(n);
      renamed = true;
    }
    for (TreeNode* c = n->down; c; c = c->next) stack.push_back(c);
  }
  if (stale) {
    // Both facts are saved before RescanDrive frees the node. If the path is not found afterwards,
    // the highlight lands on another directory, and the comparison keeps an erase or a move from
    // running there.
    const bool curGone = p.cur->gone;
    const std::string meant = NodePathUnchecked(p.cur);
    RescanDrive(p);
    return !curGone && NodePathUnchecked(p.cur) == meant;
  }
  if (renamed) {
    Renumber(p.root);
    DrawTree(p);
    ShowPath(p);
    EntryOf(p.drive).treeModified = 1;
  }
  return true;
}

// DOS keeps a current directory for each drive, so the directory is set first and the drive
// switched after it. If the directory cannot be entered, the current drive stays unchanged.
bool ChangeToDirectory(const DosPath& path) {
  if (!DosChDir(path)) return false;
  return DosSetDrive(UpcaseChar(path.shown()[0]) - 'A');
}

void ToggleLongNames(TreePanelState& p) {
  if (!LfnActive) {
    Refuse();
    return;
  }
  if (LfnDisplay()) {
    m.lastLongMode = LfnDisplayMode();
    SetLfnDisplayMode(0);
  } else {
    SetLfnDisplayMode(m.lastLongMode ? m.lastLongMode : 1);
  }
  DrawTreeLabels(p);
  DrawTree(p);
  ShowPath(p);
}

// Alt with a letter or digit gives a scan code that follows the keyboard rows, so the offset in a
// row is the index: 0x10 is Q, 0x20 is 0x1E + 2 and gives D, and 0x81 is the last digit, 0. The
// function and cursor keys lie outside these ranges and return '\0'.
char AltKeyChar(uint8_t scan) {
  static constexpr std::string_view kRow1 = "QWERTYUIOP", kRow2 = "ASDFGHJKL", kRow3 = "ZXCVBNM",
                                    kDigits = "1234567890";
  if (scan >= 0x10 && scan <= 0x19) return kRow1[scan - 0x10];
  if (scan >= 0x1E && scan <= 0x26) return kRow2[scan - 0x1E];
  if (scan >= 0x2C && scan <= 0x32) return kRow3[scan - 0x2C];
  if (scan >= 0x78 && scan <= 0x81) return kDigits[scan - 0x78];
  return '\0';
}

// The directory whose cell is drawn at a screen position, nullptr where none is.
TreeNode* NodeAt(const TreePanelState& p, int col, int row) {
  TreeNode* hit = nullptr;
  ForEachNode(p.root, [&](TreeNode* n) {
    // A cell answers for its 14 columns. The tail of a longer leaf name reaches into the next
    // level's columns and does not count as a hit on that leaf.
    if (RowVisible(p, n->row) && LevelVisible(p, n->depth) && ScreenRowOf(p, n->row) == row &&
        col >= ColumnOf(p, n->depth) && col < ColumnOf(p, n->depth) + kLevelWidth) {
      hit = n;
      return false;
    }
    return true;
  });
  return hit;
}

// A click highlights a directory, a second click on it is Enter; the wheel moves three rows.
void TreeMouse(TreePanelState& p) {
  const MouseEvent& e = LastMouse();
  if (e.button == MouseEvent::WheelUp || e.button == MouseEvent::WheelDown) {
    for (int i = 0; i < 3; ++i) MoveInTree(p, e.button == MouseEvent::WheelUp ? kUp : kDown);
    return;
  }
  if (e.button != MouseEvent::Left) return;
  TreeNode* node = NodeAt(p, e.col, e.row);
  if (!node) return;
  // On the second click of a pair the highlight is already on the node, so this does nothing and
  // SelectDirectory acts on it.
  MoveTo(p, node, node->row < p.cur->row);
  if (e.clicks == 2) SelectDirectory(p);
}

void DispatchExtended(TreePanelState& p, uint8_t scan) {
  if (char c = AltKeyChar(scan)) {
    QuickDirFind(p, c);
    return;
  }
  const bool select = p.selectMode != 0;
  switch (scan) {
    case kF1: ShowHelpTopic(kHelpTree); break;
    case kF2:
      if (LfnActive && TreeServicesInUse().longNameInfo)
        TreeServicesInUse().longNameInfo(StripBackslashOf(NodePath(p.cur)));
      else
        Refuse();
      break;
    case kF3: p.done = 1; break;
    case kF4: QuickDirFind(p, '\0'); break;
    case kF5: SelectTreeDrive(p); break;
    case kF6:
      if (select) Refuse();
      else if (SettleSubtree(p)) EraseDirectory(p);
      break;
    case kF7:
      if (select) Refuse();
      else RenameDirectory(p);
      break;
    case kF8:
    case kF9:
      if (SettleSubtree(p)) ShowDirSize(p, scan == kF9);
      break;
    case kF10:
      if (select) Refuse();
      else RescanDrive(p);
      break;
    case kF11: ToggleLongNames(p); break;
    case kF12: MakeDirectory(p); break;
    case kCtrlF1: HomeDirectory(p); break;
    case kCtrlF3:                // the target chooser takes both as Enter
    case kCtrlF4:
      if (select) SelectDirectory(p);
      else if (SettleSubtree(p)) MoveCopyDirectory(p, scan == kCtrlF3);
      break;
    case kHome: case kEnd: case kUp: case kDown: case kLeft: case kRight: case kPgUp: case kPgDn:
      MoveInTree(p, scan);
      break;
    case kMouseScan: TreeMouse(p); break;
    default: Refuse(); break;
  }
}

void DispatchPlain(TreePanelState& p, uint8_t ch) {
  switch (ch) {
    case 27: p.done = 1; break;
    case 13: SelectDirectory(p); break;
    case 'F': QuickDirFind(p, '\0'); break;
    case 'D': SelectTreeDrive(p); break;
    case 'E':
      if (!p.selectMode && SettleSubtree(p)) EraseDirectory(p);
      break;
    case 'R': RenameDirectory(p); break;
    case 'M': MakeDirectory(p); break;
    case 'H': HomeDirectory(p); break;
    default: Refuse(); break;
  }
}

}  // namespace

// ---- Panel ------------------------------------------------------------------------------------

bool TreeLongNames() { return LfnDisplay(); }
std::string_view NodeShownName(const TreeNode* node) { return TreeLongNames() ? NodeLongName(node) : node->name.view(); }
std::string NodeShownPath(const TreeNode* node) {
  return TreeLongNames() ? NodeDisplayPath(node) : NodePathUnchecked(node);
}

// The node returned belongs to the drive's tree, not to the panel, and stays good until that tree
// is freed. Null stands for leaving without a choice, but also for a drive without an entry or a
// screen that could not be set up.
TreeNode* TreePanel(char drive, std::string_view title, bool selectMode, TreeNode* startNode) {
  TreePanelState p;
  p.drive = UpcaseChar(drive);
  p.selectMode = selectMode ? 1 : 0;
  p.startNode = startNode;
  // Kept here rather than in TreeInit, which runs again once the panel set its own topic.
  p.savedHelpContext = TreeHelpContext();
  if (!DriveEntryOf(p.drive)) return nullptr;
  if (!DrawPanelHead(title.substr(0, std::min<std::size_t>(title.size(), 80)), "",
                     PromptKeyLabels))
    return nullptr;
  if (!AllocVirtualScreen(ScreenRows, ScreenCols)) {
    ShowMessage(MessageColors, "", "Out of memory.", "");
    CloseWindow();
    return nullptr;
  }
  TreeInit(p);
  while (!p.done) {
    SetTreeHelpContext(kHelpTree);
    // ShowPath comes first because it makes the highlighted node learn its directory, which can
    // bring up the changes asked for next. Tidying may move the highlight to a parent, so the path
    // is then drawn again.
    ShowPath(p);
    if (TakeMatchChanges(p.drive)) {
      TidyMatchedTree(p);
      ShowPath(p);
    }
    DrainKeys();
    DrawTreeLabels(p);
    if (!p.selectMode) VerifyOnIdle(p);
    DrawTreeLabels(p);
    WaitKeyWithLabels(TreeLabelSets(p), true);
    uint8_t ch = 0, scan = 0;
    ReadKeyPair(ch, scan);
    ch = static_cast<uint8_t>(UpcaseChar(static_cast<char>(ch)));
    // The cell goes back to plain colours before the key is handled, since a move inside the
    // window draws the new highlight without redrawing the tree.
    DrawNode(p, p.cur, PanelColors.fg, PanelColors.bg);
    // The count is compared before and after the command to see whether it met a stale directory.
    // The rescan is skipped once p.done is set, because it would free the node that p.result is
    // about to return.
    const uint32_t stale = HostStaleRefs();
    if (ch == 0) DispatchExtended(p, scan);
    else DispatchPlain(p, ch);
    // A directory was replaced or removed behind Quim's back: the tree shows the disk again.
    if (HostStaleRefs() != stale && !p.done) RescanDrive(p);
  }
  FreeVirtualScreen();
  CloseWindow();
  CursorHidden();
  SetTreeHelpContext(p.savedHelpContext);
  return p.result;
}

void TreeInit(TreePanelState& p) {
  p.result = nullptr;
  p.topScreenRow = 4;
  p.bottomScreenRow = static_cast<uint8_t>(ScreenRows - 2);
  // This is one less than the number of screen rows, which fits the inclusive test in RowVisible.
  // It must be set before CenterRow runs.
  p.visibleRows = static_cast<uint8_t>(p.bottomScreenRow - p.topScreenRow);
  DriveEntry& e = EntryOf(p.drive);
  if (!e.treeRoot || e.treeCut) LoadTree(p.drive, SaveTreeOption());
  p.root = e.treeRoot;
  p.driveCurrent = e.currentNode;
  p.done = 0;
  p.lastRow = LastNode(p.root)->row;
  // startNode serves once and is then cleared, so a later TreeInit for another drive or a reloaded
  // tree cannot pick up a node that is not part of it. Without it the drive's own current node is
  // used, then the root.
  p.cur = p.startNode ? p.startNode : p.driveCurrent;
  p.startNode = nullptr;
  if (!p.cur) p.cur = p.root;
  p.firstRow = 0;
  p.firstLevel = 0;
  AdjustLevel(p);
  CenterRow(p);
  DrawTree(p);
}

// A node outside the window is skipped, so callers need not test. The box character keeps the
// panel colours, and the highlight covers just the name. The attribute is fg + 16 * bg: 15 on 1
// gives 31.
void DrawNode(const TreePanelState& p, const TreeNode* node, uint8_t fg, uint8_t bg) {
  if (!node || !RowVisible(p, node->row) || !LevelVisible(p, node->depth)) return;
  const int row = ScreenRowOf(p, node->row);
  const int col = ColumnOf(p, node->depth);
  const std::string cell = CellText(node);
  PutText(row, col, PanelColors.Attr(), cell.substr(0, 1));
  PutText(row, col + 1, static_cast<uint8_t>(fg + 16 * bg), cell.substr(1));
}

void DrawHighlight(const TreePanelState& p) {
  const ColorPair c = HighlightPair(p);
  DrawNode(p, p.cur, c.fg, c.bg);
}

// All nodes are painted in plain colours here, so the highlight has to be drawn again afterwards,
// by DrawHighlight or through ShowPath.
void DrawTree(TreePanelState& p) {
  // Composed off-screen and shown at once, so a redraw never flickers.
  UseVirtualScreen();
  const int bodyTop = p.topScreenRow - 1, bodyBottom = p.bottomScreenRow + 1;
  FillBox(1, bodyTop, ScreenCols, bodyBottom, PanelColors.Attr());
  const int lastVisible = p.firstRow + p.visibleRows;
  const uint8_t panel = PanelColors.Attr();
  ForEachNode(p.root, [&](TreeNode* n) {
    if (n->row > lastVisible) return false;  // rows only rise from here on
    DrawNode(p, n, PanelColors.fg, PanelColors.bg);
    // The vertical line joins a node to its next sibling past the rows of its subtree: with
    // siblings at rows 3 and 7 it fills rows 4 to 6. Nodes above the window are visited too, as
    // their line may run down into it.
    if (n->upper && n->next && LevelVisible(p, n->depth)) {
      const int col = ColumnOf(p, n->depth);
      const int from = std::max<int>(n->row + 1, p.firstRow);
      const int to = std::min<int>(n->next->row - 1, lastVisible);
      for (int r = from; r <= to; ++r)
        PutText(ScreenRowOf(p, r), col, panel, std::string(1, static_cast<char>(kBoxVertical)));
    }
    return true;
  });
  UseRealScreen();
  const WindowRecord* w = TopWindow();
  SetViewport(1, bodyTop, ScreenCols, bodyBottom);
  ShowVirtualScreen(bodyTop, 1);
  if (w) SetViewport(w->ix1, w->iy1, w->ix2, w->iy2);
  else SetViewport(1, 1, ScreenCols, ScreenRows);
}

void ShowPath(const TreePanelState& p) {
  NodeHostRef(p.cur);  // a node from a log shows the names of this run
  ClearRow(2, SubtitleColors.fg, SubtitleColors.bg);
  // Display only: a path beyond the limit is shortened rather than refused.
  std::string path = NodeShownPath(p.cur);
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  PutText(2, 2, SubtitleColors.Attr(), ShortenPath(path, 77).view());
  DrawHighlight(p);
}

// Does nothing while the highlight is in view. Otherwise it is put near the middle, but not past
// the end: with visibleRows 19, lastRow 55 and the highlight at 50, 50 - 9 = 41 is lowered to 36.
// A tree shorter than the window gives 0. lastRow must be up to date.
void CenterRow(TreePanelState& p) {
  if (RowVisible(p, p.cur->row)) return;
  int first = p.cur->row - p.visibleRows / 2;
  first = std::min(first, p.lastRow - p.visibleRows);
  p.firstRow = static_cast<int16_t>(std::max(first, 0));
}

// Scrolls sideways by the least amount that keeps the parent's and the children's level in view.
// From firstLevel 0 a move to depth 4 needs level 5, so firstLevel becomes 1. From firstLevel 3 a
// highlight at depth 3 needs level 2, so it becomes 2.
void AdjustLevel(TreePanelState& p) {
  const int d = p.cur->depth;
  const int before = std::max(d - 1, 0);
  if (LevelVisible(p, before) && LevelVisible(p, d + 1)) return;
  if (d + 1 - p.firstLevel < kLevels) {
    while (p.firstLevel > 0 && !LevelVisible(p, before)) --p.firstLevel;
  } else {
    while (!LevelVisible(p, d + 1)) ++p.firstLevel;
  }
}

void AfterUpwardMove(TreePanelState& p) {
  const int r = p.cur->row, d = p.cur->depth;
  const int above = std::max(r - 1, 0);
  if (RowVisible(p, r) && RowVisible(p, above) && LevelVisible(p, std::max(d - 1, 0)) &&
      LevelVisible(p, d)) {
    DrawHighlight(p);
    return;
  }
  // One row above the highlight is kept in view: with firstRow 10, reaching row 10 scrolls to 9.
  if (above < p.firstRow) p.firstRow = static_cast<int16_t>(above);
  CenterRow(p);  // a jump from far above the window
  AdjustLevel(p);
  DrawTree(p);
  DrawHighlight(p);
}

void AfterDownwardMove(TreePanelState& p) {
  const int r = p.cur->row, d = p.cur->depth;
  if (RowVisible(p, r) && RowVisible(p, r + 1) && LevelVisible(p, d)) {
    DrawHighlight(p);
    return;
  }
  // One row below the highlight is kept in view: with firstRow 0 and visibleRows 19, reaching row
  // 19 gives 19 + 1 - 19 = 1. On the last row of a long tree this leaves an empty line at the
  // bottom.
  if (r + 1 > p.firstRow + p.visibleRows)
    p.firstRow = static_cast<int16_t>(std::min<int>(r + 1 - p.visibleRows, p.lastRow));
  CenterRow(p);
  AdjustLevel(p);
  DrawTree(p);
  DrawHighlight(p);
}

void MoveInTree(TreePanelState& p, uint8_t scan) {
  switch (scan) {
    case kUp: MoveTo(p, UpTarget(p), true); break;
    case kDown: MoveTo(p, DownTarget(p), false); break;
    case kRight: MoveTo(p, p.cur->down ? p.cur->down : DownTarget(p), false); break;
    case kLeft: MoveTo(p, p.cur->upper, true); break;
    case kHome: MoveTo(p, p.root, true); break;
    case kEnd: MoveTo(p, LastNode(p.root), false); break;
    // A page is visibleRows - 2, so some rows carry over: with 19, row 40 goes to 23, and Page
    // Down from there returns to 40.
    case kPgUp: MoveTo(p, PageTarget(p, std::max(0, p.cur->row - p.visibleRows + 2)), true); break;
    case kPgDn:
      MoveTo(p, PageTarget(p, std::min<int>(p.lastRow, p.cur->row + p.visibleRows - 2)), false);
      break;
    default: break;
  }
}

// A character enters the pattern only if TryMatch finds a directory for the longer text, so what
// stands in the box has a match. Typing lets the highlight stay where it still fits, while Enter
// looks beyond it.
void QuickDirFind(TreePanelState& p, char firstChar) {
  QuickFindBox box;
  if (firstChar != '\0') {
    const std::string first(1, UpcaseChar(firstChar));
    if (TryMatch(p, first, true)) box.pattern = first;
  }
  bool select = false;
  for (;;) {
    PlaceQuickFindBox(p, box);
    DrawQuickFindBox(p, box);
    DrawHighlight(p);
    uint8_t ch = 0, scan = 0;
    ReadKeyPair(ch, scan);
    ch = static_cast<uint8_t>(UpcaseChar(static_cast<char>(ch)));
    DrawNode(p, p.cur, PanelColors.fg, PanelColors.bg);
    if (ch == 27 || (ch == 0 && scan == kF3)) break;
    if (ch == 0) {
      if (scan == kF1) ShowHelpTopic(kHelpQuickFind);
      else if (scan == kLeft) { if (!box.pattern.empty()) box.pattern.pop_back(); }
      else Refuse();
      continue;
    }
    if (ch == 8) {
      if (!box.pattern.empty()) box.pattern.pop_back();
    } else if (ch == 13) {
      TryMatch(p, box.pattern, false);
    } else if (ch == 10) {
      // Character 10 is Ctrl+Enter. The choice waits until the loop has ended and the tree has
      // been redrawn over the box, as SelectDirectory may show a message or reload the tree.
      select = true;
      break;
    } else if ((ch >= '!' && ch <= '~') || (ch == ' ' && !box.pattern.empty())) {
      if (box.pattern.size() >= 12) Refuse();
      else if (TryMatch(p, box.pattern + static_cast<char>(ch), true)) box.pattern += static_cast<char>(ch);
    } else {
      Refuse();
    }
  }
  CursorHidden();
  DrawTree(p);
  if (select) SelectDirectory(p);
}

// The root is accepted without asking the disk; another directory must still exist. A target
// chooser leaves the drive's current node alone, so choosing a destination does not change where
// the tree opens next.
void SelectDirectory(TreePanelState& p) {
  DosPath path;
  bool found = p.cur == p.root;
  if (!found) {
    path = StripBackslashOf(NodePath(p.cur));
    // Past the limit NodePath has said so; a rescan would only find the directory again.
    if (path.shown() == kPathError) return;
    uint8_t attr = 0;
    found = DosGetAttr(path, attr) && (attr & kAttrDirectory);
  }
  if (found) {
    p.result = p.cur;
    if (!p.selectMode) EntryOf(p.drive).currentNode = p.cur;
    p.done = 1;
    return;
  }
  ShowMessage(MessageColors, "Cannot find the selected directory", path.shown(),
              "Press any key to resan disk or ESC to skip rescanning.");
  if (LastKey == 27) {
    p.done = 1;
    return;
  }
  DriveEntry& e = EntryOf(p.drive);
  // The entry's current node is cleared along with the tree it pointed into, and TreeInit then
  // takes the panel's pointers from the newly loaded one.
  FreeTree(e.treeRoot);
  e.currentNode = nullptr;
  LoadTree(p.drive, false);
  TreeInit(p);
}

void SelectTreeDrive(TreePanelState& p) {
  const TreeServices& s = TreeServicesInUse();
  if (!s.pickDrive) {
    Refuse();
    return;
  }
  const char letter = UpcaseChar(s.pickDrive("Select new drive: ", 'A', 'Z'));
  if (letter == 27 || letter == p.drive || !DriveEntryOf(letter)) return;
  // The highlight is remembered for the drive being left, so a return to it starts there. This has
  // to happen while p.drive still names the old drive.
  EntryOf(p.drive).currentNode = p.cur;
  p.drive = letter;
  TreeInit(p);
}

void RescanDrive(TreePanelState& p) {
  // The place is kept as a path, since the nodes are about to be freed; any node pointer a caller
  // still holds is dead after this call. If the path no longer exists, startNode is null and
  // TreeInit falls back to the drive's current node or the root.
  const std::string remembered = NodePathUnchecked(p.cur);
  DriveEntry& e = EntryOf(p.drive);
  FreeTree(e.treeRoot);
  e.currentNode = nullptr;
  p.cur = p.root = p.driveCurrent = nullptr;
  LoadTree(p.drive, false);
  p.startNode = FindNodeByPath(remembered);
  TreeInit(p);
  DrawHighlight(p);
}

void HomeDirectory(TreePanelState& p) {
  std::string dir;
  DosGetCurDir(CurDirDrive::Letter(p.drive), dir);
  const LongStr path = AddBackslash(std::string(1, p.drive) + ":\\" + dir);
  if (TreeNode* n = FindNodeByPath(path.view())) {
    p.cur = n;
    AdjustLevel(p);
    CenterRow(p);
    DrawTree(p);
    return;
  }
  ShowMessage(MessageColors, "Home directory not found: ", path.view(), "");
}

// Drives A and B are left out, and others are checked only if their letter is in the option. The
// highlighted part goes first. The root follows only after kDone, because kStopped may mean that a
// key waits.
void VerifyOnIdle(TreePanelState& p) {
  if (p.drive < 'C') return;
  bool listed = false;
  for (char c : VerifyDrivesOption())
    if (UpcaseChar(c) == p.drive) listed = true;
  if (!listed || KeyWaiting()) return;
  if (VerifyList(p, p.cur) == Verify::kDone) VerifyList(p, p.root);
}

TreeNode* AddChildNode(TreePanelState& p, TreeNode* parent, std::string_view shortName,
                       std::string_view longName) {
  TreeNode* node = NewNode();
  // Node names end in a backslash; path building and the comparisons in VerifyNode count on it.
  node->name = std::string(shortName) + "\\";
  if (LfnActive) SetNodeLongCopy(node, std::string(longName) + "\\");
  node->depth = static_cast<uint8_t>(parent->depth + 1);
  node->verified = 0;
  AppendChild(parent, node);
  SortChildren(parent);
  const int before = p.cur ? p.cur->row : 0;
  Renumber(p.root);
  p.lastRow = LastNode(p.root)->row;
  // The window shifts by as many rows as the highlight did: if the new node pushes it from row 15
  // to 16, firstRow goes from 10 to 11 and the screen line stays the same. The caller has to
  // redraw.
  if (p.cur) p.firstRow = static_cast<int16_t>(std::max(0, p.firstRow + p.cur->row - before));
  return node;
}

void ChangeDirectoryPanel() {
  char drive = CurrentPanel && !CurrentPanel->path.empty()
                   ? UpcaseChar(CurrentPanel->path[0])
                   : static_cast<char>('A' + DosGetDrive());
  const uint8_t mode = LfnDisplayMode();
  TreeNode* node = TreePanel(drive, "Change Directory Panel", false, nullptr);
  const bool changed = TakeDirectoriesChanged();
  if (LfnDisplayMode() != mode) RedrawMainScreen();  // F11 in the tree changed the layout
  if (!node) {
    if (changed) RereadDirectory();  // the panel's directory may have gone or been renamed
    return;
  }
  const DosPath path = StripBackslashOf(NodePath(node));
  if (!ChangeToDirectory(path) && !ChangeToDirectory(path)) {
    ShowMessage(MessageColors, "", "Directory " + path.shown() + " not found:",
                TreeErrorText(LastDosError));
    return;
  }
  RereadDirectory();
  // The drive is taken from the node, because the user may have changed drives inside the panel.
  if (char d = NodeDrive(node)) DriveEntryOf(d)->currentNode = node;
}

}  // namespace quim
