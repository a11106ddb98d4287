/*
 * Draws the main panel from FileTable and CurrentPanel and moves the highlight through the list.
 * The highlighted entry is topIndex + cursorRow, counted from 1, and the drawing, movement and
 * mouse functions all rely on that sum. A move draws the old row plain, changes the two values,
 * scrolls or redraws the list if needed and then draws the new row highlighted. SetPanelGeometry
 * supplies the positions and must run again after a change of ScreenRows, before anything is
 * drawn. The figures in the status boxes and the prompt line are drawn by DrawStatusBoxes alone,
 * which the movement functions do not call.
 */
#include "panel/panel_display.h"

#include <algorithm>
#include <string_view>

#include "base/dos_time.h"
#include "base/strings.h"
#include "dos/lfn.h"
#include "dos/number_format.h"
#include "dos/paths.h"
#include "panel/command_bar.h"
#include "panel/dir_read.h"
#include "panel/file_table.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {

// The starting values fit a 25-row screen: 25 - 8 = 17 for TaggedBoxTop and 25 - 1 = 24 for
// PanelBottom.
int ListTop = 6;
int ListWidth = 56;
int ListLeft = 24;
int DirBoxTop = 3;
int TaggedBoxTop = 17;
int PanelBottom = 24;

namespace {

constexpr std::string_view kTitle = "Quim - Ver 6.11";
constexpr std::string_view kNoFiles = " <no files found>";
constexpr char kTagMark = '\x10';
constexpr char kWasTaggedMark = '\x07';

// lfnMode keeps the chosen mode even while long names are inactive; lfnDisplay is derived from it
// in SetLfnDisplayMode, so the two should be changed only there.
struct DisplayState {
  uint8_t lfnMode = 0;
  bool lfnDisplay = false;
};
DisplayState g;

// ---- Reading the table ---------------------------------------------------------------------

PanelState& Panel() { return *CurrentPanel; }
// Takes indexes 1..Count() and does not check them; DrawFileRow does so before calling.
const FileEntry& EntryAt(int index) { return FileTable[index]; }
// Gives 0 without a current panel, whereas Panel() dereferences the pointer and needs a test
// beforehand.
int Count() { return CurrentPanel ? Panel().count : 0; }

// The layout the rows and headings use.
int Layout() {
  // A mode above 2 also falls back to the short layout, even with the flag on.
  if (!g.lfnDisplay) return 0;
  return g.lfnMode == 1 || g.lfnMode == 2 ? g.lfnMode : 0;
}

// Exactly n characters: padded with blanks on the right, or cut.
std::string Fit(std::string_view s, std::size_t n) {
  std::string r(s.substr(0, std::min(s.size(), n)));
  r.resize(n, ' ');
  return r;
}

void Put(int col, int row, ColorPair c, std::string_view text) {
  PutColorText(col, row, c.fg, c.bg, text);
}

// A box with a heading separator on row sepRow, as the list and the status boxes have.
void DrawBox(int x1, int y1, int x2, int y2, int sepRow) {
  // The separator goes on after the frame because its two end pieces replace cells of the frame's
  // sides. Between them lie x2 - x1 - 1 cells, 20 for a box from column 1 to 22.
  ColorPair c = PanelColors;
  DrawFrame(x1, y1, x2, y2, c.Attr(), c.Attr(), "");
  Put(x1, sepRow, c, "\xC3");
  Put(x1 + 1, sepRow, c, CharString('\xC4', static_cast<std::size_t>(x2 - x1 - 1)));
  Put(x2, sepRow, c, "\xB4");
}

void DrawHeadings() {
  ColorPair c = PanelColors;
  // The box around the list uses ListTop - 3 for its top edge and ListTop - 1 for the separator,
  // which leaves this row for the headings.
  int row = ListTop - 2;
  switch (Layout()) {
    case 1:
      Put(25, row, c, "Long filename...Ext");
      Put(51, row, c, "Size Attr");
      break;
    case 2:
      Put(25, row, c, "Long filename........Ext");
      Put(56, row, c, "Size");
      break;
    default:
      Put(25, row, c, "Filename Ext");
      Put(47, row, c, "Size  Attr");
      break;
  }
  Put(65, row, c, "Date");
  Put(75, row, c, "Time");
}

// The column widths of each layout add up to ListWidth, 56. Layout 1 is 1+15+4+1+11+4+1+10+1+8,
// layout 2 is 1+20+4+1+11+10+1+8, and the short one is 1+8+4+2+12+2+4+2+10+2+8+1. A wider column
// must be paid for by another, or Fit cuts the end of the time; the headings have fixed columns of
// their own.
std::string RowText(const FileEntry& e) {
  // The tagged mark wins when both flags are set.
  char mark = (e.flags & kFlagTagged) ? kTagMark : (e.flags & kFlagWasTagged) ? kWasTaggedMark : ' ';
  std::string t(1, mark);
  switch (Layout()) {
    case 1:
      t += Fit(e.longName.view(), 15);
      t += Fit(e.ext.view(), 4);
      t += ' ';
      t += Fit(FormatNumber(static_cast<int64_t>(e.size), 10).view(), 11);
      t += AttrLetters(e.attr);
      t += ' ';
      t += DateText(e.time);
      t += ' ';
      t += TimeText(e.time);
      break;
    case 2:
      t += Fit(e.longName.view(), 20);
      t += Fit(e.ext.view(), 4);
      t += ' ';
      t += Fit(FormatNumber(static_cast<int64_t>(e.size), 10).view(), 11);
      t += DateText(e.time);
      t += ' ';
      t += TimeText(e.time);
      break;
    default: {
      // The short layout shows the alias whole, whatever the long name's extension is.
      std::string_view ext = e.ext.view();
      // Only the extension comes from the alias, dot included: "LONGNA~1.TXT" gives ".TXT". An
      // alias without a dot leaves these four columns blank.
      if (!e.alias.empty()) {
        const std::string_view alias = e.alias.view();
        const std::size_t dot = alias.find('.');
        ext = dot == std::string_view::npos ? std::string_view() : alias.substr(dot);
      }
      t += Fit(e.name.view(), 8);
      t += Fit(ext, 4);
      t += "  ";
      t += Fit(FormatNumber(static_cast<int64_t>(e.size), 12).view(), 12);
      t += "  ";
      t += AttrLetters(e.attr);
      t += "  ";
      t += DateText(e.time);
      t += "  ";
      t += TimeText(e.time);
      t += ' ';
      break;
    }
  }
  return Fit(t, static_cast<std::size_t>(ListWidth));
}

// ---- Scrolling the window by one line ------------------------------------------------------

void ScrollListUp() {
  // Moves the rows' contents up by one, so LineDown uses it, and LineUp uses the opposite one. On
  // a 25-row screen the box is columns 24..79, rows 6..22.
  ScrollBoxUp(ListLeft, ListTop, ListLeft + ListWidth - 1, ListTop + ListRows - 1, 1);
}
void ScrollListDown() {
  ScrollBoxDown(ListLeft, ListTop, ListLeft + ListWidth - 1, ListTop + ListRows - 1, 1);
}

// Moves the highlight within the window first and scrolls only from row 1. The highlight is not
// drawn here: after a scroll the freed row is filled by DrawHighlightedRow in MoveHighlight.
void LineUp() {
  PanelState& p = Panel();
  if (p.cursorRow > 1) {
    --p.cursorRow;
  } else if (p.topIndex > 0) {
    ScrollListDown();
    --p.topIndex;
  }
}

void LineDown() {
  PanelState& p = Panel();
  if (p.count == 0) return;
  if (p.cursorRow < ListRows) {
    // Stops at the last entry when the list is shorter than the window: with 3 entries, row 3
    // stays row 3.
    p.cursorRow = static_cast<uint16_t>(std::min<int>(p.cursorRow + 1, p.count));
  } else if (p.topIndex + ListRows < p.count) {
    ScrollListUp();
    ++p.topIndex;
  }
}

}  // namespace

