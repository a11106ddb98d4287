#pragma once
// Names that Quim puts into a command for the interpreter. A DOS path means nothing to a
// host shell, and a name written into shell text could run commands of its own; so a
// command Quim runs refers to names through variables of the child's environment, and a
// name the user sees inserted into the command line is quoted for where it lands.
#include <string>
#include <string_view>
#include <vector>

#include "panel/file_table.h"

namespace quim {

// The text unchanged when it holds only letters, digits and _ . / + - , : @ % =;
// otherwise in single quotes, each ' written as '\''. The empty text gives ''.
std::string ShellQuote(std::string_view text);

// Where a spot of a shell text lies: outside quotes, inside the text's own double quotes,
// single quotes or $'...' quotes, in a comment, or where the shell evaluates text as code
// (arithmetic, [[ ]], ${ }, eval and let, the body of a here-document).
enum class ShellPlace { kBare, kInDouble, kInSingle, kInAnsi, kComment, kCode };

// A command substitution in backquotes around the spot: the shell reads \\ \` \$ (and \"
// inside double quotes) once more there; backslash: the text inside ends in a lone
// backslash, which would pair with the first character that follows.
struct ShellBackquote {
  bool inDouble = false;
  bool backslash = false;
};

struct ShellSpot {
  ShellPlace place = ShellPlace::kBare;
  bool wordStart = true;   // nothing of the word before the spot but opening quotes
  bool escaped = false;    // an odd run of backslashes stands just before the spot
  bool uncertain = false;  // text the reader cannot follow exactly (a case pattern in $( ))
  std::string code;        // for kCode: what evaluates it ("$(( ))", "[[ ]]", "eval", ...)
  std::vector<ShellBackquote> backquotes;  // the outermost first
};

// The spot at the end of a shell text, as a POSIX shell reads it; ansiQuotes: the shell
// knows $'...' (bash, zsh, ksh; dash does not).
ShellSpot ShellSpotAfter(std::string_view text, bool ansiQuotes);

// The quoted reference to an environment variable that gives its value as literal text at
// that spot ("${V}" outside quotes, ${V} in double quotes, '"${V}"' in single quotes, ...).
// A backslash just before the spot stays a backslash. Meaningless for kCode.
std::string ShellReferenceAt(std::string_view variable, const ShellSpot& spot);

// Visible shell text (CP437) that gives exactly these host bytes as literal text at that
// spot. Characters that come back unchanged through CP437 are written as they are, with
// the escapes the place needs; other bytes are spelled "$(printf '\ooo')". A relative name
// that begins a word with '-' gets "./" before it; a backslash just before the spot stays
// a backslash. In a comment a line break is written \n, so that the comment goes on.
// False, with nothing to insert, for kCode and uncertain spots.
bool ShellWordAt(std::string_view hostBytes, const ShellSpot& spot, std::string& word);

// A host name split at its last dot; a leading dot (".profile") belongs to the body.
std::string HostNameBody(std::string_view hostName);
std::string HostNameExt(std::string_view hostName);  // with its dot, or ""

// The DOS path of an entry of the current panel.
DosPath EntryDosPath(const FileEntry& entry);

// The host's bytes (not UTF-8 where the host name is not) of the current panel's directory
// and of an entry in it. The directory ends in '/'. False when the host path cannot be had
// (the file is gone).
bool PanelHostDirBytes(std::string& dir);
bool EntryHostBytes(const FileEntry& entry, std::string& name);

}  // namespace quim
