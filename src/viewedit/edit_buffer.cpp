// The editor's text buffer: line lookup, the current line's copy and its write-back, the
// room check, the block marks following the text, and the drawing of the window.
#include "viewedit/edit_buffer.h"

#include <algorithm>
#include <cstring>

#include "tui/colors.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim::edit {

// Keeps the text in buf at positions 1 to textLen - 1, with the end marker at textLen, while the
// current line is edited as a separate copy, curText. Fetch takes a line out, Commit writes it
// back, and GotoLine and GotoPos commit, move and fetch in that order. In between, linePos and
// committedLen describe the bytes the buffer still holds for that line. Marks on the current line
// are offsets into curText, others are buffer positions, and both follow the text as it changes.
// LinePos walks from a remembered line start, which ReplaceBytes and Commit reset after moving
// bytes.
int ContentEnd(const EditBuffer& e, int pos) {
  int q = pos;
  while (q < e.textLen && e.buf[static_cast<std::size_t>(q)] != '\n') ++q;
  // A carriage return belongs to the break when a line feed follows; at the end of the text it
  // stays content. With "AB" CR LF at position 10 the line feed is at 13 and the result is 12.
  if (q < e.textLen && q > pos && e.buf[static_cast<std::size_t>(q - 1)] == '\r') --q;
  return q;
}

int BreakLen(const EditBuffer& e, int pos) {
  int q = ContentEnd(e, pos);
  if (q >= e.textLen) return 0;
  // ContentEnd stops on a carriage return just when it is half of a CR LF pair.
  return e.buf[static_cast<std::size_t>(q)] == '\r' ? 2 : 1;
}

// The view points into buf and goes stale once bytes are moved, so it must be taken again after
// ReplaceBytes or Commit.
std::string_view LineContent(const EditBuffer& e, int pos) {
  int end = ContentEnd(e, pos);
  return {e.buf.data() + pos, static_cast<std::size_t>(end - pos)};
}

namespace {

int NextLineStart(const EditBuffer& e, int pos) {
  const void* lf = std::memchr(e.buf.data() + pos, '\n', static_cast<std::size_t>(e.textLen - pos));
  // textLen is also the start of the empty last line of a text that ends in a line feed.
  if (lf == nullptr) return e.textLen;
  return static_cast<int>(static_cast<const char*>(lf) - e.buf.data()) + 1;
}

// The search starts at pos - 2 to skip the line feed that ends the previous line. With line feeds
// at 2 and 5, pos 6 gives 3; without an earlier one the loop stops at 0 and gives 1.
int PrevLineStart(const EditBuffer& e, int pos) {
  // pos is a line start after the first line: the byte before it is a line feed.
  int q = pos - 2;
  while (q >= 1 && e.buf[static_cast<std::size_t>(q)] != '\n') --q;
  return q + 1;
}

void TrimBlanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// While a mark has a local offset, that offset is current and blockBegin may lag behind the
// typing.
int EffBegin(const EditBuffer& e) { return e.localBegin >= 0 ? e.linePos + e.localBegin : e.blockBegin; }
int EffEnd(const EditBuffer& e) { return e.localEnd >= 0 ? e.linePos + e.localEnd : e.blockEnd; }

void Localize(EditBuffer& e) {
  const int end = e.linePos + e.committedLen;
  e.localBegin = (e.blockBegin >= e.linePos && e.blockBegin <= end && e.blockBeginLine > 0)
                     ? e.blockBegin - e.linePos : -1;
  e.localEnd = (e.blockEnd >= e.linePos && e.blockEnd <= end && e.blockEndLine > 0)
                   ? e.blockEnd - e.linePos : -1;
}

void RecountMarkLines(EditBuffer& e) {
  if (e.blockBegin > 0) e.blockBeginLine = LineOfPos(e, e.blockBegin);
  if (e.blockEnd > 0) e.blockEndLine = LineOfPos(e, e.blockEnd);
}

}  // namespace

int CountLines(const EditBuffer& e) {
  // A text without line feeds is one line, and a final line feed opens an empty one: "A", LF, "B",
  // LF counts 3.
  int n = 1;
  for (int p = 1; p < e.textLen; ++p)
    if (e.buf[static_cast<std::size_t>(p)] == '\n') ++n;
  return n;
}

