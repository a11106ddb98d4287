#pragma once
// Internal to the platform layer: the one interface every kind of drive implements (host
// folders, FAT disk images; archives and remote drives fit the same shape). The DOS calls of
// dos_calls.h pick the kind once per call, by the drive letter of the path or by the handle
// or search it is given, and never ask which kind they have.
//
// One object serves every drive of its kind; `drive` is the letter (0 = A:) the path lies
// on, -1 for an absolute host path. Paths are the caller's DOS paths, unchanged. Every call
// returns true on success and leaves its DOS error in LastDosError on failure, as the DOS
// calls do. Handles and searches are numbered by their kind, in ranges of its own.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_calls.h"

namespace quim {

// The kinds read a path as one text, each reference right behind its component's shown
// name; a DOS name holds no NUL, so the form cannot be typed. KindText makes it,
// FromKindText reads it back, and SplitKindComponent takes one component apart (marked:
// it carries a reference; false for a malformed one).
std::string KindText(const DosPath& path);
DosPath FromKindText(std::string_view text);
bool SplitKindComponent(std::string_view comp, std::string_view& shown, EntryRef& ref, bool& marked);

class Drive {
 public:
  virtual ~Drive() = default;

  // ---- The drive map ---------------------------------------------------------------------
  // A kind that keeps state per drive forgets all its drives, learns of one, and reports on
  // standard error (at start-up, before the screen is taken) what makes one unusable.
  virtual void UnmapAll() {}
  virtual void Map(int /*drive*/, const std::string& /*root*/) {}
  virtual void ReportAtStart() {}
  // The user gives a key (DosNoteOutsideTurn): what other programs change meanwhile is
  // taken in by the next look-up.
  virtual void NoteOutsideTurn() {}

  // ---- Searches --------------------------------------------------------------------------
  // lfn selects the long-name search (names, allowed/required attribute masks); a plain
  // search passes its attribute as allowed and 0 as required.
  virtual bool FindFirst(int drive, std::string_view path, bool lfn, uint8_t allowed, uint8_t required,
                         DosSearchRec& rec) = 0;
  virtual bool FindNext(DosSearchRec& rec, bool lfn) = 0;
  virtual void FindClose(DosSearchRec& rec) = 0;
  virtual bool OwnsSearch(uint16_t handle) const = 0;

  // ---- Entries ---------------------------------------------------------------------------
  virtual bool MkDir(int drive, std::string_view path, bool longNames) = 0;
  virtual bool RmDir(int drive, std::string_view path) = 0;
  virtual bool Delete(int drive, std::string_view path) = 0;
  // HostEraseFiles: the files of the directory dir (which ends in '\\'). By default through
  // the search and Delete, one at a time.
  virtual bool EraseFiles(int drive, std::string_view dir, std::string& failed, const FilesListed& listed);
  // Both paths lie on this kind and on one drive letter.
  virtual bool Rename(int drive, std::string_view oldPath, std::string_view newPath, bool longNames) = 0;
  // Both paths lie on this kind, on the two letters; the entry moves in one step where both
  // lie on one file system, else error 17 (the caller copies). By default always 17.
  virtual bool RenameAcross(int fromDrive, int toDrive, std::string_view oldPath, std::string_view newPath,
                            bool longNames);
  // HostCaseTwin for a kind whose names keep their case but may differ in it alone; by
  // default none (2): a kind that ignores case finds such an entry by the name itself.
  virtual bool CaseTwin(int drive, std::string_view path, std::string& component);
  virtual bool ChDir(int drive, std::string_view path) = 0;
  // Current directory of a mapped drive of this kind, short form, no leading backslash.
  virtual bool GetCurDir(int drive, std::string& path) = 0;
  virtual bool Truename(int drive, std::string_view path, int kind, std::string& result) = 0;
  virtual bool GetAttr(int drive, std::string_view path, uint8_t& attr) = 0;
  virtual bool SetAttr(int drive, std::string_view path, uint8_t attr) = 0;
  virtual bool PathTimes(int drive, std::string_view path, int action, uint32_t& value) = 0;
  // Whether the existing directory inner is outer or lies below it (both on this kind).
  virtual bool DirWithin(std::string_view inner, std::string_view outer) = 0;
  // What a command line is given for an existing entry (HostPathBytes): on host folders
  // its host path; elsewhere a form that says where it lies (an archive member as
  // "/home/me/src.tar.xz/dir/file", a remote one as "me@host:/path"). Error 1 by default.
  virtual bool PathBytes(int drive, std::string_view path, std::string& bytes);
  // When the path's last component is a symbolic link to a file: that file as a path the
  // DOS calls reach (HostLinkTarget). False for anything else, and by default.
  virtual bool LinkTarget(int drive, std::string_view path, std::string& target);
  // Whether two existing paths of this kind lead to one file or directory.
  virtual bool SameFile(std::string_view a, std::string_view b) = 0;
  // Walks must not enter the entry at path (a link, a pseudo file system); rec is what a
  // search just returned for it, or null when there is none at hand.
  virtual bool NoDescend(std::string_view path, const DosSearchRec* rec) = 0;
  // The bytes of the files of the directory at path (HostFilesBytes); by default the sizes
  // its search gives, for a kind without links.
  virtual bool FilesBytes(int drive, std::string_view path, uint64_t& bytes);
  // Removes a link itself; a kind without links refuses (5).
  virtual bool RemoveLink(int drive, std::string_view path) = 0;

