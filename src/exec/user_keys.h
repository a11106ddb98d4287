#pragma once
// The user function keys Alt-F1..F12 and Shift-F1..F12: stored command lines whose
// placeholders become the current file, the current directory, a list file of the tagged
// files, or text asked from the user.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process/host_exec.h"

namespace quim {

// The longest command (interpreter, "/C " and the text) a user key may run.
inline constexpr std::size_t kMaxUserCommand = 147;

// The Alt and Shift key-label sets of the main panel from the settings.
void RefreshUserKeyLabels();

// A user key's command made ready to run.
struct UserKeyCommand {
  std::string text;       // for the shell: the user's text with references for the names
  HostEnvValues values;   // the names the references stand for, as exact host bytes
  bool listFileUsed = false;
  std::string codeAt;     // not empty: a name would stand where the shell evaluates it as
                          // code (what evaluates it); nothing is to run
};

// Replaces the placeholders of a user-key command line. A name never becomes shell text:
// each placeholder becomes a variable of the child's environment (QUIM_PATH, QUIM_FILE,
// QUIM_NAME, QUIM_EXT, QUIM_LIST, QUIM_DIR) and a reference to it quoted for the place where
// the placeholder stands, read as the shell reads it (ansiQuotes: it knows $'...'). A relative
// name that begins with '-' is given as ./-name. A placeholder is looked for only in the stored
// text, never in what an earlier one inserted or in the answer to "[?]", which is shell text
// of the user's own. "[*]" and "[\]" write the list file. False when "[?]" was answered with
// Esc, or a name would stand where it is evaluated as code (codeAt): nothing is to run.
bool ExpandUserKey(std::string_view command, bool useLfn, bool ansiQuotes, UserKeyCommand& out);

// Runs one user key (label, command line, Wait and UseLFN flags).
void RunUserKey(std::string_view label, std::string_view command, bool wait, bool useLfn);
// The user key of a main-panel scan code (Shift-F1..F12, Alt-F1..F12) with its definition
// from the settings; false for any other scan code.
bool RunUserKeyForScan(uint8_t scan);

}  // namespace quim
