/*
 * Lets the user edit the file filter in a window: name patterns, a date range, a size range and
 * four attribute selectors. Each field is edited as text and checked when it is left; a failed
 * check keeps the user in the field. Enter also compares the ends of both ranges before the filter
 * is stored, while Esc leaves without any check. Dates are held as DD.MM.YYYY text and converted
 * to and from the packed form at the edges.
 */
#include "panel/filter_dialog.h"

#include <algorithm>

#include "base/dos_time.h"
#include "base/strings.h"
#include "dos/number_format.h"
#include "panel/command_context.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/line_edit.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

// Blank and ';' stay allowed: they separate patterns.
constexpr std::string_view kForbidden = "/,^+[]\"=|<>:\\";

// Keys that end a field (EditLine's exit keys).
constexpr uint8_t kTab = 9, kShiftTab = 15, kUp = 5, kDown = 24, kEnter = 13, kEsc = 27;

constexpr int kFieldCount = 13;
// The order carries meaning: it is the Tab order, each date is day, month, year in a row with the
// to-date three numbers after the from-date, and the selectors come last in the order of
// attrSelect. The range tests and index arithmetic below depend on it.
enum Field : int {
  kName = 1,
  kFromDay, kFromMonth, kFromYear,
  kToDay, kToMonth, kToYear,
  kFromSize, kToSize,
  kReadOnly, kSystem, kArchive, kHidden,
};

// The name field is a window of 18 columns on up to 79 characters and scrolls; the other fields
// are as wide as their longest text.
constexpr int kNameShown = 18;
constexpr int kNameMax = 79;
constexpr int kSizeWidth = 9;

struct FieldPlace {
  int col, rowOffset, width;  // window-relative column, row m + rowOffset
};
// Indexed by Field.
constexpr FieldPlace kPlaces[kFieldCount + 1] = {
    {0, 0, 0},
    {13, 0, kNameShown},
    {13, 1, 2}, {16, 1, 2}, {19, 1, 4},
    {13, 2, 2}, {16, 2, 2}, {19, 2, 4},
    {13, 3, kSizeWidth}, {13, 4, kSizeWidth},
    {13, 7, 1}, {28, 7, 1}, {13, 8, 1}, {28, 8, 1},
};

struct Label {
  std::string_view text;
  int col, rowOffset;
};
// The blanks inside the two size labels span the columns where the size fields are drawn.
constexpr Label kLabels[] = {
    {"Select file filter: ", 3, -2},
    {"Filename:", 3, 0},
    {"From Date:", 2, 1},
    {"To Date:", 4, 2},
    {"From Size:           Bytes", 2, 3},
    {"To Size:           Bytes", 4, 4},
    {"------ File-Attributes ------", 2, 6},
    {"Read-Only:", 2, 7},
    {"System:", 20, 7},
    {"Archive:", 4, 8},
    {"Hidden:", 20, 8},
};

bool IsDatePart(int f) { return f >= kFromDay && f <= kToYear; }
bool IsSize(int f) { return f == kFromSize || f == kToSize; }
bool IsSelector(int f) { return f >= kReadOnly; }

int NextField(int f) { return f == kFieldCount ? 1 : f + 1; }
int PreviousField(int f) { return f == 1 ? kFieldCount : f - 1; }

int FieldAfter(int f, uint8_t key) {
  switch (key) {
    case kTab: return NextField(f);
    case kShiftTab: return PreviousField(f);
    // Down keeps the column between the dates, so from-month (3) leads to to-month (6); below the
    // to-date it goes to the from-size whatever the part.
    case kDown:
      if (f >= kFromDay && f <= kFromYear) return f + 3;
      if (f >= kToDay && f <= kToYear) return kFromSize;
      return NextField(f);
    case kUp:
      // The same step takes kFromSize (8) back to kToDay (5).
      if (f >= kToDay && f <= kFromSize) return f - 3;
      if (f >= kFromDay && f <= kFromYear) return kName;
      return PreviousField(f);
    default: return f;
  }
}

