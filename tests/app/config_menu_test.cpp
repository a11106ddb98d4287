// The configuration menu through the whole program: Ctrl-F10 on the main panel, its items,
// sub-menus and dialogs, the effects on the running program and the file written when it
// is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/settings.h"
#include "dos/lfn.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "platform/dos_calls.h"
#include "support/quim_session.h"
#include "support/screen_dump.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

using test::Chr;
using test::Ext;
using test::QuimSession;
using test::RowAttrs;
using test::RowText;
using test::SessionOptions;

// Chr makes the code of a character key, Ext that of an extended key from its scan code. The
// arrows, Tab, Enter and Esc drive the same menus as the hot letters.
const uint16_t kCtrlF10 = Ext(0x67), kEsc = Chr(27), kEnter = Chr(13), kTab = Chr(9),
               kDown = Ext(0x50), kUp = Ext(0x48);

// Screen row of menu item k (the menu's frame is on row LastRow div 2 - 10, item k on its
// inner row k + 1); the item's text starts at column 22.
int MenuTop() { return LastRow / 2 - 10; }
// Items count from 1, so item 1 lies two rows below the frame row and item 19 at MenuTop() + 20.
int ItemRow(int k) { return MenuTop() + k + 1; }
constexpr int kTextCol = 22;

// One key code per character. The cast to uint8_t comes first so that a character above 127 does
// not turn negative where char is signed.
std::vector<uint16_t> Keys(std::string_view text) {
  std::vector<uint16_t> keys;
  for (char c : text) keys.push_back(Chr(static_cast<uint8_t>(c)));
  return keys;
}
// Mixes typed text with single keys: Join({Keys("x"), {kEnter}}) gives the code of x followed by
// Enter.
std::vector<uint16_t> Join(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Keys for the main loop and a check that runs when they are used up, on the screen as it
// is at that moment.
struct Stage {
  // These keys must lead to the state that check looks at; keys and checks of later stages build
  // on what this one leaves open.
  std::vector<uint16_t> keys;
  // May be null for a stage that only has to type its keys; RunStages then goes straight on to the
  // next stage.
  std::function<void()> check;
};

// Runs the main loop on the stages one after the other. After the last stage the empty
// queue gives F3, which leaves whatever is open and then the main loop.
void RunStages(QuimSession& session, std::vector<Stage> stages) {
  // The hook is a copyable function object, so the list and the counter are shared. The hook and
  // the final check below must see the same counter.
  auto all = std::make_shared<std::vector<Stage>>(std::move(stages));
  // The number of stages whose keys have been handed out. It starts at 1 because Run gets the
  // first stage's keys itself. With two stages, the first empty queue checks stage 0, pushes stage
  // 1 and sets 2; the second checks stage 1, pushes nothing and sets 3.
  auto next = std::make_shared<std::size_t>(1);
  session.keys().SetEmptyQueueHook([all, next](HeadlessBackend& b) {
    // From here on nothing is pushed, so that the F3 keys can close what is open.
    if (*next > all->size()) return;
    const Stage& done = (*all)[*next - 1];
    // Runs before the next keys are pushed, while the screen still shows only the effect of this
    // stage's own keys.
    if (done.check) done.check();
    if (*next < all->size())
      for (uint16_t k : (*all)[*next].keys) b.PushKey(k);
    ++*next;
  });
  // The list needs at least one stage, as front() is taken without a test.
  session.Run(all->front().keys);
  // Taken off so that a later key wait in this session cannot run checks left over from this list.
  session.keys().SetEmptyQueueHook(nullptr);
  // The counter passes the size only after the last check has run. If the main loop ends early,
  // say after the first of two checks, it stands at 2 and the test fails instead of passing with
  // checks left out.
  EXPECT_GT(*next, all->size()) << "not every stage ran";
}

// Reads the file as raw bytes so that settings_offset values can index the result. A file that
// cannot be opened gives an empty string, so a caller must be sure it exists, or test the size,
// before indexing.
std::string ConfigBytes(QuimSession& session) {
  std::ifstream in(session.drive().home() + "/QUIM.CFG", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Tests that use these options run with LfnActive false, which disables item 18 and makes typed
// commands upper case.
SessionOptions LfnOff() {
  SessionOptions o;
  o.env = {"QUIM_LFN=0"};
  return o;
}
// Sets the height of the host screen, not that of the program, which starts with 25 rows even on a
// 50-row host while the condensed display is off.
SessionOptions Rows(int rows) {
  SessionOptions o;
  o.rows = rows;
  return o;
}

// A session whose configuration file holds the standard settings changed by edit.
std::unique_ptr<QuimSession> SessionWith(std::function<void(SettingsRecord&)> edit,
                                         SessionOptions options = {}) {
  // The order matters: edit works on the global Settings once the session exists, and the save
  // comes before the caller's Start. Without an edit nothing is saved here.
  auto session = std::make_unique<QuimSession>(std::move(options));
  if (edit) {
    edit(Settings);
    EXPECT_TRUE(SaveSettings().ok);
  }
  return session;
}

TEST(ConfigMenu, DrawsEveryItemWithItsValue) {
  // These values are set so that the expected texts do not hang on the standard settings: 0 shows
  // as NONE for the write check and 2 as LONG for the names.
  auto session = SessionWith([](SettingsRecord& s) {
    s.useXms = 1;
    s.verifyWrite = 0;
    s.insertMode = 1;
    s.displayLongNames = 2;
  });
  ASSERT_TRUE(session->Start());
  // Without long names item 18 would be drawn disabled, so the test stops here rather than check
  // the wrong state.
  ASSERT_TRUE(LfnActive);
  struct Row {
    int item;
    std::string text;
  };
  // The item text fills 36 columns and the value follows at kTextCol + 36. Trailing blanks belong
  // to the expected text, as they prove that the whole width is drawn.
  const std::vector<Row> rows = {
      {1, " Screen colors ...                  "},
      {2, " Use external editor                NO "},
      {3, " External editor file...            "},
      {4, " File filter...                     "},
      {5, " Swap code to disk/EMS              NO "},
      {6, " Use XMS memory                     YES"},
      {7, " Save directory tree                YES"},
      {8, " Verify write access                NONE    "},
      {9, " Condensed display                  NO "},
      {10, " Directory sort order ...           "},
      {11, " Insertmode at startup              YES"},
      {12, " User function keys ...             "},
      {13, " <unused>                           "},
      {14, " use idle time                      YES"},
      {15, " Printer configuration ...          "},
      {16, " Boxframe Style...                  "},
      {17, " Wait after program exec            YES"},
      {18, " Display long filenames             LONG "},
      {19, " Verify directory tree on drives... "},
  };
  RunStages(*session, {{{kCtrlF10}, [&] {
                          EXPECT_NE(RowText(MenuTop()).find("Configuration"), std::string::npos)
                              << test::ScreenText();
                          // Each row is compared over the length of its own text, because the
                          // values differ in width: NONE is padded to eight columns, YES and NO to
                          // three.
                          for (const Row& r : rows)
                            EXPECT_EQ(RowText(ItemRow(r.item), kTextCol,
                                              static_cast<int>(r.text.size())),
                                      r.text)
                                << "item " << r.item;
                          // The first item is current; 3 (no external editor) and 13 are
                          // disabled.
                          EXPECT_EQ(RowAttrs(ItemRow(1), kTextCol, 1)[0],
                                    static_cast<char>(MenuColors[kMenuBar]));
                          // Column + 2 is the second character of the item, which for item 3 is
                          // its hot letter x. A disabled item must show no hot colour there.
                          for (int item : {3, 13})
                            EXPECT_EQ(RowAttrs(ItemRow(item), kTextCol + 2, 1)[0],
                                      static_cast<char>(MenuColors[kMenuDisabled]))
                                << "item " << item;
                          // Hot letters: 'c' of "Screen colors", 'x' of "External".
                          EXPECT_EQ(RowAttrs(ItemRow(2), kTextCol + 3, 1)[0],
                                    static_cast<char>(MenuColors[kMenuHot]));
                          // Offset 0 is a blank, so + 3 is the last letter of "Use", the key that
                          // flips this item in the next test.
                          EXPECT_EQ(RowText(ItemRow(2), kTextCol + 3, 1), "e");
                          EXPECT_EQ(RowText(ScreenRows, 1, 14), "1Help  2      ");
                          EXPECT_EQ(HelpContext, 23);
                        }}});
  // Opening the menu and leaving it with F3 must not refuse a key.
  EXPECT_EQ(session->keys().BellCount(), 0);
}

// Each case is checked twice: on the screen while the menu is still open, then in the file written
// when the menu is left.
TEST(ConfigMenu, FlipsAndStepsChangeTheRecordAndTheItem) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;  // after Ctrl-F10
    int item;
    std::size_t offset;          // of the setting in the file
    uint8_t expected;
    std::string value;           // shown behind the item text
  };
  // The three-way settings step up and wrap. Both start at 1, so one press gives 2, and three
  // presses go 2, 0, 1 and end where they began, which proves the wrap.
  const std::vector<Case> cases = {
      {"use external editor", Keys("e"), 2, settings_offset::kUseExternalEditor, 1, "YES"},
      {"swap code", Keys("s"), 5, settings_offset::kSwapCode, 1, "YES"},
      {"save tree", Keys("a"), 7, settings_offset::kSaveTree, 0, "NO "},
      {"verify write once", Keys("v"), 8, settings_offset::kVerifyWrite, 2, "ALLWAYS "},
      {"verify write three times", Keys("vvv"), 8, settings_offset::kVerifyWrite, 1, "FLOPPYs "},
      {"insert mode", Keys("i"), 11, settings_offset::kInsertMode, 1, "YES"},
      // 'i' is also the hot letter of "use idle time": the first item takes it, so the bar
      // goes there past the disabled item 13.
      {"idle time", Join({Keys("i"), {kDown, kDown, kEnter}}), 14, settings_offset::kUseIdleTime,
       0, "NO "},
      {"wait after exec", Keys("t"), 17, settings_offset::kWaitAfterExec, 0, "NO "},
      {"long names once", Keys("l"), 18, settings_offset::kDisplayLongNames, 2, "LONG "},
      {"long names three times", Keys("lll"), 18, settings_offset::kDisplayLongNames, 1,
       "SHORT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case brings back the standard settings; otherwise one case's flip
    // would change the start value of the next.
    QuimSession session;
    ASSERT_TRUE(session.Start());
    std::vector<uint16_t> keys = {kCtrlF10};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    RunStages(session, {{keys, [&] {
                           EXPECT_EQ(RowText(ItemRow(c.item), kTextCol + 36,
                                             static_cast<int>(c.value.size())),
                                     c.value);
                         }}});
    // Must follow RunStages: the keys hold no Esc, so it is the closing F3 that leaves the menu
    // and has the file written.
    const std::string saved = ConfigBytes(session);
    // An assertion that ends the test, since indexing a short or empty file below would run past
    // its end.
    ASSERT_EQ(saved.size(), kSettingsSize);
    EXPECT_EQ(static_cast<uint8_t>(saved[c.offset]), c.expected);
    EXPECT_EQ(session.keys().BellCount(), 0);
  }
}

TEST(ConfigMenu, ExternalEditorItemFollowsTheFlipAndWarnsOfAMissingFile) {
  QuimSession session;
  // Gives the later entry c:\edit.exe something to find; c:\nothere.exe is left out on purpose.
  session.drive().WriteFile("edit.exe");
  ASSERT_TRUE(session.Start());
  RunStages(session,
            {{{kCtrlF10, Chr('x')}, [] {  // disabled: the key does nothing
                EXPECT_EQ(RowAttrs(ItemRow(3), kTextCol + 2, 1)[0],
                          static_cast<char>(MenuColors[kMenuDisabled]));
              }},
             {Join({Keys("ex"), Keys("c:\\nothere.exe"), {kEnter}}),
              [] {
                // The e of this stage turned the external editor on, which enabled item 3, so the
                // same x that did nothing before now opens the prompt.
                EXPECT_NE(test::ScreenText().find("Editorfile does not exist."), std::string::npos);
                EXPECT_NE(test::ScreenText().find("Reenter this parameter."), std::string::npos);
              }},
             {{Chr(' ')}, [] { EXPECT_EQ(Settings.editorFile.str(), "c:\\nothere.exe"); }},
             {Join({Keys("x"), {Chr(25)}, Keys("c:\\edit.exe"), {kEnter}}), [] {
                // Chr(25) empties the prompt of the earlier name before the new one is typed, so
                // the setting holds the new text alone.
                EXPECT_EQ(Settings.editorFile.str(), "c:\\edit.exe");
                EXPECT_EQ(test::ScreenText().find("Editorfile does not exist."), std::string::npos);
              }},
             // A host command as typed: a name found on PATH, a host path with arguments.
             {Join({Keys("x"), {Chr(25)}, Keys("vi"), {kEnter}}), [] {
                // This stage needs vi on the PATH of the host that runs the test.
                EXPECT_EQ(Settings.editorFile.str(), "vi");
                EXPECT_EQ(test::ScreenText().find("Editorfile does not exist."), std::string::npos);
              }},
             {Join({Keys("x"), {Chr(25)}, Keys("/bin/sh -e"), {kEnter}}), [] {
                // Only the program has to exist; the argument -e is stored with it and must not
                // make the lookup fail.
                EXPECT_EQ(Settings.editorFile.str(), "/bin/sh -e");
                EXPECT_EQ(test::ScreenText().find("Editorfile does not exist."), std::string::npos);
              }},
             {Join({Keys("x"), {Chr(25)}, Keys("no-such-editor-here -x"), {kEnter}}), [] {
                // The counterpart of the entry before: with arguments present, a program that is
                // not found still brings the warning. The blank of the next stage closes it.
                EXPECT_NE(test::ScreenText().find("Editorfile does not exist."), std::string::npos);
              }},
             {{Chr(' ')}, [] {}}});
  EXPECT_EQ(Settings.useExternalEditor, 1);
}

TEST(ConfigMenu, XmsFlipShowsTheNextStartNotice) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  // The start value is read rather than assumed, so the test holds whichever way the setting
  // stands.
  const uint8_t before = Settings.useXms;
  RunStages(session, {{{kCtrlF10, Chr('m')}, [] {
                         EXPECT_NE(test::ScreenText().find(
                                       "This change will be active from next program start."),
                                   std::string::npos);
                       }},
                      {{Chr(' ')}, [] {
                         // Any leftover of the notice would show here, as the menu has to be drawn
                         // clean again after the key.
                         EXPECT_EQ(test::ScreenText().find("This change will be active"),
                                   std::string::npos);
                       }}});
  EXPECT_EQ(Settings.useXms, before ? 0 : 1);
}

TEST(ConfigMenu, WithoutLongNamesTheLongNameItemIsDisabledAndTheDisplayStaysOff) {
  // The file asks for LONG although this session has no long names, so that the stored wish and
  // the real display can be told apart.
  auto session = SessionWith([](SettingsRecord& s) { s.displayLongNames = 2; },
                             LfnOff());
  ASSERT_TRUE(session->Start());
  ASSERT_FALSE(LfnActive);
  RunStages(*session, {{{kCtrlF10, Chr('l')}, [] {
                          EXPECT_EQ(RowAttrs(ItemRow(18), kTextCol + 2, 1)[0],
                                    static_cast<char>(MenuColors[kMenuDisabled]));
                          // The l was typed, yet the value still reads LONG; a step from 2 would
                          // have changed it.
                          EXPECT_EQ(RowText(ItemRow(18), kTextCol + 36, 5), "LONG ");
                        }}});
  EXPECT_EQ(Settings.displayLongNames, 2);
  // The mode stays at 2 while the display is off: the setting is kept for a session that has long
  // names, and LfnDisplay() does not follow from the mode alone.
  EXPECT_FALSE(LfnDisplay());
  EXPECT_EQ(LfnDisplayMode(), 2);
}

TEST(ConfigMenu, LeavingWithLongNamesSetsTheDisplayMode) {
  auto session = SessionWith([](SettingsRecord& s) { s.displayLongNames = 0; });
  ASSERT_TRUE(session->Start());
  ASSERT_FALSE(LfnDisplay());
  // Two steps lead from 0 over 1 to 2. The Esc is part of the stage because the display mode is
  // checked after the menu has been left.
  RunStages(*session, {{{kCtrlF10, Chr('l'), Chr('l'), kEsc}, nullptr}});
  EXPECT_TRUE(LfnDisplay());
  EXPECT_EQ(LfnDisplayMode(), 2);
}

TEST(ConfigMenu, ColourSchemeIsAppliedAndTheMainScreenRedrawnInIt) {
  QuimSession session;
  session.drive().WriteFile("a.txt");
  ASSERT_TRUE(session.Start());
  RunStages(session,
            {{{kCtrlF10, Chr('c')}, [] {
                // The sub-menu's frame is four rows below that of the main menu. Its items start
                // on the next row, so Blue on row + 5 is the fifth, matching scheme 5.
                EXPECT_NE(RowText(LastRow / 2 - 6).find("Colors"), std::string::npos);
                EXPECT_EQ(RowText(LastRow / 2 - 6 + 1, 47, 12), " Standard1  ");
                EXPECT_EQ(RowText(LastRow / 2 - 6 + 5, 47, 12), " Blue       ");
              }},
             {{Chr('b')}, [] {
                // Blue: the panel 7 on 1, the title 0 on 7; the menu is back on top.
                EXPECT_EQ(Settings.colorScheme, 5);
                // The high digit of an attribute is the background and the low one the text
                // colour: 0x70 is 0 on 7, 0x17 is 7 on 1.
                EXPECT_EQ(RowAttrs(1, 1, 1)[0], static_cast<char>(0x70));
                // Column 75 is to the right of the menu, so this cell shows the panel underneath
                // and proves that it was redrawn too.
                EXPECT_EQ(RowAttrs(10, 75, 1)[0], static_cast<char>(0x17));
                EXPECT_EQ(RowAttrs(ScreenRows, 2, 1)[0], static_cast<char>(0x70));  // label
                EXPECT_EQ(RowAttrs(ListTop, 75, 1)[0], static_cast<char>(HighlightColors.Attr()));
                EXPECT_EQ(HighlightColors.Attr(), 0x3E);
                EXPECT_NE(RowText(MenuTop()).find("Configuration"), std::string::npos);
                EXPECT_EQ(RowAttrs(MenuTop(), 20, 1)[0], static_cast<char>(0x70));
                // The last chosen item is current again.
                EXPECT_EQ(RowAttrs(ItemRow(1), kTextCol, 1)[0], static_cast<char>(0x3E));
              }}});
  EXPECT_EQ(static_cast<uint8_t>(ConfigBytes(session)[settings_offset::kColorScheme]), 5);
}

TEST(ConfigMenu, ColourSubMenuEscReturnsToTheMenu) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  // Esc closes only the sub-menu and chooses nothing, so the scheme must still be 1 at the end.
  RunStages(session, {{{kCtrlF10, Chr('c'), kEsc}, [] {
                         EXPECT_EQ(test::ScreenText().find("Standard1"), std::string::npos);
                         EXPECT_NE(RowText(MenuTop()).find("Configuration"), std::string::npos);
                       }}});
  EXPECT_EQ(Settings.colorScheme, 1);
}