// ---- Geometry ------------------------------------------------------------------------------

void SetPanelGeometry() {
  // Eight rows go to everything but the list. With 25 rows the list has 17, on rows 6..22, and its
  // bottom frame is on row 23, just above the prompt line.
  ListRows = ScreenRows - 8;
  ListTop = 6;
  ListWidth = 56;
  ListLeft = 24;
  DirBoxTop = 3;
  TaggedBoxTop = ScreenRows - 8;
  PanelBottom = ScreenRows - 1;
  SetDialogBand();
  // A shorter window must still hold the highlight: keep the same entry, on the last row.
  if (CurrentPanel && Panel().cursorRow > ListRows) {
    PanelState& p = Panel();
    // The sum topIndex + cursorRow stays the same. Going from 42 to 17 list rows with topIndex 0
    // and cursorRow 30 gives 13 and 17, still entry 30. topIndex must be changed first, as it uses
    // the old cursorRow.
    p.topIndex = static_cast<uint16_t>(p.topIndex + p.cursorRow - ListRows);
    p.cursorRow = static_cast<uint16_t>(ListRows);
  }
}

// ---- Long-name display ---------------------------------------------------------------------

uint8_t LfnDisplayMode() { return g.lfnMode; }
bool LfnDisplay() { return g.lfnDisplay; }

