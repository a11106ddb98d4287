#include "tui/line_edit.h"

#include <algorithm>
#include <deque>
#include <string>

#include "tui/screen.h"
#include "tui/window.h"

namespace quim {

bool LineEditInsert = false;

namespace {

constexpr std::size_t kMaxStuffed = 80;
constexpr std::string_view kDelimiters = ". ;-+";

// Scan codes of the keys the editor knows.
constexpr uint8_t kHome = 0x47, kEnd = 0x4F, kLeft = 0x4B, kRight = 0x4D, kCtrlLeft = 0x73,
                  kCtrlRight = 0x74, kDel = 0x53, kIns = 0x52, kF1 = 0x3B, kF3 = 0x3D, kUp = 0x48,
                  kDown = 0x50, kShiftTab = 0x0F;

struct LineEditState {
  std::string text;
  int width = 1, maxLen = 1;
  int fieldCol = 1, fieldRow = 1;
  int col = 1;     // cursor column in the field, 1-based
  int offset = 0;  // characters hidden to the left
  bool active = false;
  bool pastEnd = false;  // overwrite mode filled the last place: the cursor stands past it
  std::deque<uint8_t> stuffed;
  // A click on another field of a dialog walks there field by field: the direction so far
  // and the steps taken (a click between fields stops where the direction would turn).
  int walkDir = 0, walkSteps = 0;
  void (*f1Hook)() = ShowContextHelp;
  LineEditOptions how;  // of the call in progress
};
LineEditState le;

// The 1-based text position under the cursor. It stays at most one past the end of the text, which
// keeps the insert and erase indexes in range.
int Pos() { return le.col + le.offset; }
int Len() { return static_cast<int>(le.text.size()); }
bool IsDelimiter(char c) { return kDelimiters.find(c) != std::string_view::npos; }

void SetShape() {
  if (LineEditInsert)
    CursorBlock();
  else
    CursorNormal();
}

void Draw() {
  std::string shown = le.offset < Len() ? le.text.substr(static_cast<std::size_t>(le.offset)) : "";
  shown.resize(static_cast<std::size_t>(std::max(0, le.width)), ' ');
  if (le.how.hidden) shown.assign(shown.size(), ' ');
  PutText(le.fieldRow, le.fieldCol, TextAttr, shown);
  uint16_t pos, shape;
  SaveCursor(pos, shape);
  // Hidden text does not even tell its length by the cursor.
  const int cursorCol = le.how.hidden ? le.fieldCol : le.fieldCol + le.col - 1;
  RestoreCursor(static_cast<uint16_t>((le.fieldRow << 8) | (cursorCol & 0xFF)), shape);
}

// Puts the cursor on text position p (1-based), scrolling as little as needed.
void SetPos(int p) {
  // With width 10 and offset 0, position 15 gives offset 5 and column 10; going back to position 3
  // then gives offset 2 and column 1.
  p = std::max(1, p);
  if (p - le.offset < 1) le.offset = p - 1;
  if (p - le.offset > le.width) le.offset = p - le.width;
  le.col = p - le.offset;
}

void StepRight() {
  if (le.col < le.width)
    ++le.col;
  else if (le.how.scroll)
    ++le.offset;
}

// An extended key takes two calls, 0 and then the scan code. Stuffed bytes follow the same form.
uint8_t ReadByte() {
  if (!le.stuffed.empty()) {
    const uint8_t b = le.stuffed.front();
    le.stuffed.pop_front();
    return b;
  }
  return GetKey();
}

uint8_t Upcased(uint8_t k) {
  return le.how.upcase && k >= 'a' && k <= 'z' ? static_cast<uint8_t>(k - 32) : k;
}

// A typed character; returns true when it ends editing (auto-exit at the last position).
bool Type(uint8_t key) {
  const bool forbidden =
      le.how.forbidden.substr(0, 80).find(static_cast<char>(key)) != std::string_view::npos;
  if (forbidden || (le.how.numeric && (key < '0' || key > '9'))) {
    RefuseKey();
    return false;
  }
  const int p = Pos();
  const bool full = LineEditInsert ? Len() >= le.maxLen : p > le.maxLen || le.pastEnd;
  if (le.how.refuseFull && full) {
    RefuseKey();
    return false;
  }
  if (LineEditInsert) {
    if (p - 1 <= Len()) le.text.insert(static_cast<std::size_t>(p - 1), 1, static_cast<char>(key));
    if (Len() > le.maxLen) le.text.resize(static_cast<std::size_t>(le.maxLen));
  } else if (p <= le.maxLen) {
    if (p - 1 < Len())
      le.text[static_cast<std::size_t>(p - 1)] = static_cast<char>(key);
    else
      le.text.push_back(static_cast<char>(key));
    le.pastEnd = p == le.maxLen;
  }
  if (le.how.autoExit && p == le.maxLen) return true;
  if (p < le.maxLen) StepRight();
  return false;
}

// Removes from the cursor to the end of the word plus the delimiters after it: "one two" at
// position 1 becomes "two". On a delimiter only the run of delimiters goes.
void DeleteWord() {
  std::size_t i = static_cast<std::size_t>(Pos() - 1);
  if (i >= le.text.size()) return;
  std::size_t j = i;
  while (j < le.text.size() && !IsDelimiter(le.text[j])) ++j;
  while (j < le.text.size() && IsDelimiter(le.text[j])) ++j;
  le.text.erase(i, j - i);
}

// Skips delimiters to the left, then the word before them. In "one two" with the cursor at 8 the
// index runs from 6 to 4, giving position 5.
int PreviousWordStart() {
  int i = Pos() - 2;  // 0-based index left of the cursor
  while (i >= 0 && IsDelimiter(le.text[static_cast<std::size_t>(i)])) --i;
  while (i > 0 && !IsDelimiter(le.text[static_cast<std::size_t>(i - 1)])) --i;
  return std::max(0, i) + 1;
}

int NextWordStart() {
  std::size_t i = static_cast<std::size_t>(Pos() - 1);
  while (i < le.text.size() && !IsDelimiter(le.text[i])) ++i;
  while (i < le.text.size() && IsDelimiter(le.text[i])) ++i;
  return std::min(static_cast<int>(i) + 1, le.maxLen);
}

constexpr int kMostWalkSteps = 32;

// A left click: in the field it places the cursor; elsewhere in the dialog (with field
// navigation) it ends editing toward the click, which the next field reads again.
bool Click(uint8_t& endKey) {
  const MouseEvent& e = LastMouse();
  if (e.button != MouseEvent::Left) return false;
  if (e.row == le.fieldRow && e.col >= le.fieldCol && e.col < le.fieldCol + le.width) {
    SetPos(std::min({le.offset + e.col - le.fieldCol + 1, Len() + 1, le.maxLen}));
    le.pastEnd = false;
    le.walkDir = le.walkSteps = 0;
    return false;
  }
  const WindowRecord* top = TopWindow();
  const bool inDialog = top != nullptr && e.row >= top->y1 && e.row <= top->y2 &&
                        e.col >= top->x1 && e.col <= top->x2;
  const bool before = e.row < le.fieldRow || (e.row == le.fieldRow && e.col < le.fieldCol);
  const int dir = before ? -1 : 1;
  if (!le.how.navigation || !inDialog || (le.walkDir != 0 && dir != le.walkDir) ||
      le.walkSteps >= kMostWalkSteps) {
    le.walkDir = le.walkSteps = 0;
    return false;
  }
  le.walkDir = dir;
  ++le.walkSteps;
  UnreadKeyWord(kMouseKey);
  endKey = before ? 15 : 9;
  return true;
}

// An extended key; returns true and sets endKey when it ends editing.
bool Extended(uint8_t scan, uint8_t& endKey) {
  if (scan == kMouseScan) return Click(endKey);
  le.walkDir = le.walkSteps = 0;
  switch (scan) {
    case kHome: le.col = 1, le.offset = 0; return false;
    case kEnd:
      if (le.how.scroll) le.offset = std::max(0, Len() - le.width);
      le.col = std::min(Len() - le.offset, le.width);
      if (Len() < le.maxLen) {
        if (le.col < 1)
          le.col = 1;
        else
          StepRight();
      }
      le.col = std::max(1, le.col);
      return false;
    case kLeft:
      if (le.col > 1)
        --le.col;
      else if (le.how.scroll && le.offset > 0)
        --le.offset;
      else if (le.how.autoExit)
        return endKey = 15, true;
      return false;
    case kRight:
      if (Pos() < le.maxLen) {
        if (Pos() > Len()) le.text.push_back(' ');
        StepRight();
      } else if (le.how.autoExit) {
        return endKey = 9, true;
      }
      return false;
    case kCtrlLeft: SetPos(PreviousWordStart()); return false;
    case kCtrlRight: SetPos(NextWordStart()); return false;
    case kDel:
      if (Pos() - 1 < Len()) le.text.erase(static_cast<std::size_t>(Pos() - 1), 1);
      return false;
    case kIns:
      LineEditInsert = !LineEditInsert;
      SetShape();
      return false;
    case kF1:
      if (le.f1Hook) le.f1Hook();
      return false;
    case kF3: return endKey = 27, true;
    default: break;
  }
  if (le.how.navigation) {
    if (scan == kUp) return endKey = 5, true;
    if (scan == kDown) return endKey = 24, true;
    if (scan == kShiftTab) return endKey = 15, true;
  }
  return le.how.extHook != nullptr && le.how.extHook(scan, endKey);
}

// The field being edited moves with its window (or with the bottom of the screen, as the
// command line does) when ScreenRows changes.
class FieldLayer final : public ScreenLayer {
 public:
  FieldLayer() : window_(TopWindow()), windowTop_(window_ ? window_->y1 : 0) {}
  void Relayout(int oldRows) override {
    if (window_ != nullptr && window_ == TopWindow()) {
      le.fieldRow += window_->y1 - windowTop_;
      windowTop_ = window_->y1;
    } else {
      int top = le.fieldRow, bottom = le.fieldRow;
      FollowRows(top, bottom, oldRows);
      le.fieldRow = top;
    }
    Draw();
  }

