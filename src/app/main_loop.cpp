// The main panel's key loop: every key is a command of some module, looked up in one table.
#include <chrono>
#include <ctime>

#include "app/config_menu.h"
#include "app/program.h"
#include "app/settings.h"
#include "dos/lfn.h"
#include "dos/number_format.h"
#include "help/help_viewer.h"
#include "exec/command_line.h"
#include "exec/run_program.h"
#include "exec/user_keys.h"
#include "fileops/check_space.h"
#include "fileops/compare.h"
#include "fileops/copy_move.h"
#include "fileops/disk_copy.h"
#include "fileops/duplicates.h"
#include "fileops/erase_rename.h"
#include "fileops/find_files.h"
#include "fileops/print.h"
#include "fileops/verify.h"
#include "fileops/volume_label.h"
#include "panel/command_bar.h"
#include "panel/dir_read.h"
#include "panel/drive_change.h"
#include "panel/file_filter.h"
#include "panel/file_table.h"
#include "panel/filter_dialog.h"
#include "panel/lfn_info.h"
#include "panel/panel_display.h"
#include "panel/previous_dir.h"
#include "panel/quick_find.h"
#include "panel/sorting.h"
#include "panel/status_panel.h"
#include "panel/tagging.h"
#include "platform/dos_calls.h"
#include "tree/tree_panel.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"
#include "viewedit/viewedit.h"

