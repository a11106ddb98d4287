#pragma once
// Names that Quim puts into a command line for the interpreter are host names and host
// paths, quoted for the shell: a DOS path means nothing to a host shell, and an unquoted
// name could run commands of its own.
#include <string>
#include <string_view>

#include "panel/file_table.h"

namespace quim {

// The text unchanged when it holds only letters, digits and _ . / + - , : @ % =;
// otherwise in single quotes, each ' written as '\''. The empty text gives ''.
std::string ShellQuote(std::string_view text);

// Where a name lands in a shell text: outside quotes, or inside the text's own double or
// single quotes; and whether it begins a word there (a leading '-' would make an option).
enum class ShellPlace { kBare, kInDouble, kInSingle };
struct ShellSpot {
  ShellPlace place = ShellPlace::kBare;
  bool wordStart = true;
  int backquotes = 0;  // ` ` around the spot: each reads \ \` \$ once more
};
// The spot at the end of a shell text, as sh reads quotes, backslashes, $( ) and ` `.
ShellSpot ShellSpotAfter(std::string_view text);

// The shell text (CP437) that gives exactly these host bytes as literal text at that spot.
// Characters that come back unchanged through CP437 are written as they are, with the
// escapes the place needs; other bytes are spelled "$(printf '\ooo')", which any POSIX sh
// understands. A relative name that begins a word with '-' gets "./" before it.
std::string ShellWordAt(std::string_view hostBytes, ShellSpot spot);

// A host name split at its last dot; a leading dot (".profile") belongs to the body.
std::string HostNameBody(std::string_view hostName);
std::string HostNameExt(std::string_view hostName);  // with its dot, or ""

// The DOS path of an entry of the current panel.
std::string EntryDosPath(const FileEntry& entry);

// The host's bytes (not UTF-8 where the host name is not) of the current panel's directory
// and of an entry in it. The directory ends in '/'. False when the host path cannot be had
// (the file is gone).
bool PanelHostDirBytes(std::string& dir);
bool EntryHostBytes(const FileEntry& entry, std::string& name);

}  // namespace quim