// Cuts separators at the ends only: " *.C; *.H ;" becomes "*.C; *.H".
std::string TrimFilter(std::string_view s) {
  // Without the cast, characters above 127 could be negative and would be cut like blanks.
  auto cut = [](char c) { return static_cast<uint8_t>(c) <= 32 || c == ';'; };
  std::size_t b = 0, e = s.size();
  while (b < e && cut(s[b])) ++b;
  while (e > b && cut(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// The dialog's working copies; nothing reaches the caller's values before Enter, except the
// sizes, which Esc puts back.
class FilterDialog {
 public:
  FilterDialog(ShortStr<79>& nameFilter, uint32_t& dateFrom, uint32_t& dateTo, uint32_t& sizeFrom,
               uint32_t& sizeTo, std::array<char, 4>& attrSelect)
      : nameFilter_(nameFilter), dateFrom_(dateFrom), dateTo_(dateTo), sizeFrom_(sizeFrom),
        sizeTo_(sizeTo), attrSelect_(attrSelect), name_(nameFilter.view()), selectors_(attrSelect),
        entrySizeFrom_(sizeFrom), entrySizeTo_(sizeTo) {
    // The date texts must be set before the loop, since DatePartOf cuts the day, month and year
    // out of them.
    dateText_[0] = PackedToDateText(dateFrom);
    dateText_[1] = PackedToDateText(dateTo);
    for (int f = kFromDay; f <= kToYear; ++f) text_[f] = DatePartOf(f);
    text_[kFromSize] = std::to_string(sizeFrom);
    text_[kToSize] = std::to_string(sizeTo);
    for (int f = kReadOnly; f <= kHidden; ++f) text_[f] = std::string(1, selectors_[f - kReadOnly]);
  }

  // True when the dialog ended with Enter; false after Esc or when no window could be opened.
  bool Run() {
    const int w = ScreenCols;
    if (!OpenWindow(w / 2 - 16, DialogTop - 3, w / 2 + 16, DialogBottom + 3, DialogColors, true))
      return false;
    bool stored = false;
    m_ = (DialogBottom - DialogTop) / 2;
    // Labels go first, because the blanks in the size labels would wipe out the size fields.
    for (const Label& l : kLabels) Put(l.col, m_ + l.rowOffset, DialogColors.Attr(), l.text);
    for (int f = 1; f <= kFieldCount; ++f) Show(f);
    int field = kName;
    for (;;) {
      const uint8_t key = Edit(field);
      if (key == kEsc) {
        // CheckSize has already written accepted sizes through these references.
        sizeFrom_ = entrySizeFrom_;
        sizeTo_ = entrySizeTo_;
        break;
      }
      if (!Check(field)) continue;
      if (key == kEnter) {
        // When the ranges do not hold, the dialog stays open in the same field with everything
        // typed so far.
        if ((stored = Finish())) break;
        continue;
      }
      field = FieldAfter(field, key);
    }
    CloseWindow();
    return stored;
  }

 private:
  // Columns and rows count from 1 inside the window, so 1, 1 is its first inner cell.
  void Put(int col, int row, uint8_t attr, std::string_view text) {
    const WindowRecord* win = TopWindow();
    PutText(win->iy1 + row - 1, win->ix1 + col - 1, attr, text);
  }

  std::string DatePartOf(int f) const {
    // Padding to 10 keeps the cuts at 0, 3 and 6 inside the text: "24.12.1999" gives "24", "12"
    // and "1999".
    const std::string date = PadRight(dateText_[f >= kToDay ? 1 : 0].view(), 10);
    const int part = (f - kFromDay) % 3;
    return date.substr(static_cast<std::size_t>(part * 3), part == 2 ? 4 : 2);
  }

  std::string Shown(int f) const {
    if (f == kName) return PadRight(name_.view().substr(0, kNameShown), kNameShown);
    if (IsDatePart(f)) return dateText_[f >= kToDay ? 1 : 0].str();
    if (IsSize(f)) return NumStr(f == kFromSize ? sizeFrom_ : sizeTo_, kSizeWidth).str();
    return std::string(1, selectors_[f - kReadOnly]);
  }

  // The value as it stands: a date is shown whole from its day's column.
  void Show(int f) {
    const int at = IsDatePart(f) ? (f >= kToDay ? kToDay : kFromDay) : f;
    Put(kPlaces[at].col, m_ + kPlaces[at].rowOffset, InputColors.Attr(), Shown(f));
  }

  uint8_t Edit(int f) {
    const FieldPlace& place = kPlaces[f];
    const LineEditOptions how{.forbidden = kForbidden, .upcase = true, .scroll = f == kName, .autoExit = true,
                              .numeric = IsDatePart(f) || IsSize(f), .navigation = true};
    MoveCursor(place.col, m_ + place.rowOffset);
    TextAttr = InputColors.Attr();
    uint8_t exitKey = 0;
    if (f == kName) {
      // Editing works on a copy, so what was typed before Esc is dropped.
      LongStr text(name_);
      EditLine(text, exitKey, place.width, kNameMax, how);
      if (exitKey != kEsc) name_ = text;
    } else {
      LongStr text(text_[f]);
      EditLine(text, exitKey, place.width, place.width, how);
      if (exitKey != kEsc) text_[f] = text.str();
    }
    return exitKey;
  }

  bool CheckDatePart(int f) {
    const int part = (f - kFromDay) % 3;
    ShortStr<4> t(text_[f]);
    // The part must have its full width to replace the old one in place: month "5" becomes "05"
    // and turns 24.12.1999 into 24.05.1999.
    ZeroPad(t, part == 2 ? 4 : 2);
    uint16_t v = 0;
    const bool number = StrToWord(t.view(), v);
    const int lo = part == 0 ? 1 : part == 1 ? 1 : 1980;
    const int hi = part == 0 ? 31 : part == 1 ? 12 : 2040;
    if (!number || v < lo || v > hi) {
      ShowMessage(MessageColors, "Invalid Date. Only dates from", "01.01.1980 to 31.12.2040 are valid.",
                  "");
      return false;
    }
    text_[f] = t.str();
    ShortStr<10>& date = dateText_[f >= kToDay ? 1 : 0];
    std::string d = PadRight(date.view(), 10);
    d.replace(static_cast<std::size_t>(part * 3), t.size(), t.view());
    // Sets the dots again, since a date text that was too short has blanks there after padding.
    d[2] = '.';
    d[5] = '.';
    date = d;
    return true;
  }

  bool CheckSize(int f) {
    int32_t v = 0;
    // Parsed as a signed number, so negative input is turned away before the conversion to
    // unsigned.
    if (!StrToLong(text_[f], v) || v < 0) return false;
    const uint32_t value = static_cast<uint32_t>(v);
    // Only the to-size is compared here. A from-size above the to-size is let through, because the
    // user may raise the to-size next; Finish compares them again.
    if (f == kToSize && value < sizeFrom_) return false;
    (f == kFromSize ? sizeFrom_ : sizeTo_) = value;
    text_[f] = std::to_string(value);
    return true;
  }

  bool CheckSelector(int f) {
    // An emptied field counts as blank.
    const char c = text_[f].empty() ? ' ' : text_[f][0];
    char& sel = selectors_[f - kReadOnly];
    // Capitals are enough, as Edit has the input upcased.
    if (c != 'Y' && c != 'N' && c != ' ') {
      ShowMessage(MessageColors, "Invalid attribute selector.", "", "Only Y, N or blank are valid.");
      sel = ' ';
      text_[f] = " ";
      return false;
    }
    sel = c;
    text_[f] = std::string(1, c);
    return true;
  }

  // The check of the field just left; the field is shown again either way.
  bool Check(int f) {
    // The name has no check of its own; Finish trims it.
    bool ok = true;
    if (IsDatePart(f)) ok = CheckDatePart(f);
    else if (IsSize(f)) ok = CheckSize(f);
    else if (IsSelector(f)) ok = CheckSelector(f);
    // A rejected date or size leaves the stored value as it was, so nothing needs drawing. A
    // rejected selector was reset to blank and has to be shown.
    if (ok || IsSelector(f)) Show(f);
    return ok;
  }

  // Enter: the whole dialog must hold before anything is stored.
  bool Finish() {
    const uint32_t from = DateTextToPacked(dateText_[0].view());
    const uint32_t to = DateTextToPacked(dateText_[1].view());
    // Packed dates order like plain numbers, with the year in the highest bits. Equal dates pass
    // and select a single day.
    if (to < from) {
      ShowMessage(MessageColors, "From date must be less or equal to date", "", "");
      return false;
    }
    if (sizeTo_ < sizeFrom_) {
      ShowMessage(MessageColors, "From size must be less or equal to size", "", "");
      return false;
    }
    dateFrom_ = from;
    dateTo_ = to;
    attrSelect_ = selectors_;
    std::string name = TrimFilter(name_.view());
    // A filter of nothing but separators becomes "*.*", so the stored filter is not empty.
    nameFilter_ = name.empty() ? std::string("*.*") : name;
    return true;
  }

  ShortStr<79>& nameFilter_;
  uint32_t& dateFrom_;
  uint32_t& dateTo_;
  uint32_t& sizeFrom_;
  uint32_t& sizeTo_;
  std::array<char, 4>& attrSelect_;
  ShortStr<79> name_;
  std::array<char, 4> selectors_;
  std::array<ShortStr<10>, 2> dateText_;
  std::string text_[kFieldCount + 1];
  // The sizes as they were when the dialog opened, for Esc.
  const uint32_t entrySizeFrom_, entrySizeTo_;
  int m_ = 3;
};

}  // namespace

// Reads fixed positions, so day and month need two digits each. A part that is missing or not a
// number counts as 0.
uint32_t DateTextToPacked(std::string_view text) {
  auto part = [&](std::size_t at, std::size_t n) {
    uint16_t v = 0;
    if (at >= text.size() || !StrToWord(text.substr(at, n), v)) return 0;
    return static_cast<int>(v);
  };
  const int day = part(0, 2), month = part(3, 2);
  // The packed form holds the year as 7 bits from 1980, which ends at 2107; a missing year becomes
  // 1980.
  const int year = std::clamp(part(6, 4), 1980, 2107);
  // The masks keep month and day within their 4 and 5 bits, and the last one clears the time half,
  // leaving midnight.
  return PackDosTime({.year = year, .month = month & 0x0F, .day = day & 0x1F, .hour = 0, .minute = 0,
                      .second = 0}) & 0xFFFF0000u;
}

std::string PackedToDateText(uint32_t packed) {
  const DosDateTime d = UnpackDosTime(packed);
  return TwoDigits(d.day) + "." + TwoDigits(d.month) + "." + std::to_string(d.year);
}

void FileFilterDialog(ShortStr<79>& nameFilter, uint32_t& dateFrom, uint32_t& dateTo,
                      uint32_t& sizeFrom, uint32_t& sizeTo, std::array<char, 4>& attrSelect,
                      uint8_t helpTopic) {
  SetCommandHelp(helpTopic);
  DrawKeyBar(PromptKeyLabels);
  const uint8_t savedAttr = TextAttr;
  FilterDialog dialog(nameFilter, dateFrom, dateTo, sizeFrom, sizeTo, attrSelect);
  // The caller learns the outcome from LastKey; a window that could not be opened looks like Esc.
  LastKey = dialog.Run() ? kEnter : kEsc;
  // Edit changes TextAttr for the input fields.
  TextAttr = savedAttr;
  CursorHidden();
}

}  // namespace quim
