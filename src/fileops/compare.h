#pragma once
// Compare: two files byte by byte, the first chosen with one Ctrl-F6 and the second with
// the next.
#include <string_view>

#include "base/short_str.h"
#include "platform/dos_path.h"

namespace quim {

// The full name of the first file of a pending comparison; empty when none is pending.
// The status panel shows it.
extern DosPath CompareFirstFile;

// The command of the main panel (Ctrl-F6).
void CompareFiles();
// Compares the files in the "File Compare Panel" and shows the result.
void CompareTwoFiles(const DosPath& first, const DosPath& second);

}  // namespace quim
