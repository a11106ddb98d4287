// File Find: the drive's tree walked once per mask, each hit a line of the scrolling list
// that waits for the user's key.
#include "fileops/find_files.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "base/strings.h"
#include "dos/drives.h"
#include "dos/lfn.h"
#include "dos/number_format.h"
#include "dos/paths.h"
#include "fileops/erase_rename.h"
#include "fileops/fileops_services.h"
#include "panel/dir_read.h"
#include "panel/file_table.h"
#include "panel/filter_dialog.h"
#include "panel/panel_display.h"
#include "panel/patterns.h"
#include "platform/dos_calls.h"
#include "tree/tree_model.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"
#include "viewedit/viewedit.h"

namespace quim {
namespace {

constexpr uint8_t kHelpFind = 20;
constexpr uint8_t kHelpErase = 4;
constexpr uint8_t kScanF1 = 0x3B, kScanF2 = 0x3C, kScanF3 = 0x3D, kScanF5 = 0x3F, kScanF8 = 0x42,
                  kScanF9 = 0x43, kScanF10 = 0x44;
constexpr uint8_t kAllButLabel = static_cast<uint8_t>(kAttrAny & ~kAttrVolume);
// Rows 3 and 4 hold the column heading and its rule.
constexpr int kFirstHitRow = 5;

struct FindState {
  FileFilter filter = StandardFileFilter();
  bool stop = false;
  bool reread = false;       // a hit of the current directory was erased
  TreeNode* node = nullptr;  // the directory being searched
  DosSearchRec hit;
  int nextRow = kFirstHitRow;
  bool longMode = false;
  // F2: where to go once the window is closed.
  bool locate = false;
  std::string locateDir, locateName;
  TreeNode* locateNode = nullptr;
  // A tree read for this find: the masks were tried on the names of each directory as the
  // scan listed it, and a directory where no name can match a mask is not read for it.
  std::vector<std::string> masks;
  std::unordered_set<const TreeNode*> listed;
  std::vector<std::unordered_set<const TreeNode*>> mayHit;  // per mask
  int maskIndex = -1;  // the mask being searched, -1 when no scan of this find knows
} g;

int LastHitRow() { return ScreenRows - 1; }

// The row of a new hit line: the next free one, or the last after scrolling the list.
int NewHitRow() {
  // On a 25-row screen the hits fill rows 5 to 24. The twenty-first finds nextRow at 25, scrolls
  // the list by one line and is written to row 24, as is each later one.
  if (g.nextRow <= LastHitRow()) return g.nextRow++;
  const uint8_t saved = TextAttr;
  TextAttr = PanelColors.Attr();
  ScrollBoxUp(1, kFirstHitRow, ScreenCols, LastHitRow(), 1);
  TextAttr = saved;
  return LastHitRow();
}

void PutHitLine(int row, const std::string& line, ColorPair colors) {
  // Padding to the full screen width wipes whatever an older line left in the row.
  PutText(row, 1, colors.Attr(), PadRight(line.substr(0, 80), static_cast<std::size_t>(ScreenCols)));
}

bool IsHit(const DosSearchRec& rec) {
  const FileFilter& f = g.filter;
  if (!AttrFilter(f.attrSelect, rec.attr)) return false;
  if (!DateInRange(rec.time, f.dateFrom, f.dateTo)) return false;
  return rec.size >= f.sizeFrom && SizeInRange(rec.size, f.sizeFrom, f.sizeTo);
}

// Case and a trailing backslash make no difference, as the two paths come from different sources.
bool SameDirectory(std::string_view a, std::string_view b) {
  return CompareTextNoCase(StripBackslash(a).view(), StripBackslash(b).view()) == 0;
}

// F10 on a hit: the erase protocol with its start question every time.
void EraseHit(int row, std::string& line, const std::string& shortDir, const DosPath& shortName) {
  SetFileOpsHelp(kHelpErase);
  EraseConfirmed = false;
  const uint8_t r = EraseFile(shortDir, shortName, g.hit.attr);
  SetFileOpsHelp(kHelpFind);
  if (r != kEraseDone) return;
  // The full line leaves no room for the mark; the blanks of the name column give it.
  const std::size_t excess = line.size() + 4 > 80 ? line.size() + 4 - 80 : 0;
  if (excess > 0) line.erase(50 - excess, excess);
  line = (line + " del").substr(0, 80);
  PutHitLine(row, line, PanelColors);
  if (SameDirectory(shortDir, CurrentPanel->path.view())) g.reread = true;
}

// One hit on the screen until the user lets the search go on.
void ShowHit(const std::string& shortDir, const std::string& displayDir) {
  const DosSearchRec& rec = g.hit;
  const std::string shortName = rec.shortName.empty() ? rec.name.str() : rec.shortName.str();
  const std::string fullName = g.longMode ? displayDir + rec.name.str() : shortDir + shortName;
  std::string line = PadRight(ShortenPath(fullName, 50).view().substr(0, 50), 50) +
                     FormatNumber(static_cast<int64_t>(rec.size), 12).str() + " " + AttrLetters(rec.attr) +
                     " " + DateText(rec.time);
  const int row = NewHitRow();
  PutHitLine(row, line, PanelColors);
  PutHitLine(row, line, HighlightColors);
  DrawKeyBar(FindKeyLabels);
  // The hit itself: a file that takes its name meanwhile is not the one shown.
  const DosPath path = shortDir + IdentifiedName(shortName, rec.ref);
  bool waiting = true;
  while (waiting) {
    uint8_t ch = 0, scan = 0;
    ReadKeyPair(ch, scan);
    ch = static_cast<uint8_t>(UpcaseChar(static_cast<char>(ch)));
    if (ch == 13) break;
    if (ch == 27) {
      g.stop = true;
      break;
    }
    if (ch != 0) continue;
    switch (scan) {
      case kScanF5: waiting = false; break;
      case kScanF3: g.stop = true; waiting = false; break;
      case kScanF1: ShowHelpTopic(kHelpFind); break;
      case kScanF8:
        ViewFile(path);
        SetFileOpsHelp(kHelpFind);
        DrawKeyBar(FindKeyLabels);
        break;
      case kScanF9:
        if (!RefuseReadOnlyEdit(rec.attr)) EditFile(path);
        SetFileOpsHelp(kHelpFind);
        DrawKeyBar(FindKeyLabels);
        break;
      case kScanF2:
        g.stop = true;
        g.locate = true;
        g.locateDir = StripBackslash(shortDir).str();
        g.locateName = shortName;
        g.locateNode = g.node;
        waiting = false;
        break;
      case kScanF10:
        PutHitLine(row, line, PanelColors);
        EraseHit(row, line, shortDir, IdentifiedName(shortName, rec.ref));
        waiting = false;
        break;
      default: break;
    }
  }
  PutHitLine(row, line, PanelColors);
  DrawKeyBar(PromptKeyLabels);
}

// The files of one directory that match the mask.
void ScanDirectory(TreeNode* node, std::string_view mask) {
  g.node = node;
  const std::string shortDir = NodePathUnchecked(node);
  const std::string displayDir = g.longMode ? NodeDisplayPath(node) : shortDir;
  // The subtitle is centred on 80 columns: 79 characters at most, so the path gets 70.
  constexpr std::string_view kScanning = "Scanning ";
  DrawSubtitle(std::string(kScanning) +
               ShortenPath(StripBackslash(displayDir).view(), 79 - kScanning.size()).str());
  DosSearchRec rec;
  // A long name with the '?' of characters DOS cannot show names no directory: the search
  // goes by the short path there.
  const bool byLong = g.longMode && displayDir.find('?') == std::string::npos;
  const std::string pattern = (byLong ? displayDir : shortDir) + std::string(mask);
  bool found = g.longMode ? LfnFindFirst(pattern, kAllButLabel, rec) : DosFindFirst(pattern, kAllButLabel, rec);
  if (CheckUserBreak(kHelpFind)) g.stop = true;
  while (found && !g.stop) {
    const bool dots = rec.name.view() == "." || rec.name.view() == "..";
    if (!dots && !(rec.attr & (kAttrDirectory | kAttrVolume)) && IsHit(rec)) {
      g.hit = rec;
      ShowHit(shortDir, displayDir);
    }
    if (g.stop) break;
    found = g.longMode ? LfnFindNext(rec) : DosFindNext(rec);
  }
  if (found && g.longMode) LfnFindClose(rec);
}

// A directory the scan has just listed: the names of that listing tell for each mask whether
// the directory may hold a hit, with no look at the disk. Only those that may are searched.
void NoteListing(const TreeNode* node, const DosPath& listedPath) {
  // A scan starts at the root; one begun again forgets what the first learned.
  if (!node->upper) {
    g.listed.clear();
    for (auto& nodes : g.mayHit) nodes.clear();
  }
  g.listed.insert(node);
  for (std::size_t i = 0; i < g.masks.size(); ++i)
    if (HostFilesMayMatch(listedPath + g.masks[i], g.longMode)) g.mayHit[i].insert(node);
}

// Whether the scan of this find listed the directory and no name there can match the mask.
bool KnownWithoutHits(const TreeNode* node) {
  if (g.maskIndex < 0 || !g.listed.count(node)) return false;
  return !g.mayHit[static_cast<std::size_t>(g.maskIndex)].count(node);
}

// The drive's tree read afresh, the masks tried in each directory on the way.
void ScanForMasks(char drive, std::string masks) {
  g.masks.clear();
  while (!masks.empty()) {
    const ShortStr<79> mask = NextPattern(masks);
    if (!mask.empty()) g.masks.push_back(mask.str());
  }
  g.mayHit.assign(g.masks.size(), {});
  SetScanListingObserver(&NoteListing);
  LoadTree(drive, SaveTreeOption());
  SetScanListingObserver(nullptr);
}

}  // namespace

void SetFindFilter(const FileFilter& filter) { g.filter = filter; }
const FileFilter& FindFilterInUse() { return g.filter; }

void ScanNode(TreeNode* node, std::string_view mask) {
  for (TreeNode* n = node; n && !g.stop; n = n->next) {
    if (KnownWithoutHits(n)) {
      if (n->down) ScanNode(n->down, mask);
      continue;
    }
    // A node from a log learns its directory of this run first; one that has none is passed by.
    NodeHostRef(n);
    if (n->gone) continue;
    // A link (or a pseudo file system) is a leaf of the tree: its files lie outside the drive.
    if (n->upper && HostNoDescend(StripBackslash(NodePathUnchecked(n)).view())) continue;
    ScanDirectory(n, mask);
    DrawSubtitle("");
    if (n->down && !g.stop) ScanNode(n->down, mask);
  }
}

void FindFiles() {
  SetFileOpsHelp(kHelpFind);
  EraseAllReadOnly = false;
  g.stop = g.reread = g.locate = false;
  g.nextRow = kFirstHitRow;
  g.longMode = LfnActive && LfnDisplay();
  g.listed.clear();
  g.mayHit.clear();
  g.maskIndex = -1;
  if (!DrawPanelHead("File Find Panel", "", PromptKeyLabels)) return;
  FileFilter& f = g.filter;
  FileFilterDialog(f.nameFilter, f.dateFrom, f.dateTo, f.sizeFrom, f.sizeTo, f.attrSelect, kHelpFind);
  SetFileOpsHelp(kHelpFind);
  if (LastKey != 27 && !f.nameFilter.empty()) {
    const uint8_t attr = PanelColors.Attr();
    PutText(3, 1, attr, "File");
    PutText(3, 58, attr, "Bytes Attr     Date");
    PutText(4, 1, attr, CharString('-', static_cast<std::size_t>(ScreenCols)));
    const char drive = UpcaseChar(CurrentPanel->path[0]);
    DriveEntry* e = DriveEntryOf(drive);
    const bool scanned = e && (!e->treeRoot || e->treeCut);
    if (scanned) ScanForMasks(drive, f.nameFilter.str());
    if (e && e->treeRoot) {
      std::string masks = f.nameFilter.str();
      int index = 0;
      while (!masks.empty() && !g.stop) {
        const ShortStr<79> mask = NextPattern(masks);
        if (mask.empty()) continue;
        g.maskIndex = scanned ? index++ : -1;
        ScanNode(e->treeRoot, mask.view());
      }
    }
    g.listed.clear();
    g.mayHit.clear();
    g.maskIndex = -1;
    if (!g.stop)
      ShowMessage(DialogColors, "No more files found matching", f.nameFilter.view(), "Press any key to return...");
  }
  CloseWindow();
  if (g.locate) {
    if (!DosChDir(g.locateDir) || !DosSetDrive(UpcaseChar(g.locateDir[0]) - 'A')) {
      ShowMessage(MessageColors, "", "Directory " + g.locateDir + " not found:", FileOpsErrorText(LastDosError));
      if (g.reread) RereadDirectory();
      return;
    }
    RereadDirectory();
    if (char d = NodeDrive(g.locateNode)) DriveEntryOf(d)->currentNode = g.locateNode;
    if (!LocateEntry(g.locateName))
      ShowMessage(MessageColors, "The current file filter " + CurrentPanel->filter.str() + " does not",
                  "contain the located File.", "Cannot focus on the located file.");
    return;
  }
  if (g.reread) RereadDirectory();
}

}  // namespace quim
