#pragma once
// Quick file find: typing the start of a name moves the highlight to the first file that
// begins with it; Enter goes on to the next such file.
#include <cstdint>

#include "base/short_str.h"

namespace quim {

// The first entry from start to count whose name starts with prefix (the pattern prefix
// followed by "*.*"); 0 when none, also when start is past count.
int FindNextMatch(int start, const ShortStr<12>& prefix);

// The find window on the left of the dialog band, with first (0: none) as its first
// character. Characters '!'..'~' and Alt-letters or Alt-digits extend the prefix when a
// file still matches (else a beep); Enter goes to the next match, wrapping; Backspace and
// Left take the last character back; Ctrl-Enter flips the highlighted file's tag and ends
// the find; F1 shows help topic 9; Esc or F3 end it. Nothing with an empty table.
void QuickFileFind(char first);

// The letter or digit of an Alt-letter (scan codes 10h-19h, 1Eh-26h, 2Ch-32h) or Alt-digit
// key (78h-81h), 0 for any other scan code.
char AltKeyChar(uint8_t scan);

}  // namespace quim
