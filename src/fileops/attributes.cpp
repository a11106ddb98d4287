// The attribute editor: four columns (read-only, system, archive, hidden), each set,
// cleared or left as the file has it, applied to the highlighted file or to every tagged one.
#include <array>
#include <string>

#include "dos/paths.h"
#include "fileops/erase_rename.h"
#include "fileops/fileops_services.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

// EditAttributes fills the shared state g and hands it to EditValues, which redraws the columns
// before each key until Enter or Esc. Only after Enter does ApplyTo merge g.values with an entry's
// old attributes and write the result to the disk, then to the table. g outlives a call, so it has
// to be filled before the loop starts.
constexpr uint8_t kHelpAttributes = 10;
enum : uint8_t { kScanF1 = 0x3B, kScanF3 = 0x3D, kScanF8 = 0x42, kScanF10 = 0x44,
                 kScanLeft = 0x4B, kScanRight = 0x4D };

struct Column {
  std::string_view label;
  uint8_t bit;
};
constexpr std::array<Column, 4> kColumns = {{{" ReadOnly ", kAttrReadOnly},
                                             {"  System  ", kAttrSystem},
                                             {"  Archive ", kAttrArchive},
                                             {"  Hidden  ", kAttrHidden}}};
// Indexed by the values of the enum below, so both must keep the same order.
constexpr std::array<std::string_view, 3> kValueTexts = {"   No   ", "  Yes   ", "NoChange"};
enum : uint8_t { kClear = 0, kSet = 1, kKeep = 2 };

struct EditorState {
  std::array<uint8_t, 4> values{};
  int current = 1;  // 1..4
} g;

// Columns 1 to 4 start at x = 20, 31, 42 and 53; a box is 10 wide, which leaves one cell between
// neighbours.
int ColumnX(int column) { return 9 + 11 * column; }

void DrawColumns() {
  const int mid = ScreenRows / 2;
  const uint8_t attr = PanelColors.Attr();
  for (int c = 1; c <= 4; ++c) {
    const int x = ColumnX(c);
    FillBox(x, mid, x + 9, mid + 2, attr);
    // With its blanks the text is 10 wide, so it goes before the frame, whose sides take the two
    // outer cells.
    PutText(mid + 1, x, attr, " " + std::string(kValueTexts[g.values[c - 1]]) + " ");
    if (c == g.current) DrawFrameWith(kSingleFrame, x, mid, x + 9, mid + 2, attr, attr, "");
  }
}

// Starts from zero and tests the four column bits alone. If old holds system and archive and the
// values are keep, clear, keep, set, the result is archive and hidden.
uint8_t NewAttributes(uint8_t old) {
  uint8_t attr = 0;
  for (int c = 0; c < 4; ++c) {
    const uint8_t bit = kColumns[c].bit;
    if (g.values[c] == kSet || (g.values[c] == kKeep && (old & bit))) attr |= bit;
  }
  return attr;
}

bool ApplyTo(int index, bool tagged) {
  FileEntry& e = FileTable[index];
  const DosPath full = EntryFullName(e);
  const uint8_t attr = NewAttributes(e.attr);
  if (!DosSetAttr(full, attr)) {
    ShowMessage(MessageColors, "DOS cannot change the attributes of file", full.shown(),
                FileOpsErrorText(LastDosError));
    return false;
  }
  // Reached only once the disk took the change; a file that failed keeps its tag and its old
  // attributes here.
  e.attr = attr;
  if (tagged) e.flags = static_cast<uint16_t>((e.flags & ~kFlagTagged) | kFlagWasTagged);
  return true;
}

// Runs the key loop; true when the values are to be applied.
bool EditValues(bool tagged) {
  for (;;) {
    DrawColumns();
    uint8_t ch = 0, scan = 0;
    ReadKeyPair(ch, scan);
    // Function keys arrive as ch 0 with a scan code; these three become Space, Enter and Esc for
    // the tests below.
    if (ch == 0 && scan == kScanF8) ch = ' ';
    if (ch == 0 && scan == kScanF10) ch = 13;
    if (ch == 0 && scan == kScanF3) ch = 27;
    if (ch == 13) return true;
    if (ch == 27) return false;
    uint8_t& v = g.values[g.current - 1];
    if (ch == ' ') {
      // Tagged files cycle No, Yes, NoChange, so the first press on NoChange (2) gives No (0). A
      // single file only toggles.
      v = tagged ? static_cast<uint8_t>((v + 1) % 3) : static_cast<uint8_t>(v == kClear ? 1 : 0);
    } else if (ch == 0 && scan == kScanLeft) {
      g.current = g.current == 1 ? 4 : g.current - 1;
    } else if (ch == 0 && scan == kScanRight) {
      g.current = g.current == 4 ? 1 : g.current + 1;
    } else if (ch == 0 && scan == kScanF1) {
      ShowHelpTopic(kHelpAttributes);
    }
  }
}

}  // namespace

void EditAttributes() {
  if (CurrentPanel->count == 0) return;
  const FrameChars savedFrame = CurrentFrameChars();
  SetFrameChars(kSingleFrame);
  const bool tagged = CurrentPanel->taggedCount > 0;
  const int index = CurrentIndex();
  const FileEntry& e = FileTable[index];
  const std::string title =
      tagged ? std::string("Change attributes of all tagged Files")
             : ("Change attributes of -> " + EntryFileName(e)).substr(0, 80);
  if (!DrawPanelHead("Attribute Edit Panel", title, AttribKeyLabels)) {
    SetFrameChars(savedFrame);
    return;
  }
  const int labelRow = ScreenRows / 2 - 1;
  for (int c = 1; c <= 4; ++c)
    PutText(labelRow, ColumnX(c), SelectedItemColors.Attr(), kColumns[c - 1].label);
  // Tagged files may differ from one another, so each column begins as NoChange.
  for (int c = 0; c < 4; ++c)
    g.values[c] = tagged ? kKeep : ((e.attr & kColumns[c].bit) ? kSet : kClear);
  g.current = 1;
  if (EditValues(tagged)) {
    if (tagged) {
      FillBox(1, 3, ScreenCols, ScreenRows - 1, PanelColors.Attr());
      const bool shown = ShowStatus("Changing attributes...");
      // The first failure ends the run; files already done stay changed, later ones stay tagged.
      for (int i = 1; i <= CurrentPanel->count; ++i)
        if ((FileTable[i].flags & kFlagTagged) && !ApplyTo(i, true)) break;
      if (shown) CloseWindow();
    } else {
      ApplyTo(index, false);
    }
  }
  CloseWindow();
  SetFrameChars(savedFrame);
}

}  // namespace quim
