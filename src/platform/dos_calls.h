#pragma once
// The DOS services of the host: what interrupt 21h (with the long-name functions of a
// Windows 98 DOS box), the XMS driver and the environment offered, realised on POSIX
// files. Everything above the platform layer reaches files and drives only through here.
//
// Paths are DOS paths in CP437: drive letters, backslashes, case-insensitive components
// that match a host name, a long name or an 8.3 alias. A path starting with '/' is an
// absolute host path (the program directory may lie outside every mapped drive) and is
// resolved with the same rules ('/' and '\' both separate its components). Every call
// returns true on success; on failure it leaves a DOS error code in LastDosError (0 after
// success). Drives are numbered 0 = A:, except where a call asks for a CurDirDrive.
// Directory names are listed once and reused until the directory changes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_str.h"
#include "platform/dos_path.h"

namespace quim {

// Code of the last failing call, 0 after a successful one; what function 59h returns.
extern uint16_t LastDosError;

// DOS attribute bits.
enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAny = 0x3F,
  // What searches ask for: every plain file (hidden and system ones too), those and
  // directories, and directories with the hidden and system ones.
  kAttrFiles = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive,
  kAttrFilesAndDirs = kAttrFiles | kAttrDirectory,
  kAttrHiddenDirs = kAttrHidden | kAttrSystem | kAttrDirectory,
};

// DOS error codes the layer returns.
enum : uint16_t {
  kErrNone = 0,
  kErrInvalidFunction = 1,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpen = 4,
  kErrAccessDenied = 5,
  kErrBadHandle = 6,
  kErrNoMemory = 8,
  kErrInvalidAccess = 12,
  kErrInvalidDrive = 15,
  kErrCurrentDir = 16,
  kErrNotSameDevice = 17,
  kErrNoMoreFiles = 18,
  kErrWriteProtect = 19,
  kErrNotReady = 21,
  kErrReadFault = 30,
  kErrGeneralFailure = 31,
  kErrSharing = 32,
  kErrDiskFull = 39,
  kErrFileExists = 80,
  kErrInvalidPassword = 86,
  kErrInvalidParam = 87,
  kErrLfnUnsupported = 0x7100,
};

// ---- Start-up of the layer -------------------------------------------------------------

// Reads QUIM_DRIVES (reporting bad entries once on stderr), QUIM_LFN, QUIM_HEAP, picks the
// current drive and directory from the process's working directory, and creates the
// program directory. Safe to call again (tests re-initialise with a new environment).
void HostFilesInit();

// ---- Identity of listed entries ---------------------------------------------------------

// A search names the entry it returned by a reference (HostRef, dos_path.h); a path names
// an entry by reference through DosPath. DosTruename never returns references.
// The program takes a key from the user, who may have let other programs change the disk
// meanwhile: the next look-up of a name takes in what they changed. In between, during
// work, that news is read at most every 20 ms (and whenever a name is not found); changes
// of Quim's own are in place at once.
void DosNoteOutsideTurn();
// How often a reference found its entry replaced or removed: a caller that sees it grow
// knows that what it shows is out of date and reads it again.
uint32_t HostStaleRefs();
// Whether two existing paths lead to one host file or directory (device and inode).
bool HostSameFile(const DosPath& a, const DosPath& b);
// The exact host name bytes of a reference ("" for 0).
std::string HostNameOfRef(HostRef ref);
// For a path whose last component is missing: the entry beside it that a case-insensitive
// host would take for it (a host name that differs only in the case of its letters; of
// several, the first in byte order), as a component that names that entry itself. False
// (2) when there is none.
bool HostCaseTwin(const DosPath& path, DosPath& component);

// ---- Search: find first / next ----------------------------------------------------------

// One match of a search; also the search's own state (handle). Sizes are 64-bit.
struct DosSearchRec {
  uint8_t attr = 0;
  uint32_t creationTime = 0;  // packed DOS date/time, 0 when the host does not know it
  uint32_t time = 0;          // last write
  uint32_t accessTime = 0;
  uint64_t size = 0;
  ShortStr<12> shortName;     // the 8.3 alias (empty when the long name is itself 8.3)
  ShortStr<255> name;         // long name; for plain searches the same as the alias
  HostRef ref = 0;            // the entry itself
  uint16_t handle = 0;
};