// Draws nothing; StepLfnDisplayMode adds the redraw.
void SetLfnDisplayMode(uint8_t mode) {
  g.lfnMode = mode;
  g.lfnDisplay = LfnActive != 0 && mode != 0;
}

bool StepLfnDisplayMode() {
  if (!LfnActive) return false;
  // Modes other than 0 and 1 go to 0, so an unexpected setting returns to the cycle at the next
  // step.
  SetLfnDisplayMode(g.lfnMode == 0 ? 1 : g.lfnMode == 1 ? 2 : 0);
  RedrawMainScreen();
  return true;
}

// The text is worked out at the time of this call, from the mode then in force.
void RefreshF11Label() { MainKeyLabels[11] = F11Label(); }

std::string F11Label() {
  if (!LfnActive) return "      ";
  switch (g.lfnMode) {
    case 0: return "Shor  ";
    case 1: return "Long  ";
    case 2: return "NoLF  ";
    default: return "LFN?  ";
  }
}

// ---- Drawing -------------------------------------------------------------------------------

void DrawMainScreen() {
  ColorPair panel = PanelColors;
  // The fill wipes everything between the title row and the prompt line, including old status
  // figures, so it has to come before the boxes.
  FillBox(1, 2, ScreenCols, ScreenRows - 2, panel.Attr());
  Put(1, 1, TitleColors, Center(kTitle, static_cast<std::size_t>(ScreenCols)));

  DrawBox(ListLeft - 1, ListTop - 3, ListLeft + ListWidth, ListTop + ListRows, ListTop - 1);
  DrawHeadings();

  DrawBox(1, DirBoxTop, 22, DirBoxTop + 6, DirBoxTop + 2);
  Put(3, DirBoxTop + 1, panel, "Directory Status");
  Put(16, DirBoxTop + 3, panel, "Volume");
  Put(16, DirBoxTop + 4, panel, "Files");
  Put(16, DirBoxTop + 5, panel, "Bytes");

  int t = TaggedBoxTop;
  DrawBox(1, t, 22, t + 6, t + 2);
  Put(3, t + 1, panel, "Tagged Files Status");
  Put(16, t + 3, panel, "Tagged");
  Put(16, t + 4, panel, "Bytes");
  Put(16, t + 5, panel, "Left");
}