 private:
  const WindowRecord* window_;  // the window the field lies in, if any
  int windowTop_;
};

}  // namespace

void SetLineEditF1Hook(void (*hook)()) { le.f1Hook = hook; }

void LineEditReset() {
  LineEditInsert = false;
  le.stuffed.clear();
  le.f1Hook = ShowContextHelp;
}

void StuffKeys(std::string_view text) {
  for (char c : text) {
    if (le.stuffed.size() >= kMaxStuffed) break;
    le.stuffed.push_back(static_cast<uint8_t>(c));
  }
}

void RedrawField(int col, int row, int width) {
  if (col >= 0) le.fieldCol = col;
  if (row >= 0) le.fieldRow = row;
  if (width >= 0) le.width = std::max(1, width);
  if (!le.how.scroll) le.maxLen = le.width;
  if (static_cast<int>(le.text.size()) > le.maxLen)
    le.text.resize(static_cast<std::size_t>(le.maxLen));
  SetPos(std::min(Pos(), std::max(1, le.maxLen)));
  Draw();
}


std::string_view LineEditText() { return le.text; }
// After overwriting the last of 3 places, Pos() is still 3, and the flag raises the index from 2
// to 3.
std::size_t LineEditCursor() { return static_cast<std::size_t>(Pos() - 1 + (le.pastEnd ? 1 : 0)); }

bool LineEditRoomFor(std::size_t count) {
  const auto n = static_cast<int>(count);
  // Inserting adds to the whole length, while overwriting uses places from the cursor on, whether
  // or not they hold text.
  if (LineEditInsert) return Len() + n <= le.maxLen;
  return !le.pastEnd && Pos() - 1 + n <= le.maxLen;
}

void EditLine(LongStr& text, uint8_t& exitKey, int width, int maxLen, const LineEditOptions& how) {
  le.how = how;
  uint16_t pos, shape;
  SaveCursor(pos, shape);
  le.fieldRow = pos >> 8;
  le.fieldCol = pos & 0xFF;
  le.width = std::max(1, width);
  le.maxLen = le.how.scroll ? std::clamp(maxLen, 1, 255) : le.width;
  le.text = std::string(text.view().substr(0, static_cast<std::size_t>(le.maxLen)));
  le.col = 1;
  le.offset = 0;
  le.active = true;
  FieldLayer layer;
  PushScreenLayer(&layer);
  SetShape();
  uint8_t endKey = 0;
  le.pastEnd = false;
  for (bool done = false; !done;) {
    Draw();
    uint8_t key = Upcased(ReadByte());
    // Only typing keeps the cursor past a full line.
    if (key < 32 && key != 16) le.pastEnd = false;
    if (key == 0) {
      done = Extended(ReadByte(), endKey);
      continue;
    }
    le.walkDir = le.walkSteps = 0;
    if (key == 16) {  // Ctrl-P: the next key as it is
      key = Upcased(ReadByte());
      if (key == 0) {
        ReadByte();
        continue;
      }
      if (Type(key)) endKey = 9, done = true;
      continue;
    }
    if (key >= 32) {
      if (Type(key)) endKey = 9, done = true;
      continue;
    }
    switch (key) {
      case 8:
        if (Pos() > 1) {
          if (Pos() - 2 < Len()) le.text.erase(static_cast<std::size_t>(Pos() - 2), 1);
          if (le.col == 1 && le.offset > 0)
            --le.offset;
          else
            --le.col;
        }
        break;
      case 20: DeleteWord(); break;
      case 25:
        le.text.clear();
        le.col = 1, le.offset = 0;
        break;
      case 9:
      case 13:
      case 27: endKey = key, done = true; break;
      default: break;
    }
  }
  LastKey = endKey;
  exitKey = endKey;
  if (endKey != 27) {
    Draw();
    text = le.text;
  }
  PopScreenLayer(&layer);
  le.active = false;
  // A password leaves no copy behind in the editor.
  if (le.how.hidden) std::fill(le.text.begin(), le.text.end(), '\0');
  le.how = {};
  CursorNormal();
}

}  // namespace quim
