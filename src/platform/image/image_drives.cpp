// The kind: drives mapped to FAT disk images, behind the drive interface. What is not
// about the file system itself: links it has none of, copies between its own files.
#include "base/strings.h"
#include "platform/host/host_files.h"
#include "platform/image/fat_drive.h"

namespace quim {

using host::Fail;
using host::Succeed;

// Inside an image an entry is its full short name.
bool fat::ImageFileDrives::SameFile(std::string_view a, std::string_view b) {
  std::string ta, tb;
  return DriveOf(a).drive == DriveOf(b).drive && DosTruename(a, 0, ta) && DosTruename(b, 0, tb) &&
         UpcaseText(ta) == UpcaseText(tb);
}

// An image holds no links and no other file systems.
bool fat::ImageFileDrives::NoDescend(std::string_view, const DosSearchRec*) { return false; }
bool fat::ImageFileDrives::RemoveLink(int, std::string_view) { return Fail(kErrAccessDenied); }

// Every write reaches the image as its call ends.
bool fat::ImageFileDrives::Commit(uint16_t) { return Succeed(); }

// The source never lies in the same image (a copy onto itself is refused by name before),
// and an empty writable file is simply written.
bool fat::ImageFileDrives::CopyTarget(int drive, uint16_t, std::string_view target, HostTargetInfo& info,
                                      uint16_t* emptyHandle) {
  uint8_t attr = 0;
  uint64_t size = 0;
  if (!EntryInfo(drive, target, attr, size)) return LastDosError == kErrFileNotFound ? Succeed() : false;
  info.exists = true;
  info.plainFile = !(attr & kAttrDirectory);
  info.emptyAlone = info.plainFile && size == 0 && !(attr & kAttrReadOnly);
  if (emptyHandle && info.emptyAlone) return DosOpen(target, kOpenReadWrite, *emptyHandle);
  return Succeed();
}

Drive& ImageDrives() {
  static fat::ImageFileDrives kind;
  return kind;
}

}  // namespace quim
