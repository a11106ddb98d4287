// The configuration menu: 19 items over the main panel. Flips and steps change Settings at
// once and show the new value in the item; the other items open sub-menus and dialogs. The
// file is written only when the menu is left.
#include "app/config_menu.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/color_schemes.h"
#include "app/default_filter.h"
#include "app/program.h"
#include "app/settings.h"
#include "base/strings.h"
#include "dos/lfn.h"
#include "dos/paths.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "panel/sorting.h"
#include "platform/process/host_exec.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/input_box.h"
#include "tui/key_bar.h"
#include "tui/line_edit.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"
#include "exec/user_keys.h"

namespace quim {

namespace {

// The keys start at 1 and follow the order of kItems, so key k belongs to kItems[k - 1]. A new
// item needs a place in both lists. Key 0 stays free for "nothing chosen".
enum Item : uint32_t {
  kColors = 1, kUseEditor, kEditorFile, kFilter, kSwapCode, kUseXms, kSaveTree, kVerifyWrite,
  kCondensed, kSortOrder, kInsertMode, kFunctionKeys, kUnused, kIdleTime, kPrinter, kBoxFrame,
  kWaitExec, kLongNames, kVerifyDrives, kItemCount = kVerifyDrives
};

// Text() appends the current value behind the text, so the equal width of 36 characters keeps the
// values in one column.
struct ItemText {
  std::string_view text;  // 36 characters
  char hot;               // its first occurrence is the hot letter
};

// Item k is on inner row k + 1.
constexpr std::array<ItemText, kItemCount> kItems = {{
    {" Screen colors ...                  ", 'c'},
    {" Use external editor                ", 'e'},
    {" External editor file...            ", 'x'},
    {" File filter...                     ", 'F'},
    {" Swap code to disk/EMS              ", 'S'},
    {" Use XMS memory                     ", 'M'},
    {" Save directory tree                ", 'a'},
    {" Verify write access                ", 'V'},
    {" Condensed display                  ", 'o'},
    {" Directory sort order ...           ", 'D'},
    {" Insertmode at startup              ", 'I'},
    {" User function keys ...             ", 'U'},
    {" <unused>                           ", 'n'},
    {" use idle time                      ", 'i'},
    {" Printer configuration ...          ", 'P'},
    {" Boxframe Style...                  ", 'B'},
    {" Wait after program exec            ", 't'},
    {" Display long filenames             ", 'l'},
    {" Verify directory tree on drives... ", 'y'},
}};

// The drive list takes only letters; the line editor upper-cases a..z before this check,
// and what its 80-character list cannot name is dropped afterwards.
constexpr std::string_view kDriveListForbidden =
    " !\"#$%&'()*+,-./0123456789:;<=>?@[\\]^_`{|}~\x7F";

constexpr uint8_t kHelpConfig = 23, kHelpUserKeys = 30, kHelpKeyTable = 71;

// Both words are three characters wide, so an item keeps its length when its flag flips.
std::string_view YesNo(uint8_t flag) { return flag ? "YES" : "NO "; }

// Gives the value shown behind an item, or an empty string for an item that only opens something.
// Within one item the alternatives have the same width: 8 characters for verify write, 5 for long
// names. A stored number above 1 shows as the last step in both.
std::string ValueText(uint32_t item) {
  const SettingsRecord& s = Settings;
  switch (item) {
    case kUseEditor: return std::string(YesNo(s.useExternalEditor));
    case kSwapCode: return std::string(YesNo(s.swapCode));
    case kUseXms: return std::string(YesNo(s.useXms));
    case kSaveTree: return std::string(YesNo(s.saveTree));
    case kVerifyWrite:
      return s.verifyWrite == 0 ? "NONE    " : s.verifyWrite == 1 ? "FLOPPYs " : "ALLWAYS ";
    case kCondensed: return std::string(YesNo(s.condensedDisplay));
    case kInsertMode: return std::string(YesNo(s.insertMode));
    case kIdleTime: return std::string(YesNo(s.useIdleTime));
    case kWaitExec: return std::string(YesNo(s.waitAfterExec));
    case kLongNames:
      return s.displayLongNames == 0 ? "NO   " : s.displayLongNames == 1 ? "SHORT" : "LONG ";
    default: return {};
  }
}

// The item must be in 1..kItemCount; the index is not checked.
std::string Text(uint32_t item) {
  return std::string(kItems[item - 1].text) + ValueText(item);
}

// Positions count from 1 and case matters: 'c' in " Screen colors ..." is at index 2 and gives 3.
// A letter that does not occur gives 0.
int HotPos(std::string_view text, char hot) {
  const std::size_t at = text.find(hot);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// A nonzero flag of whatever value becomes 0, so after a flip the setting holds exactly 0 or 1.
uint8_t Flipped(uint8_t flag) { return flag ? 0 : 1; }
// Steps 0 -> 1 -> 2 -> 0; a value from elsewhere starts again at 0.
uint8_t Stepped(uint8_t value) { return value < 2 ? static_cast<uint8_t>(value + 1) : 0; }

void SetEnabled(Menu* menu, uint32_t item, bool enabled) {
  if (enabled) MenuEnableItem(menu, item);
  else MenuDisableItem(menu, item);
}

// Runs after each build and again before each run of the menu, because what is selectable depends
// on XMS, long-name support and the external editor flag, not on the menu itself.
void UpdateEnabledItems(Menu* menu) {
  MenuDisableItem(menu, kUnused);
  SetEnabled(menu, kUseXms, XmsPresent());
  SetEnabled(menu, kLongNames, LfnActive != 0);
  SetEnabled(menu, kEditorFile, Settings.useExternalEditor != 0);
}

// Colours, frame, position and item texts are taken at the moment of building. An action that
// changes the look therefore disposes of the menu and builds a new one instead of updating it.
// With LastRow 25 the top row is 25 / 2 - 10 = 2.
Menu* BuildMenu() {
  Menu* menu = MenuNew();
  MenuAddSubmenu(20, LastRow / 2 - 10, 0, MenuOrientation::Vertical, CurrentFrameChars(),
                 MenuColors, "Configuration");
  MenuSetEffects(Settings.explodingMenus != 0, true, false);
  for (uint32_t item = 1; item <= kItemCount; ++item) {
    const std::string text = Text(item);
    MenuAddItem(text, static_cast<int>(item) + 1, HotPos(text, kItems[item - 1].hot), item);
  }
  MenuEndSubmenu();
  UpdateEnabledItems(menu);
  return menu;
}

// The main screen as after a change of its look: every part of it and the main key bar.
void RedrawWholeMainScreen() {
  RedrawMainScreen();
  DrawStatusBoxes();
  RefreshF11Label();
  DrawKeyBar(MainKeyLabels);
}

struct SubItem {
  std::string_view text;
  // Counts from 1: 8 in " Print Device  " is the D.
  int hotPos;
};

// A sub-menu over the configuration menu; the chosen key (1..), 0 after Esc or F3. The
// sub-menu is gone from the screen when this returns.
template <std::size_t N>
uint32_t RunSubMenu(int col, int row, std::string_view header, const std::array<SubItem, N>& items,
                    uint32_t preselect) {
  Menu* menu = MenuNew();
  MenuAddSubmenu(col, row, 0, MenuOrientation::Vertical, CurrentFrameChars(), MenuColors, header);
  MenuSetEffects(Settings.explodingMenus != 0, true, false);
  for (std::size_t i = 0; i < N; ++i)
    MenuAddItem(items[i].text, static_cast<int>(i) + 1, items[i].hotPos,
                static_cast<uint32_t>(i) + 1);
  MenuEndSubmenu();
  // The item keys are array index + 1, so preselect uses the same numbering as the returned
  // choice.
  MenuSetChoice(menu, preselect);
  uint8_t exitKey = 0;
  uint32_t choice = MenuRun(menu, exitKey);
  MenuDispose(menu);
  // Callers use the result directly as a setting or a case label, so a value outside 1..N is
  // turned into 0, the same answer as for a cancelled menu.
  if (exitKey == 27 || exitKey == kMenuExitF3 || choice > N) return 0;
  return choice;
}

// ---- Key table editor ----------------------------------------------------------------------

struct UserKeyTable {
  // The arrays are references into Settings: a write through this struct changes the live
  // settings, with no copy to hand back at the end.
  std::array<ShortStr<6>, kUserKeys>& labels;
  std::array<ShortStr<79>, kUserKeys>& commands;
  std::array<uint8_t, kUserKeys>& wait;
  std::array<uint8_t, kUserKeys>& useLfn;
  // Both prefixes are five characters, which keeps the "-F" parts of the row titles aligned.
  std::string_view prefix;
};

UserKeyTable KeyTableOf(bool alt) {
  SettingsRecord& s = Settings;
  if (alt) return {s.altLabels, s.altCommands, s.altWait, s.altUseLfn, "  ALT"};
  return {s.shiftLabels, s.shiftCommands, s.shiftWait, s.shiftUseLfn, "SHIFT"};
}

// Columns of the four cells of a row: label, command line, Wait, UseLFN.
constexpr std::array<int, 4> kCellColumn = {15, 22, 65, 69};
// The command cell shows 40 columns of a text that may have 79 characters; EditCell turns
// scrolling on for it.
constexpr std::array<int, 4> kCellWidth = {6, 40, 1, 1};
// Cells are numbered row by row from 0; ten keys give 40 cells, 0 to 39.
constexpr int kCells = 4 * kUserKeys;

std::string_view YesNoLetter(uint8_t flag) { return flag ? "Y" : "N"; }

// k counts from 1. Key 1 is drawn on row top + 3, which leaves one blank row under the heading on
// top + 1.
void DrawKeyRow(const UserKeyTable& t, int top, int k) {
  const std::size_t i = static_cast<std::size_t>(k - 1);
  const int row = top + k + 2;
  const ColorPair d = DialogColors, in = InputColors;
  PutColorText(4, row, d.fg, d.bg, std::string(t.prefix) + "-F" + std::to_string(k) + ":");
  PutColorText(kCellColumn[0], row, in.fg, in.bg, PadRight(t.labels[i].view(), 6).substr(0, 6));
  // Cut and padded to exactly 40 columns, so a shorter command also wipes out the rest of a longer
  // one drawn there before.
  PutColorText(kCellColumn[1], row, in.fg, in.bg,
               PadRight(t.commands[i].view().substr(0, 40), 40));
  PutColorText(kCellColumn[2], row, in.fg, in.bg, YesNoLetter(t.wait[i]));
  PutColorText(kCellColumn[3], row, in.fg, in.bg, YesNoLetter(t.useLfn[i]));
}

// Edits one cell (0-based: row k - 1, column c) and stores the result in Settings at once.
// Returns the key that ended the editing.
uint8_t EditCell(const UserKeyTable& t, int top, int cell) {
  const int k = cell / 4 + 1, c = cell % 4;
  const std::size_t i = static_cast<std::size_t>(k - 1);
  const WindowRecord* w = TopWindow();
  MoveCursor(kCellColumn[c] - w->ix1 + 1, top + k + 2 - w->iy1 + 1);
  TextAttr = InputColors.Attr();
  uint8_t key = 0;
  switch (c) {
    case 0: {
      ShortStr<6> label = t.labels[i];
      EditLine(label, key, kCellWidth[0], 6, {.autoExit = true, .navigation = true});
      if (key != 27) t.labels[i] = PadRight(label.view(), 6);
      break;
    }
    case 1: {
      ShortStr<79> command = t.commands[i];
      EditLine(command, key, kCellWidth[1], 79,
               {.upcase = LfnActive == 0, .scroll = true, .autoExit = true, .navigation = true});
      if (key != 27) t.commands[i] = TrimRight(command.view());
      break;
    }
    default: {
      uint8_t& flag = c == 2 ? t.wait[i] : t.useLfn[i];
      ShortStr<1> letter = YesNoLetter(flag);
      EditLine(letter, key, 1, 1, {.upcase = true, .autoExit = true, .navigation = true});
      if (key != 27) flag = letter.view() == "N" ? 0 : 1;
      break;
    }
  }
  return key;
}

// Moves through the cells as a ring. kCells is added before subtracting so that the remainder
// never becomes negative: with 40 cells, going back from cell 0 gives (0 + 39) % 40 = 39, and Down
// from cell 38 gives 42 % 40 = 2. Any other key edits the same cell again.
int NextCell(int cell, uint8_t key) {
  switch (key) {
    case 9:
    case 13: return (cell + 1) % kCells;
    case 15: return (cell + kCells - 1) % kCells;
    case 24: return (cell + 4) % kCells;          // Down: same column, next row
    case 5: return (cell + kCells - 4) % kCells;  // Up
    default: return cell;
  }
}

void EditUserKeys(bool alt) {
  HelpContext = kHelpKeyTable;
  const UserKeyTable t = KeyTableOf(alt);
  const uint8_t savedAttr = TextAttr;
  DrawKeyBar(PromptKeyLabels);
  const int top = ScreenRows / 2 - 8;
  if (OpenWindow(2, top, 76, ScreenRows / 2 + 9, DialogColors, true)) {
    PutColorText(4, top + 1, DialogColors.fg, DialogColors.bg,
                 "Key       KeyText DOS Command line                        Wait UseLFN");
    for (int k = 1; k <= kUserKeys; ++k) DrawKeyRow(t, top, k);
    CursorNormal();
    for (int cell = 0;;) {
      const uint8_t key = EditCell(t, top, cell);
      DrawKeyRow(t, top, cell / 4 + 1);
      if (key == 27) break;
      cell = NextCell(cell, key);
    }
    CloseWindow();
  }
  TextAttr = savedAttr;
  CursorHidden();
}

// ---- The items' actions ----------------------------------------------------------------------

void ChooseColors(Menu*& menu) {
  // The order of the texts fixes the scheme numbers: the chosen key is stored and passed to
  // ApplyColorScheme as it is, so this list must match the scheme columns 1 to 5.
  static constexpr std::array<SubItem, 5> kSchemes = {{{" Standard1  ", 2},
                                                       {" Standard2  ", 2},
                                                       {" Monochrome ", 2},
                                                       {" Paperwithe ", 2},
                                                       {" Blue       ", 2}}};
  const uint32_t scheme = RunSubMenu(45, LastRow / 2 - 6, "Colors", kSchemes, Settings.colorScheme);
  if (scheme == 0) return;
  // The open menu carries the old colours and lies over the panel. It goes first, then the screen
  // is redrawn in the new scheme, and only then is a new menu put on top. The caller's pointer is
  // replaced through the reference.
  MenuDispose(menu);
  Settings.colorScheme = static_cast<uint8_t>(scheme);
  ApplyColorScheme(static_cast<int>(scheme));
  RedrawWholeMainScreen();
  menu = BuildMenu();
}

void ChooseBoxFrame(Menu*& menu) {
  static constexpr std::array<SubItem, 2> kFrames = {{{" Double ", 2}, {" Single ", 2}}};
  // A stored value other than 1 preselects Single, in line with ApplyBoxFrame, which treats
  // everything but 1 as the single style.
  const uint32_t frame =
      RunSubMenu(50, LastRow / 2 + 7, "Boxframe", kFrames, Settings.boxFrame == 1 ? 1 : 2);
  if (frame == 0) return;
  MenuDispose(menu);
  Settings.boxFrame = static_cast<uint8_t>(frame);
  ApplyBoxFrame(Settings.boxFrame);
  RedrawWholeMainScreen();
  menu = BuildMenu();
}

void ChooseUserKeys() {
  static constexpr std::array<SubItem, 2> kSets = {
      {{" Alt-F1   .. Alt-F10", 2}, {" Shift-F1 .. Shift-F10", 2}}};
  HelpContext = kHelpUserKeys;
  const uint32_t set = RunSubMenu(45, LastRow / 2 + 6, "F-keys", kSets, 1);
  if (set == 0) return;
  // Choice 1 is the Alt table, choice 2 the Shift table. The labels are refreshed afterwards
  // because the edits went straight into Settings.
  EditUserKeys(set == 1);
  RefreshUserKeyLabels();
}

void ConfigurePrinter() {
  static constexpr std::array<SubItem, 3> kParts = {
      {{" Print Device  ", 8}, {" Print Header  ", 8}, {" Print Trailer ", 8}}};
  switch (RunSubMenu(45, LastRow / 2 + 5, "Printer Config", kParts, 1)) {
    case 1:
      InputField(Settings.printDevice, 79, "Enter printing device (PRN, LPT1,...):", "", false);
      // An emptied field falls back to PRN, so the device name is not left blank.
      if (Settings.printDevice.empty()) Settings.printDevice = "PRN";
      break;
    case 2: InputField(Settings.printHeader, 79, "Printing header", "", false); break;
    case 3: InputField(Settings.printTrailer, 79, "Printing trailer", "", false); break;
    default: break;
  }
}

// The external editor is a host command as typed (case kept): a program on PATH or a
// path, perhaps with arguments ("vi", "/usr/bin/vim", "emacs -nw"). Its program must exist.
void EnterEditorFile() {
  InputField(Settings.editorFile, 79, "Enter filename of the external editor:", "", false);
  if (LastKey == 27) return;
  if (!HostCommandFound(Settings.editorFile.view()))
    ShowMessage(MessageColors, "Editorfile does not exist.", "Reenter this parameter.   ", "");
}

void EnterVerifyDrives() {
  InputField(Settings.verifyDrives, 26, "Drivenames to verify tree structure:",
             kDriveListForbidden, true);
  // Keeps the letters in the order typed, duplicates included: "C" followed by a character above
  // 0x7F and "D" becomes "CD". This also runs when the dialog was left with Esc.
  std::string letters;
  for (char ch : Settings.verifyDrives.view())
    if (ch >= 'A' && ch <= 'Z') letters += ch;
  Settings.verifyDrives = letters;
}

void ToggleCondensedDisplay(Menu*& menu) {
  MenuDispose(menu);
  Settings.condensedDisplay = Flipped(Settings.condensedDisplay);
  // The font is switched before the geometry is set and the screen redrawn. The menu is rebuilt
  // last, so that its position comes from LastRow as it is then.
  SelectFont8x8(Settings.condensedDisplay != 0);
  if (CurrentPanel) {
    // Sends the panel back to its first entry, so the old scroll position and cursor row are not
    // carried into a panel of another height.
    CurrentPanel->topIndex = 0;
    CurrentPanel->cursorRow = 1;
  }
  SetPanelGeometry();
  RedrawWholeMainScreen();
  menu = BuildMenu();
}

void ChooseSortOrder(Menu*& menu) {
  if (!SortMenu()) return;
  // SortMenu leaves its choice in the current panel; copying it makes it the configured order as
  // well. The menu is taken down before the re-sort and built anew afterwards.
  Settings.sortOrder = CurrentPanel->sortOrder;
  MenuDispose(menu);
  ResortKeepingCursor();
  menu = BuildMenu();
}

// A flip or step: the setting and the item's value.
bool FlipOrStep(Menu* menu, uint32_t item) {
  SettingsRecord& s = Settings;
  switch (item) {
    case kUseEditor:
      s.useExternalEditor = Flipped(s.useExternalEditor);
      // The file name item follows the flag at once, since it can be chosen only while the
      // external editor is on.
      SetEnabled(menu, kEditorFile, s.useExternalEditor != 0);
      break;
    case kSwapCode: s.swapCode = Flipped(s.swapCode); break;
    case kUseXms: s.useXms = Flipped(s.useXms); break;
    case kSaveTree: s.saveTree = Flipped(s.saveTree); break;
    case kVerifyWrite: s.verifyWrite = Stepped(s.verifyWrite); break;
    case kInsertMode: s.insertMode = Flipped(s.insertMode); break;
    case kIdleTime: s.useIdleTime = Flipped(s.useIdleTime); break;
    case kWaitExec: s.waitAfterExec = Flipped(s.waitAfterExec); break;
    case kLongNames: s.displayLongNames = Stepped(s.displayLongNames); break;
    // False tells Act to look for another action. The condensed display ends up here too although
    // it is a flag, because flipping it needs a new font and a full redraw.
    default: return false;
  }
  // Has to follow the switch: Text reads the new value from Settings.
  MenuSetItemText(menu, item, Text(item));
  if (item == kUseXms)
    ShowMessage(DialogColors, "", "This change will be active from next program start.", "");
  return true;
}

// Takes the menu by reference because some actions dispose of it and build another; a copy of the
// pointer made before the call may be dangling afterwards.
void Act(Menu*& menu, uint32_t item) {
  if (FlipOrStep(menu, item)) return;
  switch (item) {
    case kColors: ChooseColors(menu); break;
    case kEditorFile: EnterEditorFile(); break;
    case kFilter:
      if (EditDefaultFileFilter()) {
        MenuDispose(menu);
        menu = BuildMenu();
      }
      break;
    case kCondensed: ToggleCondensedDisplay(menu); break;
    case kSortOrder: ChooseSortOrder(menu); break;
    case kFunctionKeys: ChooseUserKeys(); break;
    case kPrinter: ConfigurePrinter(); break;
    case kBoxFrame: ChooseBoxFrame(menu); break;
    case kVerifyDrives: EnterVerifyDrives(); break;
    default: break;
  }
}

}  // namespace

void ConfigMenu() {
  Menu* menu = BuildMenu();
  // Holds the item chosen last, so the bar returns to it on each pass, even when the action
  // replaced the menu.
  uint32_t last = kColors;
  for (;;) {
    // Set again on every pass, because the key table editor and its sub-menu change the help topic
    // and the key bar.
    HelpContext = kHelpConfig;
    DrawKeyBar(PromptKeyLabels);
    UpdateEnabledItems(menu);
    MenuSetChoice(menu, last);
    uint8_t exitKey = 0;
    const uint32_t item = MenuRun(menu, exitKey);
    // Item 0: the menu could not be shown (memory); nothing to choose from.
    if (exitKey == 27 || exitKey == kMenuExitF3 || item == 0) break;
    last = item;
    Act(menu, item);
  }
  // The menu is removed before saving, so a failure message does not appear on top of it.
  MenuDispose(menu);
  const SettingsSaveResult saved = SaveSettings();
  if (!saved.ok) ShowMessage(MessageColors, saved.message[0], saved.message[1], saved.message[2]);
  // Stepping the long-name item changes only the setting; the display mode is switched here,
  // before the redraw that is to show it.
  SetLfnDisplayMode(Settings.displayLongNames);
  RedrawMainScreen();
}

}  // namespace quim
