#pragma once
// The colour roles every screen draws with. They are set from the active colour scheme
// (the configuration's scheme number) and start with the first scheme's values, so that
// the layers work before the configuration is read.
#include <array>
#include <cstdint>

namespace quim {

// A foreground/background pair of the sixteen text colours.
struct ColorPair {
  uint8_t fg = 7;
  uint8_t bg = 0;
  constexpr uint8_t Attr() const { return static_cast<uint8_t>(fg + 16 * bg); }
  friend constexpr bool operator==(ColorPair, ColorPair) = default;
};

extern ColorPair PanelColors;         // body of full-screen panels
extern ColorPair HighlightColors;     // the highlight bar (also the menus' current item)
extern ColorPair EditorBlockColors;   // a marked block in the editor
extern ColorPair DialogColors;        // notices, prompt windows, menus
extern uint8_t DialogHotColor;        // foreground of hot letters in dialogs and menus
extern ColorPair InputColors;         // the text being edited in a prompt
extern ColorPair KeyNumberColors;     // key bar: the digits
extern ColorPair KeyLabelColors;      // key bar: the labels
extern ColorPair SubtitleColors;      // row 2 of a panel, the command bar
extern uint8_t CommandBarHotColor;    // hot letters of the command bar
extern ColorPair SelectedItemColors;  // the selected command-bar item
extern uint8_t SelectedHotColor;      // hot letter of the selected command-bar item
extern ColorPair PromptLineColors;    // the command line's prompt row
extern uint8_t CommandLineTextColor;  // foreground of the typed command line
extern ColorPair MessageColors;       // messages and questions
extern uint8_t MessageHotColor;       // hot letters of questions
extern uint8_t HelpHighlightAttr;     // whole attribute of highlighted help text
extern ColorPair TitleColors;         // row 1 of a panel
extern uint8_t ShadowAttr;            // window shadows

// Derived after every change of the roles (DeriveWindowAndMenuColors).
extern ColorPair WindowColors;  // default window colours: the dialog pair

// The eight colours of a menu: frame, header, item text, current item bar, hot letter,
// help row, disabled item, shadow.
using MenuColorSet = std::array<uint8_t, 8>;
enum MenuColorSlot : int {
  kMenuFrame = 0,
  kMenuHeader,
  kMenuText,
  kMenuBar,
  kMenuHot,
  kMenuHelpRow,
  kMenuDisabled,
  kMenuShadow
};
extern MenuColorSet MenuColors;

// Rebuilds WindowColors and MenuColors from the roles.
void DeriveWindowAndMenuColors();

}  // namespace quim