int LinePos(EditBuffer& e, int line) {
  line = std::clamp(line, 1, e.lineCount);
  int l = e.cacheLine, p = e.cachePos;
  if (l < 1 || l > e.lineCount || p < 1 || p > e.textLen || std::abs(line - l) > line - 1) {
    l = 1;
    p = 1;
  }
  while (l < line) {
    p = NextLineStart(e, p);
    ++l;
  }
  while (l > line) {
    p = PrevLineStart(e, p);
    --l;
  }
  e.cacheLine = l;
  e.cachePos = p;
  return p;
}

int LineOfPos(const EditBuffer& e, int pos) {
  pos = std::clamp(pos, 1, e.textLen);
  // Line feeds before pos are counted, so a line feed itself belongs to the line it ends.
  return 1 + static_cast<int>(std::count(e.buf.begin() + 1, e.buf.begin() + pos, '\n'));
}

void ShiftLocalMarks(EditBuffer& e, int at, int delta) {
  for (int* m : {&e.localBegin, &e.localEnd}) {
    // A mark exactly at the change moves with inserted text. For a deletion with at 5 and delta
    // -3, a mark at 10 goes to 7 and one at 6 stops at 5.
    if (*m < 0 || *m < at) continue;
    if (delta >= 0) *m += delta;
    else *m = std::max(at, *m + delta);
  }
}

// The caller must have made sure of the room and must update lineCount itself. text must not point
// into buf, whose bytes are shifted before text is copied.
void ReplaceBytes(EditBuffer& e, int pos, int count, std::string_view text) {
  const int delta = static_cast<int>(text.size()) - count;
  char* b = e.buf.data();
  // The extra byte is the end marker, which moves along with the text.
  std::memmove(b + pos + text.size(), b + pos + count, static_cast<std::size_t>(e.textLen + 1 - pos - count));
  std::memcpy(b + pos, text.data(), text.size());
  e.textLen += delta;
  for (int* m : {&e.blockBegin, &e.blockEnd}) {
    if (*m <= 0) continue;
    // Marks at or behind the end of the replaced range shift, those inside it fall back to pos.
    // Replacing 10 bytes at 100 by 4 moves a mark from 120 to 114 and one from 105 to 100. Text
    // inserted right at a mark pushes the mark behind it.
    if (*m >= pos + count && (count > 0 || *m > pos || delta > 0)) *m += delta;
    else if (*m > pos) *m = pos;
  }
  // The buffer positions now hold the marks, and the next Fetch derives new local offsets from
  // them.
  e.localBegin = e.localEnd = -1;
  e.cacheLine = 1;
  e.cachePos = 1;
  RecountMarkLines(e);
}

void Commit(EditBuffer& e, bool trim) {
  if (trim) TrimBlanks(e.curText);
  // Taken from committedLen, since the buffer still holds the line at its old length.
  const int oldEnd = e.linePos + e.committedLen;
  const int newLen = static_cast<int>(e.curText.size());
  const int delta = newLen - e.committedLen;
  if (LineContent(e, e.linePos) != e.curText) {
    char* b = e.buf.data();
    std::memmove(b + oldEnd + delta, b + oldEnd, static_cast<std::size_t>(e.textLen + 1 - oldEnd));
    std::memcpy(b + e.linePos, e.curText.data(), e.curText.size());
    e.textLen += delta;
    // Marks on this line are left to the local offsets below; marks further on move with the text.
    for (int* m : {&e.blockBegin, &e.blockEnd})
      if (*m > oldEnd) *m += delta;
  }
  // Trimming can cut away the blanks a mark stood on: offset 8 in a line trimmed to 5 characters
  // becomes 5.
  if (e.localBegin >= 0) e.blockBegin = e.linePos + (e.localBegin = std::min(e.localBegin, newLen));
  if (e.localEnd >= 0) e.blockEnd = e.linePos + (e.localEnd = std::min(e.localEnd, newLen));
  e.committedLen = newLen;
  // The start of the current line has not moved, whereas a remembered line further down may have.
  e.cacheLine = e.curLine;
  e.cachePos = e.linePos;
}

