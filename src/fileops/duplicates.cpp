// FindDp: one look-up per tagged name in the picked directory.
#include "fileops/duplicates.h"

#include <string>

#include "base/strings.h"
#include "dos/number_format.h"
#include "dos/paths.h"
#include "fileops/fileops_services.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "platform/dos_calls.h"
#include "tree/tree_model.h"
#include "tree/tree_panel.h"
#include "tui/colors.h"
#include "tui/window.h"

namespace quim {
namespace {

// Narrows the selection to files whose names also occur in another directory. The tagged entries,
// or the highlighted one when none is tagged, are looked up one by one in the directory picked in
// the tree, and those without a match lose their tag. Totals and display are brought up to date
// once, after the loop.
constexpr uint8_t kHelpDuplicates = 53;

bool FileExists(const DosPath& path) {
  DosSearchRec rec;
  if (!DosFindFirst(path, static_cast<uint8_t>(kAttrAny & ~kAttrVolume), rec)) return false;
  // A directory of the same name is no match.
  return !(rec.attr & (kAttrDirectory | kAttrVolume));
}

}  // namespace

void FindDuplicates() {
  SetFileOpsHelp(kHelpDuplicates);
  if (CurrentPanel->count == 0) return;
  ShowMessage(DialogColors, "Enter the directory where to ", "search for duplicate files",
              "or press ESC to exit.");
  if (LastKey == 27) return;
  const char drive = CurrentPanel->path[0];
  TreeNode* node = TreePanel(drive, "Find duplicate files in directory...", false, nullptr);
  SetFileOpsHelp(kHelpDuplicates);
  if (!node) return;
  const DosPath picked = NodePath(node);
  if (picked.shown() == kPathError) return;
  const std::string target = StripBackslash(picked.shown()).str();
  if (CompareTextNoCase(target, CurrentPanel->path.view()) == 0) {
    ShowMessage(MessageColors, "", "Do not try to search for", "a file in its own directory!");
    return;
  }
  // Marks of an earlier command are wiped from the whole table, which counts from 1, so that only
  // this selection carries them.
  for (int i = 1; i <= CurrentPanel->count; ++i) FileTable[i].flags &= static_cast<uint16_t>(~kFlagWasTagged);
  if (CurrentPanel->taggedCount == 0) FileTable[CurrentIndex()].flags |= kFlagTagged;
  const std::string dir = AddBackslash(target).str();
  int count = 0;
  for (int i = 1; i <= CurrentPanel->count; ++i) {
    FileEntry& e = FileTable[i];
    if (!(e.flags & kFlagTagged)) continue;
    // Set before the look-up, so that the mark stays either way: of three tagged files with one
    // match, one keeps its tag and all three keep the mark.
    e.flags |= kFlagWasTagged;
    if (FileExists(dir + NamedLikeName(EntryFileName(e), e.ref))) ++count;
    else e.flags &= static_cast<uint16_t>(~kFlagTagged);
  }
  // The loop changes the flags directly, so the totals must be recounted before the boxes are
  // drawn.
  RecountTotals();
  DrawFileListAndHighlight();
  DrawStatusBoxes();
  ShowMessageLines(DialogColors, "There are " + NumStr(count, 4).str() + " files with matching",
                   "filenames in the target directory ", target, "The matching filenames have been tagged.",
                   "");
}

}  // namespace quim
