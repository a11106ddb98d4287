#include "tui/key_bar.h"

#include <algorithm>
#include <string>

#include "base/strings.h"
#include "platform/terminal/key_decoder.h"
#include "tui/colors.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {

// Texts left out of the list arrive as empty views and become six blanks, which marks the key as
// unused; "Exit" is stored with two trailing blanks.
KeyLabelSet MakeKeyLabelSet(const std::array<std::string_view, 12>& texts) {
  KeyLabelSet set;
  for (std::size_t i = 0; i < 12; ++i) set.labels[i] = PadRight(texts[i].substr(0, 6), 6);
  return set;
}

namespace {
constexpr std::string_view kNone = "";
}  // namespace

KeyLabelSet MainKeyLabels = MakeKeyLabelSet({"Help", kNone, "Quit", "PreDir", "Drive", "Commnd",
                                             "Filter", "ReRead", "Edit", "Space", "\xFF", "Start"});
KeyLabelSet MainCtrlKeyLabels =
    MakeKeyLabelSet({"Status", "Locate", "Print", "VolID", "Verify", "Compar", "FindDp", "Dskcpy",
                     "Newfi.", "Config", "DOS", "LScr"});
KeyLabelSet MainAltKeyLabels = MakeKeyLabelSet({});
KeyLabelSet MainShiftKeyLabels = MakeKeyLabelSet({});
KeyLabelSet PromptKeyLabels = MakeKeyLabelSet({"Help", kNone, "Exit"});
KeyLabelSet CommandLineKeyLabels = MakeKeyLabelSet(
    {"Help", "PrvCmd", "Exit", "PreDir", "NxtCmd", "Name", "Extens", "Na+Ext", "Path", "Shell"});
KeyLabelSet HelpViewKeyLabels = MakeKeyLabelSet({"Index", "Pick", "Exit", kNone, "Prev"});
KeyLabelSet FindKeyLabels = MakeKeyLabelSet(
    {"Help", "JmpDir", "Exit", kNone, "Next", kNone, kNone, "View", "Edit", "Delete"});
KeyLabelSet AttribKeyLabels =
    MakeKeyLabelSet({"Help", kNone, "Exit", kNone, kNone, kNone, kNone, "Toggle", kNone, "Update"});
KeyLabelSet TreeKeyLabels =
    MakeKeyLabelSet({"Help", kNone, "Exit", "Find", "Drive", "Erase", "Rename", "DirSiz", "TreeSz",
                     "Rescan", kNone, "Make"});
KeyLabelSet TreeSelectKeyLabels =
    MakeKeyLabelSet({"Help", kNone, "Exit", "Find", "Drive", kNone, kNone, "DirSiz", "TreeSz",
                     kNone, kNone, "Make"});
KeyLabelSet TreeCtrlKeyLabels = MakeKeyLabelSet({"Home", kNone, "Copy", "Move"});
KeyLabelSet TreeBlankKeyLabels = MakeKeyLabelSet({});
KeyLabelSet EditorKeyLabels = MakeKeyLabelSet(
    {"Help", "Save", "Exit", kNone, "Find", "ReFind", "BlBeg", "BlEnd", "BlCopy", "BlMove"});
KeyLabelSet EditorCtrlKeyLabels =
    MakeKeyLabelSet({kNone, kNone, kNone, kNone, "Change", "ReChge", "BlRead", "BlWrit", "BlDel"});

namespace {

// The bar as last drawn: a click on it is a function key only while these cells are still
// what the screen shows there (no window has covered them since).
struct KeyBarState {
  KeyLabelSet labels;
  int group = 0;  // 0 plain, 1 Shift, 2 Ctrl, 3 Alt
  // 0 until a bar has been drawn; the click filter then matches no row.
  int row = 0;
  std::string cells;
};
KeyBarState kb;

// Character and attribute alternate, 160 bytes for the 80 columns, so a change of colour alone
// also counts as a difference.
std::string RowCells(int row) {
  std::string cells;
  for (int col = 1; col <= 80; ++col) {
    cells += static_cast<char>(CellChar(row, col));
    cells += static_cast<char>(CellAttr(row, col));
  }
  return cells;
}

// F1..F10 take 7 columns each from column 1, F11 and F12 five each from column 71.
int FunctionKeyAt(int col) {
  // Column 7 gives 6 / 7 + 1 = 1, column 8 gives 7 / 7 + 1 = 2 and column 70 gives 69 / 7 + 1 =
  // 10.
  if (col >= 1 && col <= 70) return (col - 1) / 7 + 1;
  if (col >= 71 && col <= 75) return 11;
  if (col >= 76 && col <= 80) return 12;
  return 0;
}

// The key set a click's own modifiers choose (Ctrl first, then Alt, then Shift), -1: none.
int ClickGroup(uint8_t shift) {
  if (shift & 0x04) return 2;
  if (shift & 0x08) return 3;
  if (shift & 0x03) return 1;
  return -1;
}

// A click on a label is that function key; with a modifier held (the terminal reports it
// with the click) it is the modified key, whichever set the bar shows.
uint16_t KeyBarMouseKey(const MouseEvent& e) {
  if (e.button != MouseEvent::Left || kb.row == 0 || e.row != kb.row) return kMouseKey;
  const int fkey = FunctionKeyAt(e.col);
  const int modified = ClickGroup(e.shift);
  const int group = modified >= 0 ? modified : kb.group;
  if (fkey == 0) return kMouseKey;
  if (group == kb.group && kb.labels[fkey].view().find_first_not_of(' ') == std::string_view::npos)
    return kMouseKey;
  if (RowCells(kb.row) != kb.cells) return kMouseKey;
  return FunctionKeyWord(fkey, group);
}

}  // namespace

