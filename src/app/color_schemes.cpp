#include "app/color_schemes.h"

#include <cstdint>

#include "tui/colors.h"
#include "tui/window.h"

namespace quim {

namespace {

enum Role : int {
  kPanelBg, kPanelFg, kBarBg, kBarFg, kBlockBg, kBlockFg, kDialogBg, kDialogFg, kDialogHot,
  kInputFg, kInputBg, kKeyNumFg, kKeyNumBg, kKeyLabelFg, kKeyLabelBg, kCmdBarFg, kCmdBarBg,
  kCmdBarHot, kSelectedFg, kSelectedBg, kSelectedHot, kPromptFg, kCmdLineFg, kPromptBg,
  kMessageFg, kMessageBg, kMessageHot, kHelpHighlight, kTitleFg, kTitleBg, kShadow, kRoleCount
};

// One row per role, one column per scheme: Standard1, Standard2, Monochrome, Paperwhite, Blue.
// clang-format off
constexpr uint8_t kSchemes[kRoleCount][5] = {
    /* panel background          */ {0, 0, 0, 7, 1},
    /* panel foreground          */ {7, 7, 7, 0, 7},
    /* highlight bar background  */ {4, 3, 7, 4, 3},
    /* highlight bar foreground  */ {15, 14, 0, 15, 14},
    /* editor block background   */ {1, 1, 7, 1, 7},
    /* editor block foreground   */ {7, 7, 0, 7, 1},
    /* dialog background         */ {1, 1, 0, 3, 7},
    /* dialog foreground         */ {7, 7, 7, 15, 0},
    /* dialog hot letter         */ {14, 14, 15, 14, 14},
    /* input foreground          */ {0, 0, 0, 0, 15},
    /* input background          */ {7, 7, 7, 7, 0},
    /* key-number foreground     */ {7, 7, 7, 7, 14},
    /* key-number background     */ {1, 1, 0, 1, 3},
    /* key-label foreground      */ {0, 0, 0, 0, 0},
    /* key-label background      */ {7, 7, 7, 3, 7},
    /* command-bar foreground    */ {0, 0, 0, 7, 0},
    /* command-bar background    */ {7, 7, 7, 5, 3},
    /* command-bar hot letter    */ {15, 14, 15, 14, 14},
    /* selected item foreground  */ {7, 0, 7, 15, 7},
    /* selected item background  */ {4, 3, 0, 3, 5},
    /* selected hot letter       */ {15, 14, 15, 14, 14},
    /* prompt-line foreground    */ {7, 7, 0, 7, 7},
    /* command-line text         */ {15, 15, 0, 15, 15},
    /* prompt-line background    */ {4, 5, 7, 5, 5},
    /* message foreground        */ {7, 7, 7, 15, 7},
    /* message background        */ {4, 4, 0, 5, 4},
    /* message hot letter        */ {15, 14, 15, 14, 14},
    /* help highlight attribute  */ {14, 14, 15, 126, 31},
    /* title foreground          */ {7, 7, 7, 7, 0},
    /* title background          */ {1, 1, 0, 1, 7},
    /* shadow attribute          */ {8, 8, 7, 8, 8},
};
// clang-format on

}  // namespace

void ApplyColorScheme(int scheme) {
  if (scheme >= 1 && scheme <= 5) {
    const int i = scheme - 1;
    auto v = [i](Role r) { return kSchemes[r][i]; };
    PanelColors = {v(kPanelFg), v(kPanelBg)};
    HighlightColors = {v(kBarFg), v(kBarBg)};
    EditorBlockColors = {v(kBlockFg), v(kBlockBg)};
    DialogColors = {v(kDialogFg), v(kDialogBg)};
    DialogHotColor = v(kDialogHot);
    InputColors = {v(kInputFg), v(kInputBg)};
    KeyNumberColors = {v(kKeyNumFg), v(kKeyNumBg)};
    KeyLabelColors = {v(kKeyLabelFg), v(kKeyLabelBg)};
    SubtitleColors = {v(kCmdBarFg), v(kCmdBarBg)};
    CommandBarHotColor = v(kCmdBarHot);
    SelectedItemColors = {v(kSelectedFg), v(kSelectedBg)};
    SelectedHotColor = v(kSelectedHot);
    PromptLineColors = {v(kPromptFg), v(kPromptBg)};
    CommandLineTextColor = v(kCmdLineFg);
    MessageColors = {v(kMessageFg), v(kMessageBg)};
    MessageHotColor = v(kMessageHot);
    HelpHighlightAttr = v(kHelpHighlight);
    TitleColors = {v(kTitleFg), v(kTitleBg)};
    ShadowAttr = v(kShadow);
  }
  DeriveWindowAndMenuColors();
}

void ApplyBoxFrame(int setting) { SetFrameChars(setting == 1 ? kDoubleFrame : kSingleFrame); }

}  // namespace quim
