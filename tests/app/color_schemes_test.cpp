/*
 * Applies color schemes and box frames by number and compares the resulting globals with literal
 * values. For scheme numbers 1 to 5 ApplyColorScheme sets the color roles; with 0 and 6 it leaves
 * the roles alone, but the menu and window colors are derived from them again all the same. As the
 * results live in globals, each call starts from what the one before left behind, and the test of
 * the other numbers depends on that.
 */
#include "app/color_schemes.h"

#include <gtest/gtest.h>

#include "support/screen_dump.h"
#include "tui/colors.h"
#include "tui/window.h"

namespace quim {
namespace {

// Hermetic like every test, though the schemes touch neither disk nor home.
class ColorSchemesTest : public ::testing::Test {
 protected:
  test::HeadlessScreen screen_;
};

TEST_F(ColorSchemesTest, SchemesSetTheRolesAndDeriveMenus) {
  struct Case {
    int scheme;
    ColorPair panel, bar, dialog, input, keyNumber, keyLabel, subtitle, message, title;
    uint8_t dialogHot, messageHot, helpHighlight, shadow;
    MenuColorSet menu;
  };
  // A pair is {foreground, background} and an attribute is background * 16 + foreground. In scheme
  // 2 the dialog {7, 1} gives the menu text 0x17, the bar {14, 3} gives 0x3E and the hot color 14
  // on the dialog's background gives 0x1E.
  const Case cases[] = {
      {2,
       {7, 0},
       {14, 3},
       {7, 1},
       {0, 7},
       {7, 1},
       {0, 7},
       {0, 7},
       {7, 4},
       {7, 1},
       14,
       14,
       14,
       8,
       {0x17, 0x17, 0x17, 0x3E, 0x1E, 0x07, 0x10, 0x08}},
      {4,
       {0, 7},
       {15, 4},
       {15, 3},
       {0, 7},
       {7, 1},
       {0, 3},
       {7, 5},
       {15, 5},
       {7, 1},
       14,
       14,
       126,
       8,
       {0x3F, 0x3F, 0x3F, 0x4F, 0x3E, 0x70, 0x37, 0x08}},
      {5,
       {7, 1},
       {14, 3},
       {0, 7},
       {15, 0},
       {14, 3},
       {0, 7},
       {0, 3},
       {7, 4},
       {0, 7},
       14,
       14,
       31,
       8,
       {0x70, 0x70, 0x70, 0x3E, 0x7E, 0x17, 0x71, 0x08}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    ApplyColorScheme(c.scheme);
    EXPECT_EQ(PanelColors, c.panel);
    EXPECT_EQ(HighlightColors, c.bar);
    EXPECT_EQ(DialogColors, c.dialog);
    EXPECT_EQ(InputColors, c.input);
    EXPECT_EQ(KeyNumberColors, c.keyNumber);
    EXPECT_EQ(KeyLabelColors, c.keyLabel);
    EXPECT_EQ(SubtitleColors, c.subtitle);
    EXPECT_EQ(MessageColors, c.message);
    EXPECT_EQ(TitleColors, c.title);
    EXPECT_EQ(DialogHotColor, c.dialogHot);
    EXPECT_EQ(MessageHotColor, c.messageHot);
    EXPECT_EQ(HelpHighlightAttr, c.helpHighlight);
    EXPECT_EQ(ShadowAttr, c.shadow);
    EXPECT_EQ(MenuColors, c.menu);
    EXPECT_EQ(WindowColors, c.dialog);
  }
}

TEST_F(ColorSchemesTest, TheRestOfStandardTwoAndMonochrome) {
  ApplyColorScheme(2);
  EXPECT_EQ(EditorBlockColors, (ColorPair{7, 1}));
  EXPECT_EQ(SelectedItemColors, (ColorPair{0, 3}));
  EXPECT_EQ(SelectedHotColor, 14);
  EXPECT_EQ(CommandBarHotColor, 14);
  EXPECT_EQ(PromptLineColors, (ColorPair{7, 5}));
  EXPECT_EQ(CommandLineTextColor, 15);
  ApplyColorScheme(3);
  EXPECT_EQ(EditorBlockColors, (ColorPair{0, 7}));
  EXPECT_EQ(SelectedItemColors, (ColorPair{7, 0}));
  EXPECT_EQ(PromptLineColors, (ColorPair{0, 7}));
  EXPECT_EQ(CommandLineTextColor, 0);
  EXPECT_EQ(ShadowAttr, 7);
  EXPECT_EQ(DialogColors, (ColorPair{7, 0}));
}

TEST_F(ColorSchemesTest, OtherNumbersOnlyDerive) {
  ApplyColorScheme(1);
  // A role changed by hand shows whether a call sets roles or only derives: after scheme 0 the
  // pair {15, 2} is still there, and the menu text has become 0x2F from it.
  DialogColors = {15, 2};
  ApplyColorScheme(0);
  EXPECT_EQ(DialogColors, (ColorPair{15, 2}));
  EXPECT_EQ(PanelColors, (ColorPair{7, 0}));
  EXPECT_EQ(MenuColors[kMenuText], 0x2F);
  EXPECT_EQ(MenuColors[kMenuDisabled], 0x20);
  EXPECT_EQ(WindowColors, (ColorPair{15, 2}));
  ApplyColorScheme(6);
  EXPECT_EQ(DialogColors, (ColorPair{15, 2}));
  ApplyColorScheme(1);
  EXPECT_EQ(DialogColors, (ColorPair{7, 1}));
  EXPECT_EQ(MenuColors, (MenuColorSet{0x17, 0x17, 0x17, 0x4F, 0x1E, 0x07, 0x10, 0x08}));
}

TEST_F(ColorSchemesTest, BoxFrameStyles) {
  ApplyBoxFrame(2);
  EXPECT_EQ(CurrentFrameChars(), kSingleFrame);
  ApplyBoxFrame(1);
  EXPECT_EQ(CurrentFrameChars(), (FrameChars{0xD5, 0xD4, 0xB8, 0xBE, 0xCD, 0xB3}));
  ApplyBoxFrame(0);
  EXPECT_EQ(CurrentFrameChars(), (FrameChars{0xDA, 0xC0, 0xBF, 0xD9, 0xC4, 0xB3}));
  // The frame characters are global too, so this last call decides what later code in the same
  // process finds.
  ApplyBoxFrame(1);
}

}  // namespace
}  // namespace quim
