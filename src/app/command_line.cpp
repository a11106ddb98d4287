/*
 * Turns the arguments into a CommandLineResult and prints nothing itself: help and version text is
 * appended to out, error text to the result's refusal. Arguments are taken from left to right, and
 * the first one that asks for help or the version, or is refused, ends the parse, so later ones
 * are not looked at.
 */
#include "app/command_line.h"

#include "app/abend.h"
#include "base/short_str.h"
#include "base/strings.h"

namespace quim {
namespace {

constexpr int kBadOptionStatus = 2;  // as the host's programs end on a usage error
constexpr int kRefusedStatus = 1;

// Serves both the help request, with an empty first line, and the unknown option, where the error
// message comes first.
void OptionHelp(std::string_view firstLine, std::string& out) {
  out += firstLine;
  out += "\n\nQUIM command line options:\n\n";
  out += "/H or /?      - display this help\n";
  out += "/CFG=filename - use configuration file \"filename\".\n\n";
}

// A colon counts too, so a name such as C:MY.CFG is not put behind the program directory.
bool HasDirectoryPart(std::string_view name) {
  return name.find_first_of("\\:/") != std::string_view::npos;
}

}  // namespace

std::string UsageText(std::string_view programDir) {
  std::string t;
  t += "Usage: quim [/CFG=filename] [/H | /?] [--help] [--version]\n";
  t += "Keyboard-driven file manager and command shell in the classic DOS style.\n\n";
  t += "Options ('-' may stand for '/'):\n";
  t += "  /CFG=filename  use this configuration file (a name without a directory part\n";
  t += "                 is taken in the program directory)\n";
  t += "  /H, /?         the option help\n";
  t += "  --help         this text\n";
  t += "  --version      the version\n\n";
  t += "Environment:\n";
  t += "  QUIM_DRIVES    the drive map, e.g. C=/;D=/srv/data (unset: C=/)\n";
  t += "  QUIM_HOME      the program directory (else $XDG_CONFIG_HOME/quim,\n";
  t += "                 else ~/.config/quim)\n";
  t += "  QUIM_LFN=0     8.3 names only\n";
  t += "  QUIM_MOUSE=0   no mouse and no enhanced keyboard protocols\n";
  t += "  COMSPEC, SHELL the command interpreter (else /bin/sh)\n";
  t += "  TEMP, TMP, TMPDIR  the temporary directory\n\n";
  t += "Files: QUIM.CFG (configuration), QUIM.CMD (command history), the tree logs and\n";
  t += "QUIMERR.TXT in the program directory, now ";
  t += programDir;
  t += "\nThe manual page: man quim\n";
  return t;
}

CommandLineResult ParseCommandLine(const std::vector<std::string>& args, std::string_view programDir,
                                   std::string& out) {
  CommandLineResult result;
  for (const std::string& raw : args) {
    // The two long options are compared as typed, before case folding. "--HELP" does not match; it
    // becomes "/-HELP" below and is refused as unknown.
    if (raw == "--help") {
      out += UsageText(programDir);
      result.exitNow = true;
      return result;
    }
    if (raw == "--version") {
      out += "Quim " + std::string(kQuimRelease) + "\n";
      result.exitNow = true;
      return result;
    }
    std::string arg = UpcaseText(raw);
    // Folding case and the leading dash leaves one spelling to test: "-h" becomes "/H".
    if (!arg.empty() && arg[0] == '-') arg[0] = '/';
    if (arg == "/H" || arg == "/?") {
      OptionHelp("", out);
      result.exitNow = true;
      return result;
    }
    if (std::string_view(arg).substr(0, 5) == "/CFG=") {
      // The name as typed: a host's names differ by case.
      std::string_view name = std::string_view(raw).substr(5);
      // The two parts are joined without a separator, so programDir must already end with one.
      std::string file = HasDirectoryPart(name) ? std::string(name) : std::string(programDir) + std::string(name);
      // A name cut to fit would be another file: refused, nothing is read or written.
      if (file.size() > LongStr::kMax) {
        result.refusal = "quim: the configuration file name is longer than " +
                         std::to_string(LongStr::kMax) + " characters: " + file + "\n";
        result.exitNow = true;
        result.exitCode = kRefusedStatus;
        return result;
      }
      // A later /CFG= replaces an earlier one.
      result.cfgFile = file;
      continue;
    }
    // The message shows the folded form, so "-x" is reported as "/X". An empty argument also ends
    // up here.
    OptionHelp("Unkown command line option: " + LongStr(arg).str(), result.refusal);
    result.exitNow = true;
    result.exitCode = kBadOptionStatus;
    return result;
  }
  // Reached when there were no arguments or each was an accepted /CFG=; exitNow is still false and
  // the program goes on.
  return result;
}

}  // namespace quim
