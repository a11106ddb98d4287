#pragma once
// DOS wildcard matching of 8.3 names, filter lists of several patterns, attribute
// selectors, and quoting of names that hold blanks.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/short_str.h"

namespace quim {

// DOS wildcard match of one pattern against an entry's name and extension (with its dot).
// The pattern is cut to 12 characters and upper-cased; the name is taken as it is. A '*'
// fills its part with '?'; a '?' matches any character, blanks included. An entry without
// extension matches as "." whether its extension is stored as "." or empty, so "*.*" and
// "*." find it in both name modes.
bool MatchPattern(std::string_view pattern, std::string_view name, std::string_view ext);

// Takes the first pattern off a filter list: up to the first blank or ';' (cut to 79);
// the pattern and one separator leave the list.
template <std::size_t N>
ShortStr<79> NextPattern(ShortStr<N>& list);
ShortStr<79> NextPattern(std::string& list);

// True when the file name (cut to 12, split at its last dot) matches any pattern of the
// list (cut to 79).
bool MatchAnyPattern(std::string_view list, std::string_view fileName);

// Splits an 8.3 file name at its last dot: base (max 8) and extension with its dot
// (max 4), "." when there is none.
void SplitShortName(std::string_view fileName, ShortStr<8>& base, ShortStr<4>& ext);

// Selectors: read-only, system, archive, hidden; 'N' rejects a file with the bit, 'Y' one
// without it, anything else accepts both.
using AttrSelectors = std::array<char, 4>;
bool AttrFilter(const AttrSelectors& sel, uint8_t attr);
bool AttrFilter(std::string_view sel, uint8_t attr);

// The name in double quotes when it holds a blank, else unchanged.
std::string QuoteIfSpaces(std::string_view name);

template <std::size_t N>
ShortStr<79> NextPattern(ShortStr<N>& list) {
  std::string s = list.str();
  ShortStr<79> p = NextPattern(s);
  list = s;
  return p;
}

}  // namespace quim
