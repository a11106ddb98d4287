/*
 * Holds the text screen in memory as pairs of character and attribute bytes and hands the whole of
 * it to a backend when it is flushed. Drawing goes to the real buffer or, after UseVirtualScreen,
 * to an off-screen one that ShowVirtualScreen copies over. Changes set a dirty flag; FlushScreen
 * sends the cells and clears it. Viewport, cursor, buffers and layers share one state, which
 * ScreenInit must set up before anything can be shown. HostFits notices a host that changed size,
 * and FollowHostRows then lays the screen out again.
 */
#include "tui/screen.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "platform/dos_calls.h"
#include "platform/terminal/screen_backend.h"
#include "tui/screen_internal.h"

namespace quim {

int ScreenCols = 80;
int ScreenRows = 25;
int LastRow = 24;
uint8_t TextAttr = 0x07;
bool Monochrome = false;
bool BreakFlag = false;
bool BreakCheck = true;

// A saved rectangle that remembers its own place. It may reach beyond the screen: cells outside
// are saved as blanks and skipped when it is restored.
struct PackedScreen {
  int x1 = 1, y1 = 1, width = 0, height = 0;
  std::vector<uint8_t> data;  // runs and literal stretches, see SaveScreenPacked
};

namespace {

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kDefaultAttr = 0x07;
constexpr std::size_t kMaxVirtualBytes = 65520;
// Long work shows its progress at most this often; more would only feed the terminal.
constexpr auto kProgressFlush = std::chrono::milliseconds(50);

// Colour-to-monochrome table of MapColor.
constexpr uint8_t kMonoColour[16] = {0, 1, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 15, 15};

// The cell functions compute offsets from ScreenCols and ScreenRows, not from the size of real, so
// real must be resized together with those globals, as ScreenInit and ResizeReal do.
struct ScreenState {
  std::unique_ptr<ScreenBackend> backend;
  std::vector<uint8_t> real = std::vector<uint8_t>(80 * 25 * 2);
  std::vector<uint8_t> virt;
  int virtRows = 0, virtCols = 0;
  bool useVirtual = false;
  int vx1 = 1, vy1 = 1, vx2 = 80, vy2 = 25;  // viewport, absolute
  int curCol = 1, curRow = 1;                // cursor, absolute
  uint16_t shape = 0x0607;
  bool font8x8 = false;
  bool colorMapping = true;
  bool dirty = true;
  bool left = false;  // ScreenDone was called: show nothing until ScreenResume
  bool condensed = false;  // the last SelectFont8x8 asked for the condensed display
  int hostCols = 0, hostRows = 0;  // the host's size when last looked at
  void (*rowsChanged)() = nullptr;
  std::vector<ScreenLayer*> layers;  // bottom first
  bool relayingOut = false;
  std::chrono::steady_clock::time_point lastFlush{};   // never flushed: the epoch
  std::chrono::steady_clock::time_point dirtySince{};  // the oldest change not yet shown
};
ScreenState s;

void BlankCells(std::vector<uint8_t>& cells) {
  for (std::size_t i = 0; i + 1 < cells.size(); i += 2) {
    cells[i] = kBlank;
    cells[i + 1] = kDefaultAttr;
  }
}

int64_t LargestFreeBlock() { return HostMaxAvail(); }
void FollowHostRows(int hostRows);

// The write target: the real screen or the virtual one.
uint8_t* TCells() { return s.useVirtual ? s.virt.data() : s.real.data(); }
int TCols() { return s.useVirtual ? s.virtCols : ScreenCols; }
int TRows() { return s.useVirtual ? s.virtRows : ScreenRows; }
// Marks the real screen changed. While work keeps drawing for longer than the progress
// interval without waiting for a key, what it drew is shown now and then: a status line
// must not wait for the end of the work. Nothing is sent before the program's first flush.
void MarkDirty() {
  const auto now = std::chrono::steady_clock::now();
  // The first change after a flush only starts the clock. Without a later write nothing more
  // happens here, and the change waits for FlushProgress or FlushScreen.
  if (!s.dirty) {
    s.dirty = true;
    s.dirtySince = now;
    return;
  }
  // After a long wait lastFlush is old but dirtySince is new, so a quick burst of drawing is not
  // sent half done.
  if (s.lastFlush != std::chrono::steady_clock::time_point{} &&
      now - s.dirtySince >= kProgressFlush && now - s.lastFlush >= kProgressFlush)
    FlushScreen();
}
void Touch() {
  if (!s.useVirtual) MarkDirty();
}

bool InTarget(int row, int col) { return row >= 1 && col >= 1 && row <= TRows() && col <= TCols(); }
// Does no range check: callers go through InTarget or Clip first. On 80 columns, row 2, column 3
// is byte (80 + 2) * 2 = 164.
uint8_t* CellAt(int row, int col) {
  return TCells() + (static_cast<std::size_t>(row - 1) * TCols() + (col - 1)) * 2;
}

// Writes one cell; the caller marks the screen changed once it has written them all.
void SetCell(int row, int col, uint8_t ch, uint8_t attr) {
  if (!InTarget(row, col)) return;
  uint8_t* c = CellAt(row, col);
  c[0] = ch;
  c[1] = attr;
}

// Clips a rectangle to the target; false when nothing of it is left.
bool Clip(int& x1, int& y1, int& x2, int& y2) {
  // Changes the caller's coordinates in place. A rectangle given the wrong way round also fails
  // the last test, so it counts as empty.
  x1 = std::max(x1, 1);
  y1 = std::max(y1, 1);
  x2 = std::min(x2, TCols());
  y2 = std::min(y2, TRows());
  return x1 <= x2 && y1 <= y2;
}

void BlankRect(int x1, int y1, int x2, int y2, uint8_t attr) {
  if (!Clip(x1, y1, x2, y2)) return;
  for (int r = y1; r <= y2; ++r)
    for (int c = x1; c <= x2; ++c) {
      uint8_t* p = CellAt(r, c);
      p[0] = kBlank;
      p[1] = attr;
    }
  Touch();
}

// The end pointer lies one whole cell past x2, so the last attribute byte is copied too. The two
// rows must differ, since std::copy may not write into the range it still reads.
void CopyRow(int fromRow, int toRow, int x1, int x2) {
  std::copy(CellAt(fromRow, x1), CellAt(fromRow, x2) + 2, CellAt(toRow, x1));
}

// A box of the real screen moved: the display may move it too rather than draw it anew.
void NoteRealScroll(int x1, int y1, int x2, int y2, int lines) {
  // The backend takes 0-based coordinates; lines is positive for a move up and negative for a move
  // down.
  if (!s.useVirtual && s.backend) s.backend->NoteScroll(x1 - 1, y1 - 1, x2 - 1, y2 - 1, lines);
}

void ResizeReal(int rows) {
  std::vector<uint8_t> cells(static_cast<std::size_t>(ScreenCols) * rows * 2);
  BlankCells(cells);
  // Rows lie one after another and the width does not change, so a plain prefix copy keeps the
  // upper rows in place. From 25 to 50 rows, 4000 bytes are kept and 4000 are blank; going back
  // drops the lower half.
  std::copy_n(s.real.begin(), std::min(s.real.size(), cells.size()), cells.begin());
  s.real.swap(cells);
  ScreenRows = rows;
  LastRow = rows - 1;
  s.vx1 = 1;
  s.vy1 = 1;
  s.vx2 = ScreenCols;
  s.vy2 = ScreenRows;
  s.curRow = std::min(s.curRow, ScreenRows);
  MarkDirty();
}

void LineFeed() {
  // On the last viewport row the cursor stays where it is and the text moves up instead.
  if (s.curRow < s.vy2) ++s.curRow;
  else ScrollBoxUp(s.vx1, s.vy1, s.vx2, s.vy2, 1);
}

void SetShape(uint16_t shape) {
  s.shape = shape;
  MarkDirty();
}

// (start, end) scan lines per shape: 8x8 font, monochrome, colour.
void PickShape(uint16_t font8, uint16_t mono, uint16_t colour) {
  SetShape(s.font8x8 ? font8 : Monochrome ? mono : colour);
}

}  // namespace

namespace screen_internal {

ScreenBackend& Backend() {
  if (!s.backend) ScreenInit();
  return *s.backend;
}

bool HostFits() {
  if (s.left) return true;  // the user screen: the host shows it as it is
  int cols = 0, rows = 0;
  Backend().HostSize(cols, rows);
  // The new size is stored before the layout starts, and the fit is tested after it because
  // ScreenRows may have changed. A condensed 50-row screen on a host cut to 45 rows becomes 43
  // rows high and then fits.
  if (cols != s.hostCols || rows != s.hostRows) {
    s.hostCols = cols;
    s.hostRows = rows;
    FollowHostRows(rows);
  }
  return cols >= ScreenCols && rows >= ScreenRows;
}

}  // namespace screen_internal

void ScreenInit() { ScreenInit(nullptr); }

// Can be called again: the old backend leaves before it is replaced, and a null backend selects
// the terminal one. Buffers, viewport, cursor and keyboard are reset, but the pushed layers and
// the rows hook stay.
void ScreenInit(std::unique_ptr<ScreenBackend> backend) {
  if (s.backend) s.backend->Leave();
  s.backend = backend ? std::move(backend) : MakeTerminalBackend();
  ScreenCols = 80;
  ScreenRows = 25;
  LastRow = 24;
  TextAttr = kDefaultAttr;
  Monochrome = s.backend->Monochrome();
  BreakFlag = false;
  BreakCheck = true;
  s.real.assign(static_cast<std::size_t>(ScreenCols) * ScreenRows * 2, 0);
  BlankCells(s.real);
  s.virt.clear();
  s.virtRows = s.virtCols = 0;
  s.useVirtual = false;
  s.vx1 = s.vy1 = 1;
  s.vx2 = ScreenCols;
  s.vy2 = ScreenRows;
  s.curCol = s.curRow = 1;
  s.font8x8 = false;
  s.colorMapping = true;
  s.shape = Monochrome ? 0x0B0C : 0x0607;
  s.dirty = true;
  // A zero lastFlush means never flushed, which keeps MarkDirty from sending anything until the
  // program itself asks for a flush.
  s.dirtySince = s.lastFlush = {};
  s.left = false;
  s.condensed = false;
  s.hostCols = s.hostRows = 0;
  screen_internal::ResetKeyboard();
}

void ScreenDone() {
  s.left = true;
  if (s.backend) s.backend->Leave();
}

void ScreenResume() {
  s.left = false;
  // The cells may be unchanged while the terminal shows something else, and FlushScreen skips a
  // clean screen, so the flag is forced.
  s.dirty = true;
  FlushScreen();
}

// ---- Direct writes ----------------------------------------------------------------------------

void PutText(int row, int col, uint8_t attr, std::string_view text) {
  if (text.empty()) return;
  const long long total = static_cast<long long>(TCols()) * TRows();
  // The text is one linear run of cells: past the last column it goes on in the next row, and
  // whatever falls before the first or after the last cell is dropped. On 80 columns, four
  // characters from row 1, column 79 end in row 2, column 2.
  long long offset = static_cast<long long>(row - 1) * TCols() + (col - 1);
  uint8_t* cells = TCells();
  for (char ch : text) {
    if (offset >= total) break;
    if (offset >= 0) {
      cells[offset * 2] = static_cast<uint8_t>(ch);
      cells[offset * 2 + 1] = attr;
    }
    ++offset;
  }
  Touch();
}

// Takes the column before the row, the reverse of PutText. The attribute has the background in the
// high half: fg 15 on bg 1 gives 31.
void PutColorText(int col, int row, int fg, int bg, std::string_view text) {
  PutText(row, col, static_cast<uint8_t>(fg + 16 * bg), text.substr(0, 80));
}

void ClearRow(int row, int fg, int bg) {
  PutText(row, 1, static_cast<uint8_t>(fg + 16 * bg), std::string(ScreenCols, ' '));
}

void PutCentered80(int row, int fg, int bg, std::string_view text) {
  text = text.substr(0, 80);
  PutText(row, 40 - static_cast<int>(text.size()) / 2, static_cast<uint8_t>(fg + 16 * bg), text);
}

void FillBox(int x1, int y1, int x2, int y2, uint8_t attr) {
  if (y2 < y1 || x2 < x1) return;
  BlankRect(x1, y1, x2, y2, attr);
}

void ChangeAttr(int count, int row, int col, uint8_t attr) {
  const long long total = static_cast<long long>(TCols()) * TRows();
  long long offset = static_cast<long long>(row - 1) * TCols() + (col - 1);
  uint8_t* cells = TCells();
  for (int i = 0; i < count && offset < total; ++i, ++offset)
    if (offset >= 0) cells[offset * 2 + 1] = attr;
  Touch();
}

// Both readers look at the current write target and answer a blank in the default attribute
// outside it, so saving a box that hangs over the edge needs no clipping.
uint8_t CellChar(int row, int col) { return InTarget(row, col) ? CellAt(row, col)[0] : kBlank; }
uint8_t CellAttr(int row, int col) {
  return InTarget(row, col) ? CellAt(row, col)[1] : kDefaultAttr;
}

// ---- Saved rectangles -------------------------------------------------------------------------

bool SaveBox(int x1, int y1, int x2, int y2, bool allocate, BoxBuffer& buffer) {
  const int w = std::max(0, x2 - x1 + 1), h = std::max(0, y2 - y1 + 1);
  const std::size_t size = static_cast<std::size_t>(w) * h * 2;
  // With allocate the buffer is made anew at the exact size, and false means too little memory.
  // Without it the caller's buffer is reused and only ever grown, so it can be longer than the
  // box.
  if (allocate) {
    if (LargestFreeBlock() < static_cast<int64_t>(size)) return false;
    buffer.assign(size, 0);
  } else if (buffer.size() < size) {
    buffer.resize(size);
  }
  std::size_t i = 0;
  for (int r = y1; r <= y2; ++r)
    for (int c = x1; c <= x2; ++c, i += 2) {
      buffer[i] = CellChar(r, c);
      buffer[i + 1] = CellAttr(r, c);
    }
  return true;
}

void RestoreBox(int x1, int y1, int x2, int y2, bool dispose, BoxBuffer& buffer) {
  // The buffer does not record its shape, so the box must have the width and height it was saved
  // with; other corners move the picture. A shorter buffer ends the copy early.
  std::size_t i = 0;
  for (int r = y1; r <= y2; ++r)
    for (int c = x1; c <= x2 && i + 1 < buffer.size(); ++c, i += 2)
      SetCell(r, c, buffer[i], buffer[i + 1]);
  Touch();
  // Swapping with an empty vector gives the memory back; clear would keep the capacity.
  if (dispose) BoxBuffer().swap(buffer);
}

// Packed form: a run of six or more equal cells is {0, char, attr, count lo, count hi};
// a literal stretch is {1, count lo, count hi, char, attr, char, attr, ...}.
namespace {
constexpr uint8_t kRunMark = 0;
constexpr uint8_t kLiteralMark = 1;
// Taking a run out of a literal stretch costs 5 bytes, plus up to 3 for the header of the next
// stretch. Six cells written literally take 12.
constexpr std::size_t kMinRun = 6;
constexpr std::size_t kMaxCount = 0xFFFF;

// Low byte first, as RestoreScreenPacked reads it: 600 becomes 0x58, 0x02. n must not exceed
// kMaxCount, or its upper bits are lost.
void PutCount(std::vector<uint8_t>& out, std::size_t n) {
  out.push_back(static_cast<uint8_t>(n & 0xFF));
  out.push_back(static_cast<uint8_t>(n >> 8));
}

void PutLiteral(std::vector<uint8_t>& out, const std::vector<uint16_t>& cells, std::size_t from,
                std::size_t to) {
  while (from < to) {
    std::size_t n = std::min(to - from, kMaxCount);
    out.push_back(kLiteralMark);
    PutCount(out, n);
    for (std::size_t k = from; k < from + n; ++k) {
      out.push_back(static_cast<uint8_t>(cells[k] & 0xFF));
      out.push_back(static_cast<uint8_t>(cells[k] >> 8));
    }
    from += n;
  }
}
}  // namespace

// Returns null for an empty rectangle or too little memory. The caller owns the result: restoring
// does not free it, so FreeScreenPacked has to follow.
PackedHandle SaveScreenPacked(int x1, int y1, int x2, int y2) {
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w <= 0 || h <= 0) return nullptr;
  const std::size_t raw = static_cast<std::size_t>(w) * h * 2;
  if (LargestFreeBlock() < static_cast<int64_t>(raw + 12)) return nullptr;
  auto* p = new (std::nothrow) PackedScreen;
  if (p == nullptr) return nullptr;
  p->x1 = x1;
  p->y1 = y1;
  p->width = w;
  p->height = h;
  // Character in the low byte and attribute in the high one, so a single comparison tells whether
  // two cells are equal.
  std::vector<uint16_t> cells;
  cells.reserve(static_cast<std::size_t>(w) * h);
  for (int r = y1; r <= y2; ++r)
    for (int c = x1; c <= x2; ++c)
      cells.push_back(static_cast<uint16_t>(CellChar(r, c) | CellAttr(r, c) << 8));
  // literalFrom is the first cell not yet written. Short runs leave it alone and so gather into
  // one literal stretch, written when a long run or the end comes. 80 equal cells followed by two
  // different ones pack into 5 + 7 = 12 bytes instead of 164.
  std::size_t literalFrom = 0, i = 0;
  while (i < cells.size()) {
    std::size_t j = i + 1;
    while (j < cells.size() && cells[j] == cells[i] && j - i < kMaxCount) ++j;
    if (j - i >= kMinRun) {
      PutLiteral(p->data, cells, literalFrom, i);
      p->data.push_back(kRunMark);
      p->data.push_back(static_cast<uint8_t>(cells[i] & 0xFF));
      p->data.push_back(static_cast<uint8_t>(cells[i] >> 8));
      PutCount(p->data, j - i);
      literalFrom = j;
    }
    i = j;
  }
  PutLiteral(p->data, cells, literalFrom, cells.size());
  p->data.shrink_to_fit();
  return p;
}

