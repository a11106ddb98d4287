/*
 * Shows numbered items in columns inside a window the caller has opened, and turns key and mouse
 * commands into moves until one ends the list. Start copies the arguments into the one shared
 * state, ps, then works out the geometry and brings the position into range; drawing and moving
 * rely on both. The columns scroll together, so the scroll position is a row within a column, not
 * an item number. The window is only pointed to and must stay open throughout, and a help hook
 * must not start a second list, which would overwrite ps.
 */
#include "tui/pick_list.h"

#include <algorithm>

#include "base/strings.h"
#include "tui/key_commands.h"
#include "tui/screen.h"

namespace quim {

PickListOptions PickOptions;
uint8_t PickExitCommand = 0;

namespace {

constexpr uint8_t kUp = 2, kDown = 3, kPgUp = 4, kPgDn = 5, kLeft = 6, kRight = 7, kHelp = 10,
                  kHome = 11, kEnd = 12;

struct PickState {
  const WindowRecord* win = nullptr;
  PickItemText text;
  int count = 0;
  PickColors colours{};
  // top is the first shown row of every column; cur is a 1-based item number, or 0 when the list
  // is empty.
  int top = 1, cur = 1;
  int columns = 1, perColumn = 0, visible = 0, colWidth = 0;
};
PickState ps;

void Layout() {
  const WindowRecord& w = *ps.win;
  ps.columns = std::max(1, PickOptions.columns);
  // Rounds up: 10 items in 3 columns give 4 rows, filled 4, 4 and 2. minPerColumn can raise this,
  // but not beyond count.
  ps.perColumn = std::max(PickOptions.minPerColumn, (ps.count + ps.columns - 1) / ps.columns);
  ps.perColumn = std::max(0, std::min(ps.perColumn, ps.count));
  const int innerH = w.iy2 - w.iy1 + 1;
  ps.visible = std::min({innerH, ps.count, PickOptions.maxVisibleRows, ps.perColumn});
  ps.visible = std::max(0, ps.visible);
  ps.colWidth = (w.ix2 - w.ix1 + 1) / ps.columns;
}

// An empty list has perColumn 0, so check count before calling RowOf or ColOf, which divide by it.
int RowOf(int item) { return (item - 1) % ps.perColumn + 1; }
int ColOf(int item) { return (item - 1) / ps.perColumn + 1; }
// This also governs stepping from one column to the next, not just from the last item to the
// first.
bool WrapAllowed() { return ps.visible >= ps.perColumn || !PickOptions.noWrap; }

void Settle() {
  if (ps.count <= 0) {
    ps.cur = 0, ps.top = 1;
    return;
  }
  ps.cur = std::clamp(ps.cur, 1, ps.count);
  const int lastTop = std::max(1, ps.perColumn - ps.visible + 1);
  ps.top = std::clamp(ps.top, 1, lastTop);
  const int r = RowOf(ps.cur);
  // Scrolls only as far as needed: with 5 visible rows and top 3, moving to row 9 makes top 5.
  if (r < ps.top) ps.top = r;
  if (r > ps.top + ps.visible - 1) ps.top = r - ps.visible + 1;
}

void PlaceCursor() {
  if (ps.count <= 0) return;
  const int row = ps.win->iy1 + RowOf(ps.cur) - ps.top;
  const int col = ps.win->ix1 + ps.colWidth * (ColOf(ps.cur) - 1);
  uint16_t pos, shape;
  SaveCursor(pos, shape);
  // The position is packed with the row in the high byte; SaveCursor is called just to keep the
  // current shape.
  RestoreCursor(static_cast<uint16_t>((row << 8) | col), shape);
}

void DrawItems(bool bar) {
  const WindowRecord& w = *ps.win;
  for (int c = 1; c <= ps.columns; ++c)
    for (int r = 1; r <= ps.visible; ++r) {
      // With perColumn 8 and top 3, the first cell of column 2 is item 3 + 8 = 11. Cells without
      // an item are drawn blank, which wipes what was there before scrolling.
      const int item = ps.top + (c - 1) * ps.perColumn + r - 1;
      const bool exists = item <= ps.count && ps.top + r - 1 <= ps.perColumn;
      std::string t = exists && ps.text ? ps.text(item) : std::string();
      t = PadRight(t, static_cast<std::size_t>(ps.colWidth));
      t.resize(static_cast<std::size_t>(std::max(0, ps.colWidth)));
      const bool marked = exists && item == PickOptions.markedItem;
      const bool current = bar && exists && item == ps.cur;
      const uint8_t attr = current ? ps.colours[marked ? 5 : 3] : ps.colours[marked ? 4 : 0];
      PutText(w.iy1 + r - 1, w.ix1 + ps.colWidth * (c - 1), attr, t);
    }
}

void DrawBottomFrame() {
  const WindowRecord& w = *ps.win;
  std::string line(1, static_cast<char>(w.frame[1]));
  line += std::string(static_cast<std::size_t>(w.x2 - w.x1 - 1), static_cast<char>(w.frame[4]));
  line += static_cast<char>(w.frame[3]);
  PutText(w.y2, w.x1, w.frameAttr, line);
}

void DrawMarker() {
  const WindowRecord& w = *ps.win;
  const int innerW = w.ix2 - w.ix1 + 1;
  // The marker goes on the bottom frame line, so it needs a frame, hidden rows and enough width.
  if (!PickOptions.showMoreMarker || !w.framed || ps.visible >= ps.perColumn || innerW <= 5) return;
  std::string marker = " || for more ";
  if (innerW <= 14) marker.resize(4);
  // Both bars are placeholders and are always replaced: the first shows whether rows are hidden
  // above, the second whether any are below.
  marker[1] = ps.top > 1 ? '\x18' : ' ';
  marker[2] = ps.top + ps.visible - 1 < ps.perColumn ? '\x19' : ' ';
  PutText(w.y2, w.x2 - static_cast<int>(marker.size()), ps.colours[1], marker);
}

void Draw() {
  DrawItems(true);
  DrawMarker();
  PlaceCursor();
}

void Start(const WindowRecord* window, const PickItemText& itemText, int count,
           const PickColors& colours, int cur, int top) {
  ps.win = window;
  ps.text = itemText;
  ps.count = std::max(0, count);
  ps.colours = colours;
  ps.cur = cur;
  ps.top = top;
  Layout();
  Settle();
}

void UpAtColumnTop() {
  if (!WrapAllowed()) return;
  // One less than a column's first item is the last item of the column before it.
  ps.cur = ps.cur == 1 ? ps.count : ps.cur - 1;
}

void DownAtColumnEnd() {
  if (!WrapAllowed()) return;
  ps.cur = ps.cur >= ps.count ? 1 : ps.cur + 1;
}

void Up() {
  if (RowOf(ps.cur) > 1)
    --ps.cur;
  else
    UpAtColumnTop();
}

void Down() {
  if (RowOf(ps.cur) < ps.perColumn && ps.cur < ps.count)
    ++ps.cur;
  else
    DownAtColumnEnd();
}

void Move(uint8_t cmd) {
  if (ps.count <= 0) return;
  const int r = RowOf(ps.cur);
  switch (cmd) {
    case kUp: Up(); break;
    case kDown: Down(); break;
    case kLeft:
      if (ColOf(ps.cur) > 1)
        ps.cur -= ps.perColumn;
      else
        Up();
      break;
    case kRight:
      // In a short last column the move ends on the last item: with 10 items and perColumn 4,
      // Right from 7 would give 11, so it goes to 10.
      if (ps.cur + ps.perColumn <= ps.count)
        ps.cur += ps.perColumn;
      else if (ColOf(ps.cur) < ColOf(ps.count))
        ps.cur = ps.count;
      else
        Down();
      break;
    case kPgUp:
      if (ps.top > 1) {
        // The new row becomes the top one: with 5 visible, top 6 and row 8, both the row and top
        // become 3.
        const int nr = std::max(1, r - ps.visible);
        ps.cur -= r - nr;
        ps.top = nr;
      } else if (r > ps.top) {
        ps.cur -= r - ps.top;
      } else {
        UpAtColumnTop();
      }
      break;
    case kPgDn: {
      const int lastRow = std::min(ps.perColumn, ps.count - (ColOf(ps.cur) - 1) * ps.perColumn);
      const int bottom = ps.top + ps.visible - 1;
      if (bottom < ps.perColumn) {
        const int nr = std::min(ps.perColumn, r + ps.visible);
        // In a short last column this can pass count; Settle brings it back to the last item.
        ps.cur += nr - r;
        ps.top = nr - ps.visible + 1;
      } else if (r < lastRow) {
        ps.cur += lastRow - r;
      } else {
        DownAtColumnEnd();
      }
      break;
    }
    case kHome: ps.cur = 1, ps.top = 1; break;
    case kEnd: ps.cur = ps.count; break;
    default: break;
  }
  Settle();
}

// A click on an item picks it (Enter), a click outside the window is Esc, the wheel moves
// one row; 0 when the list goes on.
uint8_t PickMouse() {
  const MouseEvent& e = LastMouse();
  if (e.button == MouseEvent::WheelUp || e.button == MouseEvent::WheelDown) {
    Move(e.button == MouseEvent::WheelUp ? kUp : kDown);
    return 0;
  }
  if (e.button != MouseEvent::Left) return 0;
  const WindowRecord& w = *ps.win;
  if (e.col < w.x1 || e.col > w.x2 || e.row < w.y1 || e.row > w.y2) return kPickEsc;
  // Clicks on the frame or below the shown rows are ignored; the colWidth test also guards the
  // division below.
  if (e.col < w.ix1 || e.col > w.ix2 || e.row < w.iy1 || e.row >= w.iy1 + ps.visible ||
      ps.colWidth <= 0)
    return 0;
  const int c = (e.col - w.ix1) / ps.colWidth + 1;
  const int r = e.row - w.iy1 + 1;
  const int item = ps.top + (c - 1) * ps.perColumn + r - 1;
  // Cells left over to the right when the width does not divide evenly would count as an extra
  // column, so they are refused here.
  if (c > ps.columns || item > ps.count || ps.top + r - 1 > ps.perColumn) return 0;
  ps.cur = item;
  return kPickEnter;
}

}  // namespace

void PickFill(const WindowRecord* window, const PickItemText& itemText, int count,
              const PickColors& colours, int initialItem) {
  if (!window) return;
  Start(window, itemText, count, colours, initialItem, 1);
  Draw();
}

void PickList(const WindowRecord* window, const PickItemText& itemText, int count,
              const PickColors& colours, bool erase, int& choice, int& top) {
  if (!window) return;
  const bool breakCheck = BreakCheck;
  BreakCheck = false;
  uint16_t cursorPos, cursorShape;
  SaveCursor(cursorPos, cursorShape);
  if (PickOptions.hideCursor) CursorHidden();
  // choice and top are starting values here; Settle clamps them, so stale ones from a longer list
  // will do.
  Start(window, itemText, count, colours, choice, top);
  uint8_t cmd = 0;
  for (;;) {
    Draw();
    uint16_t word = 0;
    cmd = ReadCommand(PickKeyTable, word);
    if (word == kMouseKey) {
      cmd = PickMouse();
      if (cmd == 0) continue;
    }
    // Commands 14 to 17 also end the list and reach the caller through PickExitCommand.
    if (cmd == kPickEnter || cmd == kPickEsc || (cmd >= 14 && cmd <= 17)) break;
    if (cmd == kHelp) {
      if (PickOptions.helpHook) PickOptions.helpHook();
      continue;
    }
    Move(cmd);
  }
  PickExitCommand = cmd;
  // Set after Esc too, so callers must test PickExitCommand; an empty list gives 0.
  choice = ps.cur;
  top = ps.top;
  if (erase) {
    DrawItems(false);
    if (ps.win->framed) DrawBottomFrame();
  }
  RestoreCursor(cursorPos, cursorShape);
  BreakCheck = breakCheck;
}

}  // namespace quim
