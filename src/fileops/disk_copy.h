#pragma once
// Dskcpy (Ctrl-F8): a whole floppy disk copied sector by sector through an image file in
// the swap directory, to a second disk in the same drive.
#include <cstdint>

namespace quim {

void DiskCopy();

// The figures disk copy needs from a drive: what the DOS drive parameter block tells.
struct DiskGeometry {
  uint16_t bytesPerSector = 512;
  uint16_t sectorsPerCluster = 1;
  uint32_t clusters = 0;  // the disk size in clusters
  uint64_t Sectors() const { return static_cast<uint64_t>(clusters) * sectorsPerCluster; }
  uint64_t ImageBytes() const { return Sectors() * bytesPerSector; }
};

// The disk services disk copy goes through; a nil member is the real service. Tests put
// in a floppy of their own.
struct DiskCopyHooks {
  bool (*geometry)(int drive, DiskGeometry& geometry) = nullptr;
  int (*classify)(char letter) = nullptr;
  bool (*read)(int drive, uint32_t firstSector, uint16_t count, void* buffer) = nullptr;
  bool (*write)(int drive, uint32_t firstSector, uint16_t count, const void* buffer) = nullptr;
};
void SetDiskCopyHooks(const DiskCopyHooks& hooks);

}  // namespace quim
