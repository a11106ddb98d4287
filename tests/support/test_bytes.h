#pragma once
// Test data that compresses badly and differs for every start value: n bytes of a fixed
// pseudo-random run.
#include <cstddef>
#include <string>

namespace quim::test {

inline std::string Bytes(std::size_t n, unsigned start) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    start = start * 1103515245u + 12345u;
    s[i] = static_cast<char>(start >> 16);
  }
  return s;
}

}  // namespace quim::test
