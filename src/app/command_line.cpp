/*
 * Works through the arguments in order, each on an upper-cased copy, and fills one
 * CommandLineResult. Help, an unknown option or a configuration name that is too long ends the
 * scan at once, so later arguments are not looked at. A /CFG= that fits is stored and the scan
 * goes on, so the last one wins.
 */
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
    std::string arg = UpcaseText(raw);
    // Only the first character changes: "-cfg=a.cfg" is handled as "/CFG=A.CFG".
    if (!arg.empty() && arg[0] == '-') arg[0] = '/';
    if (arg == "/H" || arg == "/?") {
      OptionHelp("", out);
      result.exitNow = true;
      return result;
    }
    if (std::string_view(arg).substr(0, 5) == "/CFG=") {
      std::string_view name = std::string_view(arg).substr(5);
      // A colon alone counts as a directory part, so "C:X.CFG" is not prefixed with programDir.
      std::string file = HasDirectoryPart(name) ? std::string(name) : std::string(programDir) + std::string(name);
      // A name cut to fit would be another file: refused, nothing is read or written.
      if (file.size() > PathStr::kMax) {
        result.refusal = "quim: the configuration file name is longer than " +
                         std::to_string(PathStr::kMax) + " characters: " + file + "\n";
        result.exitNow = true;
        return result;
      }
      result.cfgFile = file;
      continue;
    }
    OptionHelp("Unkown command line option: " + PathStr(arg).str(), out);
    result.exitNow = true;
    return result;
  }
  return result;
}

}  // namespace quim
