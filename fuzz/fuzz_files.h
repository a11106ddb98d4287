#pragma once
// What the file-reader targets share: writing the input where the program looks for its
// file, and the starting inputs the program itself writes.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace quim::fuzz {

inline void PutFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) __builtin_trap();
}

inline std::string GetFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The directory the test asks starting inputs to be written to (QUIM_FUZZ_STARTS), "" when none.
inline std::string StartDir() {
  const char* d = std::getenv("QUIM_FUZZ_STARTS");
  return d ? d : "";
}

// Copies a file the program wrote into the directory of starting inputs.
inline void KeepStart(const std::string& written, const std::string& name) {
  if (StartDir().empty()) return;
  const std::string bytes = GetFile(written);
  if (bytes.empty()) __builtin_trap();  // the writer must have written something
  PutFile(StartDir() + "/" + name, bytes);
}

inline std::string_view AsText(const uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quim::fuzz