bool Fetch(EditBuffer& e) {
  int pos = LinePos(e, e.curLine);
  std::string_view content = LineContent(e, pos);
  if (static_cast<int>(content.size()) > kMaxLineLen) {
    // Split before the last blank at or before column 253 (at 253 when there is none).
    int s = kMaxLineLen - 1;
    // Index 252 is column 253. The blank found stays as the first character of the new line.
    for (int i = kMaxLineLen - 1; i >= 0; --i)
      if (content[static_cast<std::size_t>(i)] == ' ') {
        s = i;
        break;
      }
    // Blanks before the split are replaced by the break. With blanks at 238..240, s is 240 and q
    // is 238, so CR LF takes the place of two blanks and need is 0.
    int q = s;
    while (q > 0 && content[static_cast<std::size_t>(q - 1)] == ' ') --q;
    const int need = static_cast<int>(e.lineBreak.size()) - (s - q);
    if (e.textLen + need > e.bufSize) return false;  // no room: nothing is lost, nothing split
    ReplaceBytes(e, pos + q, s - q, e.lineBreak);
    ++e.lineCount;
    e.modified = true;
    e.windowChanged = true;
    // ReplaceBytes has shifted the bytes under content, so position and view are taken anew. What
    // was split off is a later line, checked when it is fetched itself.
    pos = LinePos(e, e.curLine);
    content = LineContent(e, pos);
    ShowEditMessage(kMsgLineSplit);
  }
  e.linePos = pos;
  e.committedLen = static_cast<int>(content.size());
  e.curText.assign(content);
  e.origText = e.curText;
  e.fetchCol = e.curCol;
  // Needs linePos and committedLen of the new line, so it comes after them.
  Localize(e);
  return true;
}

bool GotoLine(EditBuffer& e, int line) {
  line = std::clamp(line, 1, e.lineCount);
  // Must precede the change of curLine, because Commit stores curLine together with linePos as the
  // remembered line start.
  Commit(e);
  const int oldLine = e.curLine, oldTop = e.topLine;
  e.curLine = line;
  if (line < e.topLine) e.topLine = line;
  if (line > e.topLine + e.height - 1) e.topLine = line - e.height + 1;
  if (!Fetch(e)) {
    e.curLine = oldLine;
    e.topLine = oldTop;
    Fetch(e);
    ShowEditMessage(kMsgBufferFull);
    return false;
  }
  if (e.topLine != oldTop) e.windowChanged = true;
  return true;
}

void GotoPos(EditBuffer& e, int pos) {
  Commit(e);
  const int line = LineOfPos(e, pos);
  if (line < e.topLine || line > e.topLine + e.height - 1)
    e.topLine = std::max(1, line - (e.height - 1) / 2);
  e.curLine = line;
  e.curCol = std::max(1, pos - LinePos(e, line) + 1);
  e.windowChanged = true;
  if (!Fetch(e)) GotoLine(e, line);
}

int CursorPos(const EditBuffer& e) {
  // Measured on curText, so with uncommitted typing it is the position the cursor will have after
  // Commit.
  return e.linePos + std::min(e.curCol - 1, static_cast<int>(e.curText.size()));
}

bool Room(EditBuffer& e, int n) {
  // Typing not yet written back is counted too. With textLen 1000, n 30 and a line grown from 40
  // to 45, bufSize must be at least 1037.
  if (e.textLen + 2 + n + (static_cast<int>(e.curText.size()) - e.committedLen) > e.bufSize) {
    ShowEditMessage(kMsgBufferFull);
    return false;
  }
  return true;
}

void PadToCursor(EditBuffer& e) {
  if (static_cast<int>(e.curText.size()) < e.curCol - 1)
    e.curText.resize(static_cast<std::size_t>(e.curCol - 1), ' ');
}

void ClearMarks(EditBuffer& e) {
  e.blockBegin = e.blockEnd = e.blockBeginLine = e.blockEndLine = 0;
  // An offset of 0 is a real place, the line's first column, so unset offsets are -1 while unset
  // positions are 0.
  e.localBegin = e.localEnd = -1;
}

bool BlockValid(EditBuffer& e) {
  const int b = EffBegin(e), en = EffEnd(e);
  if (b > 0 && b == en && e.blockBeginLine == e.curLine && e.blockEndLine == e.curLine) {
    ClearMarks(e);
    e.windowChanged = true;
  }
  // Brings blockBegin and blockEnd up to date from the local offsets before they are compared.
  if (e.localBegin >= 0 || e.localEnd >= 0) Commit(e);
  return e.blockBeginLine > 0 && e.blockBeginLine <= e.blockEndLine &&
         e.blockEndLine <= e.lineCount && e.blockBegin > 0 && e.blockBegin <= e.blockEnd &&
         e.blockEnd <= e.textLen;
}

