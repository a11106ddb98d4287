/*
 * Keeps a stack of windows over the screen: opening one saves the cells it covers together with
 * the cursor, viewport and TextAttr in force, and closing it puts them back. Because the saved
 * cells include parts of the windows below, windows can only be closed from the top down. Each
 * record has a WindowLayer registered with the screen layer, so that a change of the row count can
 * peel the window off and lay it out again. Both lists live in w and must grow and shrink
 * together. The frame, shadow and exploding-box helpers draw directly and leave the stack alone.
 */
#include "tui/window.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace quim {

int DialogTop = 10;
int DialogBottom = 16;
uint8_t LastKey = 0;

namespace {

// A window follows a new ScreenRows: it moves (or stretches) as FollowRows says, takes
// the cells under its new place, and shows again what it showed.
class WindowLayer final : public ScreenLayer {
 public:
  explicit WindowLayer(WindowRecord* rec) : rec_(rec) {}
  void Peel(ScreenCells& cells) override;
  void Relayout(int oldRows) override;

 private:
  // Borrowed from the stack, whose unique_ptr keeps the record at one address even when the vector
  // grows.
  WindowRecord* rec_;
  BoxBuffer shown_;  // what the window showed, taken off by Peel
};

struct WindowState {
  std::vector<std::unique_ptr<WindowRecord>> stack;
  std::vector<std::unique_ptr<WindowLayer>> layers;  // one for each window of the stack
  FrameChars frame = kDoubleFrame;
  HelpHook helpHook = nullptr;
  const uint8_t* helpContext = nullptr;
};
WindowState w;

// The viewport in force: the screen layer has no getter, so the window stack is the
// authority on it (the top window's inner area, else the whole screen).
void CurrentViewport(int& x1, int& y1, int& x2, int& y2) {
  if (w.stack.empty()) {
    x1 = 1, y1 = 1, x2 = ScreenCols, y2 = ScreenRows;
  } else {
    const WindowRecord& top = *w.stack.back();
    x1 = top.ix1, y1 = top.iy1, x2 = top.ix2, y2 = top.iy2;
  }
}

// Packs the row into the high byte and the column into the low one: row 5, column 10 gives 0x050A.
uint16_t Position(int row, int col) { return static_cast<uint16_t>((row << 8) | (col & 0xFF)); }

}  // namespace

void SetDialogBand() {
  DialogTop = ScreenRows / 2 - 2;
  DialogBottom = ScreenRows / 2 + 4;
}

// Only the address of helpContext is kept, and ShowContextHelp reads it at each call, so the
// variable must outlive its use here.
void SetHelpHook(HelpHook showHelp, const uint8_t* helpContext) {
  w.helpHook = showHelp;
  w.helpContext = helpContext;
}

void ShowHelpTopic(uint8_t topic) {
  if (w.helpHook) w.helpHook(topic);
}

// Without a context variable topic 0 is asked for.
void ShowContextHelp() { ShowHelpTopic(w.helpContext ? *w.helpContext : 0); }

void SetFrameChars(const FrameChars& chars) { w.frame = chars; }
const FrameChars& CurrentFrameChars() { return w.frame; }

void DrawFrameWith(const FrameChars& f, int x1, int y1, int x2, int y2, uint8_t frameAttr,
                   uint8_t headerAttr, std::string_view header) {
  // A frame needs two rows and two columns for its corners; anything smaller is left undrawn.
  if (x2 <= x1 || y2 <= y1) return;
  const int inner = x2 - x1 - 1;
  const std::string line(static_cast<std::size_t>(inner), static_cast<char>(f[4]));
  PutText(y1, x1, frameAttr,
          std::string(1, static_cast<char>(f[0])) + line + static_cast<char>(f[2]));
  const std::string vertical(1, static_cast<char>(f[5]));
  for (int r = y1 + 1; r < y2; ++r) {
    PutText(r, x1, frameAttr, vertical);
    PutText(r, x2, frameAttr, vertical);
  }
  PutText(y2, x1, frameAttr,
          std::string(1, static_cast<char>(f[1])) + line + static_cast<char>(f[3]));
  if (!header.empty()) {
    // Cutting to the inner width keeps both corners visible: a header as long as the inner width
    // starts at x1 + 1, and one of 6 characters in a box 20 wide starts at x1 + 7.
    header = header.substr(0, static_cast<std::size_t>(inner));
    const int width = x2 - x1 + 1;
    PutText(y1, x1 + (width - static_cast<int>(header.size())) / 2, headerAttr, header);
  }
}