void RestoreScreenPacked(PackedHandle handle) {
  if (handle == nullptr) return;
  const std::vector<uint8_t>& d = handle->data;
  std::size_t at = 0, cell = 0;
  // Cells are numbered through the rectangle because a run may cross row ends. At width 10, cell
  // 23 is the fourth column of the third row. The width cannot be zero, as saving refuses such a
  // box.
  auto put = [&](uint8_t ch, uint8_t attr) {
    SetCell(handle->y1 + static_cast<int>(cell / handle->width),
            handle->x1 + static_cast<int>(cell % handle->width), ch, attr);
    ++cell;
  };
  // Each header has at least three bytes. An unknown mark or a cut-off run ends the loop, leaving
  // the remaining cells as they are.
  while (at + 3 <= d.size()) {
    if (d[at] == kRunMark && at + 5 <= d.size()) {
      std::size_t n = d[at + 3] | d[at + 4] << 8;
      for (std::size_t k = 0; k < n; ++k) put(d[at + 1], d[at + 2]);
      at += 5;
    } else if (d[at] == kLiteralMark) {
      std::size_t n = d[at + 1] | d[at + 2] << 8;
      at += 3;
      for (std::size_t k = 0; k < n && at + 2 <= d.size(); ++k, at += 2) put(d[at], d[at + 1]);
    } else {
      break;
    }
  }
  Touch();
}