TEST(ConfigMenu, BoxFrameChoiceRedrawsWithTheDoubleFrame) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  // In code page 437 0xDA is the corner with single lines and 0xD5 the one with a double
  // horizontal line.
  ASSERT_EQ(CellChar(DirBoxTop, 1), 0xDA);
  RunStages(session, {{{kCtrlF10, Chr('b'), Chr('d')}, [] {
                         EXPECT_EQ(CellChar(DirBoxTop, 1), 0xD5);  // the main panel's box
                         EXPECT_EQ(CellChar(MenuTop(), 20), 0xD5);  // the menu built again
                       }}});
  EXPECT_EQ(Settings.boxFrame, 1);
  // The frame set in use must change along with the stored setting, or windows opened later would
  // keep the old lines.
  EXPECT_EQ(CurrentFrameChars(), kDoubleFrame);
}

TEST(ConfigMenu, SortOrderBecomesThePanelsAndTheDefault) {
  QuimSession session;
  // The sizes, 4 and 2 bytes, run against the order of the names, so sorting by size and by name
  // give different lists.
  session.drive().WriteFile("a.txt", "1234");
  session.drive().WriteFile("b.txt", "12");
  ASSERT_TRUE(session.Start());
  RunStages(session, {{{kCtrlF10, Chr('d'), Chr('s')}, [] {
                         EXPECT_NE(RowText(MenuTop()).find("Configuration"), std::string::npos);
                       }}});
  EXPECT_EQ(Settings.sortOrder, 3);
  // The choice goes both to the stored default and to the open panel, and the file table must
  // already be in the new order.
  EXPECT_EQ(CurrentPanel->sortOrder, 3);
  EXPECT_EQ(FileTable[1].name.str(), "B");
}

