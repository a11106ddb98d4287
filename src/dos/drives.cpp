/*
 * Keeps the table of 26 drives and answers questions about drives, file handles and sectors
 * through the host's DOS services. Routines that take a letter turn it into an index first and
 * answer null, false or invalid for anything outside A to Z without asking the host. Sector calls
 * take the 0-based drive number directly and remember the last drive that answered, separately for
 * reads and writes. Clearing the table also forgets those two drives.
 */
#include "dos/drives.h"

#include <vector>

#include "platform/dos_calls.h"

namespace quim {

DriveEntry DriveTable[26];

namespace {

// What the sector services learned of the drive of their previous call, per direction.
struct GeometryCache {
  // -1 matches no valid drive, so the first call has to query the disk.
  int drive = -1;
  bool largePartition = false;
};

struct DrivesState {
  GeometryCache reads;
  GeometryCache writes;
};
DrivesState state;

constexpr uint64_t kSectorSize = 512;

// 0 = A: for a drive letter of either case, -1 outside A..Z.
int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

// The disk is queried just when the drive differs from the previous call in the same direction;
// repeated calls go straight to the host. The range test comes first, so a bad number never
// reaches DosDiskSpace.
bool SectorCall(GeometryCache& cache, int drive, uint32_t first, uint16_t count, void* buffer, bool write) {
  if (drive != cache.drive) {
    uint64_t freeBytes = 0, totalBytes = 0;
    if (drive < 0 || drive > 25 || !DosDiskSpace(drive, freeBytes, totalBytes)) {
      // An unready drive is not remembered: the next call asks again.
      cache.drive = -1;
      // Set after the query, so callers see this one code whichever of the checks failed.
      LastDosError = kErrInvalidDrive;
      return false;
    }
    cache.drive = drive;
    cache.largePartition = totalBytes / kSectorSize >= 65536;
  }
  // Only image drives have sectors; directory drives answer 21.
  return HostSectors(drive, first, count, buffer, write);
}

}  // namespace

// The pointer stays valid after ClearDriveTable, which resets the entries in place.
DriveEntry* DriveEntryOf(char letter) {
  int i = DriveIndex(letter);
  return i < 0 ? nullptr : &DriveTable[i];
}

void ClearDriveTable() {
  for (DriveEntry& e : DriveTable) e = DriveEntry{};
  state = DrivesState{};
}

bool DriveReady(char letter) {
  int i = DriveIndex(letter);
  if (i < 0) return false;
  uint64_t freeBytes = 0, totalBytes = 0;
  return DosDiskSpace(i, freeBytes, totalBytes);
}

// reportedLetter echoes the input, case included, unless the drive is a substituted one with a
// valid target: for E standing for a path on drive index 2 it becomes 'C'.
int ClassifyDrive(char letter, char& reportedLetter) {
  reportedLetter = letter;
  int i = DriveIndex(letter);
  if (i < 0) return kDriveInvalid;
  int reported = i;
  int code = HostDriveType(i, reported);
  if (code == kDriveSubst && reported >= 0 && reported < 26)
    reportedLetter = static_cast<char>('A' + reported);
  return code;
}

int ClassifyDrive(char letter) {
  char reported = letter;
  return ClassifyDrive(letter, reported);
}

// The position in the list is the drive code, so the order must not change. Names may have at most
// 12 characters, or the return type cuts them.
ShortStr<12> DriveTypeName(int code) {
  static constexpr const char* kNames[] = {
      "360 KB",   "720 KB",    "1.2 MB",      "1.4 MB",      "other floppy",
      "benoulli", "harddisk",  "ram drive",   "subst drive", "unkown type",
      "invalid drv", "novell drive", "CD ROM"};
  if (code < 0 || code >= static_cast<int>(std::size(kNames))) return "Unkown type";
  return kNames[code];
}

// Relies on driveType having been recorded earlier; entries of other types keep their present
// flag.
void RefreshCdRomReady() {
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    DriveEntry& e = DriveTable[letter - 'A'];
    if (e.driveType == kDriveCdRom) e.present = DriveReady(letter) ? 1 : 0;
  }
}

uint16_t DosVersion() { return HostDosVersion(); }

bool CdRomPresent() {
  for (int i = 0; i < 26; ++i) {
    if (!DosDriveMapped(i)) continue;
    int reported = i;
    if (HostDriveType(i, reported) == kDriveCdRom) return true;
  }
  return false;
}

bool IsCdRomDrive(char letter) {
  int i = DriveIndex(letter);
  if (i < 0) return false;
  int reported = i;
  return HostDriveType(i, reported) == kDriveCdRom;
}

void SetVerifyFlag(bool on) { DosSetVerify(on); }

// Handles 0 to 4 are the standard DOS ones, and weight says how much each counts. With those five
// and two files open, weight 0 gives 2 and weight 1 gives 7.
int CountOpenHandles(int weight) {
  int count = 0;
  int size = DosHandleTableSize();
  for (int i = 0; i < size; ++i)
    if (DosHandleInUse(i)) count += i < 5 ? weight : 1;
  return count;
}

// Measures by opening NUL until an open fails or 255 are held, then closes them all. While it
// runs, few or no handles are left for anyone else.
int CountFreeHandles() {
  std::vector<uint16_t> opened;
  opened.reserve(255);
  uint16_t handle = 0;
  while (opened.size() < 255 && DosOpen("NUL", kOpenReadWrite, handle)) opened.push_back(handle);
  for (auto it = opened.rbegin(); it != opened.rend(); ++it) DosClose(*it);
  return static_cast<int>(opened.size());
}

bool AbsoluteRead(int drive, uint32_t firstSector, uint16_t count, void* buffer) {
  return SectorCall(state.reads, drive, firstSector, count, buffer, false);
}

bool AbsoluteWrite(int drive, uint32_t firstSector, uint16_t count, const void* buffer) {
  // The cast is needed because reads and writes share one buffer parameter.
  return SectorCall(state.writes, drive, firstSector, count, const_cast<void*>(buffer), true);
}

}  // namespace quim
