#include "app/command_line.h"

#include "base/short_str.h"
#include "base/strings.h"

namespace quim {
namespace {

void OptionHelp(std::string_view firstLine, std::string& out) {
  out += firstLine;
  out += "\n\nQUIM command line options:\n\n";
  out += "/H or /?      - display this help\n";
  out += "/CFG=filename - use configuration file \"filename\".\n\n";
}

bool HasDirectoryPart(std::string_view name) {
  return name.find_first_of("\\:/") != std::string_view::npos;
}

}  // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& args, std::string_view programDir,
                                   std::string& out) {
  CommandLineResult result;
  for (const std::string& raw : args) {
    PathStr arg = UpcaseText(raw);
    if (arg[0] == '-') arg.Set(0, '/');
    if (arg == "/H" || arg == "/?") {
      OptionHelp("", out);
      result.exitNow = true;
      return result;
    }
    if (arg.view().substr(0, 5) == "/CFG=") {
      std::string_view name = arg.view().substr(5);
      PathStr file = HasDirectoryPart(name) ? std::string(name) : std::string(programDir) + std::string(name);
      result.cfgFile = file.str();
      continue;
    }
    OptionHelp("Unkown command line option: " + arg.str(), out);
    result.exitNow = true;
    return result;
  }
  return result;
}

}  // namespace quim
