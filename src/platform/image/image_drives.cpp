// The kind: drives mapped to FAT disk images, behind the drive interface.
#include "base/strings.h"
#include "platform/drive.h"
#include "platform/host/host_files.h"
#include "platform/image/fat_drive.h"

namespace quim {
namespace {

using host::Fail;
using host::Succeed;

class ImageFileDrives final : public Drive {
 public:
  void UnmapAll() override { fat::ResetImages(); }
  void Map(int drive, const std::string& root) override { fat::MapImage(drive, root); }
  void ReportAtStart() override { fat::ReportImages(); }

  bool FindFirst(int drive, std::string_view path, bool lfn, uint8_t allowed, uint8_t required,
                 DosSearchRec& rec) override {
    return fat::FindFirst(drive, path, lfn, allowed, required, rec);
  }
  bool FindNext(DosSearchRec& rec, bool lfn) override { return fat::FindNext(rec, lfn); }
  void FindClose(DosSearchRec& rec) override { fat::FindClose(rec); }
  bool OwnsSearch(uint16_t handle) const override { return fat::OwnsSearch(handle); }

  bool MkDir(int drive, std::string_view path, bool longNames) override { return fat::MkDir(drive, path, longNames); }
  bool RmDir(int drive, std::string_view path) override { return fat::RmDir(drive, path); }
  bool Delete(int drive, std::string_view path) override { return fat::Delete(drive, path); }
  bool Rename(int drive, std::string_view oldPath, std::string_view newPath, bool longNames) override {
    return fat::Rename(drive, oldPath, newPath, longNames);
  }
  bool ChDir(int drive, std::string_view path) override { return fat::ChDir(drive, path); }
  bool GetCurDir(int drive, std::string& path) override { return fat::GetCurDir(drive, path); }
  bool Truename(int drive, std::string_view path, int kind, std::string& result) override {
    return fat::Truename(drive, path, kind, result);
  }
  bool GetAttr(int drive, std::string_view path, uint8_t& attr) override { return fat::GetAttr(drive, path, attr); }
  bool SetAttr(int drive, std::string_view path, uint8_t attr) override { return fat::SetAttr(drive, path, attr); }
  bool PathTimes(int drive, std::string_view path, int action, uint32_t& value) override {
    return fat::PathTimes(drive, path, action, value);
  }
  bool DirWithin(std::string_view inner, std::string_view outer) override { return fat::DirWithin(inner, outer); }
  // Inside an image an entry is its full short name.
  bool SameFile(std::string_view a, std::string_view b) override {
    std::string ta, tb;
    return DriveOf(a).drive == DriveOf(b).drive && DosTruename(a, 0, ta) && DosTruename(b, 0, tb) &&
           UpcaseText(ta) == UpcaseText(tb);
  }
  // An image holds no links and no other file systems.
  bool NoDescend(std::string_view, const DosSearchRec*) override { return false; }
  bool RemoveLink(int, std::string_view) override { return Fail(kErrAccessDenied); }

  bool Open(int drive, std::string_view path, uint8_t mode, uint16_t& handle) override {
    return fat::Open(drive, path, mode, handle);
  }
  bool Create(int drive, std::string_view path, uint8_t attr, uint16_t& handle, bool longNames, Make how) override {
    return fat::Create(drive, path, attr, handle, longNames, how != Make::kTruncate);
  }
  bool OwnsHandle(uint16_t handle) const override { return fat::OwnsHandle(handle); }
  bool Close(uint16_t handle) override { return fat::Close(handle); }
  bool Read(uint16_t handle, void* buffer, uint32_t count, uint32_t& done) override {
    return fat::Read(handle, buffer, count, done);
  }
  bool Write(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done) override {
    return fat::Write(handle, buffer, count, done);
  }
  bool Seek(uint16_t handle, int64_t offset, int origin, uint64_t& position) override {
    return fat::Seek(handle, offset, origin, position);
  }
  bool GetHandleTime(uint16_t handle, uint32_t& packed) override { return fat::GetHandleTime(handle, packed); }
  bool SetHandleTime(uint16_t handle, uint32_t packed) override { return fat::SetHandleTime(handle, packed); }
  // Every write reaches the image as it is made.
  bool Commit(uint16_t) override { return Succeed(); }

  // The source never lies in the same image (a copy onto itself is refused by name before),
  // and an empty writable file is simply written.
  bool CopyTarget(int drive, uint16_t, std::string_view target, HostTargetInfo& info,
                  uint16_t* emptyHandle) override {
    uint8_t attr = 0;
    uint64_t size = 0;
    if (!fat::EntryInfo(drive, target, attr, size)) return LastDosError == kErrFileNotFound ? Succeed() : false;
    info.exists = true;
    info.plainFile = !(attr & kAttrDirectory);
    info.emptyAlone = info.plainFile && size == 0 && !(attr & kAttrReadOnly);
    if (emptyHandle && info.emptyAlone) return DosOpen(target, kOpenReadWrite, *emptyHandle);
    return Succeed();
  }
  // An image renames onto no existing name: the old file goes first, the complete copy
  // takes its name.
  bool ReplaceFile(int, std::string_view fresh, std::string_view target) override {
    std::string spelled;
    if (!DosTruename(target, host::LongNamesOn() ? 2 : 0, spelled)) return false;
    return DosDelete(target) && DosRename(fresh, spelled, host::LongNamesOn());
  }

  bool DiskSpace(int drive, uint64_t& freeBytes, uint64_t& totalBytes) override {
    return fat::DiskSpace(drive, freeBytes, totalBytes);
  }
  int DriveType(int drive, int&) override { return fat::DriveType(drive); }
  bool GetLabel(int drive, std::string& label) override { return fat::GetLabel(drive, label); }
  bool SetLabel(int drive, std::string_view label) override { return fat::SetLabel(drive, label); }
  bool VolumeInfo(int drive, std::string& fsName, uint16_t& flags) override {
    return fat::VolumeInfo(drive, fsName, flags);
  }
  bool Sectors(int drive, uint32_t first, uint16_t count, void* buffer, bool write) override {
    return fat::Sectors(drive, first, count, buffer, write);
  }
  bool DiskSize(int drive, uint16_t& bytesPerSector, uint64_t& sectors) override {
    return fat::DiskSize(drive, bytesPerSector, sectors);
  }
};

}  // namespace

Drive& ImageDrives() {
  static ImageFileDrives kind;
  return kind;
}

}  // namespace quim
