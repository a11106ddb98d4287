// The file filter dialog on the headless screen: its layout, the rules of every field, the
// movement between fields, the checks on Enter and what Esc leaves behind.
#include "panel/filter_dialog.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/dos_time.h"
#include "panel_commands_fixture.h"
#include "tui/colors.h"
#include "tui/line_edit.h"
#include "tui/screen.h"

namespace quim {
namespace {

using test::RowAttrs;
using test::RowText;

// Packs a date with the time at midnight, so an expected date compares equal only if the code
// under test leaves the time part zero as well.
constexpr uint32_t Day(int y, int m, int d) { return PackDosTime({y, m, d, 0, 0, 0}); }

constexpr uint16_t kTab = 9, kEnter = 13, kEsc = 27, kClear = 25;  // Ctrl-Y empties a field
const uint16_t kShiftTab = ExtKey(0x0F), kUp = ExtKey(0x48), kDown = ExtKey(0x50);

// The values handed to the dialog and, after Run, the values it left. The defaults are the widest
// filter: the years 1980 and 2040 are the outermost ones the dialog takes, since 1979 and 2041 are
// refused below. Sel holds one character per attribute, and its fourth belongs to Hidden.
struct Filter {
  std::string name = "*.*";
  uint32_t dateFrom = Day(1980, 1, 1), dateTo = Day(2040, 12, 31);
  uint32_t sizeFrom = 0, sizeTo = 999'999'999;
  std::string sel = "    ";
};

// Converts in both directions without checking the calendar, so 31.02.2000 must survive the round
// trip.
TEST(FilterDates, TextAndPackedForms) {
  struct Case {
    const char* text;
    uint32_t packed;
  };
  const Case cases[] = {
      {"01.01.1980", Day(1980, 1, 1)}, {"31.12.2040", Day(2040, 12, 31)},
      {"07.03.2024", Day(2024, 3, 7)}, {"31.02.2000", Day(2000, 2, 31)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTextToPacked(c.text), c.packed) << c.text;
    EXPECT_EQ(PackedToDateText(c.packed), c.text);
  }
  EXPECT_EQ(PackedToDateText(Day(2024, 3, 7) | 0x5A5A), "07.03.2024");  // the time is left out
  // Text without digits is no error: day and month come out as 0 and the year as 1980.
  EXPECT_EQ(DateTextToPacked("xx.yy.zzzz"), Day(1980, 0, 0));
}

class FilterDialogTest : public PanelCommandsTest {
 protected:
  // Takes the filter by value, so each run starts from fresh values and the caller compares the
  // returned copy. Name and selectors pass through the fixed-size types the dialog works on and
  // are copied back afterwards; dates and sizes are changed directly in f. f.sel must hold at
  // least four characters.
  Filter Run(const std::vector<std::vector<uint16_t>>& stages, Filter f = {}) {
    ShortStr<79> name(f.name);
    std::array<char, 4> sel{f.sel[0], f.sel[1], f.sel[2], f.sel[3]};
    Script(stages);
    FileFilterDialog(name, f.dateFrom, f.dateTo, f.sizeFrom, f.sizeTo, sel, 15);
    f.name = name.str();
    f.sel = std::string(sel.begin(), sel.end());
    return f;
  }
};

// Each case runs the dialog once from the default filter. A case that ends with Esc expects those
// defaults back, whatever was typed before. Where a message comes up, the next stage is the blank
// that dismisses it, and the stage after that goes on in the dialog.
TEST_F(FilterDialogTest, FieldRulesAndChecks) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint16_t>> stages;
    Filter want;
    uint8_t lastKey;
    const char* message;  // shown on the way, or nullptr for none
  };
  // Builds an expected filter from the defaults, so a case names only the fields that differ.
  auto with = [](auto change) {
    Filter f;
    change(f);
    return f;
  };
  const char* kBadDate = "Invalid Date. Only dates from";
  // A full date part moves on by itself, which the key counts rely on: "31022000" after one Tab
  // fills day, month and year. In "from date after to date", three Tabs reach the from year;
  // typing 2040 moves on to the to day, so two more Tabs reach the to year. That gives 01.01.2040
  // against 31.12.1980, which is refused on Enter. A Tab that is meant to leave a to size of 100
  // below a from size of 500 stays in the field, so the following clear and 900 replace it.
  const Case cases[] = {
      {"Enter keeps everything", {{kEnter}}, {}, kEnter, nullptr},
      {"the name is upper-cased and trimmed of blanks and ';'",
       {Join({{kClear}, Text(" ;*.txt *.doc; "), {kEnter}})},
       with([](Filter& f) { f.name = "*.TXT *.DOC"; }), kEnter, nullptr},
      {"a name of blanks and ';' only is *.*", {Join({{kClear}, Text(" ; ;"), {kEnter}})}, {},
       kEnter, nullptr},
      {"refused characters", {Join({{kClear}, Text("a:b/c|d"), {kEnter}})},
       with([](Filter& f) { f.name = "ABCD"; }), kEnter, nullptr},
      {"day 31 in month 02 is taken", {Join({{kTab}, Text("31022000"), {kEnter}})},
       with([](Filter& f) { f.dateFrom = Day(2000, 2, 31); }), kEnter, nullptr},
      {"day 00 is refused", {Join({{kTab}, Text("00")}), {' '}, {kEsc}}, {}, kEsc, kBadDate},
      {"month 13 is refused", {Join({{kTab, kTab}, Text("13")}), {' '}, {kEsc}}, {}, kEsc, kBadDate},
      {"year 1979 is refused", {Join({{kTab, kTab, kTab}, Text("1979")}), {' '}, {kEsc}}, {}, kEsc,
       kBadDate},
      {"year 2041 is refused", {Join({{kDown, kDown, kTab, kTab}, Text("2041")}), {' '}, {kEsc}}, {},
       kEsc, kBadDate},
      {"a refused day stays to be put right",
       {Join({{kTab}, Text("32")}), {' '}, Join({Text("12"), {kEnter}})},
       with([](Filter& f) { f.dateFrom = Day(1980, 1, 12); }), kEnter, kBadDate},
      {"from date after to date",
       {Join({{kTab, kTab, kTab}, Text("2040"), {kTab, kTab}, Text("1980"), {kEnter}}), {' '}, {kEsc}},
       {}, kEsc, "From date must be less or equal to date"},
      {"Esc after changing name and sizes leaves both",
       {Join({{kClear}, Text("*.BAK"), {kDown, kDown, kDown, kClear}, Text("500"),
              {kTab, kClear}, Text("600"), {kTab, kEsc}})},
       {}, kEsc, nullptr},
      {"a to size below the from size is kept silently",
       {Join({{kDown, kDown, kDown, kClear}, Text("500"), {kTab, kClear}, Text("100"),
              {kTab, kClear}, Text("900"), {kEnter}})},
       with([](Filter& f) { f.sizeFrom = 500, f.sizeTo = 900; }), kEnter, nullptr},
      {"a from size above the to size, on Enter",
       {Join({{kDown, kDown, kDown, kTab, kClear}, Text("1000"), {kShiftTab, kClear}, Text("2000"),
              {kEnter}}),
        {' '}, {kEsc}},
       {}, kEsc, "From size must be less or equal to size"},
      {"an empty size is no number", {{kDown, kDown, kDown, kClear, kEnter}, {kEsc}}, {},
       kEsc, nullptr},
      {"selector y becomes Y; Tab from Hidden wraps to the name", {Join({{kUp}, Text("y"), {kEnter}})},
       with([](Filter& f) { f.sel = "   Y"; }), kEnter, nullptr},
      {"a bad selector is blanked and kept",
       {Join({{kUp}, Text("X")}), {' '}, Join({Text("N"), {kEnter}})},
       with([](Filter& f) { f.sel = "   N"; }), kEnter, "Invalid attribute selector."},
      {"a blank selector", {Join({{kUp, kUp, kUp, kUp}, Text(" "), {kEnter}})}, {}, kEnter,
       nullptr},
      {"Up from the from size goes to the to day",
       {Join({{kDown, kDown, kDown, kUp}, Text("15"), {kEnter}})},
       with([](Filter& f) { f.dateTo = Day(2040, 12, 15); }), kEnter, nullptr},
      {"Up from a from-date part goes to the name",
       {Join({{kTab, kTab, kUp, kClear}, Text("*.C"), {kEnter}})},
       with([](Filter& f) { f.name = "*.C"; }), kEnter, nullptr},
      {"Down from a to-date part goes to the from size",
       {Join({{kTab, kTab, kDown, kDown, kClear}, Text("7"), {kEnter}})},
       with([](Filter& f) { f.sizeFrom = 7; }), kEnter, nullptr},
      {"Shift-Tab from the name wraps to Hidden, Down from there to the name",
       {Join({{kShiftTab, kDown, kShiftTab, kShiftTab}, Text("Y"), {kEnter}})},
       with([](Filter& f) { f.sel = "  Y "; }), kEnter, nullptr},
      {"F3 counts as Esc", {Join({{kClear}, Text("X"), {ExtKey(0x3D)}})}, {}, kEsc, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Filter got = Run(c.stages);
    EXPECT_EQ(got.name, c.want.name);
    EXPECT_EQ(got.dateFrom, c.want.dateFrom);
    EXPECT_EQ(got.dateTo, c.want.dateTo);
    EXPECT_EQ(got.sizeFrom, c.want.sizeFrom);
    EXPECT_EQ(got.sizeTo, c.want.sizeTo);
    EXPECT_EQ(got.sel, c.want.sel);
    // Tells which key ended the dialog; F3 must arrive here as 27.
    EXPECT_EQ(LastKey, c.lastKey);
    // Neither the dialog nor a message window may stay open, or the next case would start on top
    // of it.
    EXPECT_EQ(WindowCount(), 0);
    if (c.message) {
      EXPECT_TRUE(Shown(c.message)) << c.message;
    } else {
      // These two fragments cover the wording of each message expected in the table, so a case
      // without a message fails if one of those appears.
      for (const char* m : {"Invalid", "must be less"}) EXPECT_FALSE(Shown(m)) << m;
    }
  }
}

TEST_F(FilterDialogTest, LayoutAtTwentyFiveRows) {
  Filter f;
  f.name = "*.TXT;*.DOC;*.BAK;*.OLD";
  f.sizeFrom = 1024;
  std::vector<std::string> rows;
  std::string valueAttrs;
  // The hook runs when the dialog asks for a key and none is left, so by then the window is
  // painted. Only the first call takes the picture; each call sends Esc, so the dialog ends.
  keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (rows.empty()) {
      for (int r = 7; r <= 19; ++r) rows.push_back(RowText(r, 24, 33));
      // Row 11 is the From Date line. Its text starts in column 25, behind the frame, and the
      // label takes 12 characters, so the ten-character date begins in column 37.
      valueAttrs = RowAttrs(11, 37, 10);
    }
    b.PushChar(27);
  });
  ShortStr<79> name(f.name);
  std::array<char, 4> sel{'Y', 'N', 'N', 'Y'};
  FileFilterDialog(name, f.dateFrom, f.dateTo, f.sizeFrom, f.sizeTo, sel, 15);
  // Stops the test here if the hook took no picture, because the checks below index rows directly.
  ASSERT_EQ(rows.size(), 13u);
  // The window spans columns 24..56 and rows 7..19; texts sit inside its frame.
  EXPECT_EQ(static_cast<uint8_t>(rows[0][0]), CurrentFrameChars()[0]);
  EXPECT_EQ(static_cast<uint8_t>(rows[12][32]), CurrentFrameChars()[3]);
  EXPECT_EQ(rows[1].substr(1, 31), "  Select file filter:          ");
  // The name has 23 characters but the field shows only the first 18. The substr leaves out the
  // frame column on either side.
  EXPECT_EQ(rows[3].substr(1, 31), "  Filename: *.TXT;*.DOC;*.BAK; ");
  EXPECT_EQ(rows[4].substr(1, 31), " From Date: 01.01.1980         ");
  EXPECT_EQ(rows[5].substr(1, 31), "   To Date: 31.12.2040         ");
  // Sizes are right-aligned in nine columns, which 999999999 on the next line fills exactly.
  EXPECT_EQ(rows[6].substr(1, 31), " From Size:      1024 Bytes    ");
  EXPECT_EQ(rows[7].substr(1, 31), "   To Size: 999999999 Bytes    ");
  EXPECT_EQ(rows[9].substr(1, 31), " ------ File-Attributes ------ ");
  EXPECT_EQ(rows[10].substr(1, 31), " Read-Only: Y      System: N   ");
  EXPECT_EQ(rows[11].substr(1, 31), "   Archive: N      Hidden: Y   ");
  EXPECT_EQ(valueAttrs, std::string(10, static_cast<char>(InputColors.Attr())));
  EXPECT_EQ(helpContext_, 15);
}

// Help must return to the dialog, as the Esc that ends it follows F1 in the same stage. The topic
// is the number Run passes to the dialog.
TEST_F(FilterDialogTest, F1ShowsItsTopic) {
  Run({{ExtKey(0x3B), kEsc}});
  EXPECT_EQ(helpTopics_, std::vector<int>{15});
}

}  // namespace
}  // namespace quim
