#pragma once
// The screen and keyboard layer: a text screen of CP437 cells with attribute bytes,
// 1-based coordinates, a viewport for cursor-relative output, cursor shapes, saved
// rectangles, and keys in the PC's extended-key convention (0, then the scan code).
// Every screen write and every key of the program goes through here.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quim {

// ---- Screen state -------------------------------------------------------------------------
extern int ScreenCols;    // 80
extern int ScreenRows;    // 25, or 43/50 with the condensed display
extern int LastRow;       // ScreenRows - 1
extern uint8_t TextAttr;  // attribute of cursor-relative output, scrolling and clearing
extern bool Monochrome;   // the monochrome adapter: MapColor maps
extern bool BreakFlag;    // set by Ctrl-C (SIGINT) while break checking is on
extern bool BreakCheck;   // on by default; the editor and the pick list turn it off

// Brings the layer up on the terminal backend; the terminal is entered only when the
// program first flushes (so printing the option help never touches it).
void ScreenInit();
// Brings the layer up on the given backend (tests: the headless one).
class ScreenBackend;
void ScreenInit(std::unique_ptr<ScreenBackend> backend);
// Leaves the terminal clean (normal screen, cooked mode, visible cursor). Idempotent.
// Until ScreenResume nothing is shown; keys can still be read (on the normal screen, in
// raw mode), e.g. to show the user screen until a key is pressed.
void ScreenDone();
// Takes the full screen back after ScreenDone (after a program run) and shows every cell.
void ScreenResume();

// ---- Direct writes (absolute positions) ---------------------------------------------------
void PutText(int row, int col, uint8_t attr, std::string_view text);
void PutColorText(int col, int row, int fg, int bg, std::string_view text);
void ClearRow(int row, int fg, int bg);
void PutCentered80(int row, int fg, int bg, std::string_view text);
void FillBox(int x1, int y1, int x2, int y2, uint8_t attr);
void ChangeAttr(int count, int row, int col, uint8_t attr);
// Reading a cell back (for tests, save areas and exploding windows).
uint8_t CellChar(int row, int col);
uint8_t CellAttr(int row, int col);

// A saved rectangle of cells.
using BoxBuffer = std::vector<uint8_t>;
bool SaveBox(int x1, int y1, int x2, int y2, bool allocate, BoxBuffer& buffer);
void RestoreBox(int x1, int y1, int x2, int y2, bool dispose, BoxBuffer& buffer);

struct PackedScreen;
using PackedHandle = PackedScreen*;
PackedHandle SaveScreenPacked(int x1, int y1, int x2, int y2);
void RestoreScreenPacked(PackedHandle handle);
void FreeScreenPacked(PackedHandle& handle);

// ---- Viewport and cursor-relative output ---------------------------------------------------
void SetViewport(int x1, int y1, int x2, int y2);
void MoveCursor(int col, int row);
int CursorCol();
int CursorRow();
void WriteText(std::string_view text);  // plain text output at the cursor
void ClearViewport();
void ClearToLineEnd();
void InsertLine();
void DeleteLine();
void ScrollBoxUp(int x1, int y1, int x2, int y2, int lines);
void ScrollBoxDown(int x1, int y1, int x2, int y2, int lines);
void SetForeground(int colour);
void SetBackground(int colour);

void CursorNormal();
void CursorThick();
void CursorBlock();
void CursorHidden();
void SaveCursor(uint16_t& position, uint16_t& shape);
void RestoreCursor(uint16_t position, uint16_t shape);

uint8_t MapColor(uint8_t attr);
// The switch of the mapping table: off leaves every attribute as it is, even in monochrome.
void SetColorMapping(bool on);

// ---- Keyboard -------------------------------------------------------------------------------
uint8_t GetKey();
bool KeyWaiting();
uint16_t GetKeyWord();
void ReadKeyPair(uint8_t& ch, uint8_t& scan);
bool KeyWaitingFast();
// KeyWaiting, but the start of a key sequence already typed (a lone Esc) is first given
// the few milliseconds it takes to count as a key.
bool KeyWaitingSettled();
void DrainKeys();
uint8_t ShiftFlags();  // bit 0 right Shift, 1 left Shift, 2 Ctrl, 3 Alt
// Pasted text (bracketed paste) arrives as typed keys, except that a pasted line break and
// everything after it in the same paste are dropped with one bell. LastKeyPasted tells
// whether the key last read came from a paste; RefuseKey is the Beep for a key that is not
// taken, rung once per paste for pasted ones.
bool LastKeyPasted();
void RefuseKey();
// Puts the key word last read back, to be read again next (kMouseKey: with LastMouse as it
// is), e.g. for a click that belongs to the next field of a dialog.
void UnreadKeyWord(uint16_t keyWord);

