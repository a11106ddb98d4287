/*
 * Checks the bounded and heap strings, the text helpers built around the DOS code page, number
 * parsing and the packed DOS date and time. Most tests are small tables of edge cases. The
 * searches are also run over generated text and compared with slow but simple scans.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

#include "base/dos_time.h"
#include "base/short_str.h"

namespace quim {
namespace {

TEST(ShortStr, EveryStoreCutsToTheMaximum) {
  ShortStr<6> label = "LONGLABEL";
  EXPECT_EQ(label.view(), "LONGLA");
  label = "AB";
  // Two characters plus six make eight, so the append keeps what fits in six and drops "GH".
  label += "CDEFGH";
  EXPECT_EQ(label.view(), "ABCDEF");
  ShortStr<3> shorter = label;
  EXPECT_EQ(shorter.view(), "ABC");
  // Reading behind the text yields a NUL, even at an index above the maximum of 6.
  EXPECT_EQ(label[10], '\0');
}

TEST(Strings, PadCenterTrim) {
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("abcdef", 3), "abcdef");  // never cuts
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(Center("ab", 7, '*'), "**ab***");  // the extra fill goes after
  // Control characters count as blanks when trimming, not just spaces and tabs.
  EXPECT_EQ(TrimLeft("\x01 \tx y "), "x y ");
  EXPECT_EQ(TrimRight(" x\x1F\x20"), " x");
  EXPECT_EQ(CharString('-', 3), "---");
}

TEST(Strings, UpcaseCoversTheCodePage) {
  // Letters whose capital is not in CP437 turn into the plain letter, as 0x8A does into 0x45, "E".
  // Bytes with no case stay as they are.
  struct Case { unsigned char in, out; } cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'{', '{'}, {0x81, 0x9A}, {0x82, 0x90}, {0x87, 0x80},
      {0x8A, 0x45}, {0x8D, 0x49}, {0x91, 0x92}, {0x98, 0x59}, {0xA4, 0xA5}, {0xA7, 0x4F},
      {0x8E, 0x8E}, {0xA8, 0xA8}, {0xE1, 0xE1}};
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<unsigned char>(UpcaseChar(static_cast<char>(c.in))), c.out) << int(c.in);
}

TEST(Strings, CompareAndFind) {
  EXPECT_LT(CompareText("ABC", "ABCD"), 0);  // a prefix sorts first
  EXPECT_GT(CompareText("b", "B"), 0);
  EXPECT_EQ(CompareTextNoCase("readme\x84", "README\x8E"), 0);
  // 0x80 is 128 and sorts after "z" at 122. Compared as signed characters it would be negative and
  // sort first.
  EXPECT_GT(CompareText("\x80", "z"), 0);  // bytes compare unsigned
  EXPECT_EQ(FindBytes("hello world", "o w"), 4u);
  EXPECT_EQ(FindBytes("abc", "abcd"), kNotFound);
  EXPECT_EQ(FindBytesNoCase("Hello World", "WORLD"), 6u);
}

// The fast search finds what a plain scan finds: the first match, over every case variant
// of CP437 (0x81 and 0x9A are one letter), patterns of one byte to many, matches at the
// very start and end, and near misses that share the last byte.
TEST(Strings, FastSearchAgreesWithAPlainScan) {
  auto plain = [](std::string_view b, std::string_view p) -> std::size_t {
    if (p.size() > b.size()) return kNotFound;
    for (std::size_t i = 0; i + p.size() <= b.size(); ++i)
      if (CompareTextNoCase(b.substr(i, p.size()), p) == 0) return i;
    return kNotFound;
  };
  // The NUL is added separately because a C string literal would end at it. With just eleven
  // characters, matches and near misses come up often.
  const std::string alphabet = std::string("aAbB\x81\x9A.-1 ") + '\0';
  uint32_t state = 12345;
  // The fixed seed makes a failing round repeatable. The upper bits are used because the low bits
  // of such a generator repeat quickly.
  auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
  for (int round = 0; round < 3000; ++round) {
    // Buffers run from 0 to 59 bytes and patterns from 1 to 5, so some patterns are longer than
    // their buffer.
    std::string buffer(next() % 60, ' '), pattern(1 + next() % 5, ' ');
    for (char& c : buffer) c = alphabet[next() % alphabet.size()];
    for (char& c : pattern) c = alphabet[next() % alphabet.size()];
    ASSERT_EQ(FindBytesNoCase(buffer, pattern), plain(buffer, pattern))
        << "buffer " << buffer << " pattern " << pattern;
    ASSERT_EQ(FindBytes(buffer, pattern), std::string_view(buffer).find(pattern) == std::string_view::npos
                                              ? kNotFound : std::string_view(buffer).find(pattern));
  }
}

TEST(Strings, Numbers) {
  EXPECT_EQ(HexWord(0xBEEF), "BEEF");
  EXPECT_EQ(HexWord(0x1A), "001A");
  uint16_t w = 7;
  EXPECT_TRUE(StrToWord(" 65535 ", w));
  EXPECT_EQ(w, 65535);
  EXPECT_FALSE(StrToWord("65536", w));
  EXPECT_FALSE(StrToWord("12a", w));
  EXPECT_FALSE(StrToWord("", w));
  // Three failed conversions later the last good value is still there: a failure leaves the output
  // alone.
  EXPECT_EQ(w, 65535);
  int32_t l = 0;
  EXPECT_TRUE(StrToLong("-2147483648", l));
  EXPECT_EQ(l, INT32_MIN);
  EXPECT_FALSE(StrToLong("2147483648", l));
  EXPECT_FALSE(StrToLong("99999999999999999999", l));
  EXPECT_EQ(YesNoText(false), "No ");
}

TEST(HeapString, NilReadsEmptyAndSettingReplaces) {
  HeapString h;
  EXPECT_TRUE(h.IsNil());
  EXPECT_EQ(h.view(), "");
  h.Set("first");
  h.Set("second");
  EXPECT_EQ(h.view(), "second");
  HeapString copy = h;
  EXPECT_EQ(copy.view(), "second");
}

TEST(DosTime, PackAndUnpack) {
  // Seconds are packed in units of two, so 58 is stored as 29. An odd second would not survive the
  // trip.
  DosDateTime t{2024, 2, 29, 23, 59, 58};
  uint32_t packed = PackDosTime(t);
  EXPECT_EQ(DosDatePart(packed), ((2024 - 1980) << 9) | (2 << 5) | 29);
  EXPECT_EQ(DosTimePart(packed), (23 << 11) | (59 << 5) | 29);
  DosDateTime back = UnpackDosTime(packed);
  EXPECT_EQ(back.year, 2024);
  EXPECT_EQ(back.second, 58);
}

}  // namespace
}  // namespace quim

namespace quim {
namespace {

// A default string_view has a null data pointer. Appending it must change nothing, while assigning
// it must clear the text.
TEST(ShortStr, EmptyViewsStoreAndAppendNothing) {
  ShortStr<8> s = "abc";
  s += std::string_view();
  EXPECT_EQ(s.view(), "abc");
  s = std::string_view();
  EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace quim
