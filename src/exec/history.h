#pragma once
// The command history: a ring of 25 slots kept in "QUIM.CMD" in the program directory
// between runs, one command per line, oldest first.
#include <string>
#include <string_view>

namespace quim {

inline constexpr int kHistorySlots = 25;

// Slot i (1..25); "" when empty.
std::string_view HistorySlot(int i);
// 1..26: the newest command is in slot HistoryNext() - 1.
int HistoryNext();
bool HistoryChanged();

// Empties every slot (start-up, tests).
void ClearHistory();
// Stores a command as the newest one (replacing the oldest when all 25 are used) and
// marks the history changed.
void AddToHistory(std::string_view command);

// Recall while the command line is open: ResetBrowse when it opens, then the previous
// (F2) and next (F5) commands, cut to 127 characters.
void ResetBrowse();
std::string PreviousCommand();
std::string NextCommand();

// The history file's full name.
std::string HistoryFileName();
// Start-up: slots 1, 2, ... from the file when it exists (at most 25 lines); clears the
// changed flag.
void LoadHistory();
// Exit: when changed, writes the file. A failure is shown in a message window when
// showFailure is set; false then.
bool SaveHistory(bool showFailure);

}  // namespace quim
