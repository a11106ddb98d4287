#pragma once
// String helpers shared by every layer. Texts are CP437 bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quim {

// Fill to width; never cut.
std::string PadRight(std::string_view s, std::size_t width, char fill = ' ');
std::string PadLeft(std::string_view s, std::size_t width, char fill = ' ');
// (width - length) div 2 fill characters before the text, the rest after it.
std::string Center(std::string_view s, std::size_t width, char fill = ' ');
// Remove characters with codes 32 or below.
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string Trim(std::string_view s);
std::string CharString(char ch, std::size_t n);

// Upper case of CP437: a-z and the accented letters of the code page.
char UpcaseChar(char c);
std::string UpcaseText(std::string_view s);

// Byte-wise comparison, a prefix sorts first: <0, 0 or >0.
int CompareText(std::string_view a, std::string_view b);
int CompareTextNoCase(std::string_view a, std::string_view b);

// First offset of pattern in buffer, or npos. An empty pattern is found at 0.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
std::size_t FindBytes(std::string_view buffer, std::string_view pattern);
std::size_t FindBytesNoCase(std::string_view buffer, std::string_view pattern);

// Four upper-case hexadecimal digits.
std::string HexWord(uint16_t value);
// Decimal text to a number; false (value untouched) on anything but an optionally
// signed run of digits that fits. Leading and trailing blanks are allowed.
bool StrToWord(std::string_view text, uint16_t& value);
bool StrToLong(std::string_view text, int32_t& value);
// "Yes" or "No ".
std::string_view YesNoText(bool yes);

// A counted string kept on the heap in exactly length + 1 bytes. Setting it frees the
// old copy first; when memory is short it stays nil, and nil reads as "".
class HeapString {
 public:
  HeapString() = default;
  explicit HeapString(std::string_view s) { Set(s); }
  HeapString(const HeapString& other) { Set(other.view()); }
  HeapString& operator=(const HeapString& other) {
    if (this != &other) Set(other.view());
    return *this;
  }
  HeapString(HeapString&&) noexcept = default;
  HeapString& operator=(HeapString&&) noexcept = default;

  void Set(std::string_view s);
  void Clear() { bytes_.reset(); }
  bool IsNil() const { return !bytes_; }
  std::string_view view() const {
    return bytes_ ? std::string_view(reinterpret_cast<const char*>(bytes_.get() + 1), bytes_[0])
                  : std::string_view();
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
};

}  // namespace quim