void FreeScreenPacked(PackedHandle& handle) {
  delete handle;
  handle = nullptr;
}

// ---- Viewport and cursor-relative output ------------------------------------------------------

void SetViewport(int x1, int y1, int x2, int y2) {
  // A viewport that does not fit the real screen is ignored as a whole and the old one stays; an
  // accepted one also takes the cursor to its top left corner.
  if (x1 < 1 || y1 < 1 || x1 > x2 || x2 >= ScreenCols + 1 || y1 > y2 || y2 >= ScreenRows + 1)
    return;
  s.vx1 = x1;
  s.vy1 = y1;
  s.vx2 = x2;
  s.vy2 = y2;
  s.curCol = x1;
  s.curRow = y1;
  MarkDirty();
}

void MoveCursor(int col, int row) {
  // Positions count from the viewport's corner: with its left edge at column 11, column 5 is
  // absolute column 15. A position outside leaves the cursor where it was.
  if (col < 1 || row < 1 || col > s.vx2 - s.vx1 + 1 || row > s.vy2 - s.vy1 + 1) return;
  s.curCol = s.vx1 + col - 1;
  s.curRow = s.vy1 + row - 1;
  MarkDirty();
}

int CursorCol() { return s.curCol - s.vx1 + 1; }
int CursorRow() { return s.curRow - s.vy1 + 1; }

