// quimhelpc: compiles the help source into QUIM.HLP.
//   quimhelpc -o OUT [--width W] [--name-size S] [--no-index] SOURCE...
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "help_compiler.h"

namespace {

// Returns the exit status for a bad command line, 2, so that main can pass it straight on;
// failures in reading, compiling or writing exit with 1.
int Usage() {
  std::cerr << "usage: quimhelpc -o OUT [--width W] [--name-size S] [--no-index] SOURCE...\n";
  return 2;
}

// Accepts a whole decimal number from -1 to 255 and leaves value unchanged otherwise. Empty text
// and trailing characters such as "80x" are refused, and numbers too large for long are clamped by
// strtol and then fail the range check. The -1 lets --name-size ask for the automatic size.
bool ParseInt(const char* text, int& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < -1 || v > 255) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quim::helpc;
  CompileOptions options;
  std::string out;
  std::vector<SourceFile> sources;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that lacks its value as the last argument falls through to the '-' test below and
    // ends in the usage text.
    if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--width" && i + 1 < argc) {
      if (!ParseInt(argv[++i], options.width)) return Usage();
    } else if (a == "--name-size" && i + 1 < argc) {
      if (!ParseInt(argv[++i], options.nameSize)) return Usage();
    } else if (a == "--no-index") {
      options.index = false;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      // Binary mode keeps the bytes as they are; the parser strips the carriage returns itself.
      std::ifstream in(a, std::ios::binary);
      if (!in) {
        std::cerr << "quimhelpc: cannot read " << a << "\n";
        return 1;
      }
      std::ostringstream text;
      text << in.rdbuf();
      // The path as given becomes the prefix of the parser's messages.
      sources.push_back({a, text.str()});
    }
  }
  if (out.empty() || sources.empty()) return Usage();
  std::vector<uint8_t> file;
  std::vector<std::string> errors;
  if (!CompileHelp(sources, options, file, errors)) {
    for (const std::string& e : errors) std::cerr << e << "\n";
    return 1;
  }
  // Written beside and renamed, so a failed run never leaves half a help file.
  const std::string temp = out + ".new";
  {
    std::ofstream o(temp, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!o) {
      std::cerr << "quimhelpc: cannot write " << temp << "\n";
      return 1;
    }
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::cerr << "quimhelpc: cannot write " << out << "\n";
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