TEST(ConfigMenu, DefaultFilterIsEditedAndThePanelFilterKept) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  // Chr(25) clears the old filter first. The text is typed in lower case and stored in upper case.
  RunStages(session, {{Join({{kCtrlF10, Chr('f'), Chr(25)}, Keys("*.txt"), {kEnter}}), nullptr}});
  EXPECT_EQ(Settings.nameFilter.str(), "*.TXT");
  // The string is stored with its length in front, so the byte at the offset is 5 for *.TXT.
  EXPECT_EQ(static_cast<uint8_t>(ConfigBytes(session)[settings_offset::kNameFilter]), 5);
}

TEST(ConfigMenu, PrinterAndDriveListPrompts) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  RunStages(session,
            {{Join({{kCtrlF10, Chr('p'), Chr('d'), Chr(25)}, {kEnter}}), nullptr},
             {Join({Keys("ph"), Keys("Page"), {kEnter}}), nullptr},
             {Join({Keys("y"), {Chr(25)}, Keys("c1d-e")}),
              [] {
                // This stage has no Enter, so the prompt is still open when the check runs; the
                // next stage confirms it.
                EXPECT_NE(test::ScreenText().find("Drivenames to verify tree structure:"),
                          std::string::npos);
              }},
             {{kEnter}, nullptr}});
  EXPECT_EQ(Settings.printDevice.str(), "PRN");  // an empty device is PRN
  EXPECT_EQ(Settings.printHeader.str(), "Page");
  // From c1d-e the letters are taken in upper case and the 1 and the dash are dropped.
  EXPECT_EQ(Settings.verifyDrives.str(), "CDE");
  EXPECT_GE(session.keys().BellCount(), 2);  // the digit and the dash were refused
}

