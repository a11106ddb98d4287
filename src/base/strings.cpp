/*
 * Pads, trims, upper-cases, compares, searches and converts byte strings, and keeps
 * length-prefixed copies on the heap. One 256-entry fold table, built at compile time, serves
 * upper-casing, no-case comparison and no-case search, so the three agree on which letters are
 * equal. The public comparison, search and number calls only pick a case mode or a range and hand
 * the work to shared helpers in the unnamed namespace.
 */
#include "base/strings.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace quim {

std::string PadRight(std::string_view s, std::size_t width, char fill) {
  std::string r(s);
  if (r.size() < width) r.append(width - r.size(), fill);
  return r;
}

std::string PadLeft(std::string_view s, std::size_t width, char fill) {
  std::string r;
  if (s.size() < width) r.assign(width - s.size(), fill);
  r.append(s);
  return r;
}

std::string Center(std::string_view s, std::size_t width, char fill) {
  if (s.size() >= width) return std::string(s);
  // An odd remainder goes to the right: 7 characters in a width of 10 get 1 fill before and 2
  // after.
  std::size_t before = (width - s.size()) / 2;
  std::string r(before, fill);
  r.append(s);
  r.append(width - s.size() - before, fill);
  return r;
}

// The cast matters where char is signed: codes from 0x80 up would be negative there and be trimmed
// as blanks.
static bool IsBlankish(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlankish(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlankish(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string CharString(char ch, std::size_t n) { return std::string(n, ch); }

namespace {

constexpr std::array<unsigned char, 256> MakeUpcaseTable() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 32);
  struct Pair { unsigned char from, to; };
  // Several sources share one target, so folding cannot be undone: 0x83 and 0x85 both become 0x41,
  // the code of 'A', and so match a plain 'a' in no-case work.
  constexpr Pair pairs[] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
      {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
      {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55},
      {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55},
      {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F},
  };
  for (const Pair& p : pairs) t[p.from] = p.to;
  return t;
}

constexpr std::array<unsigned char, 256> kUpcase = MakeUpcaseTable();

int CompareWith(std::string_view a, std::string_view b, bool noCase) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (noCase) x = kUpcase[x], y = kUpcase[y];
    if (x != y) return x < y ? -1 : 1;
  }
  // The shared length is equal here, so the sizes decide: "AB" against "ABC" gives -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Horspool's search over case-folded bytes: the last byte of the window decides how far
// the pattern moves, so a long pattern skips most of the buffer unread. A last byte that
// folds from itself alone is looked for with memchr first.
std::size_t FindNoCase(std::string_view buffer, std::string_view pattern) {
  // Needs 1 <= m <= buffer.size(), which FindWith ensures: an empty pattern has no last byte to
  // read, and a longer one would wrap the unsigned value of last.
  const std::size_t m = pattern.size();
  const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
  const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
  const unsigned char lastFolded = kUpcase[p[m - 1]];
  int lastVariants = 0;
  unsigned char onlyVariant = 0;
  for (int c = 0; c < 256; ++c)
    if (kUpcase[c] == lastFolded) ++lastVariants, onlyVariant = static_cast<unsigned char>(c);
  std::size_t shift[256];
  std::fill(std::begin(shift), std::end(shift), m);
  // Distance from a byte's last place before the final position to the pattern's end; absent bytes
  // keep m. For "a.b." that is 3 for A, 2 for '.', 1 for B and 4 for the rest. Leaving out the
  // final position keeps each shift at 1 or more, so the search cannot stand still.
  for (std::size_t i = 0; i + 1 < m; ++i) shift[kUpcase[p[i]]] = m - 1 - i;
  auto matchesAt = [&](std::size_t pos) {
    // The final byte is left out because both callers have matched it already.
    for (std::size_t j = 0; j + 1 < m; ++j)
      if (kUpcase[b[pos + j]] != kUpcase[p[j]]) return false;
    return true;
  };
  const std::size_t last = buffer.size() - m;
  for (std::size_t pos = 0; pos <= last;) {
    if (lastVariants == 1) {
      // Scans the bytes where a window can still end, last - pos + 1 of them up to the buffer's
      // final byte. Taking m - 1 off the hit gives the window's start again.
      const void* hit = std::memchr(b + pos + m - 1, onlyVariant, last - pos + 1);
      if (!hit) return kNotFound;
      pos = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - b) - (m - 1);
      if (matchesAt(pos)) return pos;
      pos += shift[lastFolded];
      continue;
    }
    const unsigned char c = kUpcase[b[pos + m - 1]];
    if (c == lastFolded && matchesAt(pos)) return pos;
    pos += shift[c];
  }
  return kNotFound;
}

std::size_t FindWith(std::string_view buffer, std::string_view pattern, bool noCase) {
  if (pattern.empty()) return 0;
  if (pattern.size() > buffer.size()) return kNotFound;
  if (!noCase) {
    const std::size_t at = buffer.find(pattern);
    return at == std::string_view::npos ? kNotFound : at;
  }
  return FindNoCase(buffer, pattern);
}

// Parses an optionally signed decimal number within [lo, hi].
bool ParseDecimal(std::string_view text, int64_t lo, int64_t hi, int64_t& out) {
  std::string t = Trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    // The sign is not applied yet, so hi + 1 must pass: "-2147483648" reaches 2147483648 here and
    // is negated later. A word text of "65536" also passes here and fails the range test below.
    if (v > hi + 1) return false;  // stop before overflow
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

char UpcaseChar(char c) { return static_cast<char>(kUpcase[static_cast<unsigned char>(c)]); }

std::string UpcaseText(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpcaseChar(c);
  return r;
}

int CompareText(std::string_view a, std::string_view b) { return CompareWith(a, b, false); }
int CompareTextNoCase(std::string_view a, std::string_view b) { return CompareWith(a, b, true); }

std::size_t FindBytes(std::string_view buffer, std::string_view pattern) {
  return FindWith(buffer, pattern, false);
}
std::size_t FindBytesNoCase(std::string_view buffer, std::string_view pattern) {
  return FindWith(buffer, pattern, true);
}

std::string HexWord(uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string r(4, '0');
  // Fills from the right, one 4-bit digit a round: 0x1A2F puts F in r[3], then 2, A and 1 before
  // it.
  for (int i = 3; i >= 0; --i, value = static_cast<uint16_t>(value >> 4)) r[i] = kDigits[value & 15];
  return r;
}

bool StrToWord(std::string_view text, uint16_t& value) {
  int64_t v;
  if (!ParseDecimal(text, 0, 65535, v)) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

bool StrToLong(std::string_view text, int32_t& value) {
  int64_t v;
  if (!ParseDecimal(text, INT32_MIN, INT32_MAX, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

std::string_view YesNoText(bool yes) { return yes ? "Yes" : "No "; }

// s must not view this string's own bytes, since they are freed before the copy. An empty s still
// gets a one-byte block, so IsNil tells it from a failed allocation.
void HeapString::Set(std::string_view s) {
  bytes_.reset();
  std::size_t n = std::min<std::size_t>(s.size(), 255);
  bytes_.reset(new (std::nothrow) uint8_t[n + 1]);
  if (!bytes_) return;
  bytes_[0] = static_cast<uint8_t>(n);
  std::copy_n(s.data(), n, reinterpret_cast<char*>(bytes_.get() + 1));
}

}  // namespace quim
