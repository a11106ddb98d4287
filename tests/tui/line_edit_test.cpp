/*
 * Drives the one-line text editor and the dialogs that ask for a line of text with scripted
 * keystrokes, then checks the resulting text, the key that ended the edit, the cursor and the
 * screen cells. The tables of editing cases go through Walk, which queues the keys, edits a field
 * at column 10, row 5, and uses a hook on the empty key queue to note the cursor and press the
 * ending key. Checks that need a field still open sit inside such hooks, since a dialog has
 * restored the screen by the time it returns. Insert mode, LastKey, TextAttr and the key queue are
 * shared state, so cases set what they depend on.
 */
#include "tui/line_edit.h"

#include <string>
#include <vector>

#include "tui/input_box.h"
#include "tui/key_bar.h"
#include "tui_fixture.h"

namespace quim {
namespace {

using test::RowAttrs;
using test::RowText;
using test::ScreenText;

// Scan codes of keys that have no character. They go into the queue through Ext or PushExtended;
// pushed as plain characters they would be taken for letters, as 0x4B is also the letter K.
constexpr uint8_t kHome = 0x47, kEnd = 0x4F, kLeft = 0x4B, kRight = 0x4D, kDel = 0x53, kIns = 0x52,
                  kUp = 0x48, kDown = 0x50, kCtrlLeft = 0x73, kCtrlRight = 0x74, kF1 = 0x3B,
                  kF3 = 0x3D, kShiftTab = 0x0F, kF9 = 0x43;

uint16_t Ext(uint8_t scan) { return ExtKey(scan); }

class LineEditTest : public TuiTest {
 protected:
  // One edit: the text before, the keys, the field's size and what must come out. insert is the
  // typing mode at the start, which an Ins among the keys can still change.
  struct Case {
    const char* name;
    std::string start;
    std::vector<uint16_t> keys;  // pushed before editing starts
    bool insert;
    int width, maxLen;
    std::string result;
    uint8_t exitKey;
    int cursorCol = 0;  // 1-based field column when the keys ran out (0: not checked)
  };
  // Runs each case in a fresh field with the same options. The keys are queued before the edit
  // starts, so the hook first runs when they are used up and the field is still open, which is
  // when the cursor is worth reading.
  void Walk(const std::vector<Case>& cases, const LineEditOptions& how = {}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Set anew for each case, so the typing mode one case ends with does not decide how the next
      // one types.
      LineEditInsert = c.insert;
      for (uint16_t k : c.keys) keys().PushKey(k);
      int cursorCol = 0;
      OnWait([&] {
        uint16_t pos, shape;
        SaveCursor(pos, shape);
        // The low byte of the saved position is the 1-based screen column. With the field at
        // column 10, screen column 21 gives 21 - 10 + 1 = 12, the twelfth field position.
        cursorCol = (pos & 0xFF) - 10 + 1;
        // Esc for the cases that expect 27, Enter for the rest. Cases that expect another code,
        // such as 9 for Tab, must end through their own keys; an Enter from here would make them
        // fail.
        keys().PushChar(c.exitKey == 27 ? 27 : 13);
      });
      LongStr text(c.start);
      TextAttr = 0x70;
      // The field begins at the cursor, so this fixes the column 10 that the hook subtracts.
      MoveCursor(10, 5);
      uint8_t exitKey = 0;
      EditLine(text, exitKey, c.width, c.maxLen, how);
      EXPECT_EQ(text.str(), c.result);
      EXPECT_EQ(exitKey, c.exitKey);
      EXPECT_EQ(LastKey, c.exitKey);
      if (c.cursorCol) {
        EXPECT_EQ(cursorCol, c.cursorCol);
      }
      // The hook holds references to this iteration's variables, so it has to be gone before they
      // are. The auto-exit case "abcd" in a field of 3 shows why the queue is emptied too: the
      // edit ends on c and d stays queued.
      keys().SetEmptyQueueHook(nullptr);
      DrainKeys();  // what a case left typed ahead
    }
  }
  // One key word per character. The cast to an unsigned byte keeps characters above 7Fh from being
  // sign-extended into a wrong key word.
  static std::vector<uint16_t> Text(std::string_view s) {
    std::vector<uint16_t> out;
    for (char ch : s) out.push_back(CharKeyWord(static_cast<uint8_t>(ch)));
    return out;
  }
  // Takes the first list by value, so it can be extended and returned without touching the
  // caller's.
  static std::vector<uint16_t> Cat(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(LineEditTest, TwelveByTwelveFieldKeepsTheCursorOnTwelve) {
  // A full field keeps the cursor on its last column instead of moving past it. Overwriting, M
  // lands on L; inserting, M goes in before L and L falls off the end, so both give ABCDEFGHIJKM.
  // In the last case width 5 wins over maxLen 20: E to H all land on column 5 and H remains.
  Walk({
      {"overwrite: the 13th replaces the 12th", "", Text("ABCDEFGHIJKLM"), false, 12, 12,
       "ABCDEFGHIJKM", 13, 12},
      {"insert: the 13th goes before the 12th, which is pushed out", "", Text("ABCDEFGHIJKLM"),
       true, 12, 12, "ABCDEFGHIJKM", 13, 12},
      {"overwrite over existing text", "ABCDEFGHIJKL", Cat({Ext(kLeft)}, Text("xy")), false, 12, 12,
       "xyCDEFGHIJKL", 13, 3},
      {"insert over existing text", "ABCDEFGHIJKL", Text("xy"), true, 12, 12, "xyABCDEFGHIJ", 13,
       3},
      {"insert at the end of a full field", "ABCDEFGHIJKL", Cat({Ext(kEnd)}, Text("Z")), true, 12,
       12, "ABCDEFGHIJKZ", 13, 12},
      {"without scrolling maxLen is the width", "", Text("ABCDEFGH"), false, 5, 20, "ABCDH", 13, 5},
  });
}

TEST_F(LineEditTest, EditingKeys) {
  // Plain numbers in the key lists are control characters, such as 20 for Ctrl-T. Word jumps stop
  // after delimiters as well as blanks: in "one two+three" the first Ctrl-Right reaches column 5
  // and the second passes the plus sign to column 9. End puts the cursor one past the text, so
  // three characters give column 4.
  Walk({
      {"Ctrl-T deletes the word and the blanks after it",
       "abc def",
       {20},
       false,
       20,
       20,
       "def",
       13},
      {"Ctrl-T on a delimiter deletes to the next word",
       "ab.;cd",
       {Ext(kRight), Ext(kRight), 20},
       false,
       20,
       20,
       "abcd",
       13},
      {"Ctrl-Y then Esc keeps the text", "keep me", {25}, false, 20, 20, "keep me", 27},
      {"Ctrl-Y then Enter empties it", "gone", {25}, false, 20, 20, "", 13, 1},
      {"Esc keeps the old text", "old", Text("new"), false, 20, 20, "old", 27},
      {"F3 counts as Esc", "old", Cat(Text("new"), {Ext(kF3)}), false, 20, 20, "old", 27},
      {"Backspace", "abc", {Ext(kEnd), 8}, false, 20, 20, "ab", 13, 3},
      {"Backspace at the start does nothing", "abc", {8}, false, 20, 20, "abc", 13, 1},
      {"Del", "abc", {Ext(kRight), Ext(kDel)}, false, 20, 20, "ac", 13, 2},
      {"Ins toggles insert mode", "abc", Cat({Ext(kIns)}, Text("x")), false, 20, 20, "xabc", 13, 2},
      {"End goes past the text", "abc", {Ext(kEnd)}, false, 20, 20, "abc", 13, 4},
      {"Home", "abc", {Ext(kEnd), Ext(kHome)}, false, 20, 20, "abc", 13, 1},
      {"Right past the end appends a blank",
       "ab",
       {Ext(kEnd), Ext(kRight)},
       false,
       20,
       20,
       "ab ",
       13,
       4},
      {"Ctrl-Right to the next word",
       "one two+three",
       {Ext(kCtrlRight), Ext(kCtrlRight)},
       false,
       20,
       20,
       "one two+three",
       13,
       9},
      {"Ctrl-Left to the previous word",
       "one two three",
       {Ext(kEnd), Ext(kCtrlLeft), Ext(kCtrlLeft)},
       false,
       20,
       20,
       "one two three",
       13,
       5},
      {"Ctrl-P takes a control character literally", "", {16, 1}, false, 20, 20, "\x01", 13},
      {"other control characters are ignored", "", {2, 'a', 6}, false, 20, 20, "a", 13},
      {"Tab ends", "x", {9}, false, 20, 20, "x", 9},
      {"typed ahead: a, Left, b is ba, never a letter K",
       "",
       {'a', Ext(kLeft), 'b'},
       true,
       20,
       20,
       "ba",
       13},
      {"unknown extended keys go to the hook that does nothing",
       "",
       {Ext(kF9), Ext(kUp), 'q'},
       false,
       20,
       20,
       "q",
       13},
  });
}

TEST_F(LineEditTest, Settings) {
  Walk({{"upper case", "", Text("ab1"), false, 20, 20, "AB1", 13}}, {.upcase = true});
  // The bell count runs on through the test, so it is compared with its value just before the
  // refused keys. The colon and the backslash are typed, not pasted, and ring once each.
  const int bells = keys().BellCount();
  Walk({{"forbidden characters are refused", "", Text("a:b\\c"), false, 20, 20, "abc", 13}},
       {.forbidden = "\\:"});
  EXPECT_EQ(keys().BellCount(), bells + 2);
  Walk({{"numeric", "", Text("1a2"), false, 20, 20, "12", 13}}, {.numeric = true});
  // Leaving forwards reports 9, the code Tab gives, and leaving backwards 15, the code of
  // Shift-Tab, so a form can treat both ways alike.
  Walk({{"auto-exit on typing the last position", "", Text("abcd"), false, 3, 3, "abc", 9},
        {"auto-exit on Right at the end", "abc", {Ext(kEnd), Ext(kRight)}, false, 3, 3, "abc", 9},
        {"auto-exit on Left at the start", "abc", {Ext(kLeft)}, false, 3, 3, "abc", 15}},
       {.autoExit = true});
  // Here the key itself ends the edit, with 5 for Up and 24 for Down, before the queue runs dry
  // and Walk's Enter is needed.
  Walk({{"Up leaves the field", "x", {Ext(kUp)}, false, 5, 5, "x", 5},
        {"Down leaves the field", "x", {Ext(kDown)}, false, 5, 5, "x", 24},
        {"Shift-Tab leaves the field", "x", {Ext(kShiftTab)}, false, 5, 5, "x", 15}},
       {.navigation = true});
  // With scrolling, maxLen limits the text and the width only the view. Once ten characters are
  // in, k and l each replace the tenth, which turns "abcdefghij" into "abcdefghil" with the cursor
  // on column 5.
  Walk({{"scrolling field", "", Text("abcdefgh"), false, 5, 10, "abcdefgh", 13, 5},
        {"scrolling stops at maxLen", "", Text("abcdefghijkl"), false, 5, 10, "abcdefghil", 13, 5},
        {"End scrolls the tail into view",
         "abcdefgh",
         {Ext(kEnd)},
         false,
         5,
         10,
         "abcdefgh",
         13,
         5}},
       {.scroll = true});
  // The field shows the text from the scroll offset.
  LongStr text("abcdefgh");
  keys().PushExtended(kEnd);
  keys().PushChar(13);
  MoveCursor(10, 5);
  uint8_t exitKey = 0;
  EditLine(text, exitKey, 5, 10, {.scroll = true});
  // End puts the cursor on position 9, one past the eight characters. To show that in column 5 the
  // field scrolls by 4, so it starts at e and the cursor stands on the closing blank.
  EXPECT_EQ(RowText(5, 10, 5), "efgh ");
}

// A hidden field shows blanks and puts the cursor at its start whatever is typed; no option
// of one call is left for the next.
TEST_F(LineEditTest, AHiddenFieldShowsNothingAndLeavesNothingBehind) {
  int cursorCol = 0;
  // Runs once the six letters have been taken, so the blank field and the resting cursor are seen
  // with text already typed.
  OnWait([&] {
    EXPECT_EQ(RowText(5, 10, 8), "        ");
    uint16_t pos, shape;
    SaveCursor(pos, shape);
    cursorCol = pos & 0xFF;
    keys().PushChar(13);
  });
  keys().PushText("secret");
  LongStr text;
  MoveCursor(10, 5);
  uint8_t exitKey = 0;
  EditLine(text, exitKey, 8, 8, {.upcase = true, .scroll = true, .hidden = true});
  EXPECT_EQ(text.str(), "SECRET");
  EXPECT_EQ(cursorCol, 10);
  // The hook expects a blank field, which would be wrong for the visible one that follows.
  keys().SetEmptyQueueHook(nullptr);
  // Holds for an empty buffer as well as for one filled with zero bytes; a single character left
  // over fails it.
  EXPECT_TRUE(LineEditText().find_first_not_of('\0') == std::string_view::npos)
      << "the editor keeps a copy of the secret";
  // The next field: shown, in its own case, not scrolling.
  keys().PushText("plain");
  keys().PushChar(13);
  LongStr next;
  MoveCursor(10, 5);
  // Each option of the hidden edit would show here: upcase would give PLAIN, hidden would leave
  // the five cells blank.
  EditLine(next, exitKey, 5, 20);
  EXPECT_EQ(next.str(), "plain");
  EXPECT_EQ(RowText(5, 10, 5), "plain");
}

// Pasted text (bracketed paste) is typed up to its first line break: the break and the
// rest are dropped with one bell, so a pasted newline never ends the input; refused pasted
// characters ring once per paste, typed ones each.
TEST_F(LineEditTest, APasteIsTypedUpToItsFirstLineBreak) {
  // The markers ESC [200~ and ESC [201~ enclose what the terminal reports as pasted. refuseFull
  // makes a full field turn characters away instead of replacing the last one: "abcdefghij" in
  // five columns leaves abcde, with one bell for the paste and one for the typed "!".
  struct Case {
    const char* name;
    std::string_view pasted;  // terminal bytes
    bool refuseFull;
    int width;
    std::string result;  // after the paste and a typed "!"
    int bells;
  };
  const Case kCases[] = {
      {"a line and a newline: the command waits for Enter", "\033[200~touch X\r\nrm x\033[201~",
       false, 20, "touch X!", 1},
      {"a bare line rings nothing", "\033[200~ls -l\033[201~", false, 20, "ls -l!", 0},
      {"a line break first leaves the field as it was", "\033[200~\nrm\033[201~", false, 20, "!",
       1},
      {"past the end of a full field: one bell, and one for the typed key", "\033[200~abcdefghij\033[201~",
       true, 5, "abcde", 2},
      {"forbidden characters in a paste: one bell", "\033[200~a:b\\c:d\033[201~", false, 20,
       "abcd!", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LineEditInsert = true;
    keys().PushBytes(c.pasted);
    // Set when the editor asks for another key after the paste. If a pasted line break had ended
    // the edit, the hook would not have run and this would still be false.
    bool waited = false;
    OnWait([&] {
      waited = true;
      keys().PushChar('!');
      keys().PushChar(13);
    });
    const int bells = keys().BellCount();
    LongStr text("");
    MoveCursor(10, 5);
    uint8_t exitKey = 0;
    EditLine(text, exitKey, c.width, c.width, {.forbidden = "\\:", .refuseFull = c.refuseFull});
    EXPECT_TRUE(waited) << "the paste ended the input";
    EXPECT_EQ(text.str(), c.result);
    EXPECT_EQ(exitKey, 13);
    EXPECT_EQ(keys().BellCount() - bells, c.bells);
    keys().SetEmptyQueueHook(nullptr);
    DrainKeys();
  }
}

// A click in the field puts the cursor under it; a click elsewhere ends nothing by itself.
TEST_F(LineEditTest, AClickPlacesTheCursor) {
  // The X typed after the click marks where the cursor went. Column 13 is the field's fourth
  // position, so X goes in before d.
  struct Case {
    const char* name;
    int col, row;  // 1-based screen cell of the click; the field is at column 10, row 5
    std::string result;
  };
  const Case kCases[] = {
      {"on the fourth character", 13, 5, "abcXdef"},
      {"on the first", 10, 5, "Xabcdef"},
      {"past the text: at its end", 25, 5, "abcdefX"},
      {"on another row: where it was (at the start)", 13, 9, "Xabcdef"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LineEditInsert = true;
    // Mouse reports count cells from 0, while the table and the screen calls count from 1.
    keys().PushMouse(MouseReport::Left, c.col - 1, c.row - 1);
    keys().PushChar('X');
    keys().PushChar(13);
    LongStr text("abcdef");
    MoveCursor(10, 5);
    uint8_t exitKey = 0;
    EditLine(text, exitKey, 20, 20);
    EXPECT_EQ(text.str(), c.result);
    EXPECT_EQ(exitKey, 13);
  }
}

TEST_F(LineEditTest, StuffedKeysComeFirstAndHooksRun) {
  // Static, so the hook can change it without a capture, and set to 0 in the test because a static
  // keeps its value if the test runs again.
  static int f1;
  f1 = 0;
  SetLineEditF1Hook([] { ++f1; });
  // Returning true ends the edit with the code put in endKey, here 200; false leaves the key
  // unhandled. F1 runs its own hook and editing goes on, or F9 would not be reached.
  auto hook = [](uint8_t scan, uint8_t& endKey) {
    if (scan != kF9) return false;
    endKey = 200;
    return true;
  };
  StuffKeys("AB");
  keys().PushText("c");
  keys().PushExtended(kF1);
  keys().PushExtended(kF9);
  LongStr text;
  MoveCursor(1, 3);
  uint8_t exitKey = 0;
  EditLine(text, exitKey, 10, 10, {.extHook = hook});
  EXPECT_EQ(text.str(), "ABc");
  EXPECT_EQ(exitKey, 200);
  EXPECT_EQ(f1, 1);
}

TEST_F(LineEditTest, ShortStrTargetsAreCut) {
  // The field would take 40 characters but the target has room for 4. Either typing mode leaves
  // "cdef": overwriting replaces ab, and inserting pushes ab out past the fourth character.
  ShortStr<4> small("ab");
  keys().PushText("cdef");
  keys().PushChar(13);
  MoveCursor(1, 3);
  uint8_t exitKey = 0;
  EditLine(small, exitKey, 10, 40, {.scroll = true});
  EXPECT_EQ(small.str(), "cdef");
}

class InputBoxTest : public TuiTest {};

TEST_F(InputBoxTest, NamesBecomeEightDotThree) {
  struct Case {
    const char* typed;
    const char* result;
  };
  // The forbidden set passed below is empty, so the box itself drops the blank, the colon and the
  // backslash. The name is cut to eight characters before the dot, and the extension survives the
  // cut: ABCDEFGHIJ.T becomes ABCDEFGH.T.
  const Case cases[] = {
      {"MY FILE.TX:", "MYFILE.TX"},
      {"LONGFILENAME", "LONGFILE"},
      {"ABCDEFGHIJ.T", "ABCDEFGH.T"},
      {"C:\\X.TXT", "CX.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    NameStr name;
    keys().PushText(c.typed);
    keys().PushChar(13);
    InputBox(name, "New name: ", "");
    EXPECT_EQ(name.str(), c.result);
    EXPECT_EQ(LastKey, 13);
  }
}

TEST_F(InputBoxTest, PromptWindowAndKeyBar) {
  Paint();
  const std::string before = ScreenText();
  const uint8_t attr = TextAttr;
  NameStr name("OLD.TXT");
  // The window is checked while it waits for a key; F3 then cancels it. The field is 12 columns
  // wide, enough for eight characters, a dot and three more.
  OnWait([&] {
    // pl = 10: columns 40 - 5 - 8 = 27 .. 5 + 40 + 8 = 53, rows 10..16; prompt on inner
    // row 3 (screen row 13) from inner column 2; the field right after it.
    EXPECT_EQ(CellChar(10, 27), 0xD5);
    EXPECT_EQ(CellChar(16, 53), 0xBE);
    EXPECT_EQ(RowText(13, 29, 10), "New name: ");
    EXPECT_EQ(CellAttr(13, 29), DialogColors.Attr());
    EXPECT_EQ(RowText(13, 39, 12), "OLD.TXT     ");
    EXPECT_EQ(RowAttrs(13, 39, 12), std::string(12, static_cast<char>(InputColors.Attr())));
    EXPECT_EQ(RowText(25, 1, 21), "1Help  2      3Exit  ");
    keys().PushExtended(kF3);
  });
  InputBox(name, "New name: ", "*?");
  EXPECT_EQ(name.str(), "OLD.TXT");
  EXPECT_EQ(LastKey, 27);
  // Cancelling must also leave no trace: the screen text, the current attribute and the window
  // count are as they were before the call.
  EXPECT_EQ(ScreenText(), before);
  EXPECT_EQ(TextAttr, attr);
  EXPECT_EQ(WindowCount(), 0);
  // The forbidden set was in force while it ran.
  keys().PushKey(25);
  // The name still holds OLD.TXT, so Ctrl-Y comes first to empty the field. Enter is queued as
  // well, which keeps the earlier hook with its F3 from running.
  keys().PushText("A*B");
  keys().PushChar(13);
  InputBox(name, "New name: ", "*");
  EXPECT_EQ(name.str(), "AB");
}

TEST_F(InputBoxTest, InputFieldScrolls) {
  LongStr text("PRN");
  const std::string prompt = "Enter printing device (PRN, LPT1,...):";  // 38 characters
  OnWait([&] {
    // Columns 40 - 19 - 2 = 19 .. 19 + 40 + 2 = 61; prompt on inner row 1, field on row 3.
    EXPECT_EQ(CellChar(10, 19), 0xD5);
    EXPECT_EQ(CellChar(16, 61), 0xBE);
    // The field is as wide as the prompt, 38 columns from 21 to 58, and column 59 already has the
    // dialog's colour. The 49 characters typed below fit only because the field scrolls.
    EXPECT_EQ(RowText(11, 21, 38), prompt);
    EXPECT_EQ(CellAttr(13, 21), InputColors.Attr());
    EXPECT_EQ(CellAttr(13, 58), InputColors.Attr());
    EXPECT_EQ(CellAttr(13, 59), DialogColors.Attr());
    keys().PushChar(13);
  });
  keys().PushKey(25);  // Ctrl-Y
  keys().PushText(std::string(45, 'x') + "lpt1");
  InputField(text, 79, prompt, "", false);
  EXPECT_EQ(text.str(), std::string(45, 'x') + "lpt1");

  PathStr path;
  keys().PushText("c:\\dos");
  keys().PushChar(13);
  // The last argument turns typed letters into capitals; the call above passes false and keeps its
  // small ones.
  InputField(path, 79, "Enter filename of the external editor:", " ", true);
  EXPECT_EQ(path.str(), "C:\\DOS");
}

TEST_F(InputBoxTest, NoWindowMeansCancelled) {
  // Takes every window slot, so the box cannot open. It must then report a cancel and leave the
  // name alone.
  for (int i = 0; i < MaxWindows; ++i) ASSERT_TRUE(OpenWindow(1, 1, 5, 3, 7, 0, false));
  NameStr name("KEEP.ME");
  // Preset to Enter, so the 27 found afterwards must come from the call.
  LastKey = 13;
  keys().PushText("X");
  InputBox(name, "Name: ", "");
  EXPECT_EQ(name.str(), "KEEP.ME");
  EXPECT_EQ(LastKey, 27);
  CloseWindow();  // room for the key bar only
  LongStr text("same");
  LastKey = 13;
  InputField(text, 20, "Text:", "", false);
  EXPECT_EQ(text.str(), "same");
  EXPECT_EQ(LastKey, 27);
  // The key bar got the one free slot but the dialog did not, so the bar's window must be closed
  // again on the way out. The X still queued shows that neither call read a key.
  EXPECT_EQ(WindowCount(), MaxWindows - 1);
  EXPECT_EQ(keys().QueuedKeys(), 1u);
}

}  // namespace
}  // namespace quim
