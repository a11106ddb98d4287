#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace quim {
namespace {

TEST(Cp437, Utf8RoundTripAndBadBytes) {
  EXPECT_EQ(Utf8ToCp437("caf\xC3\xA9"), "caf\x82");
  EXPECT_EQ(Cp437ToUtf8("caf\x82"), "caf\xC3\xA9");
  EXPECT_EQ(Utf8ToCp437("\xE2\x95\x94"), "\xC9");        // box corner
  EXPECT_EQ(Utf8ToCp437("\xE4\xB8\xAD!"), "?!");         // not in the code page
  EXPECT_EQ(Utf8ToCp437("a\xFF" "b\xC3"), "a?b?");       // invalid and cut short
  EXPECT_EQ(Utf8ToCp437("\xC0\xAF"), "??");              // overlong form
  EXPECT_EQ(Cp437ToUtf8("\x01", true), "\xE2\x98\xBA");  // smiley glyph on screen
  EXPECT_EQ(Cp437ToUtf8("\x01", false), "\x01");
  for (int c = 0x80; c < 0x100; ++c)
    EXPECT_EQ(static_cast<unsigned char>(Utf8ToCp437(Cp437ToUtf8(std::string(1, char(c))))[0]), c);
}

}  // namespace
}  // namespace quim