void WriteText(std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '\r': s.curCol = s.vx1; break;
      // Only moves down; the column is kept, so starting a new line takes "\r\n".
      case '\n': LineFeed(); break;
      case '\b': if (s.curCol > s.vx1) --s.curCol; break;
      case '\a': Beep(); break;
      default:
        SetCell(s.curRow, s.curCol, static_cast<uint8_t>(ch), TextAttr);
        // The wrap happens as soon as the last column is written, not at the next character, so
        // filling the bottom right cell of the viewport scrolls it at once.
        if (++s.curCol > s.vx2) {
          s.curCol = s.vx1;
          LineFeed();
        }
    }
  }
  // Not Touch: the cursor moves on the real display even when the cells went to the virtual
  // buffer.
  MarkDirty();
}

void ClearViewport() {
  BlankRect(s.vx1, s.vy1, s.vx2, s.vy2, TextAttr);
  s.curCol = s.vx1;
  s.curRow = s.vy1;
  MarkDirty();
}

void ClearToLineEnd() { BlankRect(s.curCol, s.curRow, s.vx2, s.curRow, TextAttr); }

void InsertLine() { ScrollBoxDown(s.vx1, s.curRow, s.vx2, s.vy2, 1); }
void DeleteLine() { ScrollBoxUp(s.vx1, s.curRow, s.vx2, s.vy2, 1); }

