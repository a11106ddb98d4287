#pragma once
// Number-to-text formatting for size columns and messages. Byte counts are 64-bit here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/short_str.h"

namespace quim {

// Decimal text right-aligned with leading blanks to at least width characters, cut to 12.
ShortStr<12> NumStr(int64_t value, int width);
// 0..99 as two digits: 5 gives "05".
std::string TwoDigits(int value);
// Prepends '0' until text is n long, then turns the blanks among the first n into '0'
// (texts and n of at most 4).
void ZeroPad(ShortStr<4>& text, int n);
// The size text of every size column: '.' between thousands while leading blanks remain,
// "K"/"M" suffix after division by 1000 when the number fills the width; at most 12.
ShortStr<12> FormatNumber(int64_t value, int width);
// FormatNumber for figures side by side in a table: a figure that would fill its whole
// field takes the next suffix, so that a blank always leads.
ShortStr<12> FormatNumberSpaced(int64_t value, int width);
// text cut to 80 with a..z upper-cased (nothing else).
ShortStr<80> UpperStr(std::string_view text);
// Deletes every ch.
void RemoveAll(char ch, std::string& text);
template <std::size_t N>
void RemoveAll(char ch, ShortStr<N>& text) {
  std::string s = text.str();
  RemoveAll(ch, s);
  text = s;
}
// 1-based position of the first ch, 0 when absent.
std::size_t CharPos(char ch, std::string_view text);

}  // namespace quim