void DrawFrame(int x1, int y1, int x2, int y2, uint8_t frameAttr, uint8_t headerAttr,
               std::string_view header) {
  DrawFrameWith(w.frame, x1, y1, x2, y2, frameAttr, headerAttr, header);
}

// Two free columns are needed on the right and one free row below, so with 80 columns x2 may be 78
// at most.
bool ShadowFits(int, int, int x2, int y2) { return x2 + 2 <= ScreenCols && y2 < ScreenRows; }

bool SaveShadow(int x1, int y1, int x2, int y2, ShadowSave& save) {
  // The right strip includes the corner on row y2 + 1, and the bottom strip therefore ends at x2,
  // so no cell is saved twice. A box under three columns wide has no bottom strip. If the second
  // save fails, the first is released, so the caller never holds half a shadow.
  if (!SaveBox(x2 + 1, y1 + 1, x2 + 2, y2 + 1, true, save.right)) return false;
  if (x1 + 2 <= x2 && !SaveBox(x1 + 2, y2 + 1, x2, y2 + 1, true, save.bottom)) {
    BoxBuffer().swap(save.right);
    return false;
  }
  return true;
}

void DrawShadow(int x1, int y1, int x2, int y2, uint8_t attr) {
  attr = MapColor(attr);
  for (int r = y1 + 1; r <= y2 + 1; ++r) ChangeAttr(2, r, x2 + 1, attr);
  // The bottom strip runs from x1 + 2 to x2, which is x2 - x1 - 1 cells: 9 for a box from column
  // 10 to 20.
  if (x1 + 2 <= x2) ChangeAttr(x2 - x1 - 1, y2 + 1, x1 + 2, attr);
}

void RestoreShadow(int x1, int y1, int x2, int y2, ShadowSave& save) {
  RestoreBox(x2 + 1, y1 + 1, x2 + 2, y2 + 1, true, save.right);
  if (x1 + 2 <= x2) RestoreBox(x1 + 2, y2 + 1, x2, y2 + 1, true, save.bottom);
}

// Every check and save that can return false comes before the first change to the screen, so a
// refused window leaves nothing to undo.
bool OpenWindow(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, bool framed) {
  if (static_cast<int>(w.stack.size()) >= MaxWindows) return false;
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > ScreenCols || y2 > ScreenRows) return false;
  std::unique_ptr<WindowRecord> rec(new (std::nothrow) WindowRecord);
  if (!rec) return false;
  const uint8_t a = static_cast<uint8_t>(fg + 16 * bg);
  rec->x1 = x1, rec->y1 = y1, rec->x2 = x2, rec->y2 = y2;
  // Below 3 x 3 a frame would leave no inner cell, so the inner rectangle stays equal to the outer
  // one.
  rec->framed = framed && x2 - x1 + 1 >= 3 && y2 - y1 + 1 >= 3;
  rec->ix1 = x1, rec->iy1 = y1, rec->ix2 = x2, rec->iy2 = y2;
  if (rec->framed) ++rec->ix1, ++rec->iy1, --rec->ix2, --rec->iy2;
  rec->windowAttr = rec->frameAttr = rec->headerAttr = a;
  // The window keeps its own copy, so that Relayout can extend the sides in the same style after
  // SetFrameChars has chosen another.
  if (rec->framed) rec->frame = w.frame;
  // Depends on the argument and not on rec->framed: a window too small for its frame can still
  // have a shadow.
  rec->shadow = framed && ShadowFits(x1, y1, x2, y2);
  rec->shadowAttr = ShadowAttr;
  if (!SaveBox(x1, y1, x2, y2, true, rec->saved)) return false;
  ShadowSave shadow;
  if (rec->shadow && !SaveShadow(x1, y1, x2, y2, shadow)) return false;
  rec->shadowRight = std::move(shadow.right);
  rec->shadowBottom = std::move(shadow.bottom);

  // What CloseWindow gives back must be read before the cursor, TextAttr and viewport change
  // below. CurrentViewport looks at the top of the stack, so it also has to run before this record
  // is pushed.
  SaveCursor(rec->prevCursorPos, rec->prevCursorShape);
  CurrentViewport(rec->prevVx1, rec->prevVy1, rec->prevVx2, rec->prevVy2);
  rec->prevTextAttr = TextAttr;
  CursorHidden();
  if (rec->shadow) DrawShadow(x1, y1, x2, y2, rec->shadowAttr);
  TextAttr = a;
  SetViewport(rec->ix1, rec->iy1, rec->ix2, rec->iy2);
  if (rec->framed) DrawFrameWith(rec->frame, x1, y1, x2, y2, a, a, {});
  ClearViewport();
  rec->cursorPos = Position(rec->iy1, rec->ix1);
  rec->cursorShape = rec->prevCursorShape;
  RestoreCursor(rec->cursorPos, rec->cursorShape);
  rec->displayed = true;
  // The layer takes the record's address before the unique_ptr is moved into the stack; the move
  // leaves the record where it is.
  w.layers.push_back(std::make_unique<WindowLayer>(rec.get()));
  PushScreenLayer(w.layers.back().get());
  w.stack.push_back(std::move(rec));
  return true;
}

