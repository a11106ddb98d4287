// The file viewer: a window of 80-byte records of the file, shown as text lines (tabs
// expanded, long lines wrapped) or as raw rows, with the filter, the search and the hand
// over to the editor. Only the window is in memory, whatever the file's size.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/strings.h"
#include "dos/number_format.h"
#include "dos/paths.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/input_box.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"
#include "viewedit/edit_buffer.h"
#include "viewedit/viewedit.h"

namespace quim {

namespace {

constexpr int kRecord = 80;
constexpr int kMaxLines = 50;

// In text mode one element stands for one screen row. A long line takes several rows, so a row's
// start can lie in the middle of a line of the file.
struct Row {
  int start = -1;     // buffer index where the row's line starts; -1: no line
  std::string text;   // as drawn (tabs expanded, line end removed)
};

// Indices are 0-based here: topStart is the first byte of the first line shown.
struct ViewState {
  uint16_t handle = 0;
  uint64_t size = 0;
  int lines = 22;
  int capacity = 0;
  std::vector<char> buf;
  int64_t first = 0;
  // Full records in the file, rounded down but at least 1. For 16050 bytes it is 200, while
  // LastRecord gives 200 as an index because 50 bytes follow.
  int64_t recordCount = 1;
  // Count of bytes from the buffer's start that were read before the first error or the end of the
  // file. The blanks behind them are filler, so a row starting at or past this index shows nothing
  // of the file.
  int valid = 0;
  int topStart = 0;
  // Buffer index where the next search begins. It counts from the window's start, so it has to
  // shift whenever the window slides.
  int searchFrom = 0;
  std::vector<Row> rows;
};

int64_t LastRecord(const ViewState& v) {
  return v.size == 0 ? 0 : static_cast<int64_t>((v.size - 1) / kRecord);
}
// With 22 lines and 16050 bytes the last record is 200, so the window holds the end from first =
// 179 on, since 179 + 21 = 200.
bool HoldsEnd(const ViewState& v) { return v.first + v.lines - 1 >= LastRecord(v); }

// Reads records first .. first + lines - 1; what is missing or unreadable is blanks.
void ReadWindow(ViewState& v) {
  std::fill(v.buf.begin(), v.buf.end(), ' ');
  v.valid = 0;
  v.searchFrom = 0;
  uint64_t at = 0;
  if (!DosSeek(v.handle, v.first * kRecord, 0, at)) return;
  // The whole window in one read; record by record only where the file cannot be read.
  if (uint32_t done = 0; DosRead(v.handle, v.buf.data(), static_cast<uint32_t>(v.lines * kRecord), done)) {
    v.valid = static_cast<int>(done);
    return;
  }
  if (!DosSeek(v.handle, v.first * kRecord, 0, at)) return;
  bool good = true;
  for (int i = 0; i < v.lines; ++i) {
    uint32_t done = 0;
    char* rec = v.buf.data() + i * kRecord;
    if (!DosRead(v.handle, rec, kRecord, done)) {
      good = false;
      std::fill(rec, rec + kRecord, ' ');
      uint64_t skip = 0;
      DosSeek(v.handle, (v.first + i + 1) * kRecord, 0, skip);
      continue;
    }
    if (done < kRecord) std::fill(rec + done, rec + kRecord, ' ');
    if (good) v.valid = i * kRecord + static_cast<int>(done);
    if (done < kRecord) break;
  }
}

// The window moves by n records (negative: back); the text positions move with it.
void Slide(ViewState& v, int64_t n) {
  // Only backward moves are limited here, to the start of the file. Callers moving forward check
  // against the last record themselves.
  if (n < 0) n = -std::min<int64_t>(-n, v.first);
  if (n == 0) return;
  v.first += n;
  // ReadWindow sets searchFrom to 0, so the old value is saved first and shifted along with
  // topStart. Going back one record turns a topStart of 0 into 80, which is the same byte of the
  // file.
  const int keep = v.searchFrom;
  ReadWindow(v);
  const int shift = static_cast<int>(-n * kRecord);
  v.topStart = std::clamp(v.topStart + shift, 0, v.capacity);
  v.searchFrom = std::clamp(keep + shift, 0, v.capacity);
}

// Unlike Slide, this jump leaves topStart alone, so in text mode the caller has to set it
// afterwards. When the record does not change, nothing is read and searchFrom stays.
void SetFirst(ViewState& v, int64_t first) {
  first = std::max<int64_t>(0, first);
  if (first == v.first) return;
  v.first = first;
  ReadWindow(v);
}

// ---- Text layout --------------------------------------------------------------------------

int FindLf(const ViewState& v, int from, int to) {
  for (int i = from; i < to; ++i)
    if (v.buf[static_cast<std::size_t>(i)] == '\n') return i;
  return -1;
}

// One line from p; returns the index after it.
int TakeLine(const ViewState& v, int p, std::string& line) {
  // 82 bytes are enough for 80 characters with a carriage return and a line feed. A tab among them
  // selects the slower path that counts columns.
  const int end = std::min(p + 82, v.capacity);
  bool tab = false;
  for (int i = p; i < end; ++i)
    if (v.buf[static_cast<std::size_t>(i)] == '\t') tab = true;
  line.clear();
  if (tab) {
    int i = p;
    while (i < v.capacity) {
      const char c = v.buf[static_cast<std::size_t>(i++)];
      // Tab stops are 8 columns apart: after 3 characters a tab adds 5 blanks, after 8 it adds 8.
      if (c == '\t') line.append(8 - line.size() % 8, ' ');
      else line += c;
      if (c == '\n') break;
      if (line.size() >= 80) {
        line.resize(80);
        // A line of exactly 80 characters does not leave an empty row behind it.
        for (int k = i; k < std::min(i + 2, v.capacity); ++k)
          if (v.buf[static_cast<std::size_t>(k)] == '\n') {
            line.append(v.buf.data() + i, static_cast<std::size_t>(k + 1 - i));
            i = k + 1;
            break;
          }
        break;
      }
    }
    return i;
  }
  const int lf = FindLf(v, p, end);
  if (lf >= 0) {
    // For 80 characters with CR LF, h is 82 and shown is 80, so the whole line is taken and the
    // next one starts at p + 82.
    const int h = lf + 1 - p;
    int shown = h - 1;
    if (shown > 0 && v.buf[static_cast<std::size_t>(lf - 1)] == '\r') --shown;
    // 81 characters before a bare line feed still wrap: no character goes unseen.
    if (shown <= 80) {
      line.assign(v.buf.data() + p, static_cast<std::size_t>(h));
      return p + h;
    }
  }
  const int n = std::min(80, v.capacity - p);
  line.assign(v.buf.data() + p, static_cast<std::size_t>(n));
  return p + n;
}

std::string Shown(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > 80) text.resize(80);
  return text;
}

void Layout(ViewState& v) {
  // The window follows the text, so that the rows below the top have bytes to show. A topStart of
  // 250 slides it by 3 records and becomes 10, with the same byte of the file still on top.
  if (v.topStart > kRecord && !HoldsEnd(v)) {
    const int64_t k = std::min<int64_t>(v.topStart / kRecord, LastRecord(v) - v.first);
    if (k > 0) Slide(v, k);
  }
  v.rows.assign(static_cast<std::size_t>(v.lines), Row{});
  int p = v.topStart;
  for (Row& r : v.rows) {
    if (p >= v.capacity) break;
    std::string line;
    r.start = p;
    p = TakeLine(v, p, line);
    r.text = Shown(line);
  }
}

// The start of the line before the one at topStart (true when it moved).
bool LineBack(ViewState& v, bool mayRead) {
  // At the window's start there is nothing to look back at, so one record is read in front and
  // topStart becomes 80.
  if (v.topStart == 0) {
    if (!mayRead || v.first == 0) return false;
    Slide(v, -1);
  }
  int q = v.topStart - 1;
  // A line feed just before topStart ends the line above, so it is stepped over; otherwise the
  // scan would stop there and not move. If topStart lies inside a wrapped line, the scan finds the
  // start of that same line.
  if (q >= 0 && v.buf[static_cast<std::size_t>(q)] == '\n') --q;
  for (;;) {
    while (q >= 0 && v.buf[static_cast<std::size_t>(q)] != '\n') --q;
    if (q >= 0) {
      v.topStart = q + 1;
      return true;
    }
    // The search for a line start gives up at index 0 when no more may be read or when another
    // slide would push topStart past the buffer.
    if (!mayRead || v.first == 0 || v.topStart + kRecord > v.capacity) {
      v.topStart = 0;
      return true;
    }
    Slide(v, -1);
    // The bytes searched so far now begin at index 80, so only the record just read in is left to
    // scan.
    q = kRecord - 1;
  }
}

// ---- Drawing ------------------------------------------------------------------------------

char Filtered(char c) {
  const auto u = static_cast<uint8_t>(c);
  return (ViewFilter && (u < 32 || u > 126)) ? '.' : c;
}

// The labels of keys 7 and 8 name what the key will switch to, not the present state, so this must
// run again after either mode changes.
void DrawKeys() {
  KeyLabelSet k = PromptKeyLabels;
  k[5] = "Find  ";
  k[6] = "ReFind";
  k[7] = ViewFilter ? "NoFilt" : "Filter";
  k[8] = ViewAsciiMode ? "Text  " : "Ascii ";
  k[9] = "Edit  ";
  DrawKeyBar(k);
}

void DrawStatus(const ViewState& v) {
  const ColorPair c{HighlightColors.fg, SubtitleColors.bg};
  // The percentage belongs to the first record of the window. At record 50 of 200 it shows 25, and
  // at the end of a long file it stays below 100.
  const int64_t pct = v.first * 100 / std::max<int64_t>(1, v.recordCount);
  PutText(2, 1, c.Attr(), NumStr(pct, 3).str() + "%");
  PutText(2, ScreenCols - 11, c.Attr(), ViewAsciiMode ? "<Ascii-mode>" : "<Text-mode> ");
}

void DrawPage(ViewState& v) {
  const uint8_t attr = PanelColors.Attr();
  if (ViewAsciiMode) {
    for (int i = 0; i < v.lines; ++i) {
      std::string row(v.buf.data() + i * kRecord, kRecord);
      for (char& c : row) c = Filtered(c);
      PutText(3 + i, 1, attr, row);
    }
  } else {
    Layout(v);
    for (int i = 0; i < v.lines; ++i) {
      std::string text = v.rows[static_cast<std::size_t>(i)].text;
      for (char& c : text) c = Filtered(c);
      // Padding to the full width wipes what a longer row left on the screen.
      text.resize(static_cast<std::size_t>(ScreenCols), ' ');
      PutText(3 + i, 1, attr, text);
    }
  }
  DrawStatus(v);
}

// ---- Find ---------------------------------------------------------------------------------

void MarkMatch(ViewState& v, int m) {
  const uint8_t mark = EditorBlockColors.Attr();
  const int len = static_cast<int>(SearchText.size());
  if (ViewAsciiMode) {
    DrawPage(v);
    for (int k = 0; k < len && m + k < v.lines * kRecord; ++k) {
      const int at = m + k;
      // Index 165 is drawn at screen row 3 + 2 = 5 and column 5 + 1 = 6.
      PutText(3 + at / kRecord, at % kRecord + 1, mark,
              std::string(1, Filtered(v.buf[static_cast<std::size_t>(at)])));
    }
    return;
  }
  int lf = m - 1;
  while (lf >= 0 && v.buf[static_cast<std::size_t>(lf)] != '\n') --lf;
  if (lf < 0 && v.first > 0) {
    Slide(v, -1);
    m += kRecord;
    // Only one record is read back. If it has no line feed either, the page starts at index 0, in
    // the middle of the line.
    const int f = FindLf(v, 0, kRecord);
    v.topStart = f >= 0 ? f + 1 : 0;
  } else {
    v.topStart = lf + 1;
  }
  DrawPage(v);
  // Byte by byte: each goes where its line put it, past tabs and across a wrap.
  int row = -1;
  for (int at = m; at < m + len && at < v.capacity; ++at) {
    while (row + 1 < v.lines && v.rows[static_cast<std::size_t>(row + 1)].start >= 0 &&
           v.rows[static_cast<std::size_t>(row + 1)].start <= at)
      ++row;
    if (row < 0) continue;
    const Row& r = v.rows[static_cast<std::size_t>(row)];
    std::size_t col = 0;
    for (int i = r.start; i < at; ++i)
      col += v.buf[static_cast<std::size_t>(i)] == '\t' ? 8 - col % 8 : 1;
    if (col < r.text.size() && col < 80)
      PutText(3 + row, static_cast<int>(col) + 1, mark, std::string(1, Filtered(r.text[col])));
  }
}

// Looks for text in the file from byte start on, a megabyte at a time (the blocks overlap by
// the text's length less one); false when it is not there, the file cannot be read further,
// or the user stopped the search.
bool SearchFile(uint16_t handle, uint64_t start, const std::string& text, uint64_t& match, bool& stopped) {
  constexpr uint32_t kBlock = 1 << 20;
  static std::vector<char> block;
  block.resize(kBlock + text.size());
  uint64_t at = 0;
  if (!DosSeek(handle, static_cast<int64_t>(start), 0, at)) return false;
  std::size_t kept = 0;  // the tail of the last block, which a match may start in
  for (uint64_t base = start;;) {
    uint32_t done = 0;
    if (!DosRead(handle, block.data() + kept, kBlock, done) || done == 0) return false;
    const std::string_view data(block.data(), kept + done);
    if (const std::size_t i = FindBytesNoCase(data, text); i != kNotFound) {
      match = base + i;
      return true;
    }
    if (CheckUserBreak(edit::CurrentHelpContext())) {
      stopped = true;
      return false;
    }
    const std::size_t keep = std::min(data.size(), text.size() - 1);
    std::memmove(block.data(), data.data() + data.size() - keep, keep);
    base += data.size() - keep;
    kept = keep;
  }
}

void Find(ViewState& v, bool ask) {
  if (ask || SearchText.empty()) {
    InputField(SearchText, 79, "Enter string to find:", "", true);
    if (LastKey == 27 || SearchText.empty()) return;
  }
  const std::string text = SearchText.str();
  const bool notice = ShowStatus("Searching...");
  const int64_t oldFirst = v.first;
  const int oldTop = v.topStart;
  int found = -1;
  bool stopped = false;
  const int from = std::clamp(v.searchFrom, 0, v.capacity);
  const std::size_t at =
      FindBytesNoCase(std::string_view(v.buf.data() + from, static_cast<std::size_t>(v.capacity - from)), text);
  if (at != kNotFound) {
    found = from + static_cast<int>(at);
  } else if (!HoldsEnd(v)) {
    // The rest of the file in large blocks. The window then moves as paging would have
    // moved it, by one page less a line at a time, to the first page that holds the match.
    const int64_t len = static_cast<int64_t>(text.size());
    const int64_t start = std::max<int64_t>(0, (v.first + v.lines) * kRecord + 1 - len);
    uint64_t match = 0;
    if (SearchFile(v.handle, static_cast<uint64_t>(start), text, match, stopped)) {
      const int64_t step = v.lines - 1;
      const int64_t lastRecord = (static_cast<int64_t>(match) + len - 1) / kRecord;
      const int64_t pages = std::max<int64_t>(1, (lastRecord - (v.first + v.lines - 1) + step - 1) / step);
      v.first += pages * step;
      ReadWindow(v);
      v.topStart = 0;
      found = static_cast<int>(static_cast<int64_t>(match) - v.first * kRecord);
    }
  }
  if (notice) CloseWindow();
  if (found < 0) {
    if (!stopped) ShowMessage(MessageColors, "String not found", "\"" + text + "\"", "");
    v.first = oldFirst;
    ReadWindow(v);
    v.topStart = oldTop;
    DrawPage(v);
    return;
  }
  v.searchFrom = found + 1;
  MarkMatch(v, found);
}

// ---- Keys ---------------------------------------------------------------------------------

void EnterTextMode(ViewState& v) {
  if (v.first == 0) {
    v.topStart = 0;
    return;
  }
  // Past the start of the file the window may begin inside a line, so the text starts after the
  // first line feed.
  const int lf = FindLf(v, 0, v.capacity);
  v.topStart = lf >= 0 ? lf + 1 : v.capacity;
}

void End(ViewState& v) {
  SetFirst(v, std::max<int64_t>(0, v.recordCount - (v.lines - 1)));
  if (ViewAsciiMode) return;
  // From the end of the real data it goes back one line for each screen row. LineBack may not read
  // here, so the window stays at the end of the file and the walk stops at index 0.
  v.topStart = std::min(v.valid, v.capacity);
  for (int i = 0; i < v.lines; ++i) LineBack(v, false);
}

bool LastRowEmpty(ViewState& v) {
  Layout(v);
  const Row& r = v.rows.back();
  return r.start < 0 || r.start >= v.valid;
}

void StepUp(ViewState& v) {
  if (ViewAsciiMode) Slide(v, -1);
  else LineBack(v, true);
}

void StepDown(ViewState& v) {
  if (ViewAsciiMode) {
    if (!HoldsEnd(v)) Slide(v, 1);
  } else if (!(HoldsEnd(v) && LastRowEmpty(v))) {
    // LastRowEmpty is skipped when the window does not hold the end, so the rows must be laid out
    // here before rows[1] is used. Down moves by a drawn row, while LineBack moves by a whole
    // line.
    Layout(v);
    if (v.lines > 1 && v.rows[1].start >= 0) v.topStart = v.rows[1].start;
  }
}

// One key; false leaves the viewer (edit: hand the file to the editor).
bool ViewKey(ViewState& v, bool& edit) {
  const uint16_t w = GetKeyWord();
  if (w == kMouseKey) {  // the wheel scrolls three lines
    const MouseEvent& e = LastMouse();
    if (e.button != MouseEvent::WheelUp && e.button != MouseEvent::WheelDown) return true;
    for (int i = 0; i < 3; ++i) {
      if (e.button == MouseEvent::WheelUp) StepUp(v);
      else StepDown(v);
    }
    DrawPage(v);
    return true;
  }
  uint8_t ch = static_cast<uint8_t>(w & 0xFF);
  const uint8_t scan = static_cast<uint8_t>(w >> 8);
  if (ch == 0) DrainKeys();
  else ch = static_cast<uint8_t>(UpcaseChar(static_cast<char>(ch)));
  const bool ext = ch == 0;
  // A scan code counts only when the character byte is 0, so a key that yields a character is not
  // taken for a function or cursor key.
  auto is = [&](uint8_t s) { return ext && scan == s; };
  const int64_t firstBefore = v.first;
  const int topBefore = v.topStart;
  if (ch == 27 || is(0x3D)) return false;
  if (is(0x3B)) {
    ShowHelpTopic(8);
  } else if (is(0x3F)) {
    Find(v, true);
    // Find has already drawn the page; going on to the DrawPage below would wipe the marks.
    return true;
  } else if (is(0x40)) {
    Find(v, false);
    return true;
  } else if (is(0x41) || ch == 'F') {
    ViewFilter = !ViewFilter;
    DrawKeys();
  } else if (is(0x42) || ch == 'D') {
    ViewAsciiMode = !ViewAsciiMode;
    // The moves in raw mode do not keep topStart at the start of a line, so it is worked out anew.
    if (!ViewAsciiMode) EnterTextMode(v);
    DrawKeys();
  } else if (is(0x43)) {
    edit = true;
    return false;
  } else if (is(0x47)) {
    SetFirst(v, 0);
    v.topStart = 0;
  } else if (is(0x4F)) {
    End(v);
  } else if (is(0x48)) {
    StepUp(v);
  } else if (is(0x50)) {
    StepDown(v);
  } else if (is(0x49)) {
    if (ViewAsciiMode) SetFirst(v, v.first - v.lines);
    else
      for (int i = 0; i < v.lines; ++i) LineBack(v, true);
  } else if (is(0x51)) {
    if (ViewAsciiMode) {
      if (!HoldsEnd(v))
        SetFirst(v, std::min(std::max<int64_t>(0, v.recordCount - (v.lines - 1)), v.first + v.lines));
    } else {
      Layout(v);
      const Row& last = v.rows.back();
      if (last.start < 0 || last.start >= v.valid) End(v);
      else v.topStart = last.start;
    }
  }
  // A movement that changed what is shown starts the next search at its top, not after
  // a match the user has moved away from.
  const bool moved = is(0x47) || is(0x4F) || is(0x48) || is(0x50) || is(0x49) || is(0x51);
  // This comes before DrawPage, whose layout may slide the window and then shifts topStart and
  // searchFrom together.
  if (moved && (v.first != firstBefore || v.topStart != topBefore))
    v.searchFrom = ViewAsciiMode ? 0 : v.topStart;
  DrawPage(v);
  return true;
}

// A new ScreenRows while the viewer is open: as many lines as now fit, from the same place.
class ViewLayer final : public ScreenLayer {
 public:
  explicit ViewLayer(ViewState& v) : v_(v) {}
  void Relayout(int) override {
    const int searchFrom = v_.searchFrom;
    v_.lines = std::clamp(ScreenRows - 3, 1, kMaxLines);
    v_.capacity = v_.lines * kRecord;
    ReadWindow(v_);
    v_.topStart = std::clamp(v_.topStart, 0, v_.capacity);
    v_.searchFrom = std::clamp(searchFrom, 0, v_.capacity);
    DrawKeys();
    DrawPage(v_);
  }