TEST(ConfigMenu, UserKeyEditorStoresEveryCellAndUpdatesTheLabels) {
  // Without long names the command typed as "echo hi" becomes ECHO HI; the next test shows the
  // other case.
  QuimSession session(LfnOff());
  ASSERT_TRUE(session.Start());
  // The top row of the key table's window. Key Fn is on row top + 2 + n: F1 on top + 3, F12 on top
  // + 14.
  const int top = ScreenRows / 2 - 8;
  RunStages(
      session,
      {{{kCtrlF10, Chr('u')}, [] {
          EXPECT_NE(test::ScreenText().find("F-keys"), std::string::npos);
          EXPECT_EQ(HelpContext, 30);
        }},
       {Join({{Chr('a')}, Keys("Mail"), {kTab}, Keys("echo hi"), {kEnter}, Keys("n")}),
        [top] {
          // The stage fills F1's row from left to right: Mail in the label, Tab to the command,
          // Enter to Wait, and n, which fills that cell and moves on to UseLFN.
          EXPECT_EQ(HelpContext, 71);
          EXPECT_EQ(RowText(top + 1, 4, 69),
                    "Key       KeyText DOS Command line                        Wait UseLFN");
          EXPECT_EQ(RowText(top + 3, 4, 9), "  ALT-F1:");
          EXPECT_EQ(RowText(top + 14, 4, 10), "  ALT-F12:");
          EXPECT_EQ(RowText(top + 3, 15, 6), "Mail  ");
          EXPECT_EQ(RowText(top + 3, 22, 8), "ECHO HI ");
          // Wait is at column 65 and UseLFN at column 69, so the five characters cover both cells
          // and the gap.
          EXPECT_EQ(RowText(top + 3, 65, 5), "N   N");
          EXPECT_EQ(RowAttrs(top + 3, 15, 1)[0], static_cast<char>(InputColors.Attr()));
        }},
       // UseLFN of F1 (a full cell goes on to F2's label), Up twice wraps to F12's label,
       // Down back to F1; Shift-Tab wraps to F12's UseLFN and a full cell on to F1's label.
       {Join({Keys("y"), {kUp, kUp}, Keys("Last"), {kDown, Ext(0x0F)}, Keys("y")}), [top] {
          EXPECT_EQ(RowText(top + 3, 65, 5), "N   Y");
          EXPECT_EQ(RowText(top + 14, 15, 6), "Last  ");
          // Only UseLFN was typed in F12's row; the Y for Wait is the value it had before.
          EXPECT_EQ(RowText(top + 14, 65, 5), "Y   Y");
          EXPECT_EQ(CursorRow(), 3);  // on F1's row: window row 3
          // The cursor position counts within the window, so 2 is taken from the screen column 15
          // of the label, as top is from the row.
          EXPECT_EQ(CursorCol(), 15 - 2);
        }},
       {{kEsc}, [] { EXPECT_NE(RowText(MenuTop()).find("Configuration"), std::string::npos); }}});
  // A label keeps the blanks that pad it to six characters, while a command is stored without
  // them.
  EXPECT_EQ(Settings.altLabels[0].str(), "Mail  ");
  EXPECT_EQ(Settings.altCommands[0].str(), "ECHO HI");
  EXPECT_EQ(Settings.altWait[0], 0);
  EXPECT_EQ(Settings.altUseLfn[0], 1);
  EXPECT_EQ(Settings.altLabels[11].str(), "Last  ");
  EXPECT_EQ(Settings.altUseLfn[11], 1);
  // The settings count from 0 and the key labels from 1, so altLabels[0] belongs to entry 1 and
  // altLabels[11] to entry 12.
  EXPECT_EQ(MainAltKeyLabels[1].str(), "Mail  ");
  EXPECT_EQ(MainAltKeyLabels[12].str(), "Last  ");
  const std::string saved = ConfigBytes(session);
  // Seven bytes: the length 6 and the padded label. The escape \x06 ends before M only because M
  // is no hex digit; a label starting with A to F would need a split literal.
  EXPECT_EQ(saved.substr(settings_offset::kAltLabels, 7), std::string("\x06Mail  "));
}