  // ---- Handles ---------------------------------------------------------------------------
  enum class Make { kTruncate, kNew, kPrivate };
  virtual bool Open(int drive, std::string_view path, uint8_t mode, uint16_t& handle) = 0;
  virtual bool Create(int drive, std::string_view path, uint8_t attr, uint16_t& handle, bool longNames,
                      Make how) = 0;
  virtual bool OwnsHandle(uint16_t handle) const = 0;
  virtual bool Close(uint16_t handle) = 0;
  virtual bool Read(uint16_t handle, void* buffer, uint32_t count, uint32_t& done) = 0;
  virtual bool Write(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done) = 0;
  virtual bool Seek(uint16_t handle, int64_t offset, int origin, uint64_t& position) = 0;
  virtual bool GetHandleTime(uint16_t handle, uint32_t& packed) = 0;
  virtual bool SetHandleTime(uint16_t handle, uint32_t packed) = 0;
  // The file's data reaches the medium.
  virtual bool Commit(uint16_t handle) = 0;
  // A new file with a unique name in the directory base (which ends in its separator). By
  // default an 8.3 name of hexadecimal digits.
  virtual bool CreateUnique(int drive, const std::string& base, uint8_t attr, uint16_t& handle,
                            std::string& fullPath);

  // ---- Files that appear only complete ---------------------------------------------------
  // A file written through handle that takes the name target only at PlaceFile (contracts
  // in dos_calls.h, HostStageFile and the calls after it). By default, for a kind that has
  // no unnamed files, a new file is written under its name and a replacement beside the old
  // one, taking its place by ReplaceFile.
  virtual bool StageFile(int drive, std::string_view target, bool longNames, uint16_t& handle, bool privateFile);
  virtual bool StageAttr(uint16_t handle, uint8_t attr);
  virtual bool PlaceFile(uint16_t handle, bool replace);
  virtual void DropFile(uint16_t handle);
  // A plain file renamed onto an existing plain file in one step; error 1 where the kind
  // cannot (the caller then copies).
  virtual bool RenameOver(int drive, std::string_view source, std::string_view target);
  // Text saved over a file as a Linux editor saves it (HostSaveLook, HostSaveFile); a kind
  // without it leaves hostFile false and fails with 1, and the caller saves by the plain
  // calls. WriteBeside writes a file of the user's alone beside path (HostWriteBeside); by
  // default in the program directory.
  virtual bool SaveLook(int drive, std::string_view path, HostSaveInfo& info);
  virtual bool SaveFile(int drive, std::string_view path, std::string_view data, bool backup, bool& writing);
  virtual bool WriteBeside(int drive, std::string_view path, std::string_view suffix, std::string_view data,
                           std::string& made);
  // The file at toPath, written anew in place of the one at fromPath (both on this kind;
  // drive is fromPath's), takes its permission bits, and its owner where the kind lets
  // (HostCopyOwnership); by default a kind that keeps no modes does nothing.
  virtual bool CopyOwnership(int drive, std::string_view fromPath, std::string_view toPath);

