// Long names of FAT images: UTF-16 on the disk, UTF-8 on the host side.
#include "platform/image/fat_names.h"

#include <locale.h>
#include <wctype.h>

#include "platform/cp437.h"

namespace quim::fat {
namespace {

// One UTF-8 character at s[i]; false for bytes that do not form one (overlong, surrogate).
bool NextCodePoint(std::string_view s, std::size_t& i, char32_t& u) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    u = c;
    ++i;
    return true;
  }
  // The lead byte gives the number of bytes that follow. 0x80 to 0xC1 and 0xF5 upwards give 0 and
  // are refused, as is a sequence cut off by the end of s. 0xC3 0xA9 gives 3, then 3 << 6 | 0x29 =
  // 0xE9.
  const int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? (c < 0xF0 ? 2 : 0) : c >= 0xC2 ? 1 : 0;
  if (extra == 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
  u = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((d & 0xC0) != 0x80) return false;
    u = (u << 6) | (d & 0x3F);
  }
  if ((extra == 2 && u < 0x800) || (extra == 3 && (u < 0x10000 || u > 0x10FFFF)) || (u >= 0xD800 && u <= 0xDFFF))
    return false;
  // i moves only on success; FoldName steps over a refused byte itself.
  i += static_cast<std::size_t>(extra) + 1;
  return true;
}

locale_t Utf8Locale() {
  // Made once and kept for the whole run. newlocale gives a null locale if the system lacks this
  // one, and FoldName then folds ASCII letters alone.
  static locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // Ten bits come from each half: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    AppendUtf8(out, u);
  }
  return out;
}

// On false, units still holds what was converted before the bad byte.
bool Utf8ToUtf16(std::string_view s, std::u16string& units) {
  units.clear();
  for (std::size_t i = 0; i < s.size();) {
    char32_t u = 0;
    if (!NextCodePoint(s, i, u)) return false;
    if (u >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(u);
    }
  }
  return true;
}

std::string FoldName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const locale_t loc = Utf8Locale();
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t at = i;
    char32_t u = 0;
    if (!NextCodePoint(s, i, u)) {
      // A byte that is not UTF-8 goes into the key unchanged, so such a name can still be
      // compared.
      out += static_cast<char>(c);
      i = at + 1;
      continue;
    }
    if (loc) u = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(u), loc));
    AppendUtf8(out, u);
  }
  return out;
}

// A name of nothing but dots and blanks comes back empty.
std::string_view StripNewName(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

bool DeviceBase(std::string_view up) {
  // Blanks before the dot do not count: "CON .TXT" is the device CON. COM and LPT need one digit
  // from 1 to 9, so COM0 and COM10 are ordinary names.
  std::string_view base = up.substr(0, up.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CLOCK$") return true;
  return base.size() == 4 && (base.substr(0, 3) == "COM" || base.substr(0, 3) == "LPT") && base[3] >= '1' &&
         base[3] <= '9';
}

}  // namespace quim::fat