void ScrollBoxUp(int x1, int y1, int x2, int y2, int lines) {
  if (!Clip(x1, y1, x2, y2)) return;
  const int height = y2 - y1 + 1;
  if (lines <= 0 || lines >= height) return BlankRect(x1, y1, x2, y2, TextAttr);
  // Copies from the top down so that each row is read before it is overwritten; ScrollBoxDown has
  // to go the other way. For rows 5 to 10 and two lines, rows 7 to 10 move to 5 to 8 and rows 9
  // and 10 are blanked.
  for (int r = y1; r <= y2 - lines; ++r) CopyRow(r + lines, r, x1, x2);
  BlankRect(x1, y2 - lines + 1, x2, y2, TextAttr);
  NoteRealScroll(x1, y1, x2, y2, lines);
}

void ScrollBoxDown(int x1, int y1, int x2, int y2, int lines) {
  if (!Clip(x1, y1, x2, y2)) return;
  const int height = y2 - y1 + 1;
  if (lines <= 0 || lines >= height) return BlankRect(x1, y1, x2, y2, TextAttr);
  for (int r = y2; r >= y1 + lines; --r) CopyRow(r - lines, r, x1, x2);
  BlankRect(x1, y1, x2, y1 + lines - 1, TextAttr);
  NoteRealScroll(x1, y1, x2, y2, -lines);
}