void CloseWindow() {
  if (w.stack.empty()) return;
  // The record is held here until the end, since its layer points to it and the restoring below
  // still reads its buffers.
  std::unique_ptr<WindowRecord> rec = std::move(w.stack.back());
  w.stack.pop_back();
  if (!w.layers.empty()) {
    PopScreenLayer(w.layers.back().get());
    w.layers.pop_back();
  }
  SaveCursor(rec->cursorPos, rec->cursorShape);
  if (rec->shadow) {
    ShadowSave shadow{std::move(rec->shadowRight), std::move(rec->shadowBottom)};
    RestoreShadow(rec->x1, rec->y1, rec->x2, rec->y2, shadow);
  }
  RestoreBox(rec->x1, rec->y1, rec->x2, rec->y2, true, rec->saved);
  SetViewport(rec->prevVx1, rec->prevVy1, rec->prevVx2, rec->prevVy2);
  TextAttr = rec->prevTextAttr;
  RestoreCursor(rec->prevCursorPos, rec->prevCursorShape);
}

void ResetWindows() {
  // Only the records go; the screen keeps whatever it shows.
  for (auto& layer : w.layers) PopScreenLayer(layer.get());
  // The layers go after they have been popped from the screen layer, which was given their raw
  // pointers, and before the records they point to.
  w.layers.clear();
  w.stack.clear();
  SetDialogBand();
}

int WindowCount() { return static_cast<int>(w.stack.size()); }

namespace {

// The strips have the same bounds as in SaveShadow, but go into the cell image instead of onto the
// screen.
void PeelShadow(ScreenCells& cells, const WindowRecord& r) {
  if (!r.shadow) return;
  cells.Put(r.x2 + 1, r.y1 + 1, r.x2 + 2, r.y2 + 1, r.shadowRight);
  if (r.x1 + 2 <= r.x2) cells.Put(r.x1 + 2, r.y2 + 1, r.x2, r.y2 + 1, r.shadowBottom);
}

// Moves a packed position by delta rows and keeps its column: 0x180A (row 24) moved by 25 becomes
// 0x310A (row 49). The result is held within 1..ScreenRows.
uint16_t ShiftRow(uint16_t position, int delta) {
  const int row = std::clamp((position >> 8) + delta, 1, ScreenRows);
  return Position(row, position & 0xFF);
}

}  // namespace

// Uses the record's old rectangle, so it has to run before Relayout moves it. The windows above
// must be peeled first, or their cells would end up in shown_.
void WindowLayer::Peel(ScreenCells& cells) {
  WindowRecord& r = *rec_;
  shown_ = cells.Get(r.x1, r.y1, r.x2, r.y2);
  cells.Put(r.x1, r.y1, r.x2, r.y2, r.saved);
  PeelShadow(cells, r);
}

