/*
 * Compiles help source to bytes in memory and writes bytes to the host disk as separate steps, so
 * a test can alter the bytes in between.
 */
#pragma once
// Help files for tests: compiled from a small source, written where a test wants them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "help_compiler.h"

namespace quim::test {

inline std::vector<uint8_t> CompileSource(const std::string& source,
                                          helpc::CompileOptions options = {}) {
  std::vector<uint8_t> file;
  std::vector<std::string> errors;
  // EXPECT and not ASSERT, which cannot be used in a function returning a value; after a failed
  // compile the test runs on.
  EXPECT_TRUE(helpc::CompileHelp({{"test.txt", source}}, options, file, errors))
      << (errors.empty() ? "" : errors.front());
  return file;
}

inline void WriteBytes(const std::string& hostPath, const std::vector<uint8_t>& bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string AsText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace quim::test
