#include "app/color_schemes.h"

#include <array>
#include <cstdint>

#include "tui/colors.h"
#include "tui/window.h"

namespace quim {

namespace {

// One scheme's roles, in the order of the configuration's colour table.
struct Scheme {
  uint8_t panelBg, panelFg, barBg, barFg, blockBg, blockFg, dialogBg, dialogFg, dialogHot,
      inputFg, inputBg, keyNumFg, keyNumBg, keyLabelFg, keyLabelBg, cmdBarFg, cmdBarBg, cmdBarHot,
      selectedFg, selectedBg, selectedHot, promptFg, cmdLineFg, promptBg, messageFg, messageBg,
      messageHot, helpHighlight, titleFg, titleBg, shadow;
};

constexpr std::array<Scheme, 5> kSchemes = {{
    // Standard1
    {0, 7, 4, 15, 1, 7, 1, 7, 14, 0, 7, 7, 1, 0, 7, 0, 7, 15, 7, 4, 15, 7, 15, 4, 7, 4, 15, 14,
     7, 1, 8},
    // Standard2
    {0, 7, 3, 14, 1, 7, 1, 7, 14, 0, 7, 7, 1, 0, 7, 0, 7, 14, 0, 3, 14, 7, 15, 5, 7, 4, 14, 14,
     7, 1, 8},
    // Monochrome
    {0, 7, 7, 0, 7, 0, 0, 7, 15, 0, 7, 7, 0, 0, 7, 0, 7, 15, 7, 0, 15, 0, 0, 7, 7, 0, 15, 15,
     7, 0, 7},
    // Paperwhite
    {7, 0, 4, 15, 1, 7, 3, 15, 14, 0, 7, 7, 1, 0, 3, 7, 5, 14, 15, 3, 14, 7, 15, 5, 15, 5, 14,
     126, 7, 1, 8},
    // Blue
    {1, 7, 3, 14, 7, 1, 7, 0, 14, 15, 0, 14, 3, 0, 7, 0, 3, 14, 7, 5, 14, 7, 15, 5, 7, 4, 14, 31,
     0, 7, 8},
}};

}  // namespace

void ApplyColorScheme(int scheme) {
  if (scheme >= 1 && scheme <= 5) {
    const Scheme& s = kSchemes[static_cast<std::size_t>(scheme - 1)];
    PanelColors = {s.panelFg, s.panelBg};
    HighlightColors = {s.barFg, s.barBg};
    EditorBlockColors = {s.blockFg, s.blockBg};
    DialogColors = {s.dialogFg, s.dialogBg};
    DialogHotColor = s.dialogHot;
    InputColors = {s.inputFg, s.inputBg};
    KeyNumberColors = {s.keyNumFg, s.keyNumBg};
    KeyLabelColors = {s.keyLabelFg, s.keyLabelBg};
    SubtitleColors = {s.cmdBarFg, s.cmdBarBg};
    CommandBarHotColor = s.cmdBarHot;
    SelectedItemColors = {s.selectedFg, s.selectedBg};
    SelectedHotColor = s.selectedHot;
    PromptLineColors = {s.promptFg, s.promptBg};
    CommandLineTextColor = s.cmdLineFg;
    MessageColors = {s.messageFg, s.messageBg};
    MessageHotColor = s.messageHot;
    HelpHighlightAttr = s.helpHighlight;
    TitleColors = {s.titleFg, s.titleBg};
    ShadowAttr = s.shadow;
  }
  DeriveWindowAndMenuColors();
}

void ApplyBoxFrame(int setting) { SetFrameChars(setting == 1 ? kDoubleFrame : kSingleFrame); }

}  // namespace quim
