#pragma once
// The main panel: title row, command bar, the file list with its headings, the two status
// boxes, the prompt line, and the highlight bar moving through the list. Reads the file
// table and the current panel; of the panel state it changes only cursorRow and topIndex.
#include <cstdint>
#include <string>

#include "panel/file_table.h"  // ListRows, kept with the table it windows

namespace quim {

// ---- Geometry (screen cells, 1-based), derived from ScreenRows -----------------------------
// ListRows (file_table.h): rows of the list window, ScreenRows - 8
extern int ListTop;       // first list row: 6
extern int ListWidth;     // 56
extern int ListLeft;      // text column of the list: 24
extern int DirBoxTop;     // Directory Status box, rows DirBoxTop .. DirBoxTop + 6: 3
extern int TaggedBoxTop;  // Tagged Files Status box, rows TaggedBoxTop .. + 6: ScreenRows - 8
extern int PanelBottom;   // the prompt line: ScreenRows - 1

// Recomputes the geometry and the dialog band from ScreenRows. Called at start-up and
// whenever the screen height changes; a highlight that would fall below the shorter window
// moves up to its last row, keeping the same entry highlighted.
void SetPanelGeometry();

// ---- Long-name display ---------------------------------------------------------------------
// The mode: 0 short names, 1 long names of 15 characters with attributes, 2 long names of
// 20 characters without attributes. The flag is on only when long names are active and the
// mode is not 0; the rows and headings use the short layout whenever it is off.
uint8_t LfnDisplayMode();
bool LfnDisplay();
// Start-up: the mode from the setting "Display long filenames".
void SetLfnDisplayMode(uint8_t mode);
// F11: without long names false and nothing changes (the caller beeps); else the mode steps
// 0 -> 1 -> 2 -> 0, the flag follows, and the main screen is redrawn.
bool StepLfnDisplayMode();
// The F11 label of the main key bar, six characters: "Shor", "Long", "NoLF" (or "LFN?")
// with long names, six blanks without.
std::string F11Label();
// Puts that label into the main key-label set (before the main loop draws the key bar).
void RefreshF11Label();

// ---- Drawing -----------------------------------------------------------------------------
void DrawMainScreen();       // the static frame: title, boxes, headings, labels
void DrawStatusBoxes();      // figures of both boxes and the prompt line
void DrawFileRow(int row, bool highlighted, int index);  // list row 1..ListRows, entry index
void ClearFileRow(int row);
void DrawFileList();         // every row of the window, none highlighted
void DrawHighlightedRow();   // the row under the highlight, highlighted
void DrawFileListAndHighlight();
void ClearFileList();        // blanks every row of the window
void RedrawMainScreen();     // frame, command bar, list and highlighted row

// ---- Highlight movement --------------------------------------------------------------------
// The cursor keys of the main loop, by scan code: Home 47h, Up 48h, PgUp 49h, End 4Fh,
// Down 50h, PgDn 51h, Ctrl-End 75h, Ctrl-PgDn 76h, Ctrl-Home 77h, Ctrl-PgUp 84h.
void MoveHighlight(uint8_t scan);
// Makes entry index the highlighted one (0 means the first).
void GotoEntry(int index);
// The list row (1..ListRows) of the entry shown at a screen position, 0 where none is.
int ListRowAt(int col, int row);
// Moves the highlight to a list row that shows an entry (two rows drawn).
void HighlightListRow(int listRow);

// ---- Formatting helpers --------------------------------------------------------------------
std::string AttrLetters(uint8_t attr);  // "rsah" with '-' for absent bits
std::string DateText(uint32_t packed);  // dd.mm.yyyy
std::string TimeText(uint32_t packed);  // hh:mm:ss

// Registers ClearFileList and DrawFileListAndHighlight with the directory reader, so that
// a re-read clears and redraws the window. Called once at start-up.
void InstallPanelDisplay();

}  // namespace quim