TEST(ConfigMenu, ShiftKeyTableKeepsLowerCaseWithLongNames) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  ASSERT_TRUE(LfnActive);
  // The same command is entered twice, left once by Esc straight from the cell and once by Enter
  // and then Esc.
  RunStages(session, {{Join({{kCtrlF10, Chr('u'), Chr('s'), kTab}, Keys("echo hi  "), {kEsc}}),
                       nullptr},
                      {Join({Keys("us"), {kTab}, Keys("echo hi  "), {kEnter, kEsc}}), nullptr}});
  EXPECT_EQ(Settings.shiftCommands[0].str(), "echo hi");  // blanks at the end removed
  // Tab skipped the label, so it must remain six blanks.
  EXPECT_EQ(MainShiftKeyLabels[1].str(), "      ");
}

TEST(ConfigMenu, UserKeyLabelsAreSetAtStartUp) {
  // Index 2 is the third key and index 10 the eleventh, hence entries 3 and 11 below. No menu is
  // opened: Start alone has to copy the labels.
  auto session = SessionWith([](SettingsRecord& s) {
    s.altLabels[2] = "Prog  ";
    s.shiftLabels[10] = "Sh11  ";
  });
  ASSERT_TRUE(session->Start());
  EXPECT_EQ(MainAltKeyLabels[3].str(), "Prog  ");
  EXPECT_EQ(MainShiftKeyLabels[11].str(), "Sh11  ");
}

