#pragma once
// Internal to the platform layer: drives mapped to FAT disk images. The public DOS calls
// ask ImageDriveOf first and hand the call over when the path lies on an image drive;
// handles and searches of image drives have numbers of their own (OwnsHandle,
// OwnsSearch), so the calls that take one can tell as well.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_calls.h"

namespace quim::fat {

// The drive map: forgets every image (closing it, dropping its lock), then maps one.
void ResetImages();
void MapImage(int drive, const std::string& hostPath);
bool IsImageDrive(int drive);
// How often the drive's image was read afresh (mounted) in this run.
uint32_t ImageReads(int drive);
// Opens every mapped image now and reports on stderr what makes one unusable or
// read-only (start-up, before the screen is taken).
void ReportImages();

// The image drive a DOS path lies on, -1 for host drives, host paths and the NUL device.
int ImageDriveOf(std::string_view path);
bool OwnsHandle(uint16_t handle);
bool OwnsSearch(uint16_t handle);

bool FindFirst(int drive, std::string_view path, bool lfn, uint8_t allowed, uint8_t required, DosSearchRec& rec);
bool FindNext(DosSearchRec& rec, bool lfn);
void FindClose(DosSearchRec& rec);

bool MkDir(int drive, std::string_view path, bool longNames);
bool RmDir(int drive, std::string_view path);
bool ChDir(int drive, std::string_view path);
bool Rename(int drive, std::string_view oldPath, std::string_view newPath, bool longNames);
bool Delete(int drive, std::string_view path);
// A complete file takes the place of another one in the same directory, which keeps its
// name exactly (whatever characters it holds): the fresh file's entry goes, the target's
// entry takes its clusters in one slot write, the old clusters are freed. A Quim killed on
// the way leaves lost clusters, never a missing name nor a cross-linked file.
bool ReplaceFile(int drive, std::string_view freshPath, std::string_view targetPath);
bool GetCurDir(int drive, std::string& path);
bool Truename(int drive, std::string_view path, int kind, std::string& result);
// Whether inner is outer or lies below it (both paths on image drives).
bool DirWithin(std::string_view inner, std::string_view outer);

bool GetAttr(int drive, std::string_view path, uint8_t& attr);
// The attributes and size of one existing entry (a look-up, not a search).
bool EntryInfo(int drive, std::string_view path, uint8_t& attr, uint64_t& size);
bool SetAttr(int drive, std::string_view path, uint8_t attr);
bool PathTimes(int drive, std::string_view path, int action, uint32_t& value);

bool Open(int drive, std::string_view path, uint8_t mode, uint16_t& handle);
bool Create(int drive, std::string_view path, uint8_t attr, uint16_t& handle, bool longNames, bool createNew);
bool Close(uint16_t handle);
bool Read(uint16_t handle, void* buffer, uint32_t count, uint32_t& done);
bool Write(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done);
bool Seek(uint16_t handle, int64_t offset, int origin, uint64_t& position);
bool GetHandleTime(uint16_t handle, uint32_t& packed);
bool SetHandleTime(uint16_t handle, uint32_t packed);

bool DiskSpace(int drive, uint64_t& freeBytes, uint64_t& totalBytes);
int DriveType(int drive);
bool GetLabel(int drive, std::string& label);
bool SetLabel(int drive, std::string_view label);
bool VolumeInfo(int drive, std::string& fsName, uint16_t& flags);
bool Sectors(int drive, uint32_t first, uint16_t count, void* buffer, bool write);
bool DiskSize(int drive, uint16_t& bytesPerSector, uint64_t& sectors);

}  // namespace quim::fat