void ShowEditMessage(int code) {
  static constexpr const char* kTexts[] = {
      "Unknown error",
      "Edit buffer is full",
      "Line too long, carriage return inserted",
      "Limit on number of lines has been reached",
      "Limit on number of lines has been exceeded",
      "Not enough memory to complete this operation",
  };
  const char* text = (code >= 1 && code <= 5) ? kTexts[code] : kTexts[0];
  if (!OpenWindow(1, ScreenRows, ScreenCols, ScreenRows, MessageColors, false)) return;
  std::string line = std::string(text) + ". Press any key...";
  // Pads or cuts the message to exactly one row.
  line.resize(static_cast<std::size_t>(ScreenCols), ' ');
  PutText(ScreenRows, 1, MessageColors.Attr(), line);
  // Keys typed ahead are discarded so that they do not dismiss the message unread.
  DrainKeys();
  (void)GetKeyWord();
  CloseWindow();
}

namespace {

// One row: the line from column leftCol + 1, with the block and a found text marked.
void DrawRow(EditBuffer& e, int row, int line, int pos, std::string_view text) {
  std::string cells(80, ' ');
  for (int c = 0; c < 80; ++c) {
    std::size_t i = static_cast<std::size_t>(e.leftCol + c);
    if (i < text.size()) cells[static_cast<std::size_t>(c)] = text[i];
  }
  std::string attrs(80, static_cast<char>(e.textAttr));
  const int b = EffBegin(e), en = EffEnd(e);
  if (b > 0 && en > b && e.blockBeginLine > 0 && e.blockBeginLine <= e.blockEndLine) {
    const int bl = e.blockBeginLine, el = e.blockEndLine;
    for (int c = 0; c < 80; ++c) {
      // Past the end of the line this runs into positions of later lines, so the line number
      // decides first and the position counts on the block's first and last line.
      const int at = pos + e.leftCol + c;  // buffer position the cell stands for
      bool marked = false;
      if (line > bl && line < el) marked = true;
      else if (line == bl && bl < el) marked = at >= b;
      else if (line == el && bl < el) marked = at < en;
      else if (line == bl) marked = at >= b && at < en;
      if (marked) attrs[static_cast<std::size_t>(c)] = static_cast<char>(e.markAttr);
    }
  }
  if (e.foundLine == line) {
    for (int k = 0; k < e.foundLen; ++k) {
      // With foundCol 12 and leftCol 5 the first character is in cell 6; characters scrolled out
      // of view are skipped.
      int c = e.foundCol - 1 + k - e.leftCol;
      if (c >= 0 && c < 80) attrs[static_cast<std::size_t>(c)] = static_cast<char>(e.markAttr);
    }
  }
  int c = 0;
  while (c < 80) {
    int d = c;
    while (d < 80 && attrs[static_cast<std::size_t>(d)] == attrs[static_cast<std::size_t>(c)]) ++d;
    PutText(row, c + 1, static_cast<uint8_t>(attrs[static_cast<std::size_t>(c)]),
            std::string_view(cells).substr(static_cast<std::size_t>(c), static_cast<std::size_t>(d - c)));
    c = d;
  }
}

}  // namespace

void DrawWindow(EditBuffer& e) {
  int line = e.topLine;
  int pos = LinePos(e, line);
  for (int r = 0; r < e.height; ++r, ++line) {
    const int row = e.winTop + r;
    if (line > e.lineCount) {
      PutText(row, 1, e.textAttr, std::string(80, ' '));
      continue;
    }
    // The current line is drawn from curText because the buffer may hold an older state; pos still
    // advances over the buffer's bytes.
    if (line == e.curLine) DrawRow(e, row, line, e.linePos, e.curText);
    else DrawRow(e, row, line, pos, LineContent(e, pos));
    if (line < e.lineCount) pos = NextLineStart(e, pos);
  }
  // A found text is highlighted in one drawing; the next one shows it plain.
  e.foundLine = 0;
}

}  // namespace quim::edit
