#pragma once
// The command line of the main panel (F6) and starting the highlighted file (F12,
// Ctrl-Enter).
#include <string>
#include <string_view>

namespace quim {

// F6: a one-line editor on the prompt row with the history and the name keys; the line
// is stored in the history and run by the interpreter.
void CommandLine();

// F12 and Ctrl-Enter: an executable file runs directly, a .BAT file through the
// interpreter, any other file (with long names) through xdg-open when it is installed.
void RunHighlighted();

}  // namespace quim