// Figures start in column 3 and take 12 cells, up to column 14, so the labels that DrawMainScreen
// put in column 16 survive. The Files line fits the same space: five digits and " /" fill columns
// 3..9, the total 10..14.
void DrawStatusBoxes() {
  if (!CurrentPanel) return;
  const PanelState& p = Panel();
  ColorPair panel = PanelColors;
  Put(3, DirBoxTop + 3, panel, Fit(p.volumeLabel.view(), 12));
  Put(3, DirBoxTop + 4, panel, NumStr(p.topIndex + p.cursorRow, 5).str() + " /");
  Put(10, DirBoxTop + 4, panel, NumStr(p.count, 5).view());
  Put(3, DirBoxTop + 5, panel, FormatNumber(static_cast<int64_t>(p.totalBytes), 12).view());

  int t = TaggedBoxTop;
  Put(3, t + 3, panel, FormatNumber(p.taggedCount, 12).view());
  Put(3, t + 4, panel, FormatNumber(static_cast<int64_t>(p.taggedBytes), 12).view());
  // Both values are made signed before the subtraction, so a tagged sum above the total gives a
  // negative number instead of wrapping round.
  Put(3, t + 5, panel,
          FormatNumber(static_cast<int64_t>(p.totalBytes) - static_cast<int64_t>(p.taggedBytes), 12)
              .view());

  ColorPair prompt = PromptLineColors;
  // Blanked first, since a shorter path would leave the end of the previous one standing.
  Put(1, PanelBottom, prompt, CharString(' ', static_cast<std::size_t>(ScreenCols)));
  std::string_view path = g.lfnDisplay ? p.longPath.view() : p.path.view();
  Put(1, PanelBottom, prompt, ShortenPath(path, 40).str() + ">");
}

void ClearFileRow(int row) {
  Put(ListLeft, ListTop + row - 1, PanelColors, CharString(' ', static_cast<std::size_t>(ListWidth)));
}

void DrawFileRow(int row, bool highlighted, int index) {
  // Rows outside the window are ignored, which keeps a bad cursorRow from drawing over the frame.
  if (row < 1 || row > ListRows) return;
  ColorPair c = highlighted ? HighlightColors : PanelColors;
  if (Count() == 0) {
    ClearFileRow(row);
    // The text goes on the first list row, whichever row was asked for.
    Put(ListLeft, ListTop, c, Fit(kNoFiles, static_cast<std::size_t>(ListWidth)));
    return;
  }
  if (index < 1 || index > Count()) {
    ClearFileRow(row);
    return;
  }
  Put(ListLeft, ListTop + row - 1, c, RowText(EntryAt(index)));
}

// With an empty table every row is blanked here; the no-files text appears only when
// DrawHighlightedRow follows.
void DrawFileList() {
  int top = CurrentPanel ? Panel().topIndex : 0;
  for (int w = 1; w <= ListRows; ++w) {
    if (top + w > Count())
      ClearFileRow(w);
    else
      DrawFileRow(w, false, top + w);
  }
}

void DrawHighlightedRow() {
  if (!CurrentPanel) return;
  const PanelState& p = Panel();
  DrawFileRow(p.cursorRow, true, p.topIndex + p.cursorRow);
}

void RedrawMainScreen() {
  DrawMainScreen();
  DrawCommandBar();
  DrawFileListAndHighlight();
}

// ---- Highlight movement --------------------------------------------------------------------

void MoveHighlight(uint8_t scan) {
  if (!CurrentPanel) return;
  PanelState& p = Panel();
  // The old row must lose its highlight before any scrolling, or the highlighted line would travel
  // along with the list.
  DrawFileRow(p.cursorRow, false, p.topIndex + p.cursorRow);
  const int count = p.count;
  switch (scan) {
    case 0x47:  // Home
      p.cursorRow = 1;
      break;
    case 0x4F:  // End
      // Home and End stay inside the visible window. An empty list still gives row 1, as cursorRow
      // counts from 1.
      p.cursorRow = static_cast<uint16_t>(count < ListRows ? std::max(1, count) : ListRows);
      break;
    case 0x48:  // Up
      LineUp();
      break;
    case 0x50:  // Down
      LineDown();
      break;
    case 0x49:  // PgUp
      // Pages keep cursorRow and move only topIndex; less than a full page from the start,
      // topIndex goes to 0.
      if (p.topIndex >= ListRows) {
        p.topIndex = static_cast<uint16_t>(p.topIndex - ListRows);
        DrawFileList();
      } else if (p.topIndex > 0) {
        p.topIndex = 0;
        DrawFileList();
      }
      break;
    case 0x51:  // PgDn
      if (count <= ListRows) break;
      // A whole page is taken only if it leaves the window full. With 17 rows and 40 entries
      // topIndex goes from 0 to 17; the next step would need 51 entries, so it becomes 40 - 17 =
      // 23, the last full window.
      if (p.topIndex + 2 * ListRows <= count) {
        p.topIndex = static_cast<uint16_t>(p.topIndex + ListRows);
        DrawFileList();
        if (p.topIndex + 2 * ListRows == count && p.cursorRow == ListRows) LineUp();
      } else {
        p.topIndex = static_cast<uint16_t>(count - ListRows);
        DrawFileList();
      }
      break;
    case 0x75:  // Ctrl-End
    case 0x76:  // Ctrl-PgDn
      // With 40 entries and 17 rows this gives topIndex 23 and cursorRow 17, entry 40.
      if (count > ListRows) p.topIndex = static_cast<uint16_t>(count - ListRows);
      p.cursorRow = static_cast<uint16_t>(std::max(1, std::min(ListRows, count)));
      DrawFileList();
      break;
    case 0x77:  // Ctrl-Home
    case 0x84:  // Ctrl-PgUp
      p.topIndex = 0;
      p.cursorRow = 1;
      DrawFileList();
      break;
    default:
      break;
  }
  // Needed even for a scan code without a case, because the old row has already been drawn plain.
  DrawHighlightedRow();
}

