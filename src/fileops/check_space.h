#pragma once
// Check space: size, use and free space of a drive (F10 in the main panel).
#include <cstdint>
#include <string>

namespace quim {

void CheckSpace();

// The three lines of the result for a drive letter, its figures and its label ("" when
// it has none).
struct SpaceLines {
  std::string size, used, free;
};
SpaceLines SpaceReport(char drive, uint64_t total, uint64_t freeBytes, std::string label);

}  // namespace quim
