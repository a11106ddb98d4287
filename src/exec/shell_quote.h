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

// A host name split at its last dot; a leading dot (".profile") belongs to the body.
std::string HostNameBody(std::string_view hostName);
std::string HostNameExt(std::string_view hostName);  // with its dot, or ""

// The DOS name of an entry: name, then the extension when it is more than a dot.
std::string EntryDosName(const FileEntry& entry);
// The DOS path of an entry of the current panel.
std::string EntryDosPath(const FileEntry& entry);

// Host forms (CP437) of the current panel's directory and of an entry in it. The
// directory ends in '/'. False when the host path cannot be had (the file is gone).
bool PanelHostDir(std::string& dir);
bool EntryHostName(const FileEntry& entry, std::string& name);

}  // namespace quim
