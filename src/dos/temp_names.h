#pragma once
// The temporary directory and the program's four temporary files: "$TA", "$TB", "$TC" and
// "$TD", each followed by the same five digits and ".TMP". The digits are drawn once.
#include <cstdint>

#include "base/short_str.h"

namespace quim {

// Reads the temporary directory and draws the five digits (a random 0..65534).
void MakeTempNames();
// The same with given digits (tests want known names).
void MakeTempNamesWith(uint16_t number);

// The temporary directory with its trailing separator.
const LongStr& TempDirectory();
// "$T" + letter + five digits + ".TMP"; letter is 'A'..'D'. Made on first use when start-up
// has not made them yet.
NameStr TempFileName(char letter);
// TempDirectory() followed by TempFileName(letter).
LongStr TempFilePath(char letter);
// The file of that letter was made by this run (it is the program's to remove).
void NoteTempFileMade(char letter);
// Shutdown: removes whichever of the four files this run made (hidden and system ones too).
void DeleteTempFiles();

}  // namespace quim
