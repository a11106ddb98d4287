#pragma once
// The user function keys Alt-F1..F12 and Shift-F1..F12: stored command lines whose
// placeholders become the current file, the current directory, a list file of the tagged
// files, or text asked from the user.
#include <cstdint>
#include <string>
#include <string_view>

namespace quim {

// The longest command (interpreter, "/C " and the text) a user key may run.
inline constexpr std::size_t kMaxUserCommand = 147;

// The Alt and Shift key-label sets of the main panel from the settings.
void RefreshUserKeyLabels();

// Replaces the placeholders of a user-key command line. Names are the exact host names,
// written for the place where they stand (outside quotes, inside the text's own double or
// single quotes); a placeholder is looked for only in the stored text, never in what an
// earlier one inserted or in the answer to "[?]". "[*]" and "[\]" write the list file (listFileUsed). False when "[?]" was
// answered with Esc: nothing is to run.
bool ExpandUserKey(std::string_view command, bool useLfn, std::string& text, bool& listFileUsed);

// Runs one user key (label, command line, Wait and UseLFN flags).
void RunUserKey(std::string_view label, std::string_view command, bool wait, bool useLfn);
// The user key of a main-panel scan code (Shift-F1..F12, Alt-F1..F12) with its definition
// from the settings; false for any other scan code.
bool RunUserKeyForScan(uint8_t scan);

}  // namespace quim