// The windows below must already be back in their new places, because this one saves their cells
// and copies the viewport of the one directly under it. Only rows change; the columns stay.
void WindowLayer::Relayout(int oldRows) {
  SetDialogBand();
  WindowRecord& r = *rec_;
  const int oldY1 = r.y1, oldY2 = r.y2;
  int y1 = r.y1, y2 = r.y2;
  // A window centred on the dialog band moves with the band.
  const int oldTop = oldRows / 2 - 2, oldBottom = oldRows / 2 + 4;
  // Equal sums of top and bottom mean an equal centre. On 25 rows the band is 10..16, so a window
  // at 9..17 matches (26); on 50 rows the band is 23..29 and the window moves by 13 to 22..30.
  // Windows starting at row 3 or above go through FollowRows even when centred.
  if (y1 + y2 == oldTop + oldBottom && y1 > 3) {
    y1 += DialogTop - oldTop;
    y2 += DialogTop - oldTop;
  } else {
    FollowRows(y1, y2, oldRows);
  }
  const int delta = y1 - oldY1;
  const int border = r.framed ? 1 : 0;
  r.y1 = y1, r.y2 = y2;
  r.iy1 = y1 + border, r.iy2 = y2 - border;
  // Taken before the window is drawn again, so that saved holds what lies under the new place and
  // CloseWindow restores that.
  SaveBox(r.x1, r.y1, r.x2, r.y2, true, r.saved);
  // A shadow that stops fitting is dropped for the rest of the window's life, even if a later row
  // count has room for it.
  r.shadow = r.shadow && ShadowFits(r.x1, r.y1, r.x2, r.y2);
  if (r.shadow) {
    ShadowSave shadow;
    if (SaveShadow(r.x1, r.y1, r.x2, r.y2, shadow)) {
      r.shadowRight = std::move(shadow.right);
      r.shadowBottom = std::move(shadow.bottom);
    } else {
      r.shadow = false;
    }
  }
  // What it showed, row for row; a window that grew or shrank keeps its last row (a key
  // bar, a bottom frame) at its new bottom.
  const int width = r.x2 - r.x1 + 1, oldHeight = oldY2 - oldY1 + 1, height = y2 - y1 + 1;
  // Each cell takes two entries, so in a window 80 wide row 2 starts at entry 320.
  const auto rowOf = [&](int i) {
    return BoxBuffer(shown_.begin() + static_cast<std::ptrdiff_t>(i) * width * 2,
                     shown_.begin() + static_cast<std::ptrdiff_t>(i + 1) * width * 2);
  };
  // If shown_ does not hold the whole old window, only the redrawing of its contents is skipped;
  // the geometry below is still brought up to date.
  if (static_cast<int>(shown_.size()) == width * oldHeight * 2) {
    const uint8_t fill = r.windowAttr;
    FillBox(r.x1, r.y1, r.x2, r.y2, fill);
    // Growing from 10 to 13 rows, rows 0..8 keep their place, old row 9 goes to row 12, and rows
    // 9..11 are blank with the frame's sides added below. Shrinking from 10 to 7 keeps rows 0..5
    // and puts row 9 at row 6.
    for (int i = 0; i < std::min(oldHeight, height) - 1; ++i) {
      BoxBuffer line = rowOf(i);
      RestoreBox(r.x1, y1 + i, r.x2, y1 + i, false, line);
    }
    BoxBuffer last = rowOf(oldHeight - 1);
    RestoreBox(r.x1, y2, r.x2, y2, false, last);
    if (r.framed && height > oldHeight) {
      const std::string side(1, static_cast<char>(r.frame[5]));
      for (int row = y1 + oldHeight - 1; row < y2; ++row) {
        PutText(row, r.x1, r.frameAttr, side);
        PutText(row, r.x2, r.frameAttr, side);
      }
    }
  }
  BoxBuffer().swap(shown_);
  if (r.shadow) DrawShadow(r.x1, r.y1, r.x2, r.y2, r.shadowAttr);
  // The layer state around it: the viewport below it is the window below (or the screen).
  std::size_t at = 0;
  while (at < w.stack.size() && w.stack[at].get() != rec_) ++at;
  if (at > 0) {
    const WindowRecord& below = *w.stack[at - 1];
    r.prevVx1 = below.ix1, r.prevVy1 = below.iy1, r.prevVx2 = below.ix2, r.prevVy2 = below.iy2;
  } else {
    r.prevVx1 = 1, r.prevVy1 = 1, r.prevVx2 = ScreenCols, r.prevVy2 = ScreenRows;
  }
  r.cursorPos = ShiftRow(r.cursorPos, delta);
  if (at + 1 < w.stack.size()) {
    // The window above saved this window's cursor when it opened, so that position moves by this
    // window's delta and not by its own.
    WindowRecord& above = *w.stack[at + 1];
    above.prevCursorPos = ShiftRow(above.prevCursorPos, delta);
  }
  if (at + 1 == w.stack.size()) {  // the active window: its viewport and the cursor in it
    uint16_t pos, shape;
    SaveCursor(pos, shape);
    SetViewport(r.ix1, r.iy1, r.ix2, r.iy2);
    RestoreCursor(ShiftRow(pos, delta), shape);
  }
}