void SetForeground(int colour) {
  // Bit 4 of the colour becomes the blink bit of the attribute: 0x1E on a TextAttr of 0x17 gives
  // 0x9E.
  const int blink = (colour & 0x10) ? 0x80 : 0;
  TextAttr = static_cast<uint8_t>((TextAttr & 0x70) | (colour & 0x0F) | blink);
}

void SetBackground(int colour) {
  TextAttr = static_cast<uint8_t>((TextAttr & 0x8F) | ((colour & 0x07) << 4));
}

void CursorNormal() { PickShape(0x0507, 0x0B0C, 0x0607); }
void CursorThick() { PickShape(0x0307, 0x090C, 0x0507); }
void CursorBlock() { PickShape(0x0007, 0x000C, 0x0007); }
void CursorHidden() { SetShape(0x2000); }

void SaveCursor(uint16_t& position, uint16_t& shape) {
  // The absolute position with the row in the high byte: row 3, column 5 is 0x0305. The viewport
  // is not part of it.
  position = static_cast<uint16_t>((s.curRow & 0xFF) << 8 | (s.curCol & 0xFF));
  shape = s.shape;
}

void RestoreCursor(uint16_t position, uint16_t shape) {
  s.curRow = position >> 8;
  s.curCol = position & 0xFF;
  SetShape(shape);
}

void SetColorMapping(bool on) { s.colorMapping = on; }

uint8_t MapColor(uint8_t attr) {
  if (!Monochrome || !s.colorMapping) return attr;
  uint8_t fg = kMonoColour[attr & 0x0F];
  uint8_t bg = kMonoColour[(attr >> 4) & 0x07];
  // What remains is either light on black or black on 7. 0x1F becomes 0x0F and 0x74 becomes 0x70;
  // 0x00 stays black on black.
  if (fg != 0 || bg != 0) {
    if (fg == 0 || bg == 7) {
      fg = 0;
      bg = 7;
    } else {
      bg = 0;
    }
  }
  return static_cast<uint8_t>((attr & 0x80) | (bg << 4) | fg);
}

// ---- Condensed display ------------------------------------------------------------------------