// Function 4Eh/4Fh: the last component of path may hold wildcards (DOS 8.3 matching on
// the aliases). attr selects hidden 02h, system 04h, directories 10h besides plain files;
// attr 08h alone finds the volume label (with other bits it comes first, at a root only).
// Below a root '.' and '..' come first, as in DOS. name and shortName both carry the
// alias. A plain search need not be closed: a finished one frees itself, a new search in
// the same record replaces it, and an abandoned one is reclaimed when slots run out.
// Entries that vanish between two calls are skipped.
bool DosFindFirst(const DosPath& path, uint8_t attr, DosSearchRec& rec);
bool DosFindNext(DosSearchRec& rec);

// Function 714Eh/714Fh/71A1h: wildcards match the long name or the alias; allowed as CL,
// required as CH (a search that requires directories leaves out '.' and '..', and when it
// allows hidden and system ones reads no stored attributes: its records carry the
// directory, read-only and dot-name hidden bits only). Open until
// FindNext fails (which closes it) or LfnHostFindClose.
// shortName is empty when the alias is the long name itself. On the plain host
// (QUIM_LFN=0) they fail with 7100h, as every long-name function does there.
bool LfnHostFindFirst(const DosPath& path, uint8_t allowed, uint8_t required, DosSearchRec& rec);
bool LfnHostFindNext(DosSearchRec& rec);
void LfnHostFindClose(DosSearchRec& rec);

// ---- Directories and names --------------------------------------------------------------

// longNames selects the long-name function (7139h etc.): names are created as typed;
// otherwise they must be valid 8.3 and are created upper-cased (error 3 when not).
// DosRmDir refuses the current directory of any drive (16) and read-only directories (5);
// a link to a directory is removed as the link. DosDelete refuses read-only files (5).
// DosRename moves an entry between two drive letters only where both lie on one host file
// system (else 17: the caller copies) and never replaces an existing entry (5); a directory
// that holds a drive's current directory takes that current directory along. A long name
// that keeps the beginning or the end of the old one as shown keeps those host bytes, so
// that a name CP437 cannot spell (shown with '?') can change its extension alone.
bool DosMkDir(const DosPath& path, bool longNames);
bool DosRmDir(const DosPath& path);
bool DosChDir(const DosPath& path);
bool DosRename(const DosPath& oldPath, const DosPath& newPath, bool longNames);
bool DosDelete(const DosPath& path);
// The files of the directory dir (a path that ends in '\\') for a recursive erase: what a
// search for kAttrFiles lists there (read-only, hidden and system files too; a link as
// itself, never a directory or a link to one), each only while its name still holds the
// entry the listing saw. On host folders the unlinks run on several threads. True when every
// one went, and when the directory cannot be listed (its removal fails on its own); else
// false with the DOS error of the first file that stayed (in listing order) and its path,
// the short name after dir, in failed. Files after it may be gone. listed, when given, hears
// on the calling thread how many files there are before the first goes.
using FilesListed = std::function<void(std::size_t files)>;
bool HostEraseFiles(const DosPath& dir, std::string& failed, const FilesListed& listed = {});
// The drive of function 47h (and 7147h), which numbers from 1 = A: and takes 0 for the
// current drive. A type of its own, so that no drive number of the other calls is taken
// for it.
struct CurDirDrive {
  int code = 0;
  static constexpr CurDirDrive Current() { return {0}; }
  static constexpr CurDirDrive Number(int drive) { return {drive + 1}; }  // 0 = A:
  static constexpr CurDirDrive Letter(char letter) {
    return {(letter >= 'a' && letter <= 'z' ? letter - 'a' : letter - 'A') + 1};
  }
};
// Function 47h: current directory of drive without drive and leading backslash, in short
// form ("DIR\SUB"; "" at the root).
bool DosGetCurDir(CurDirDrive drive, std::string& path);
// Function 19h/0Eh: current drive, 0 = A:.
int DosGetDrive();
bool DosSetDrive(int drive);
// Function 7160h: full path in short (kind 1) or long (kind 2) form, with drive letter;
// the path must exist. Kind 0 (function 60h) gives the short form and allows a missing
// last component. A host path outside every drive comes back as a host path.
bool DosTruename(const DosPath& path, int kind, std::string& result);
// The host path of an existing DOS path or absolute host path, spelled as the host spells
// it: its bytes, which need not be UTF-8. False with LastDosError when it does not exist.
bool HostPathBytes(const DosPath& dosPath, std::string& hostPath);

// ---- Attributes and times ---------------------------------------------------------------

bool DosGetAttr(const DosPath& path, uint8_t& attr);  // 4300h
bool DosSetAttr(const DosPath& path, uint8_t attr);   // 4301h
// Function 7143h on a path: 3 set / 4 get last write, 5 set / 6 get last access (date
// only), 7 set / 8 get creation; values are packed DOS date/time. The host keeps the
// creation (birth) time itself: action 7 fails with 5, action 8 gives 0 when unknown.
bool DosPathTimes(const DosPath& path, int action, uint32_t& value);