 private:
  ViewState& v_;
};

}  // namespace

void ViewFile(const DosPath& name) {
  ViewState v;
  v.lines = ScreenRows - 3;
  if (v.lines > kMaxLines) {
    ShowMessage(MessageColors, "Cannot display more than " + std::to_string(kMaxLines) + " Lines", "",
                "Select another video mode.");
    return;
  }
  if (HostMaxAvail() < 6048) {
    ShowMessage(MessageColors, "", "Out of memory.", "");
    return;
  }
  if (!DosOpen(name, kOpenRead, v.handle)) {
    ShowMessage(MessageColors, "Cannot open file: ", ShortenPath(name.shown(), 60).view(),
                edit::ErrorTextOf(LastDosError));
    return;
  }
  if (!DrawPanelHead("File View Panel", ShortenPath(name.shown(), 55).view(), PromptKeyLabels)) {
    DosClose(v.handle);
    return;
  }
  CursorHidden();
  v.capacity = v.lines * kRecord;
  v.buf.assign(static_cast<std::size_t>(kMaxLines * kRecord), ' ');
  uint64_t at = 0;
  DosSeek(v.handle, 0, 2, v.size);
  DosSeek(v.handle, 0, 0, at);
  ReadWindow(v);
  v.recordCount = std::max<int64_t>(1, static_cast<int64_t>(v.size / kRecord));
  v.topStart = 0;
  ViewAsciiMode = true;
  const int scan = std::min(v.capacity - 1, 255);
  for (int i = 0; i < scan; ++i)
    if (v.buf[static_cast<std::size_t>(i)] == '\r' && v.buf[static_cast<std::size_t>(i + 1)] == '\n') {
      ViewAsciiMode = false;
      ViewFilter = false;
      break;
    }
  DrawKeys();
  DrawPage(v);
  ViewLayer layer(v);
  PushScreenLayer(&layer);
  bool edit = false;
  while (ViewKey(v, edit)) {
  }
  PopScreenLayer(&layer);
  DosClose(v.handle);
  CloseWindow();
  CursorHidden();
  if (!edit) return;
  uint8_t attr = 0;
  if (DosGetAttr(name, attr) && RefuseReadOnlyEdit(attr)) return;
  EditFile(name);
}

}  // namespace quim