namespace {
// The rows the condensed display takes on a host of this many rows.
int CondensedRows(int hostRows) { return hostRows >= 50 ? 50 : hostRows >= 43 ? 43 : 25; }

void SetRows(int rows) {
  s.font8x8 = rows != 25;
  ResizeReal(rows);
  if (!Monochrome) SetShape(s.font8x8 ? 0x0507 : 0x0607);
}

// A resized host takes the condensed display down to what fits, as at start-up, and back
// up when it grows again; everything on the screen follows at once.
void FollowHostRows(int hostRows) {
  // relayingOut keeps a look at the host size from inside the hook or a layer from starting a
  // second layout within this one.
  if (!s.condensed || s.useVirtual || s.relayingOut) return;
  const int want = CondensedRows(hostRows);
  if (want == ScreenRows) return;
  s.relayingOut = true;
  const int oldRows = ScreenRows;
  const uint16_t shape = s.shape;
  // The loops run over a copy, so a hook or layer that pushes or pops a layer meanwhile does not
  // upset them.
  const std::vector<ScreenLayer*> layers = s.layers;
  ScreenCells image{s.real, ScreenCols, ScreenRows};
  // The bottom row is the key bar, whoever drew it: it stays at the bottom.
  const BoxBuffer keyBar = image.Get(1, oldRows, ScreenCols, oldRows);
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) (*it)->Peel(image);
  SetRows(want);
  std::copy_n(image.cells.begin(), std::min(image.cells.size(), s.real.size()), s.real.begin());
  if (s.rowsChanged) s.rowsChanged();
  for (ScreenLayer* layer : layers) layer->Relayout(oldRows);
  // With layers the saved key bar and cursor shape replace what the hook and SetRows left; without
  // any, the hook's own drawing and cursor stand.
  if (!layers.empty()) {
    ScreenCells now{s.real, ScreenCols, ScreenRows};
    now.Put(1, ScreenRows, ScreenCols, ScreenRows, keyBar);
    s.real.swap(now.cells);
    SetShape(shape);
  }
  s.relayingOut = false;
  MarkDirty();
}
}  // namespace

void SelectFont8x8(bool on) {
  int cols = 0, rows = 0;
  screen_internal::Backend().HostSize(cols, rows);
  // The host size is noted here as well, so the next HostFits does not take it for a change.
  s.condensed = on;
  s.hostCols = cols;
  s.hostRows = rows;
  SetRows(on ? CondensedRows(rows) : 25);
}

void SetScreenRowsHook(void (*hook)()) { s.rowsChanged = hook; }

BoxBuffer ScreenCells::Get(int x1, int y1, int x2, int y2) const {
  BoxBuffer box;
  for (int r = y1; r <= y2; ++r)
    for (int c = x1; c <= x2; ++c) {
      const bool in = r >= 1 && c >= 1 && r <= rows && c <= cols;
      const std::size_t i = in ? (static_cast<std::size_t>(r - 1) * cols + (c - 1)) * 2 : 0;
      box.push_back(in ? cells[i] : kBlank);
      box.push_back(in ? cells[i + 1] : kDefaultAttr);
    }
  return box;
}

void ScreenCells::Put(int x1, int y1, int x2, int y2, const BoxBuffer& box) {
  std::size_t k = 0;
  for (int r = y1; r <= y2; ++r)
    for (int c = x1; c <= x2; ++c, k += 2) {
      if (k + 1 >= box.size()) return;
      // Skipped cells still advance k, which keeps the rest of the box aligned.
      if (r < 1 || c < 1 || r > rows || c > cols) continue;
      const std::size_t i = (static_cast<std::size_t>(r - 1) * cols + (c - 1)) * 2;
      cells[i] = box[k];
      cells[i + 1] = box[k + 1];
    }
}

// Only the pointer is kept, so a layer has to be popped before it is destroyed.
void PushScreenLayer(ScreenLayer* layer) {
  if (layer != nullptr) s.layers.push_back(layer);
}

void PopScreenLayer(ScreenLayer* layer) {
  // Searches from the top and removes the uppermost entry, wherever it stands; a layer that was
  // not pushed changes nothing.
  auto it = std::find(s.layers.rbegin(), s.layers.rend(), layer);
  if (it != s.layers.rend()) s.layers.erase(std::next(it).base());
}

