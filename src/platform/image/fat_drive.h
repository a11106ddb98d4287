#pragma once
// Internal to the platform layer: the kind of drive mapped to FAT disk images. Its
// handles and searches have numbers of their own; what it knows of an image is a cache of
// the image file, read again whenever the file is not the one read.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/drive.h"

namespace quim::fat {

class ImageFileDrives final : public Drive {
 public:
  void UnmapAll() override;
  void Map(int drive, const std::string& root) override;
  void ReportAtStart() override;
  bool FindFirst(int drive, std::string_view path, bool lfn, uint8_t allowed, uint8_t required,
                 DosSearchRec& rec) override;
  bool FindNext(DosSearchRec& rec, bool lfn) override;
  void FindClose(DosSearchRec& rec) override;
  bool OwnsSearch(uint16_t handle) const override;
  bool MkDir(int drive, std::string_view path, bool longNames) override;
  bool RmDir(int drive, std::string_view path) override;
  bool Delete(int drive, std::string_view path) override;
  bool Rename(int drive, std::string_view oldPath, std::string_view newPath, bool longNames) override;
  bool ChDir(int drive, std::string_view path) override;
  bool GetCurDir(int drive, std::string& path) override;
  bool Truename(int drive, std::string_view path, int kind, std::string& result) override;
  bool GetAttr(int drive, std::string_view path, uint8_t& attr) override;
  bool SetAttr(int drive, std::string_view path, uint8_t attr) override;
  bool PathTimes(int drive, std::string_view path, int action, uint32_t& value) override;
  bool DirWithin(std::string_view inner, std::string_view outer) override;
  bool SameFile(std::string_view a, std::string_view b) override;
  bool NoDescend(std::string_view path, const DosSearchRec* rec) override;
  bool RemoveLink(int drive, std::string_view path) override;
  bool Open(int drive, std::string_view path, uint8_t mode, uint16_t& handle) override;
  bool Create(int drive, std::string_view path, uint8_t attr, uint16_t& handle, bool longNames,
              Make how) override;
  bool OwnsHandle(uint16_t handle) const override;
  bool Close(uint16_t handle) override;
  bool Read(uint16_t handle, void* buffer, uint32_t count, uint32_t& done) override;
  bool Write(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done) override;
  bool Seek(uint16_t handle, int64_t offset, int origin, uint64_t& position) override;
  bool GetHandleTime(uint16_t handle, uint32_t& packed) override;
  bool SetHandleTime(uint16_t handle, uint32_t packed) override;
  bool Commit(uint16_t handle) override;
  bool CopyTarget(int drive, uint16_t source, std::string_view target, HostTargetInfo& info,
                  uint16_t* emptyHandle) override;
  // A complete file takes the place of another one in the same directory, which keeps its
  // name exactly (whatever characters it holds): the fresh file's entry goes, the target's
  // entry takes its clusters in one slot write, the old clusters are freed. A Quim killed
  // on the way leaves lost clusters, never a missing name nor a cross-linked file.
  bool ReplaceFile(int drive, std::string_view fresh, std::string_view target) override;
  bool DiskSpace(int drive, uint64_t& freeBytes, uint64_t& totalBytes) override;
  int DriveType(int drive, int& reportedDrive) override;
  bool GetLabel(int drive, std::string& label) override;
  bool SetLabel(int drive, std::string_view label) override;
  bool VolumeInfo(int drive, std::string& fsName, uint16_t& flags) override;
  bool Sectors(int drive, uint32_t first, uint16_t count, void* buffer, bool write) override;
  bool DiskSize(int drive, uint16_t& bytesPerSector, uint64_t& sectors) override;
};

bool IsImageDrive(int drive);
// How often the drive's image was read afresh (mounted) in this run.
uint32_t ImageReads(int drive);
// The image drive a DOS path lies on, -1 for host drives, host paths and a bare NUL.
int ImageDriveOf(std::string_view path);
// The attributes and size of one existing entry (a look-up, not a search).
bool EntryInfo(int drive, std::string_view path, uint8_t& attr, uint64_t& size);

}  // namespace quim::fat