void GotoEntry(int index) {
  if (!CurrentPanel) return;
  PanelState& p = Panel();
  const int count = p.count;
  // An index past the end would leave the highlight on no entry; take the last one.
  index = std::clamp(index, 0, std::max(0, count));
  // An entry outside the window is put on its first row unless that would leave blank rows at the
  // end. With 17 rows, 100 entries and topIndex 0, index 50 gives topIndex 49 and row 1, while
  // index 95 gives 83 and row 12. Index 0 lands here too and ends on row 1.
  if (index > p.topIndex + ListRows || index <= p.topIndex) {
    p.topIndex = static_cast<uint16_t>(std::max(0, std::min(count - ListRows, index - 1)));
    p.cursorRow = static_cast<uint16_t>(std::max(1, index - p.topIndex));
  } else {
    p.cursorRow = static_cast<uint16_t>(index - p.topIndex);
  }
  DrawFileListAndHighlight();
}

// Turns a screen cell into a value for HighlightListRow, which ignores the 0 returned for cells
// outside the list or below the last entry. Screen row 6 is list row 1.
int ListRowAt(int col, int row) {
  if (!CurrentPanel || col < ListLeft || col >= ListLeft + ListWidth) return 0;
  const int r = row - ListTop + 1;
  if (r < 1 || r > ListRows || Panel().topIndex + r > Count()) return 0;
  return r;
}

void HighlightListRow(int listRow) {
  if (!CurrentPanel || listRow < 1 || listRow > ListRows) return;
  PanelState& p = Panel();
  if (p.topIndex + listRow > Count()) return;
  // Uses the old cursorRow, so it must come before the assignment.
  DrawFileRow(p.cursorRow, false, p.topIndex + p.cursorRow);
  p.cursorRow = static_cast<uint16_t>(listRow);
  DrawHighlightedRow();
}

// ---- Formatting helpers --------------------------------------------------------------------

std::string AttrLetters(uint8_t attr) {
  // The positions follow the order of the filter's selectors: read-only, system, archive, hidden.
  // An attribute of 21h gives "r-a-".
  std::string s = "----";
  if (attr & 0x01) s[0] = 'r';
  if (attr & 0x04) s[1] = 's';
  if (attr & 0x20) s[2] = 'a';
  if (attr & 0x02) s[3] = 'h';
  return s;
}

std::string DateText(uint32_t packed) {
  DosDateTime t = UnpackDosTime(packed);
  return TwoDigits(t.day) + "." + TwoDigits(t.month) + "." + std::to_string(t.year);
}

std::string TimeText(uint32_t packed) {
  DosDateTime t = UnpackDosTime(packed);
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

void ClearFileList() {
  // Writes blanks only; neither the no-files text nor the highlight is drawn.
  for (int w = 1; w <= ListRows; ++w) ClearFileRow(w);
}

void DrawFileListAndHighlight() {
  DrawFileList();
  DrawHighlightedRow();
}

void InstallPanelDisplay() { SetPanelRedrawHook(&ClearFileList, &DrawFileListAndHighlight); }

}  // namespace quim
