// Erase and Rename.
#include "fileops/erase_rename.h"

#include <string>

#include "base/short_str.h"
#include "base/strings.h"
#include "dos/lfn.h"
#include "dos/paths.h"
#include "fileops/copy_engine.h"
#include "fileops/fileops_services.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/input_box.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {

// Erases files of the shown directory and renames the highlighted one, keeping the file table in
// step with the disk. FileDeletePanel resets the erase flags and calls EraseFile for each file;
// EraseFile asks the questions, remembers lasting answers in the flags and returns a result that
// decides whether the entry is removed and the loop goes on. RenameFile works with long names or
// 8.3 names and touches the table entry only after the rename has succeeded.
bool EraseConfirmed = false;
bool EraseAllReadOnly = false;
bool EraseGoOn = false;

namespace {

constexpr uint8_t kHelpErase = 4;
constexpr uint8_t kHelpRename = 6;
constexpr uint8_t kScanF1 = 0x3B, kScanF3 = 0x3D;
// Characters no file name may hold.
constexpr std::string_view kForbidden = "\\:/,;^+[]\"=*?|<>";

// PanelDirectory gives a root as "C:", so the added backslash is not doubled: "C:\" for the root,
// "C:\DOS\" below it.
std::string PanelDir() { return PanelDirectory() + "\\"; }

// DOS keeps no trailing dot: "README." is stored as README.
std::string WithoutTrailingDots(std::string s) {
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Splits an 8.3 name into the entry's name and extension fields.
void StoreShortName(FileEntry& e, std::string_view name) {
  // The extension keeps its dot: README.TXT is stored as README and .TXT. Without a dot the whole
  // text is the name.
  const std::size_t dot = name.find('.');
  e.name = name.substr(0, dot);
  if (dot == std::string_view::npos) e.ext.clear();
  else e.ext = name.substr(dot);
}

}  // namespace

uint8_t EraseFile(std::string_view dirView, const DosPath& shortName, uint8_t attr) {
  const std::string dir(dirView);
  const DosPath full = dir + shortName;
  // Once E is pressed, the flag spares the later files of the same command this question.
  if (!EraseConfirmed) {
    const uint8_t key = AskKey(DialogColors.fg, DialogColors.bg, DialogHotColor, "E\x1B", "",
                               "Press (^E) to start erasing ... ", "", true, true);
    if (key != 'E') return kEraseCancelled;
    EraseConfirmed = true;
  }
  // Keys pressed during a long erasure are looked at between two files: Escape or F3 stops, F1
  // shows help and then goes on, others are swallowed. A function key arrives as 0 followed by its
  // scan code.
  if (KeyWaiting()) {
    const uint8_t key = GetKey();
    if (key == 27) return kEraseCancelled;
    if (key == 0) {
      const uint8_t scan = GetKey();
      if (scan == kScanF1) ShowHelpTopic(kHelpErase);
      else if (scan == kScanF3) return kEraseCancelled;
    }
  }
  const bool readOnly = attr & kAttrReadOnly;
  if (readOnly && !EraseAllReadOnly) {
    // S passes over this file only, while C or Escape cancels the command. A is remembered, so
    // later read-only files are erased without asking.
    switch (AskKey(MessageColors.fg, MessageColors.bg, MessageHotColor, "ACOS\x1B",
                   "File is marked as read only.", full.shown(),
                   "Erase this (^O)nly, (^S)kip, (^C)ancel, Erase (^A)ll.", true, true)) {
      case 'S': return kEraseSkipped;
      case 'A': EraseAllReadOnly = true; break;
      case 'O': break;
      default: return kEraseCancelled;
    }
  }
  // DOS refuses to delete a read-only file, so the bit is cleared first. Subtracting it is right
  // only because readOnly tells that it is set.
  if (readOnly) DosSetAttr(full, static_cast<uint8_t>(attr - kAttrReadOnly));
  bool gone = false;
  if (LfnActive) {
    gone = LfnErase(full);
  } else {
    gone = DosDelete(full);
  }
  if (!gone) {
    // Saved at once, since the attribute call below may replace LastDosError.
    const uint16_t err = LastDosError;
    if (readOnly) DosSetAttr(full, attr);  // a file that stays keeps its protection
    ShowMessage(MessageColors, "DOS cannot delete this file:", full.shown(), FileOpsErrorText(err));
    return kEraseRefused;
  }
  return kEraseDone;
}

void FileDeletePanel() {
  if (CurrentPanel->count == 0) return;
  const std::string current = CurrentPanel->path.str();
  if (!DrawPanelHead("File Delete Panel", "Erase from  " + ShortenPath(current, 60).str(),
                     PromptKeyLabels))
    return;
  EraseGoOn = true;
  EraseConfirmed = false;
  EraseAllReadOnly = false;
  const std::string dir = PanelDir();
  VerifyScope verify(current.empty() ? 'C' : current[0]);
  if (CurrentPanel->taggedCount > 0) {
    // The header has no step: after a removal the next entry is expected at the same index, and
    // stepping on would pass over it.
    for (int i = 1; i <= CurrentPanel->count;) {
      const FileEntry& e = FileTable[i];
      if ((e.flags & kFlagTagged) && EraseGoOn) {
        ShowPendingFiles("Erasing", i);
        const uint8_t r = EraseFile(dir, EntryCallName(e), e.attr);
        // After a skip the next file follows; a refusal by DOS stops the command just as a cancel
        // does.
        EraseGoOn = r == kEraseDone || r == kEraseSkipped;
        if (r == kEraseDone) {
          RemoveEntry(i);
          continue;
        }
      }
      ++i;
    }
  } else {
    const int i = CurrentIndex();
    ShowPendingFiles("Erasing", i);
    if (EraseFile(dir, EntryCallName(FileTable[i]), FileTable[i].attr) == kEraseDone)
      RemoveEntry(i);
  }
  CloseWindow();
}

void RenameFile() {
  if (CurrentPanel->count == 0) return;
  const std::string current = CurrentPanel->path.str();
  VerifyScope verify(current.empty() ? 'C' : current[0]);
  SetFileOpsHelp(kHelpRename);
  const int index = CurrentIndex();
  FileEntry& e = FileTable[index];
  const std::string oldShort = EntryFileName(e);
  const DosPath oldCall = EntryCallName(e);
  const std::string dir = PanelDir();

  if (LfnActive) {
    LongStr oldLong;
    // When no long name can be found, the 8.3 name is offered for editing.
    if (!LongNameOf(dir + oldCall, oldLong)) oldLong = oldShort;
    LongStr typed = oldLong;
    InputField(typed, 79, " Rename file to: " + std::string(20, ' '), kForbidden, false);
    if (LastKey == 27 || Trim(typed.view()).empty()) return;
    std::string newName = typed.str();
    if (newName.find('.') == std::string::npos) newName += '.';
    newName = WithoutTrailingDots(newName);
    // The comparison is exact, so a change of case alone, such as readme to ReadMe, still goes to
    // the rename.
    if (newName.empty() || newName == oldLong.view()) return;
    if (!LfnRename(dir + oldCall, dir + newName)) {
      const uint16_t err = LastDosError;
      // DOS answers a rename onto an existing name with access denied, hence the separate message.
      if (err == kErrAccessDenied)
        ShowMessage(MessageColors, "File allready exist: ", newName, "");
      else
        ShowMessage(MessageColors, "Can't rename file to: ", newName,
                    "Reason: " + FileOpsErrorText(err));
      return;
    }
    // The system chooses the new short name, so the file is looked up again and its entry filled
    // from what is found.
    LfnSearchRec rec;
    if (!LfnFindFirst(dir + newName, kAttrAny & ~kAttrVolume, rec)) {
      ShowMessage(MessageColors, "Can't get new shortname of file: ", newName,
                  "Reason: " + FileOpsErrorText(LastDosError));
      return;
    }
    LfnFindClose(rec);
    FillEntry(index, rec, true);
    return;
  }

  NameStr typed = oldShort;
  InputBox(typed, " Rename file to: ", std::string(kForbidden) + " ");
  if (LastKey == 27 || typed.empty()) return;
  std::string newName = typed.str();
  if (newName.find('.') == std::string::npos) newName += '.';
  newName = UpcaseText(WithoutTrailingDots(newName));
  // Both names are compared in capitals and without trailing dots, so "readme." typed for README
  // counts as unchanged.
  if (newName.empty() || newName == UpcaseText(WithoutTrailingDots(oldShort))) return;
  if (IsPlainFile(dir + newName)) {
    ShowMessage(MessageColors, "File " + newName + " already exist.", "", "Cannot rename it.");
    return;
  }
  if (!DosRename(dir + oldCall, dir + newName, false)) {
    ShowMessage(MessageColors, "DOS cannot rename", "file " + newName,
                FileOpsErrorText(LastDosError));
    return;
  }
  StoreShortName(e, newName);
}

}  // namespace quim
