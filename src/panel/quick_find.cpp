/*
 * Runs an incremental search over the file table: each accepted character lengthens a prefix kept
 * in g, and the highlight moves to an entry that matches it. QuickFileFind reads keys in a loop
 * and redraws the prefix before each read. AddChar and NextMatch both search through
 * FindNextMatch, first from the highlight onwards and then from entry 1, so the search wraps
 * around the table.
 */
#include "panel/quick_find.h"

#include <string>

#include "base/strings.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "panel/patterns.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

constexpr uint8_t kHelpQuickFind = 9;
constexpr int kWindowRight = 22;
constexpr int kPrefixColumn = 6;
constexpr std::size_t kTitleWidth = 19;

enum : uint8_t { kScanF1 = 0x3B, kScanF3 = 0x3D, kScanLeft = 0x4B };

struct QuickFindState {
  ShortStr<12> prefix;
};
QuickFindState g;

// The refusal of a key, as the main loop gives it.
void RefuseBeep() {
  Tone(440);
  Pause(10);
  ToneOff();
}

int PrefixRow() { return DialogTop + (DialogBottom - DialogTop) / 2; }

void DrawPrefix() {
  // Padding to 12 overwrites the characters that Backspace has just taken off.
  PutColorText(kPrefixColumn, PrefixRow(), InputColors.fg, InputColors.bg,
               PadRight(g.prefix.view(), 12));
  // The cursor goes inside the window, whose inner area starts at column 2, row DialogTop + 1.
  MoveCursor(kPrefixColumn + static_cast<int>(g.prefix.size()) - 1, PrefixRow() - DialogTop);
}

// The highlight stays while the highlighted file still matches the longer prefix.
void AddChar(char ch) {
  // The longer prefix is tried on a copy, so a refused key leaves both g.prefix and the highlight
  // as they were.
  std::string probe = g.prefix.str();
  probe += ch;
  int match = FindNextMatch(CurrentIndex(), probe);
  if (match == 0) match = FindNextMatch(1, probe);
  if (match == 0) {
    RefuseBeep();
    return;
  }
  g.prefix = probe;
  GotoEntry(match);
}

void NextMatch() {
  // Starting one past the highlight keeps Enter from stopping on the same file. On the last entry
  // the start exceeds count, so this search gives 0 and the next one wraps to entry 1.
  int match = FindNextMatch(CurrentIndex() + 1, g.prefix);
  if (match == 0) match = FindNextMatch(1, g.prefix);
  if (match != 0) GotoEntry(match);
}

void ToggleHighlightedTag() {
  // CurrentIndex() needs a table with entries; QuickFileFind returns early on an empty one.
  FileEntry& e = FileTable[CurrentIndex()];
  e.flags ^= kFlagTagged;
  UpdateTagTotals(e);
  DrawHighlightedRow();
}

}  // namespace

int FindNextMatch(int start, const ShortStr<12>& prefix) {
  const int count = CurrentPanel->count;
  if (start < 1) start = 1;
  // Prefix "AB" gives "AB*.*". An empty prefix gives "*.*", which fits every entry, so Enter then
  // steps through the whole table.
  const std::string pattern = prefix.str() + "*.*";
  for (int i = start; i <= count; ++i) {
    const FileEntry& e = FileTable[i];
    if (MatchPattern(pattern, e.name.view(), e.ext.view())) return i;
  }
  return 0;
}

char AltKeyChar(uint8_t scan) {
  static constexpr std::string_view kTop = "QWERTYUIOP", kHome = "ASDFGHJKL", kBottom = "ZXCVBNM",
                                    kDigits = "1234567890";
  if (scan >= 0x10 && scan <= 0x19) return kTop[scan - 0x10];
  if (scan >= 0x1E && scan <= 0x26) return kHome[scan - 0x1E];
  if (scan >= 0x2C && scan <= 0x32) return kBottom[scan - 0x2C];
  // The digit keys run 1 to 9 and then 0, so 78h gives '1' and 81h gives '0'.
  if (scan >= 0x78 && scan <= 0x81) return kDigits[scan - 0x78];
  return 0;
}

void QuickFileFind(char first) {
  if (CurrentPanel->count == 0) return;
  // g outlives the window, so the prefix of the last find has to go first.
  g.prefix.clear();
  DrawKeyBar(PromptKeyLabels);
  if (!OpenWindow(1, DialogTop, kWindowRight, DialogBottom, DialogColors, true)) return;
  PutColorText(2, DialogTop + 1, DialogColors.fg, DialogColors.bg,
               Center("Quick-FileFind", kTitleWidth));
  PutColorText(2, DialogBottom - 1, DialogColors.fg, DialogColors.bg,
               Center("ENTER for next match", kTitleWidth));
  CursorNormal();
  if (first != 0) AddChar(UpcaseChar(first));
  for (bool done = false; !done;) {
    DrawPrefix();
    uint8_t ch = 0, scan = 0;
    ReadKeyPair(ch, scan);
    ch = static_cast<uint8_t>(UpcaseChar(static_cast<char>(ch)));
    if (ch >= '!' && ch <= '~') {
      AddChar(static_cast<char>(ch));
    } else if (ch == 13) {
      NextMatch();
    } else if (ch == 8 || (ch == 0 && scan == kScanLeft)) {
      // Shortening does not search, so the highlight stays. The test for empty keeps size() - 1
      // from wrapping below zero.
      g.prefix.Truncate(g.prefix.empty() ? 0 : g.prefix.size() - 1);
    } else if (ch == 10) {
      ToggleHighlightedTag();
      done = true;
    } else if (ch == 27) {
      done = true;
    } else if (ch == 0) {
      // The ranges of AltKeyChar contain neither the F1 nor the F3 code, so testing it first hides
      // neither key.
      if (const char alt = AltKeyChar(scan); alt != 0) AddChar(alt);
      else if (scan == kScanF1) ShowHelpTopic(kHelpQuickFind);
      else if (scan == kScanF3) done = true;
    }
  }
  CloseWindow();
  CursorHidden();
}

}  // namespace quim