void DrawKeyBar(const KeyLabelSet& labels) { DrawKeyBarOfGroup(labels, 0); }

void DrawKeyBarOfGroup(const KeyLabelSet& labels, int group) {
  const uint8_t number = KeyNumberColors.Attr();
  const uint8_t label = KeyLabelColors.Attr();
  const int row = ScreenRows;
  for (int i = 1; i <= 10; ++i) {
    // The digit sits in column 7 * i - 6 and the label in the six after it: F1 takes 1 and 2 to 7,
    // F10 takes 64 and 65 to 70, with 10 % 10 showing as 0.
    PutText(row, 7 * i - 6, number, std::string(1, static_cast<char>('0' + i % 10)));
    PutText(row, 7 * i - 5, label, PadRight(labels[i].view(), 6));
  }
  PutText(row, 71, number, "1");
  // F11 and F12 have five columns each, one for the digit, so their labels lose the last two
  // characters.
  PutText(row, 72, label, PadRight(labels[11].view(), 6).substr(0, 4));
  PutText(row, 76, number, "2");
  PutText(row, 77, label, PadRight(labels[12].view(), 6).substr(0, 4));
  kb.labels = labels;
  kb.group = group;
  kb.row = row;
  // Read back after the drawing above, since the click test compares against what the screen
  // really held.
  kb.cells = RowCells(row);
  SetMouseKeyFilter(KeyBarMouseKey);
}

namespace {

// Which set the shift flags show: 0 normal, 1 Shift, 2 Ctrl, 3 Alt; a missing set falls
// back to the normal one.
int ShiftGroup(const ModifierLabelSets& sets, uint8_t shiftFlags) {
  // A held Ctrl settles the choice even without a Ctrl set: Ctrl and Alt together then give the
  // normal set, not the Alt one.
  if (shiftFlags & 0x04) return sets.ctrl ? 2 : 0;
  if (shiftFlags & 0x08) return sets.alt ? 3 : 0;
  if (shiftFlags & 0x03) return sets.shift ? 1 : 0;
  return 0;
}

}  // namespace

void DrawKeyBarForShift(const ModifierLabelSets& sets, uint8_t shiftFlags) {
  // Set and group come from the same ShiftGroup rule, so a click yields the modifier whose labels
  // are shown.
  DrawKeyBarOfGroup(LabelSetForShift(sets, shiftFlags), ShiftGroup(sets, shiftFlags));
}

const KeyLabelSet& LabelSetForShift(const ModifierLabelSets& sets, uint8_t shiftFlags) {
  // Indexed by the group number, so the order must stay normal, Shift, Ctrl, Alt.
  const KeyLabelSet* const bySet[] = {sets.normal, sets.shift, sets.ctrl, sets.alt};
  // Stands in when the normal set itself is missing; being static, it can be returned by
  // reference.
  static const KeyLabelSet kBlank = MakeKeyLabelSet({});
  const KeyLabelSet* chosen = bySet[ShiftGroup(sets, shiftFlags)];
  return chosen ? *chosen : kBlank;
}

namespace {
// How long a label wait may sleep: an idle step or shift flags that must be asked for
// want the short slice, else only a key (or a signal) ends the sleep.
int LabelWaitMs(bool switching, void (*idle)()) {
  constexpr int kSliceMs = 50;
  if (idle || (switching && ShiftFlagsPolled())) return kSliceMs;
  // -1 sets no time limit, which is fine when there is nothing to poll between keys.
  return -1;
}
}  // namespace

void WaitKeyWithLabels(const ModifierLabelSets& sets, bool switching, void (*idle)()) {
  const int waitMs = LabelWaitMs(switching, idle);
  if (!switching) {
    DrawKeyBarForShift(sets, 0);
    while (!KeyWaiting()) {
      if (idle) idle();
      IdleWait(waitMs);
    }
    return;
  }
  // No masked flag value equals -1, so the first pass always draws the bar.
  int shown = -1;
  for (;;) {
    // The flags are looked at once more after the key came, so the bar matches the key.
    const int flags = ShiftFlags() & 0x0F;
    if (flags != shown) {
      DrawKeyBarForShift(sets, static_cast<uint8_t>(flags));
      shown = flags;
    }
    if (KeyWaiting()) return;
    // Runs after the key test, so a key that is already waiting is not held up by another idle
    // step.
    if (idle) idle();
    IdleWait(waitMs);
  }
}

bool DrawPanelHead(std::string_view title, std::string_view subtitle, const KeyLabelSet& labels) {
  title = title.substr(0, std::min<std::size_t>(title.size(), 80));
  subtitle = subtitle.substr(0, std::min<std::size_t>(subtitle.size(), 80));
  // Nothing has been drawn when this fails, and the caller then has no window to close.
  if (!OpenWindow(1, 1, ScreenCols, ScreenRows, PanelColors, false)) return false;
  ClearRow(1, TitleColors.fg, TitleColors.bg);
  PutCentered80(1, TitleColors.fg, TitleColors.bg, title);
  DrawSubtitle(subtitle);
  DrawKeyBar(labels);
  return true;
}

// An empty text leaves the row cleared in the subtitle colours, which wipes the previous subtitle.
void DrawSubtitle(std::string_view text) {
  ClearRow(2, SubtitleColors.fg, SubtitleColors.bg);
  if (!text.empty()) PutCentered80(2, SubtitleColors.fg, SubtitleColors.bg, text.substr(0, 80));
}

}  // namespace quim
