#pragma once
// Code page 437 and Unicode: the one place text crosses between the program and the host.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quim {

// The Unicode glyph shown for a CP437 byte (01h-1Fh and 7Fh as their PC pictures; 00h as blank).
char32_t Cp437ToUnicode(unsigned char c);
// The CP437 byte of a code point, or '?' when the code page lacks it.
unsigned char UnicodeToCp437(char32_t u);

// Host names and text: UTF-8 to CP437; bytes that are not UTF-8 become '?'.
std::string Utf8ToCp437(std::string_view utf8);
// CP437 to UTF-8. With glyphs, control codes become their pictures (for the screen);
// without, 00h-1Fh and 7Fh pass through as themselves (for host names and environment).
std::string Cp437ToUtf8(std::string_view cp437, bool glyphs = false);
// Host bytes in the order they come: runs of characters that go to CP437 and back
// unchanged (printable ones, as CP437 text) and runs of bytes that do not (control codes,
// bytes that are not UTF-8, characters the code page lacks), kept as the host bytes.
struct HostTextRun {
  bool raw = false;
  std::string text;  // CP437 when not raw, else host bytes
};
std::vector<HostTextRun> SplitHostText(std::string_view hostBytes);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t u);

}  // namespace quim