const WindowRecord* TopWindow() { return w.stack.empty() ? nullptr : w.stack.back().get(); }

namespace {

// Step i of n of a box growing from its centre.
void StepBox(int x1, int y1, int x2, int y2, int i, int n, int& bx1, int& by1, int& bx2, int& by2) {
  // Each side moves from the centre in proportion to i / n: for columns 10..30 with n = 10, step 5
  // spans 15..25. Step n gives the exact box whatever the rounding before it.
  const int cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  bx1 = cx - (cx - x1) * i / n;
  bx2 = cx + (x2 - cx) * i / n;
  by1 = cy - (cy - y1) * i / n;
  by2 = cy + (y2 - cy) * i / n;
}

void DrawStep(const FrameChars& chars, int x1, int y1, int x2, int y2, uint8_t fillAttr,
              uint8_t frameAttr) {
  FillBox(x1, y1, x2, y2, fillAttr);
  // An early step may be a single row or column, and then only the fill shows.
  if (x2 > x1 && y2 > y1) DrawFrameWith(chars, x1, y1, x2, y2, frameAttr, frameAttr, {});
}

int Steps(int x1, int y1, int x2, int y2) {
  // At least 1, so a box of one cell still gets a step and StepBox never divides by zero.
  return std::max(1, std::max(x2 - x1 + 1, y2 - y1 + 1) / 2);
}

void StepPause(int i, int n) {
  // A box 40 wide takes 20 steps but pauses only on the 10 even ones, 150 ms in all.
  if (n <= 10 || i % 2 == 0) Pause(15);
}

}  // namespace

void ExplodeBox(const FrameChars& chars, int x1, int y1, int x2, int y2, uint8_t fillAttr,
                uint8_t frameAttr, bool sound) {
  // Each step covers the one before it, so nothing needs restoring in between.
  const int n = Steps(x1, y1, x2, y2);
  for (int i = 1; i <= n; ++i) {
    int bx1, by1, bx2, by2;
    StepBox(x1, y1, x2, y2, i, n, bx1, by1, bx2, by2);
    DrawStep(chars, bx1, by1, bx2, by2, fillAttr, frameAttr);
    if (sound) Tone(1320 - 35 * i);
    StepPause(i, n);
    if (sound) ToneOff();
  }
  if (sound) ToneOff();
}

void ImplodeBox(const FrameChars& chars, int x1, int y1, int x2, int y2, uint8_t fillAttr,
                uint8_t frameAttr, bool sound, BoxBuffer& saved) {
  const int n = Steps(x1, y1, x2, y2);
  // Starts at n - 1 because step n is the full box. Restoring all the cells before each smaller
  // step uncovers the ring it no longer fills, so saved must stay filled to the end. With n = 1
  // only the final restore runs.
  for (int i = n - 1; i >= 1; --i) {
    RestoreBox(x1, y1, x2, y2, false, saved);
    int bx1, by1, bx2, by2;
    StepBox(x1, y1, x2, y2, i, n, bx1, by1, bx2, by2);
    DrawStep(chars, bx1, by1, bx2, by2, fillAttr, frameAttr);
    if (sound) Tone(1320 - 35 * i);
    StepPause(i, n);
    if (sound) ToneOff();
  }
  RestoreBox(x1, y1, x2, y2, false, saved);
  if (sound) ToneOff();
}

}  // namespace quim