// When the path's last component is a symbolic link: the file it leads to, on a host drive
// as an absolute host path (CP437), on a remote one as a path of that drive. False for
// anything else (then the path is the file itself).
bool HostLinkTarget(const DosPath& path, std::string& targetPath);
// A file written anew in place of another takes the other's permission bits, and its owner
// and group where the host allows it (a refusal there is no failure).
bool HostCopyOwnership(const DosPath& fromPath, const DosPath& toPath);

// ---- Handles ------------------------------------------------------------------------------

enum : uint8_t { kOpenRead = 0, kOpenWrite = 1, kOpenReadWrite = 2 };
// The device NUL (any directory, any extension) is /dev/null. Anything but a regular file
// (directory, fifo, socket, device) fails with 5, as does writing to a read-only file.
// New files carry the archive bit; hidden and system are stored when asked for.
bool DosOpen(const DosPath& path, uint8_t mode, uint16_t& handle);          // 3Dh
bool DosCreate(const DosPath& path, uint8_t attr, uint16_t& handle, bool longNames);     // 3Ch
bool DosCreateNew(const DosPath& path, uint8_t attr, uint16_t& handle, bool longNames);  // 5Bh
// A file of Quim's own (list file, stores, history): made new, never through a link that
// someone planted in a shared directory, readable and writable by its user alone (0600).
// Error 80 when the name is taken: the caller tries the next one.
bool DosCreatePrivate(const DosPath& path, uint8_t attr, uint16_t& handle);
// Function 5Ah: a new file with a unique name in dir; fullPath receives its path.
bool DosCreateUnique(const DosPath& dir, uint8_t attr, uint16_t& handle, std::string& fullPath);
bool DosClose(uint16_t handle);
bool DosRead(uint16_t handle, void* buffer, uint32_t count, uint32_t& done);
// A write of 0 bytes truncates the file at the current position, as in DOS.
bool DosWrite(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done);
// origin 0 start, 1 current, 2 end.
bool DosSeek(uint16_t handle, int64_t offset, int origin, uint64_t& position);
bool DosGetHandleTime(uint16_t handle, uint32_t& packed);  // 5700h
bool DosSetHandleTime(uint16_t handle, uint32_t packed);   // 5701h

// ---- Copying files -------------------------------------------------------------------------

// Copies up to count bytes from the position of handle in to the position of handle out and
// moves both on; done receives the bytes covered, fewer only where the source ends. The
// kernel copies where it can, else a large buffer does; a hole of the source stays a hole
// of the target. On failure readFailed tells a source that cannot be read from a target
// that cannot be written (error 39 for a full disk).
bool DosCopyRange(uint16_t in, uint16_t out, uint64_t count, uint64_t& done, bool& readFailed);
// Gives out the permission bits, every extended attribute (the ACL among them) and the
// exact access and write times of in, as cp -a does (set-id bits only where the owner is the
// same). When in's write time does not pack to time, out is given that packed time instead.
bool DosCopyStamp(uint16_t in, uint16_t out, uint32_t time);
// Gives out the owner and group of in where the host lets the user (root's move, as mv).
bool HostCopyOwner(uint16_t in, uint16_t out);
// Function 68h: the file's data reaches the disk; what is read of it next comes from there.
bool DosCommit(uint16_t handle);
// An existing target of a copy, as seen from the open source.
struct HostTargetInfo {
  bool exists = false;
  bool plainFile = false;   // a regular file (or a link to one)
  bool sameFile = false;    // the source itself under another name
  bool emptyAlone = false;  // an empty, writable plain file with no other name: nothing to keep
};
// With emptyHandle, an emptyAlone target is opened for reading and writing there (0 when
// it could not be).
bool HostCopyTarget(uint16_t source, const DosPath& target, HostTargetInfo& info,
                    uint16_t* emptyHandle = nullptr);
// The complete file fresh takes the place of target in one step; both lie in one directory
// and the target keeps its name exactly.
bool HostReplaceFile(const DosPath& fresh, const DosPath& target);
// Renames the plain file source onto the existing plain file target of the same drive in
// one step (the old target goes); error 1 on a disk image, 5 when either is no plain file.
bool HostRenameOver(const DosPath& source, const DosPath& target);

// ---- Files that appear only complete -------------------------------------------------------

