#pragma once
// The drive table, drive readiness and types, and the few raw disk services.
#include <cstdint>

#include "base/short_str.h"

namespace quim {

struct TreeNode;

// One entry per drive letter A..Z. Start-up fills present and driveType; the tree code
// owns the other three fields.
struct DriveEntry {
  uint8_t present = 0;       // 1 when the drive exists (CD ROM: while a disc is in it)
  uint8_t driveType = 0;     // the ClassifyDrive code
  TreeNode* treeRoot = nullptr;     // nil while no tree is loaded
  TreeNode* currentNode = nullptr;  // the current directory, or the last one chosen
  uint8_t treeModified = 0;  // 1 when the tree must be written to its log
  uint8_t treeCut = 0;       // 1 when the drive stopped answering while the tree was read:
                             // shown as far as it came, read again at its next use, never logged
};

extern DriveEntry DriveTable[26];  // index 0 = A:
// The entry of a drive letter (either case); nullptr outside A..Z.
DriveEntry* DriveEntryOf(char letter);
// Zeroes the table and forgets the geometry the sector services remembered.
void ClearDriveTable();

// Drive-type codes of ClassifyDrive.
enum : int {
  kDrive360K = 0,
  kDrive720K = 1,
  kDrive12M = 2,
  kDrive14M = 3,
  kDriveOtherFloppy = 4,
  kDriveBernoulli = 5,
  kDriveHardDisk = 6,
  kDriveRam = 7,
  kDriveSubst = 8,
  kDriveUnknown = 9,
  kDriveInvalid = 10,
  kDriveNetwork = 11,
  kDriveCdRom = 12,
};

// Whether the drive answers the free-space query; touches the disk.
bool DriveReady(char letter);
// The drive-type code; reportedLetter is letter, or for a substituted drive the letter of
// the drive it really lies on. Lower case works like upper case; outside A..Z gives 10.
int ClassifyDrive(char letter, char& reportedLetter);
int ClassifyDrive(char letter);
// Display name of a drive-type code, at most 12 characters.
ShortStr<12> DriveTypeName(int code);
// A CD-ROM drive is present only while it is ready: re-tests C: to Z: of type 12.
void RefreshCdRomReady();

// Major version in the high byte, minor in the low byte.
uint16_t DosVersion();
bool CdRomPresent();
bool IsCdRomDrive(char letter);
// DOS write verification on or off.
void SetVerifyFlag(bool on);

// Handles in use in the program's handle table; each of the five standard handles counts
// weight (0 leaves them out).
int CountOpenHandles(int weight);
// Handles still available (at most 255), found by opening NUL until it fails; leaves no
// handle open.
int CountFreeHandles();

// Sector access for the disk copier; drive 0 = A:. Failures leave the DOS error in
// LastDosError: 15 for a drive that is not ready, 21 for a drive without sectors.
bool AbsoluteRead(int drive, uint32_t firstSector, uint16_t count, void* buffer);
bool AbsoluteWrite(int drive, uint32_t firstSector, uint16_t count, const void* buffer);

}  // namespace quim