  // ---- Copies ----------------------------------------------------------------------------
  // A copy between two handles of this kind, when the kind can do better than reads and
  // writes (the host kernel's own copy, holes kept). False with error 1 when it cannot:
  // the front then copies through Read and Write.
  virtual bool CopyRange(uint16_t in, uint16_t out, uint64_t count, uint64_t& done, bool& readFailed);
  // What the target of a copy gives out from its open source of this kind: permission
  // bits, exact times; error 1 when the kind keeps no more than the packed time.
  virtual bool CopyStamp(uint16_t in, uint16_t out, uint32_t time);
  // The owner and group of in given to out (both of this kind) where the host lets the
  // user; nothing by default.
  virtual bool CopyOwner(uint16_t in, uint16_t out);
  // The permission bits of an open file, and new ones for a file being written, for a copy
  // between two kinds; error 1 by default, for a kind that keeps none.
  virtual bool HandlePerm(uint16_t handle, uint32_t& perm);
  virtual bool SetHandlePerm(uint16_t handle, uint32_t perm);
  // An existing copy target at path, seen from source (a handle of any kind).
  virtual bool CopyTarget(int drive, uint16_t source, std::string_view target, HostTargetInfo& info,
                          uint16_t* emptyHandle) = 0;
  // The complete file fresh takes the place of target (one directory) in one step.
  virtual bool ReplaceFile(int drive, std::string_view fresh, std::string_view target) = 0;
  // HostCopyNewFiles, the jobs' targets on this kind. By default every job is left to the
  // ordinary copy.
  struct CopyJob {
    std::string source, target;  // kind text
    uint8_t attr = 0;
    HostCopyJob::State state = HostCopyJob::kNotTried;
  };
  virtual void CopyNewFiles(std::vector<CopyJob>& jobs, bool keepOwner);

  // ---- The drive as a whole --------------------------------------------------------------
  virtual bool DiskSpace(int drive, uint64_t& freeBytes, uint64_t& totalBytes) = 0;
  // DiskSpace and the bytes in use, as df counts them, in one look at the drive; by
  // default used is total less free.
  virtual bool DiskUse(int drive, uint64_t& freeBytes, uint64_t& totalBytes, uint64_t& usedBytes);
  // The drive-type code (section of the host's classification); reported as for HostDriveType.
  virtual int DriveType(int drive, int& reportedDrive) = 0;
  virtual bool GetLabel(int drive, std::string& label) = 0;
  virtual bool SetLabel(int drive, std::string_view label) = 0;
  virtual bool VolumeInfo(int drive, std::string& fsName, uint16_t& flags) = 0;
  // Sectors of a drive that has them (disk images); others fail with 21 / 15.
  virtual bool Sectors(int drive, uint32_t first, uint16_t count, void* buffer, bool write);
  virtual bool DiskSize(int drive, uint16_t& bytesPerSector, uint64_t& sectors);
};

// Where a DOS path lies: its kind and its drive letter (-1 for an absolute host path).
struct DriveRef {
  Drive* kind;
  int drive;
  Drive* operator->() const { return kind; }
};
// The kinds beside host folders, each with handles and searches of its own numbering and
// drives of its own in the map; null-terminated.
Drive* const* OtherKinds();
// The kind of a drive letter (host folders for unmapped letters, which fail on their own).
Drive& DriveAt(int drive);
// The drive of a path: its letter, else the current drive; host paths and the bare device
// name NUL are the host's.
DriveRef DriveOf(std::string_view path);
// The kind that numbered a handle or a search (the host's for its own and the standard ones).
Drive& DriveOfHandle(uint16_t handle);
Drive& DriveOfSearch(uint16_t handle);

// The kinds. Each is one object for all its drives; the map lists those beside host folders.
Drive& HostFolders();
Drive& ImageDrives();
Drive& ArchiveDrives();
// Whether a host file is an archive for ArchiveDrives (one libarchive can list that is no
// FAT image).
bool IsArchiveFile(const std::string& hostPath);
Drive& RemoteDrives();

}  // namespace quim
