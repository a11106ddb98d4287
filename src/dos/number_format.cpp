#include "dos/number_format.h"

#include <algorithm>

namespace quim {

ShortStr<12> NumStr(int64_t value, int width) {
  std::string s = std::to_string(value);
  if (width > 0 && s.size() < static_cast<std::size_t>(width))
    s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return ShortStr<12>(s);
}

std::string TwoDigits(int value) {
  std::string s = std::to_string(value);
  if (s.size() == 1) s.insert(0, 1, '0');
  return s;
}

void ZeroPad(ShortStr<4>& text, int n) {
  n = std::clamp(n, 0, 4);
  std::string s = text.str();
  if (s.size() < static_cast<std::size_t>(n)) s.insert(0, n - s.size(), '0');
  for (int i = 0; i < n; ++i)
    if (s[i] == ' ') s[i] = '0';
  text = s;
}

namespace {

// FormatNumber dividing at least minSteps times (0 to 2) by 1000.
ShortStr<12> FormatSteps(int64_t value, int width, int minSteps) {
  static constexpr char kSuffix[] = {' ', 'K', 'M'};
  auto fills = [&width](const ShortStr<12>& s) {
    return static_cast<int>(s.size()) >= width && s[0] != ' ';
  };
  int steps = 0;
  ShortStr<12> num = NumStr(value, width);
  while (steps < 2 && (steps < minSteps || fills(num))) {
    // A width of 12 leaves no room for the suffix; 32-bit figures never got here, but a
    // 100 GB file would read as 107.374.182 bytes. The divided number gives up a place.
    if (steps == 0) width = std::min(width, 11);
    value /= 1000;
    num = NumStr(value, width);
    ++steps;
  }
  const char suffix = kSuffix[steps];
  // Each separator takes the place of one leading blank, so the text never grows. A
  // separator goes only after a digit, so a minus sign never gets one ("-.123").
  std::string s = num.str();
  int n = static_cast<int>(s.size());
  int i = n - 3;  // 1-based position after which a group of three digits follows
  while (i > 1 && s[0] == ' ') {
    if (s[i - 1] >= '0' && s[i - 1] <= '9') {
      s.erase(0, 1);
      s.insert(static_cast<std::size_t>(i - 1), 1, '.');
      i -= 4;
    } else {
      i -= 3;
    }
  }
  s += suffix;
  return ShortStr<12>(s);
}

}  // namespace

ShortStr<12> FormatNumber(int64_t value, int width) { return FormatSteps(value, width, 0); }

ShortStr<12> FormatNumberSpaced(int64_t value, int width) {
  ShortStr<12> s;
  for (int steps = 0; steps <= 2; ++steps) {
    s = FormatSteps(value, width, steps);
    if (s.size() > 0 && s[0] == ' ') break;
  }
  return s;
}

ShortStr<80> UpperStr(std::string_view text) {
  ShortStr<80> r(text);
  for (std::size_t i = 0; i < r.size(); ++i)
    if (r[i] >= 'a' && r[i] <= 'z') r.Set(i, static_cast<char>(r[i] - 'a' + 'A'));
  return r;
}

void RemoveAll(char ch, std::string& text) { std::erase(text, ch); }

std::size_t CharPos(char ch, std::string_view text) {
  std::size_t p = text.find(ch);
  return p == std::string_view::npos ? 0 : p + 1;
}

}  // namespace quim