namespace quim {
namespace {

// Scan codes of the extended keys the loop knows.
enum : uint8_t {
  kF1 = 0x3B, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kShiftF1 = 0x54, kShiftF10 = 0x5D,
  kCtrlF1 = 0x5E, kCtrlF10 = 0x67,
  kAltF1 = 0x68, kAltF10 = 0x71,
  kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F,
  kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53,
  kCtrlEnd = 0x75, kCtrlPgDn = 0x76, kCtrlHome = 0x77, kCtrlPgUp = 0x84,
  kF11 = 0x85, kF12 = 0x86, kShiftF11 = 0x87, kShiftF12 = 0x88, kCtrlF11 = 0x89,
  kCtrlF12 = 0x8A, kAltF11 = 0x8B, kAltF12 = 0x8C,
  kAltDigit1 = 0x78, kAltDigit0 = 0x81,
};

bool IsAltLetterOrDigit(uint8_t scan) {
  return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
         (scan >= 0x2C && scan <= 0x32) || (scan >= kAltDigit1 && scan <= kAltDigit0);
}

bool TableEmpty() { return CurrentPanel->count == 0; }

void RedrawListAfterItem() {
  RecountTotals();
  DrawFileListAndHighlight();
}

// After a command on the files: an entry that was replaced or removed behind Quim's back
// (stale counts the misses before it) makes the directory be read again.
void AfterFileCommand(uint32_t stale) {
  if (HostStaleRefs() != stale) RereadDirectory();
  else RedrawListAfterItem();
}

struct ExtendedCommand {
  uint8_t first, last;   // scan code range
  bool needsEntries;
  uint8_t helpTopic;     // 0: leaves HelpContext alone
  void (*run)(uint8_t scan);
};

void Move(uint8_t scan) { MoveHighlight(scan); }
void StepItem(uint8_t scan) {
  StepCommandItem(scan == kLeft ? -1 : +1);
  HelpContext = CommandItemHelpTopic(CommandItem);
}
void Quit(uint8_t) { QuitRequested = true; }
void Reread(uint8_t) { RereadDirectory(); }
void Drive(uint8_t) { SelectDrive(); }
void Configure(uint8_t) { ConfigMenu(); }
void Filter(uint8_t) {
  FileFilter& f = CurrentFileFilter;
  FileFilterDialog(f.nameFilter, f.dateFrom, f.dateTo, f.sizeFrom, f.sizeTo, f.attrSelect, 15);
  if (LastKey != 27) RereadDirectory();
}
void LongNameMode(uint8_t) {
  if (!StepLfnDisplayMode()) ErrorBeep();
}

DosPath HighlightedFullName() { return EntryFullName(FileTable[CurrentIndex()]); }

void Edit(uint8_t) {
  if (RefuseReadOnlyEdit(FileTable[CurrentIndex()].attr)) return;
  EditFile(HighlightedFullName());
  RedrawListAfterItem();
}
void NewFile(uint8_t) {
  EditFile("");
  RedrawListAfterItem();
}
void LongNames(uint8_t) {
  if (!LfnActive || TableEmpty()) {  // an empty table highlights no file
    ErrorBeep();
    return;
  }
  const FileEntry& e = FileTable[CurrentIndex()];
  LongNameInfo(EntryCallName(e));
}
void PreviousDir(uint8_t) { PreviousDirectory(); }
void Status(uint8_t) { StatusPanel(); }
void MainPanelHelp(uint8_t) { ShowHelp(29); }
void Command(uint8_t) { CommandLine(); }
void StartProgram(uint8_t) { RunHighlighted(); }
void UserKey(uint8_t scan) { RunUserKeyForScan(scan); }
void Shell(uint8_t) { DosShell(); }
void UserScreen(uint8_t) {
  if (UserScreenSaved()) ShowUserScreen();
  else ErrorBeep();
}
void Erase(uint8_t) {
  const uint32_t stale = HostStaleRefs();
  FileDeletePanel();
  AfterFileCommand(stale);
}
void Space(uint8_t) { CheckSpace(); }
void Find(uint8_t) {
  FindFiles();
  RedrawListAfterItem();
}
void Print(uint8_t) {
  PrintFiles();
  RedrawListAfterItem();
}
void VolumeLabel(uint8_t) { ChangeVolumeLabel(); }
void Verify(uint8_t) {
  VerifyFiles();
  RedrawListAfterItem();
}
void Compare(uint8_t) { CompareFiles(); }
void Duplicates(uint8_t) {
  FindDuplicates();
  RedrawListAfterItem();
}
void CopyDisk(uint8_t) { DiskCopy(); }

// Rows in scan-code order; the first row whose range holds the scan code wins.
constexpr ExtendedCommand kExtended[] = {
    {kHome, kPgUp, false, 0, Move},
    {kEnd, kPgDn, false, 0, Move},
    {kCtrlEnd, kCtrlHome, false, 0, Move},
    {kCtrlPgUp, kCtrlPgUp, false, 0, Move},
    {kLeft, kLeft, false, 0, StepItem},
    {kRight, kRight, false, 0, StepItem},
    {kF1, kF1, false, 0, MainPanelHelp},
    {kF2, kF2, false, 54, LongNames},       // long-name information
    {kF3, kF3, false, 0, Quit},
    {kF4, kF4, false, 12, PreviousDir},     // previous directory
    {kF5, kF5, false, 13, Drive},           // select drive
    {kF6, kF6, false, 14, Command},
    {kF7, kF7, false, 15, Filter},
    {kF8, kF8, false, 0, Reread},
    {kF9, kF9, true, 17, Edit},
    {kF10, kF10, false, 18, Space},
    {kShiftF1, kShiftF10, false, 0, UserKey},
    {kCtrlF1, kCtrlF1, false, 0, Status},     // status panel
    {kCtrlF1 + 1, kCtrlF1 + 1, false, 20, Find},
    {kCtrlF1 + 2, kCtrlF1 + 2, true, 21, Print},
    {kCtrlF1 + 3, kCtrlF1 + 3, false, 51, VolumeLabel},
    {kCtrlF1 + 4, kCtrlF1 + 4, true, 22, Verify},
    {kCtrlF1 + 5, kCtrlF1 + 5, false, 48, Compare},
    {kCtrlF1 + 6, kCtrlF1 + 6, false, 53, Duplicates},
    {kCtrlF1 + 7, kCtrlF1 + 7, false, 52, CopyDisk},
    {kCtrlF1 + 8, kCtrlF1 + 8, false, 17, NewFile},
    {kCtrlF10, kCtrlF10, false, 23, Configure},
    {kAltF1, kAltF10, false, 0, UserKey},
    {kIns, kIns, false, 17, NewFile},
    {kDel, kDel, true, 4, Erase},
    {kF11, kF11, false, 0, LongNameMode},
    {kF12, kF12, true, 14, StartProgram},
    {kShiftF11, kShiftF12, false, 0, UserKey},
    {kCtrlF11, kCtrlF11, false, 0, Shell},
    {kCtrlF12, kCtrlF12, false, 0, UserScreen},
    {kAltF11, kAltF12, false, 0, UserKey},
};

void DispatchExtended(uint8_t scan) {
  if (IsAltLetterOrDigit(scan)) {  // quick file find
    if (!TableEmpty()) QuickFileFind(AltKeyChar(scan));
    return;
  }
  for (const ExtendedCommand& c : kExtended) {
    if (scan < c.first || scan > c.last) continue;
    if (c.needsEntries && TableEmpty()) return;
    if (c.helpTopic != 0) HelpContext = c.helpTopic;
    c.run(scan);
    return;
  }
  ErrorBeep();
}

// A click highlights a file, a second click on it runs the command-bar item as Enter does,
// a right click tags it without moving, the wheel moves three rows; a click on an item of
// the command bar selects and runs it. Clicks on the key bar arrive as their keys.
void DispatchMouse() {
  const MouseEvent& e = LastMouse();
  switch (e.button) {
    case MouseEvent::WheelUp:
    case MouseEvent::WheelDown:
      for (int i = 0; i < 3; ++i) MoveHighlight(e.button == MouseEvent::WheelUp ? kUp : kDown);
      return;
    case MouseEvent::Left:
      if (const int item = CommandItemAt(e.col, e.row); item != 0) {
        CommandItem = static_cast<uint8_t>(item);
        DrawCommandBar();
        RunCommandItem();
        return;
      }
      if (const int row = ListRowAt(e.col, e.row); row != 0) {
        HighlightListRow(row);
        if (e.clicks == 2) RunCommandItem();
      }
      return;
    case MouseEvent::Right:
      if (const int row = ListRowAt(e.col, e.row); row != 0) {
        HighlightListRow(row);
        ToggleTagInPlace();
      }
      return;
    default:
      return;
  }
}

// Items 1 (Dir) and 9 (Sort) always run; the others need entries.
bool ItemNeedsEntries(int item) { return item != 1 && item != 9; }

void DispatchPlain(uint8_t ch) {
  switch (ch) {
    case 13:
      RunCommandItem();
      return;
    case ' ':
      if (!TableEmpty()) ToggleTag();
      return;
    case 10:    // start the highlighted program
      if (TableEmpty()) return;
      HelpContext = 14;
      RunHighlighted();
      return;
    case 127:
      DebugPanel();
      return;
    default:
      break;
  }
  int item = CommandItemOfLetter(static_cast<char>(ch));
  if (item == 0) {
    ErrorBeep();
    return;
  }
  CommandItem = static_cast<uint8_t>(item);
  DrawCommandBar();
  RunCommandItem();
}

void DrawDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string date = TwoDigits(local.tm_mday) + "." + TwoDigits(local.tm_mon + 1) + "." +
                     std::to_string(local.tm_year + 1900);
  PutColorText(1, 1, TitleColors.fg, TitleColors.bg, date);
}

// Milliseconds until the clock shows the next minute (a little after, so it has turned).
int MsToNextMinute() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return static_cast<int>(60000 - ms % 60000) + 5;
}