// A file to be written through handle that takes the name target only at HostPlaceFile:
// unnamed until then (or under a ".quim-" name beside target where the file system has no
// unnamed files), so that nothing half-written ever carries the name. An existing target
// keeps its exact host name; a new one is made as DosCreate makes it (longNames), mode
// 0600 with privateFile. On a disk image the file is written as DosCreate writes it.
bool HostStageFile(const DosPath& target, bool longNames, uint16_t& handle, bool privateFile = false);
// The DOS attributes the staged file shows once it has its name.
bool HostStageAttr(uint16_t handle, uint8_t attr);
// The staged file takes its name in one step, replacing an entry of that name with replace
// (else error 80 when the name is taken). The handle is closed; on failure nothing is left.
bool HostPlaceFile(uint16_t handle, bool replace);
// Closes a staged file and leaves nothing of it.
void HostDropFile(uint16_t handle);

// One file of a batch copy (HostCopyNewFiles): its source, named by identity as a search
// gave it (IdentifiedName), its new path, named after the source (NamedLikeName), and the
// attribute byte it is to show.
struct HostCopyJob {
  DosPath source, target;
  uint8_t attr = 0;
  enum State : uint8_t {
    kNotTried,  // nothing done, nothing looked at
    kLeft,      // nothing made: the caller copies it the ordinary way, which asks and reports
    kTaken,     // the target's directory holds the name (in any case); nothing made
    kCopied,    // complete under its name, as a staged copy would be
  } state = kNotTried;
};
// Plain files copied to new names many at once, over the work pool, each written unnamed
// and named only once complete, with the source's mode, exact times, extended attributes
// and the attribute byte. The jobs are taken in order up to the first whose target is
// kTaken; of those after it, the ones whose names the directory holds are kTaken too, the
// others kNotTried. Whatever the batch cannot settle without a doubt
// (a link, a special or empty file, a failure, another kind of drive) is kLeft with nothing
// made, and the caller's ordinary copy then meets it as it would have. keepOwner as for a
// move. The screen is not touched.
void HostCopyNewFiles(std::vector<HostCopyJob>& jobs, bool keepOwner);

// ---- Saving a text over a file, as a Linux editor does -------------------------------------

// What a save of path would meet.
struct HostSaveInfo {
  bool hostFile = false;      // on a host drive (false: a disk image, saved by the plain calls)
  bool exists = false;
  bool writable = true;       // the user may write the file (access, not the owner bits)
  std::string backupName;     // NAME.BAK, named from the file's host name (shown form)
  bool backupExists = false;  // an entry of exactly that host name is there
  std::string sharer;         // another file whose backup that name would be (shown), or ""
};
// Through a symbolic link the file it leads to is looked at.
bool HostSaveLook(const DosPath& path, HostSaveInfo& info);
// Writes data as the file path (through a link, the file it leads to). An existing file
// keeps its owner, mode, extended attributes and ACL: one with a single name in a writable
// directory is replaced by a complete new file (the old one becoming NAME.BAK with backup);
// one with other names (hard links), in a read-only directory, or that a new file could not
// be given to its owner is backed up by a copy and written in place. A file the user may not
// write fails with 5. writing tells a failure of the data itself from one of making files.
bool HostSaveFile(const DosPath& path, std::string_view data, bool backup, bool& writing);
// Writes data as a new file of the user's alone beside path, named after its host name with
// suffix (and "-2", "-3"... when taken), or in the program directory when path's directory
// takes no new file. made receives its host path.
bool HostWriteBeside(const DosPath& path, std::string_view suffix, std::string_view data, std::string& made);

// ---- Drives ---------------------------------------------------------------------------------

