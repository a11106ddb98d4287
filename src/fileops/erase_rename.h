#pragma once
// The commands that change files in place: Erase (tagged files or the highlighted one,
// with a start question and one per read-only file), Rename (the highlighted file, to a
// long name where long names are active) and the attribute editor.
#include <cstdint>
#include <string_view>

#include "platform/dos_path.h"

namespace quim {

// Erase results.
enum : uint8_t { kEraseDone = 0, kEraseSkipped = 10, kEraseCancelled = 13, kEraseRefused = 14 };

// The erase flags, cleared at the start of each Erase command (File Find clears
// EraseConfirmed before each of its single erasures).
extern bool EraseConfirmed;    // the start question was answered with E
extern bool EraseAllReadOnly;  // A at a read-only question
extern bool EraseGoOn;         // the multi-file loop may go on

// Erases dir + shortName (dir ends in '\'); asks and reports itself.
uint8_t EraseFile(std::string_view dir, const DosPath& shortName, uint8_t attr);

void FileDeletePanel();
void RenameFile();
void EditAttributes();

}  // namespace quim
