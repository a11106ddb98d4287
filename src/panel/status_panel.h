#pragma once
// Ctrl-F1: the status panel, with the filter and sort order of the shown table, the file
// stored by the compare command, and the table of drives with their space and file
// systems.
#include <cstdint>
#include <string>
#include <string_view>

namespace quim {

// The full-screen status panel; Esc or F3 leave it, F1 shows help topic 19.
void StatusPanel();

// The drive table from column x, heading at row y: one line for each drive C..Z that
// answers with a size (subst, invalid and CD-ROM drives are left out), until the panel
// bottom; then a rule and the totals.
void DriveSpaceTable(int x, int y);

// The file-system name and flags of the volume at root ("C:\"); false with LastDosError.
bool VolumeInfo(std::string_view root, std::string& fsName, uint16_t& flags);

// What one line of the drive table shows; sizes in kilobytes.
struct DriveSpaceFigures {
  char letter = 'C';
  int driveType = 6;
  uint64_t sizeKb = 0;
  uint64_t freeKb = 0;
  uint64_t usedKb = 0;  // what the file system holds, as df counts it (its reserve is not use)
  bool volumeInfo = false;  // VolumeInfo answered
  std::string fsName;
  uint16_t fsFlags = 0;
};
// "  C: harddisk          size        used        free =  pct%  NAME/LFN able".
std::string DriveSpaceLine(const DriveSpaceFigures& d);
// "Total:          " with the three sums and their percentage free.
std::string DriveSpaceTotals(uint64_t sizeKb, uint64_t usedKb, uint64_t freeKb);

// The name of the file the compare command keeps for its next run ("" when none).
using StoredNameFn = std::string (*)();
void SetCompareNameHook(StoredNameFn storedName);

}  // namespace quim