int DrawTimeIfChanged(int lastMinute) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int minute = local.tm_hour * 60 + local.tm_min;
  if (minute != lastMinute) {
    std::string time = TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min);
    PutColorText(ScreenCols - 4, 1, TitleColors.fg, TitleColors.bg, time);
  }
  return minute;
}

struct MainLoopState {
  bool waiting = false;      // the loop waits for its next key: the panel may be redrawn
  bool relayoutDue = false;  // ScreenRows changed since the panel was laid out
  int shownMinute = -1;      // the clock's minute on screen
  int shownShift = -1;       // the shift flags the key bar shows
};
MainLoopState m;

// The main panel laid out again for ScreenRows and drawn whole, with what the loop draws
// before it waits.
void RelayoutMainScreen() {
  m.relayoutDue = false;
  SetPanelGeometry();
  RedrawMainScreen();
  DrawStatusBoxes();
  CursorHidden();
  RefreshF11Label();
  DrawKeyBar(MainKeyLabels);
  m.shownMinute = m.shownShift = -1;
  if (Settings.useIdleTime) DrawDate();
}

}  // namespace

// Drawn at once also while a command runs: what the command shows lies over it and lays
// itself out again on top.
void FollowScreenRows() { RelayoutMainScreen(); }

void RunCommandItem() {
  int item = CommandItem;
  if (ItemNeedsEntries(item) && TableEmpty()) return;
  HelpContext = CommandItemHelpTopic(item);
  const uint32_t stale = HostStaleRefs();
  switch (item) {
    case 1: ChangeDirectoryPanel(); break;
    case 2: TagMenu(); break;
    case 3: FileCopyPanel(); break;
    case 4: FileMovePanel(); break;
    case 5: ViewFile(HighlightedFullName()); break;
    case 6: FileDeletePanel(); break;
    case 7: RenameFile(); break;
    case 8: QuickFileFind(0); break;
    case 9:
      if (SortMenu()) ResortKeepingCursor();
      break;
    case 10: EditAttributes(); break;
    default: break;
  }
  AfterFileCommand(stale);
}

void IdleClock() {
  DrawDate();
  m.shownMinute = -1;
  m.shownShift = -1;
  ModifierLabelSets sets{&MainKeyLabels, &MainShiftKeyLabels, &MainCtrlKeyLabels,
                         &MainAltKeyLabels};
  while (!KeyWaiting()) {
    int shift = ShiftFlags();
    if (shift != m.shownShift) {
      DrawKeyBarForShift(sets, static_cast<uint8_t>(shift));
      m.shownShift = shift;
    }
    m.shownMinute = DrawTimeIfChanged(m.shownMinute);
    // The clock shows minutes: nothing else is due until the next one, unless the key bar
    // follows shift flags that must be asked for.
    constexpr int kShiftPollMs = 50;
    IdleWait(ShiftFlagsPolled() ? kShiftPollMs : MsToNextMinute());
  }
}

void MainLoop() {
  while (!QuitRequested) {
    LastDosError = 0;
    if (m.relayoutDue) {
      SetPanelGeometry();
      RedrawMainScreen();
      m.relayoutDue = false;
    }
    DrawStatusBoxes();
    CursorHidden();
    RefreshF11Label();
    DrawKeyBar(MainKeyLabels);
    m.waiting = true;
    if (Settings.useIdleTime) IdleClock();
    uint8_t ch = 0, scan = 0;
    ReadKeyPair(ch, scan);
    m.waiting = false;
    if (ch == 0 && scan == 0) ch = 224;
    ch = static_cast<uint8_t>(UpcaseChar(static_cast<char>(ch)));
    LastKeyChar = ch;
    LastKeyScan = scan;
    if (ch == 0 && scan == kMouseScan) DispatchMouse();
    else if (ch == 0) DispatchExtended(scan);
    else DispatchPlain(ch);
  }
}

}  // namespace quim
