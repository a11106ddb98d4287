/*
 * Converts text between code page 437 bytes and UTF-8, one character at a time with a Unicode code
 * point as the middle step. Going out, a byte indexes one of two constant tables and the code
 * point is spelled as UTF-8. Coming in, a strict decoder yields the code point, which is searched
 * in a sorted copy of the upper table. Splitting host text uses both directions to tell which
 * characters survive the round trip.
 */
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quim {
namespace {

// Indexed by the byte itself. These pictures have no way back: the reverse table leaves them out,
// so 0x263A comes back as '?', not 01h.
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Indexed by the byte less 80h, so the order is fixed: 0x00E9 at index 2 is byte 82h.
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Reverse table for 80h-FFh, sorted by code point.
struct Reverse {
  std::array<std::pair<char32_t, unsigned char>, 128> entries{};
  Reverse() {
    // The code point comes first in the pair because pairs sort by their first member.
    for (int i = 0; i < 128; ++i) entries[i] = {kHigh[i], static_cast<unsigned char>(0x80 + i)};
    std::sort(entries.begin(), entries.end());
  }
};

const Reverse& ReverseTable() {
  static const Reverse r;
  return r;
}

}  // namespace

char32_t Cp437ToUnicode(unsigned char c) {
  if (c < 0x20) return kLow[c];
  if (c == 0x7F) return 0x2302;
  if (c < 0x80) return c;
  return kHigh[c - 0x80];
}

unsigned char UnicodeToCp437(char32_t u) {
  if (u < 0x80) return static_cast<unsigned char>(u);
  const auto& e = ReverseTable().entries;
  // Real entries hold bytes from 80h up, so a probe with byte 0 sorts just before the entry of the
  // same code point and the search lands on it.
  auto it = std::lower_bound(e.begin(), e.end(), std::make_pair(u, static_cast<unsigned char>(0)));
  if (it != e.end() && it->first == u) return it->second;
  return '?';
}

// The lead byte tells the length and each further byte carries six bits: 0x2592 becomes E2 96 92.
void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

namespace {

// Decodes one UTF-8 character at s[i]; false for a byte that does not start a valid one
// (overlong forms and surrogates included).
bool DecodeUtf8(std::string_view s, std::size_t i, char32_t& u, std::size_t& length) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    u = c;
    length = 1;
    return true;
  }
  // Counts the bytes after the lead. 80h-BFh cannot lead, C0h and C1h could only begin overlong
  // forms, and F5h up would pass 0x10FFFF; all get 0 and fail.
  int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
  u = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
  bool ok = extra > 0;
  for (int k = 1; ok && k <= extra; ++k) {
    if (i + static_cast<std::size_t>(k) >= s.size()) return false;
    unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((d & 0xC0) != 0x80) ok = false;
    else u = (u << 6) | (d & 0x3F);
  }
  // The value shows what the lead byte could not: E0 80 80 gives 0, below 0x800, and ED A0 80
  // gives the surrogate 0xD800.
  if (ok && ((extra == 2 && u < 0x800) || (extra == 3 && (u < 0x10000 || u > 0x10FFFF)) ||
             (u >= 0xD800 && u <= 0xDFFF)))
    ok = false;
  // Also set on failure, when callers must not step by it.
  length = static_cast<std::size_t>(extra) + 1;
  return ok;
}

}  // namespace

std::string Utf8ToCp437(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t u = 0;
    std::size_t length = 1;
    if (!DecodeUtf8(s, i, u, length)) {
      out += '?';
      // Only one byte is skipped, so a good character after a broken one is kept: E2 41 gives
      // "?A".
      ++i;
      continue;
    }
    out += u < 0x80 ? static_cast<char>(u) : static_cast<char>(UnicodeToCp437(u));
    i += length;
  }
  return out;
}

std::vector<HostTextRun> SplitHostText(std::string_view s) {
  std::vector<HostTextRun> runs;
  // Extends the last run while the kind stays the same, so neighbouring runs always differ in raw.
  auto add = [&runs](bool raw, std::string_view text) {
    if (runs.empty() || runs.back().raw != raw) runs.push_back(HostTextRun{raw, {}});
    runs.back().text += text;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t u = 0;
    std::size_t length = 1;
    const bool valid = DecodeUtf8(s, i, u, length);
    if (!valid) length = 1;
    char cp = 0;
    bool readable = false;
    if (valid && u < 0x80) {
      readable = u >= 0x20 && u != 0x7F;
      cp = static_cast<char>(u);
    } else if (valid) {
      const unsigned char c = UnicodeToCp437(u);
      // The '?' for a missing character is 3Fh and fails the first test.
      readable = c >= 0x80 && Cp437ToUnicode(c) == u;
      cp = static_cast<char>(c);
    }
    if (readable) add(false, std::string_view(&cp, 1));
    else add(true, s.substr(i, length));
    i += length;
  }
  return runs;
}

std::string Cp437ToUtf8(std::string_view s, bool glyphs) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Control codes stay single bytes here, so a tab is not turned into 0x25CB.
    if (!glyphs && (c < 0x20 || c == 0x7F)) out += ch;
    else AppendUtf8(out, Cp437ToUnicode(c));
  }
  return out;
}

}  // namespace quim
