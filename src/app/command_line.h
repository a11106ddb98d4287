#pragma once
// The program's command-line options: /H or /? for the option help, /CFG=file.
#include <string>
#include <string_view>
#include <vector>

namespace quim {

struct CommandLineResult {
  bool exitNow = false;   // the option help was written; end with exit code 0
  std::string cfgFile;    // empty when no /CFG= named one
  std::string refusal;    // a /CFG= name that does not fit: the program ends with exit code 1
};

// Arguments in CP437 (argv without the program name). The option help goes to out,
// a UTF-8 stream. programDir is put in front of a /CFG= name without directory part.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args, std::string_view programDir,
                                   std::string& out);

}  // namespace quim