TEST(ConfigMenu, LeavingWritesTheFileAndReportsAFailedWrite) {
  QuimSession session;
  ASSERT_TRUE(session.Start());
  const std::string cfg = session.drive().home() + "/QUIM.CFG";
  // Even without a change the file is written.
  std::filesystem::remove(cfg);
  // The file was removed just before, so its full size afterwards can only come from this visit to
  // the menu.
  RunStages(session, {{{kCtrlF10, kEsc}, nullptr}});
  EXPECT_EQ(ConfigBytes(session).size(), kSettingsSize);

  // The file stays readable but refuses writing. The test has to run as an ordinary user, because
  // root is not held back by these bits.
  std::filesystem::permissions(cfg, std::filesystem::perms::owner_read |
                                        std::filesystem::perms::group_read |
                                        std::filesystem::perms::others_read);
  // The s flips the swap setting so that memory and file differ once the write has failed.
  RunStages(session, {{{kCtrlF10, Chr('s'), kEsc}, [] {
                         const std::string screen = test::ScreenText();
                         EXPECT_NE(screen.find("Error writing configuration file."),
                                   std::string::npos)
                             << screen;
                         EXPECT_NE(screen.find("QUIM.CFG"), std::string::npos);
                         EXPECT_NE(screen.find("Access denied."), std::string::npos);
                       }},
                      {{Chr(' ')}, nullptr}});
  EXPECT_EQ(Settings.swapCode, 1);  // kept in memory
  // The file still holds the 0 from the earlier successful write, so the failed one left this byte
  // alone.
  EXPECT_EQ(static_cast<uint8_t>(ConfigBytes(session)[settings_offset::kSwapCode]), 0);
  // Adds back just the owner's write bit, so that later saves to this file are not refused.
  std::filesystem::permissions(cfg, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

TEST(ConfigMenu, CondensedDisplayOnAFiftyRowHostAndBack) {
  QuimSession session(Rows(50));
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) session.drive().WriteFile(name);
  ASSERT_TRUE(session.Start());
  ASSERT_EQ(ScreenRows, 25);
  RunStages(session,
            {{{kDown, kDown, kCtrlF10, Chr('o')}, [] {
                // The two Downs move the bar away before the switch, so cursorRow 1 and topIndex 0
                // show that the new layout starts again at the top.
                EXPECT_EQ(ScreenRows, 50);
                // Eight rows are not part of the list: 50 - 8 is 42 here, and 25 - 8 gives the 17
                // checked after switching back.
                EXPECT_EQ(ListRows, 42);
                EXPECT_EQ(TaggedBoxTop, 42);
                EXPECT_EQ(CurrentPanel->cursorRow, 1);
                EXPECT_EQ(CurrentPanel->topIndex, 0);
                EXPECT_EQ(RowText(ItemRow(9), kTextCol + 36, 3), "YES");
                EXPECT_NE(RowText(MenuTop()).find("Configuration"), std::string::npos);
                EXPECT_EQ(RowText(TaggedBoxTop + 1, 3, 19), "Tagged Files Status");
                // The key bar has to move to the new last row, 50.
                EXPECT_EQ(RowText(50, 1, 5), "1Help");
              }},
             {{Chr('o')}, [] {
                EXPECT_EQ(ScreenRows, 25);
                EXPECT_EQ(ListRows, 17);
                EXPECT_EQ(RowText(ItemRow(9), kTextCol + 36, 3), "NO ");
                EXPECT_NE(RowText(MenuTop()).find("Configuration"), std::string::npos);
              }}});
  EXPECT_EQ(Settings.condensedDisplay, 0);
  // The dialog position must also be the one for 25 rows again, not one left from the 50-row
  // layout.
  EXPECT_EQ(DialogTop, 10);
}

}  // namespace
}  // namespace quim
