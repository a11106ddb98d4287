#include "dos/number_format.h"

#include <gtest/gtest.h>

namespace quim {
namespace {

TEST(NumberFormat, FormatNumberGroupsWhileBlanksRemain) {
  struct Case { int64_t value; int width; const char* text; } cases[] = {
      {999999999, 10, "999999.999 "},        // one blank absorbs one separator only
      {0, 12, "           0"},               // the suffix falls beyond 12
      {1234567, 12, "   1.234.567"},
      {1234567890, 10, " 1.234.567K"},
      {2147483647, 12, "2147.483.647"},
      {5368709120, 12, "5368.709.120"},      // 64-bit sizes keep the rules
      {999, 10, "       999 "},
      {1000, 10, "     1.000 "},
      {12345678901, 10, "12.345.678K"},
      {107374182400, 12, "107.374.182K"},  // the suffix keeps its place in width 12
      {1234567890123, 12, "1234567.890K"},
      {123456789012345, 12, "123.456.789M"},
      {-1234, 10, "    -1.234 "},
      {-123, 6, "  -123 "},                  // no separator after a minus sign
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatNumber(c.value, c.width).view(), c.text) << c.value << " in " << c.width;
}

// Figures side by side: one that would fill its field divides once more, so that a blank
// always leads; the others come out as FormatNumber makes them.
TEST(NumberFormat, FormatNumberSpacedKeepsALeadingBlank) {
  struct Case { int64_t value; int width; const char* text; } cases[] = {
      {999999999, 12, " 999.999.999"},
      {1234567890, 12, "  1.234.567K"},
      {5368709120, 12, "  5.368.709K"},
      {999999999999, 12, "    999.999M"},
      {1234567890123, 12, "  1.234.567M"},
      {123456789012345, 12, "123.456.789M"},  // nothing beyond M
      {0, 12, "           0"},
      {999999999, 10, "   999.999K"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatNumberSpaced(c.value, c.width).view(), c.text) << c.value << " in " << c.width;
}

TEST(NumberFormat, NumStrTwoDigitsZeroPad) {
  EXPECT_EQ(NumStr(42, 6).view(), "    42");
  EXPECT_EQ(NumStr(123456, 2).view(), "123456");  // never cuts digits to the width
  EXPECT_EQ(NumStr(-7, 3).view(), " -7");
  EXPECT_EQ(NumStr(5, 20).size(), 12u);            // but the whole text to 12
  EXPECT_EQ(TwoDigits(5), "05");
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(59), "59");

  struct Case { const char* in; int n; const char* out; } pads[] = {
      {"7", 2, "07"}, {" 7", 2, "07"}, {"12", 4, "0012"}, {"1 2", 3, "102"},
      {"123", 2, "123"}, {"", 0, ""}, {"1 ", 1, "1 "},
  };
  for (const Case& c : pads) {
    ShortStr<4> t = c.in;
    ZeroPad(t, c.n);
    EXPECT_EQ(t.view(), c.out) << '"' << c.in << "\" " << c.n;
  }
}

TEST(NumberFormat, TextHelpers) {
  EXPECT_EQ(UpperStr("abc.Txt \x84z").view(), "ABC.TXT \x84Z");  // only a..z
  EXPECT_EQ(UpperStr(std::string(90, 'a')).size(), 80u);
  std::string s = "a-b--c-";
  RemoveAll('-', s);
  EXPECT_EQ(s, "abc");
  ShortStr<12> name = "MY FILE.TXT";
  RemoveAll(' ', name);
  EXPECT_EQ(name.view(), "MYFILE.TXT");
  EXPECT_EQ(CharPos('.', "README.TXT"), 7u);
  EXPECT_EQ(CharPos('R', "README.TXT"), 1u);
  EXPECT_EQ(CharPos('\\', "README.TXT"), 0u);
}

}  // namespace
}  // namespace quim
