#pragma once
// Counted strings of CP437 bytes with a declared maximum: every store cuts to it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quim {

template <std::size_t Max>
class ShortStr {
  static_assert(Max >= 1 && Max <= 255, "a counted string holds at most 255 characters");

 public:
  static constexpr std::size_t kMax = Max;

  constexpr ShortStr() = default;
  ShortStr(std::string_view s) { Assign(s); }         // NOLINT: implicit on purpose, cuts
  ShortStr(const char* s) { Assign(std::string_view(s)); }  // NOLINT
  ShortStr(const std::string& s) { Assign(s); }       // NOLINT
  template <std::size_t M>
  ShortStr(const ShortStr<M>& other) { Assign(other.view()); }  // NOLINT

  ShortStr& operator=(std::string_view s) { Assign(s); return *this; }
  ShortStr& operator=(const char* s) { Assign(std::string_view(s)); return *this; }
  ShortStr& operator=(const std::string& s) { Assign(s); return *this; }
  template <std::size_t M>
  ShortStr& operator=(const ShortStr<M>& other) { Assign(other.view()); return *this; }

  void Assign(std::string_view s) {
    len_ = static_cast<uint8_t>(std::min(s.size(), Max));
    if (len_ != 0) std::memcpy(data_, s.data(), len_);  // an empty view may carry no pointer
  }
  // Appends as much of s as still fits.
  ShortStr& operator+=(std::string_view s) {
    std::size_t n = std::min(s.size(), Max - len_);
    if (n != 0) std::memcpy(data_ + len_, s.data(), n);
    len_ = static_cast<uint8_t>(len_ + n);
    return *this;
  }
  ShortStr& operator+=(char c) { return *this += std::string_view(&c, 1); }

  std::size_t size() const { return len_; }
  std::size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  void clear() { len_ = 0; }
  const char* data() const { return data_; }
  char* data() { return data_; }
  std::string_view view() const { return {data_, len_}; }
  std::string str() const { return std::string(data_, len_); }
  operator std::string_view() const { return view(); }  // NOLINT

  // 0-based access; out of range reads as 0 like an unused byte of the record.
  char operator[](std::size_t i) const { return i < len_ ? data_[i] : '\0'; }
  void Set(std::size_t i, char c) { if (i < len_) data_[i] = c; }
  char back() const { return len_ ? data_[len_ - 1] : '\0'; }
  // Cuts to n characters (no-op when shorter).
  void Truncate(std::size_t n) { if (n < len_) len_ = static_cast<uint8_t>(n); }

  friend bool operator==(const ShortStr& a, std::string_view b) { return a.view() == b; }
  template <std::size_t M>
  friend bool operator==(const ShortStr& a, const ShortStr<M>& b) { return a.view() == b.view(); }

 private:
  uint8_t len_ = 0;
  char data_[Max] = {};
};

// The maxima the program uses.
using NameStr = ShortStr<12>;    // 8.3 file name
using PathStr = ShortStr<79>;    // short-name path
using LongStr = ShortStr<255>;   // long name or long path, any text line

}  // namespace quim
