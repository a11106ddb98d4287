#pragma once
// The function-key bar on the last screen row, the key-label sets of the program's
// screens, the switching of label sets while a modifier key is held, and the head of
// full-screen panels.
#include <array>
#include <cstdint>
#include <string_view>

#include "base/short_str.h"

namespace quim {

// Labels of F1..F12, each at most 6 characters (shown blank-filled to 6); six blanks
// mean the key does nothing here.
struct KeyLabelSet {
  std::array<ShortStr<6>, 12> labels;
  ShortStr<6>& operator[](int fkey) { return labels[static_cast<std::size_t>(fkey - 1)]; }
  const ShortStr<6>& operator[](int fkey) const {
    return labels[static_cast<std::size_t>(fkey - 1)];
  }
};
static_assert(sizeof(KeyLabelSet) == 84, "twelve 7-byte label cells");

// Builds a set from twelve texts (each cut and blank-filled to 6).
KeyLabelSet MakeKeyLabelSet(const std::array<std::string_view, 12>& texts);

// ---- The label sets of the program's screens (F1 .. F12) ----------------------------------
// Main panel: F2 is set at start-up ("DisLFN" with long names, else blanks) and F11 by the
// panel's long-name mode.
extern KeyLabelSet MainKeyLabels;
extern KeyLabelSet MainCtrlKeyLabels;
// Built at run time from the user function keys.
extern KeyLabelSet MainAltKeyLabels;
extern KeyLabelSet MainShiftKeyLabels;
extern KeyLabelSet PromptKeyLabels;       // prompts and list screens: Help, Exit
extern KeyLabelSet CommandLineKeyLabels;  // the command line
extern KeyLabelSet HelpViewKeyLabels;     // the help viewer
extern KeyLabelSet FindKeyLabels;         // locate and find results
extern KeyLabelSet AttribKeyLabels;       // the attribute editor
// Tree panel: normal, select mode, Ctrl held, Alt/Shift held (all blank); F2 as in the
// main panel and F11 set at run time.
extern KeyLabelSet TreeKeyLabels;
extern KeyLabelSet TreeSelectKeyLabels;
extern KeyLabelSet TreeCtrlKeyLabels;
extern KeyLabelSet TreeBlankKeyLabels;
extern KeyLabelSet EditorKeyLabels;
extern KeyLabelSet EditorCtrlKeyLabels;

// Draws the bar on row ScreenRows: digit and label of F1..F10 in 7-column steps, then F11
// and F12 with 4-character labels; exactly 80 columns.
// A left click on a label of the bar (while the bar is still on the screen) reads as that
// function key, with the modifier of the set shown; a blank label is no key.
void DrawKeyBar(const KeyLabelSet& labels);
// The same for a set shown for a held modifier: group 1 Shift, 2 Ctrl, 3 Alt.
void DrawKeyBarOfGroup(const KeyLabelSet& labels, int group);

// ---- Label sets that follow the modifier keys ---------------------------------------------
// A screen's sets; a missing set (nullptr) falls back to the normal one.
struct ModifierLabelSets {
  const KeyLabelSet* normal = nullptr;
  const KeyLabelSet* shift = nullptr;
  const KeyLabelSet* ctrl = nullptr;
  const KeyLabelSet* alt = nullptr;
};
// Ctrl (bit 2) before Alt (bit 3) before either Shift (bits 0, 1), else the normal set.
const KeyLabelSet& LabelSetForShift(const ModifierLabelSets& sets, uint8_t shiftFlags);
// Draws the set LabelSetForShift picks; a click on it gives the keys of that modifier.
void DrawKeyBarForShift(const ModifierLabelSets& sets, uint8_t shiftFlags);
// Waits until a key is waiting and leaves it there. Draws the normal set; with switching
// (the idle-time setting) it polls ShiftFlags and redraws the bar each time the flags
// change, giving the time slice back between polls; idle (may be nullptr) runs each poll.
void WaitKeyWithLabels(const ModifierLabelSets& sets, bool switching, void (*idle)() = nullptr);

// ---- Full-screen panels -------------------------------------------------------------------
// Opens a frameless full-screen window in PanelColors and draws the title row, the
// subtitle row and the key bar; true when the window was opened (the owner closes it).
bool DrawPanelHead(std::string_view title, std::string_view subtitle, const KeyLabelSet& labels);
// Redraws row 2 of a panel.
void DrawSubtitle(std::string_view text);

}  // namespace quim
