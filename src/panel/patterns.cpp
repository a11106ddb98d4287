/*
 * Matches 8.3 file names against lists of wildcard patterns, and file attributes against the Y, N
 * or blank selectors. MatchAnyPattern splits the name once, takes patterns off the list with
 * NextPattern and stops at the first one MatchPattern accepts.
 */
#include "panel/patterns.h"

#include "base/strings.h"
#include "platform/dos_calls.h"

namespace quim {

namespace {

// One part of a pattern brought to its fixed width: '*' and what follows become '?'.
std::string FixPart(std::string_view part, std::size_t width) {
  std::string s(part);
  std::size_t star = s.find('*');
  if (star != std::string::npos) s = s.substr(0, star) + std::string(star < width ? width - star : 0, '?');
  s.resize(width, ' ');
  return s;
}

std::string FixName(std::string_view part, std::size_t width) {
  std::string s(part.substr(0, std::min(part.size(), width)));
  s.resize(width, ' ');
  return s;
}

}  // namespace

bool MatchPattern(std::string_view pattern, std::string_view name, std::string_view ext) {
  // Only the pattern is upcased, so the name and extension must arrive in capitals.
  std::string p = UpcaseText(pattern.substr(0, std::min<std::size_t>(pattern.size(), 12)));
  std::size_t dot = p.rfind('.');
  std::string_view pv(p);
  std::string_view pName = dot == std::string::npos ? pv : pv.substr(0, dot);
  std::string_view pExt = dot == std::string::npos ? std::string_view() : pv.substr(dot);
  if (ext.empty()) ext = ".";
  std::string want = FixPart(pName, 8) + FixPart(pExt, 4);
  std::string have = FixName(name, 8) + FixName(ext, 4);
  // A '?' also matches the padding: "A?.TXT" accepts "A.TXT".
  for (std::size_t i = 0; i < 12; ++i)
    if (want[i] != '?' && want[i] != have[i]) return false;
  return true;
}

// Removes the pattern and one separator from the list, so "*.C;*.H" leaves "*.H". Two separators
// in a row yield an empty pattern, which MatchAnyPattern skips.
ShortStr<79> NextPattern(std::string& list) {
  std::size_t n = list.find_first_of(" ;");
  if (n == std::string::npos) n = list.size();
  ShortStr<79> p(std::string_view(list).substr(0, n));
  list.erase(0, std::min(list.size(), n + 1));
  return p;
}

// The extension keeps its dot, as MatchPattern expects; a name without one gets ".".
void SplitShortName(std::string_view fileName, ShortStr<8>& base, ShortStr<4>& ext) {
  std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) {
    base = fileName;
    ext = ".";
  } else {
    base = fileName.substr(0, dot);
    ext = fileName.substr(dot);
  }
}

bool MatchAnyPattern(std::string_view list, std::string_view fileName) {
  std::string rest(list.substr(0, std::min<std::size_t>(list.size(), 79)));
  ShortStr<8> base;
  ShortStr<4> ext;
  SplitShortName(fileName.substr(0, std::min<std::size_t>(fileName.size(), 12)), base, ext);
  while (!rest.empty()) {
    ShortStr<79> p = NextPattern(rest);
    if (!p.empty() && MatchPattern(p, base, ext)) return true;
  }
  return false;
}

bool AttrFilter(const AttrSelectors& sel, uint8_t attr) {
  return AttrFilter(std::string_view(sel.data(), sel.size()), attr);
}

bool AttrFilter(std::string_view sel, uint8_t attr) {
  // Same order as the selectors. Y requires the bit, N forbids it, and another character or a
  // missing position accepts both: "N  Y" passes a hidden file that is not read-only.
  static constexpr uint8_t kBits[4] = {kAttrReadOnly, kAttrSystem, kAttrArchive, kAttrHidden};
  for (std::size_t i = 0; i < 4; ++i) {
    char s = i < sel.size() ? sel[i] : ' ';
    bool has = (attr & kBits[i]) != 0;
    if ((s == 'N' && has) || (s == 'Y' && !has)) return false;
  }
  return true;
}

std::string QuoteIfSpaces(std::string_view name) {
  if (name.find(' ') == std::string_view::npos) return std::string(name);
  return "\"" + std::string(name) + "\"";
}

}  // namespace quim