void FollowRows(int& y1, int& y2, int oldRows) {
  // Going from 25 to 50 rows, 1..24 stretches to 1..49, 20..24 moves to 45..49 and 9..15 shifts by
  // 12 to 21..27.
  const int rows = ScreenRows;
  const int height = y2 - y1 + 1;
  if (y1 <= 2 && y2 >= oldRows - 1) {
    y2 = rows - (oldRows - y2);  // over the whole height
  } else if (y2 >= oldRows - 1 && y1 > oldRows / 2) {
    y1 += rows - oldRows;  // at the bottom
    y2 += rows - oldRows;
  } else if (y1 > 3) {
    const int shift = (rows - 1) / 2 - (oldRows - 1) / 2;  // against the middle
    y1 += shift;
    y2 += shift;
  }
  // Moves the rectangle up at its full height first and cuts it only if it is taller than the
  // screen.
  if (y2 > rows) {
    y1 = std::max(1, y1 - (y2 - rows));
    y2 = std::min(rows, y1 + height - 1);
  }
  if (y1 < 1) y1 = 1;
}

bool Font8x8Active() {
  // Asking also refreshes the flag that PickShape uses to choose the next cursor shape.
  s.font8x8 = ScreenRows == 43 || ScreenRows == 50;
  return s.font8x8;
}

// ---- Off-screen composition -------------------------------------------------------------------

bool AllocVirtualScreen(int rows, int cols) {
  if (rows < 1 || cols < 1) return false;
  const std::size_t size = static_cast<std::size_t>(rows) * cols * 2;
  // At 80 columns the limit allows 409 rows. The checks come before the old buffer is freed, so a
  // refused request leaves it usable.
  if (size > kMaxVirtualBytes || LargestFreeBlock() < static_cast<int64_t>(size)) return false;
  FreeVirtualScreen();
  s.virt.assign(size, 0);
  BlankCells(s.virt);
  s.virtRows = rows;
  s.virtCols = cols;
  return true;
}

void FreeVirtualScreen() {
  // Switches the target first, so that no later write goes to the buffer released here.
  UseRealScreen();
  std::vector<uint8_t>().swap(s.virt);
  s.virtRows = s.virtCols = 0;
}

void UseVirtualScreen() {
  if (!s.virt.empty()) s.useVirtual = true;
}

void UseRealScreen() { s.useVirtual = false; }

namespace {
// Copies between the virtual buffer (from its row, col) and the viewport of the real screen.
void CopyVirtual(int row, int col, bool toScreen) {
  // The given virtual cell meets the viewport's top left corner, and copying stops where either
  // side ends. It addresses both buffers directly, so the current write target does not matter.
  if (s.virt.empty() || row < 1 || col < 1) return;
  for (int i = 0; s.vy1 + i <= s.vy2 && row + i <= s.virtRows; ++i)
    for (int j = 0; s.vx1 + j <= s.vx2 && col + j <= s.virtCols; ++j) {
      const std::size_t vi = static_cast<std::size_t>(row + i - 1) * s.virtCols + (col + j - 1);
      const std::size_t ri = static_cast<std::size_t>(s.vy1 + i - 1) * ScreenCols + (s.vx1 + j - 1);
      uint8_t* v = &s.virt[vi * 2];
      uint8_t* r = &s.real[ri * 2];
      if (toScreen) std::copy(v, v + 2, r);
      else std::copy(r, r + 2, v);
    }
  if (toScreen) MarkDirty();
}
}  // namespace

void ShowVirtualScreen(int row, int col) { CopyVirtual(row, col, true); }
void CaptureVirtualScreen(int row, int col) { CopyVirtual(row, col, false); }

// ---- Showing ----------------------------------------------------------------------------------

void FlushProgress() {
  if (!s.dirty) return;
  // Looks only at the last flush, not at the age of the change: a fresh status line appears at
  // once if nothing was sent in the last 50 ms.
  if (std::chrono::steady_clock::now() - s.lastFlush >= kProgressFlush) FlushScreen();
}

void FlushScreen() {
  // While the screen is left the dirty flag stays set, so changes made meanwhile are kept for
  // ScreenResume.
  if (!s.backend || !s.dirty || s.left) return;
  CursorState cursor;
  cursor.col = s.curCol - 1;
  cursor.row = s.curRow - 1;
  const uint8_t start = s.shape >> 8;
  const bool onScreen =
      s.curCol >= 1 && s.curRow >= 1 && s.curCol <= ScreenCols && s.curRow <= ScreenRows;
  if ((start & 0x20) || !onScreen)
    cursor.look = CursorLook::Hidden;
  else if ((start & 0x1F) == 0)
    cursor.look = CursorLook::Prominent;
  else
    cursor.look = CursorLook::Normal;
  s.dirty = false;
  s.lastFlush = std::chrono::steady_clock::now();
  s.backend->Flush(s.real.data(), ScreenCols, ScreenRows, cursor);
}

}  // namespace quim