// Whether a drive letter (0 = A:) is mapped at all.
bool DosDriveMapped(int drive);
// Function 36h (drive 0 = A: here): false (error 15) for a drive that is missing or cannot
// be listed.
bool DosDiskSpace(int drive, uint64_t& freeBytes, uint64_t& totalBytes);
// DosDiskSpace and what the drive holds, as df counts it (total less free blocks: a file
// system's reserve for its administrator is no one's use), in one look. False (15) for a
// missing drive.
bool HostDiskUse(int drive, uint64_t& freeBytes, uint64_t& totalBytes, uint64_t& usedBytes);
// The host file system a drive's root lies on: drives with the same device share their
// space. False (15) for a missing drive.
bool HostDriveDevice(int drive, uint64_t& device);
// The drive-type code of the host's classification (6 harddisk, 7 ram, 8 subst,
// 10 invalid, 11 network, 12 CD ROM); reported is the drive a subst root lies in.
int HostDriveType(int drive, int& reportedDrive);
// Volume label of a drive from the label store; false (18) when there is none.
bool DosGetVolumeLabel(int drive, std::string& label);
// Sets or, with an empty label, deletes the stored label.
bool DosSetVolumeLabel(int drive, std::string_view label);
// Function 71A0h on a drive's root (C:\): the file system's name (upper case, the mount
// type of the root) and the flags (0002h case preserved, 0004h Unicode names, 4000h the
// long-name functions). Fails with 7100h on the plain host, with 15 for a missing drive.
bool LfnHostVolumeInfo(std::string_view root, std::string& fsName, uint16_t& flags);
// Interrupts 25h/26h: sectors of a drive mapped to a disk image (drive 0 = A:), numbered
// from the start of its volume. Error 21 for a drive without sectors (a host directory).
bool HostSectors(int drive, uint32_t firstSector, uint16_t count, void* buffer, bool write);
// Sector size and sector count of a drive that has sectors; false for a host directory.
bool HostDiskSectors(int drive, uint16_t& bytesPerSector, uint64_t& sectors);
// Host directory (or disk image) a drive letter maps to ("" when unmapped).
std::string HostDriveRoot(int drive);
// An archive file (on a host drive) becomes a drive of its own: the first letter from C:
// that no drive uses, or the one it was given before in this run. False (1) for a file
// that is no archive, 15 when every letter is taken.
bool HostMapArchive(const DosPath& dosPath, int& drive);
// True for a path that recursive walks must not enter: a host symbolic link, or the
// mount point of a pseudo file system (proc, sysfs, ...). The entry is still listed.
bool HostNoDescend(const DosPath& path);
// The same for the entry a search has just returned in rec, found at path: answered from
// what the search saw, without a look at the disk but for a mount point.
bool HostNoDescendEntry(const DosPath& path, const DosSearchRec& rec);
// Whether a search of path (a directory and a pattern; lfn: long-name matching) may find an
// entry that is no directory, by the names alone: false only when no name of the directory
// can match. Asked of the directory the last search read, by the same path, it costs no
// look at the disk. True where the drive's kind cannot tell; LastDosError is kept.
bool HostFilesMayMatch(const DosPath& path, bool lfn);
// The bytes of the files of the directory dir (not below), as du -b counts them: a link by
// its own size, never by what it leads to.
bool HostFilesBytes(const DosPath& dir, uint64_t& bytes);
// Removes a host symbolic link itself, whatever it points to (the target is never
// touched); error 5 when the entry is not a link. Recursive erases use it for the
// entries HostNoDescend keeps them out of.
bool HostRemoveLink(const DosPath& path);
// True when the existing directory `inner` is the directory `outer` or lies somewhere below
// it on the host, however the two are reached (two drives on one directory, a drive inside
// another, a link on the way). False when either cannot be found.
bool HostDirWithin(const DosPath& inner, const DosPath& outer);

// The job file table: its size and whether entry i (0-based) is in use. The first five
// entries are the standard handles.
int DosHandleTableSize();
bool DosHandleInUse(int index);

// ---- Host and program -----------------------------------------------------------------------

// The Windows enhanced-mode check (interrupt 2Fh, 1600h): AX as returned, 0A04h for the
// long-name host, 0 for a plain DOS host (QUIM_LFN=0).
uint16_t HostQueryWindows();
// Function 30h: 070Ah (7.10) for the Windows host, 0616h (6.22) for the plain one;
// major version in the high byte.
uint16_t HostDosVersion();
bool DosGetVerify();
void DosSetVerify(bool on);
// The program directory (configuration, history, logs, labels, abend report) with a
// trailing backslash or slash, in whatever form it has (DOS path or host path).
std::string ProgramDir();
// TEMP, else TMP, else TMPDIR, else the program directory; with a trailing separator.
std::string TempDir();
// The directory of the running executable, as a host path (CP437) with a trailing slash.
std::string ExecutableDir();
// An environment variable converted to CP437; "" when unset.
std::string HostGetEnv(std::string_view name);
bool HostEnvSet(std::string_view name);

// ---- Memory -----------------------------------------------------------------------------------

// Free memory and largest block, capped at 2,147,483,647 (QUIM_HEAP=n reports n).
int64_t HostMemAvail();
int64_t HostMaxAvail();

// The XMS driver: 16 MB held in the process. Handles are 1-based; 0 is none.
bool XmsPresent();
bool XmsAllocate(uint32_t kilobytes, uint16_t& handle);
bool XmsFree(uint16_t handle);
bool XmsStore(uint16_t handle, uint32_t offset, const void* data, uint32_t count);
bool XmsLoad(uint16_t handle, uint32_t offset, void* data, uint32_t count);
uint32_t XmsFreeKilobytes();

}  // namespace quim
