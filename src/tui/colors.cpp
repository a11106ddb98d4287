/*
 * Holds the colour roles as plain globals and derives the window and menu colours from them. The
 * derived values are copies, so a changed role reaches windows and menus after
 * DeriveWindowAndMenuColors has run again.
 */
#include "tui/colors.h"

namespace quim {

// The first scheme's values until the configuration names one.
ColorPair PanelColors{7, 0};
ColorPair HighlightColors{15, 4};
ColorPair EditorBlockColors{7, 1};
ColorPair DialogColors{7, 1};
uint8_t DialogHotColor = 14;
ColorPair InputColors{0, 7};
ColorPair KeyNumberColors{7, 1};
ColorPair KeyLabelColors{0, 7};
ColorPair SubtitleColors{0, 7};
uint8_t CommandBarHotColor = 15;
ColorPair SelectedItemColors{7, 4};
uint8_t SelectedHotColor = 15;
ColorPair PromptLineColors{7, 4};
uint8_t CommandLineTextColor = 15;
ColorPair MessageColors{7, 4};
uint8_t MessageHotColor = 15;
uint8_t HelpHighlightAttr = 14;
ColorPair TitleColors{7, 1};
uint8_t ShadowAttr = 8;

ColorPair WindowColors{7, 1};
// These match what DeriveWindowAndMenuColors makes of the starting roles: the bar is 15 + 16 * 4 =
// 0x4F, the hot letter 14 + 16 * 1 = 0x1E.
MenuColorSet MenuColors = {0x17, 0x17, 0x17, 0x4F, 0x1E, 0x07, 0x10, 0x08};

void DeriveWindowAndMenuColors() {
  WindowColors = DialogColors;
  const uint8_t dialog = DialogColors.Attr();
  MenuColors[kMenuFrame] = dialog;
  MenuColors[kMenuHeader] = dialog;
  MenuColors[kMenuText] = dialog;
  MenuColors[kMenuBar] = HighlightColors.Attr();
  MenuColors[kMenuHot] = ColorPair{DialogHotColor, DialogColors.bg}.Attr();
  MenuColors[kMenuHelpRow] = PanelColors.Attr();
  // The panel background serves as the text colour here: 0 on 1 gives 0x10.
  MenuColors[kMenuDisabled] = ColorPair{PanelColors.bg, DialogColors.bg}.Attr();
  MenuColors[kMenuShadow] = ShadowAttr;
}

}  // namespace quim