// ---- Mouse ----------------------------------------------------------------------------------
// A click or a wheel step comes among the keys as the extended key kMouseScan (GetKey: 0,
// then kMouseScan; GetKeyWord: kMouseKey); LastMouse tells what and where. A screen that
// does nothing with it takes it as any key it does not know.
inline constexpr uint8_t kMouseScan = 0xFF;
inline constexpr uint16_t kMouseKey = 0xFF00;
struct MouseEvent {
  enum Button : uint8_t { Left, Middle, Right, WheelUp, WheelDown };
  Button button = Left;
  int col = 0;        // 1-based screen position
  int row = 0;
  int clicks = 1;     // 2 on the second press of a double click
  uint8_t shift = 0;  // BIOS shift bits held with it
  bool released = false;  // a button went up: only for a screen that asked for releases
};
const MouseEvent& LastMouse();
// A screen that follows drags (press here, release there) asks for the releases too;
// every other screen sees presses and the wheel only.
void SetMouseReleases(bool on);
// Every mouse event passes this before it is read; it may turn the event into a key word
// (the key bar makes a click on a label its function key) or give kMouseKey back.
void SetMouseKeyFilter(uint16_t (*filter)(const MouseEvent&));

// ---- Time and sound -------------------------------------------------------------------------
// Sleeps until a key comes or maxMs pass (negative: until a key), showing the screen
// first. Signals (resize, break, a request to end) wake it too.
void IdleWait(int maxMs);
// True when ShiftFlags changes only show by asking again (the Linux console): a loop that
// shows them asks every 50 ms. Elsewhere a change comes with a key, if at all.
bool ShiftFlagsPolled();
void Pause(int milliseconds);
void Tone(int hertz);
void ToneOff();
void Beep();

// ---- Condensed display ----------------------------------------------------------------------
void SelectFont8x8(bool on);
bool Font8x8Active();
// Called after a resized terminal changed ScreenRows of the condensed display (50, 43 or 25
// rows, the most that fit); the program lays its screen out again.
void SetScreenRowsHook(void (*hook)());

// ---- Following a new ScreenRows ---------------------------------------------------------------
// The cells of a whole screen, as layers take themselves off it.
struct ScreenCells {
  std::vector<uint8_t> cells;
  int cols = 0, rows = 0;
  // The rectangle's cells row by row (as SaveBox keeps them); Put writes such a copy back.
  BoxBuffer Get(int x1, int y1, int x2, int y2) const;
  void Put(int x1, int y1, int x2, int y2, const BoxBuffer& box);
};

// Something shown over the program's screen (a window, a menu, a full-screen viewer, a
// field being edited) that follows a new ScreenRows at once. When the rows change, every
// layer first peels itself off a copy of the screen, top to bottom (taking what it shows
// and putting back what it covers); then the screen below is drawn for the new rows (the
// rows hook) and every layer lays itself out again, bottom to top.
class ScreenLayer {
 public:
  virtual ~ScreenLayer() = default;
  virtual void Peel(ScreenCells&) {}
  virtual void Relayout(int oldRows) = 0;
};
void PushScreenLayer(ScreenLayer* layer);
void PopScreenLayer(ScreenLayer* layer);

// Where rows y1..y2 of a screen of oldRows rows go on one of ScreenRows rows: a rectangle
// over the whole height stretches with it, one at the bottom moves with the bottom, one at
// the top stays, any other keeps its place against the middle; the result is on the screen.
void FollowRows(int& y1, int& y2, int oldRows);

// ---- Off-screen composition -----------------------------------------------------------------
bool AllocVirtualScreen(int rows, int cols);
void FreeVirtualScreen();
void UseVirtualScreen();
void UseRealScreen();
void ShowVirtualScreen(int row, int col);
void CaptureVirtualScreen(int row, int col);

// Sends what changed to the terminal; done when the program waits for a key.
void FlushScreen();
// The same while work runs, at most every 50 ms: called where work draws a status or
// progress line (status windows do it themselves) and by every look at the keyboard.
void FlushProgress();

}  // namespace quim
