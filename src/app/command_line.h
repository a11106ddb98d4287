#pragma once
// The program's command-line options: /H or /? for the option help, /CFG=file, and the
// host's usual --help and --version.
#include <string>
#include <string_view>
#include <vector>

namespace quim {

struct CommandLineResult {
  bool exitNow = false;   // the program ends now with exitCode (after writing out/refusal)
  int exitCode = 0;
  std::string cfgFile;    // empty when no /CFG= named one
  std::string refusal;    // for standard error: an unknown option (status 2), a /CFG= name
                          // that does not fit (status 1)
};

// Arguments in CP437 (argv without the program name). The option help goes to out,
// a UTF-8 stream. programDir is put in front of a /CFG= name without directory part, and
// --help names it as the place of the configuration.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args, std::string_view programDir,
                                   std::string& out);

// The text of --help (CP437): how to start Quim, its environment, where its files are.
std::string UsageText(std::string_view programDir);

}  // namespace quim
