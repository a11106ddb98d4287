#pragma once
// Internal to the platform layer: what the files of the host file services share. Nothing
// above src/platform/ includes this.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos_calls.h"
#include "platform/drive.h"

namespace quim::host {

// ---- Errors (dos_errors.cpp) ----------------------------------------------------------

// What the failing call was, where one errno means different DOS codes.
enum class ErrWhere { kGeneric, kMakeRemoveDir, kCreateNew };
uint16_t DosErrorOf(int err, ErrWhere where = ErrWhere::kGeneric);
// Store a code and return false / clear it and return true.
bool Fail(uint16_t code);
bool FailErrno(int err, ErrWhere where = ErrWhere::kGeneric);
bool Succeed();

// ---- Drives (drive_map.cpp) -----------------------------------------------------------

constexpr int kDrives = 26;
// Host root of a drive ("" when unmapped); never ends in '/' except for "/" itself.
const std::string& Root(int drive);
int CurrentDrive();
// Host names of the current directory below the root.
std::vector<std::string>& CurDirParts(int drive);
// Joins a root and host names into one host path.
std::string JoinHost(std::string_view root, const std::vector<std::string>& parts);
// The host path of one entry of a host directory.
std::string JoinHost(std::string_view dir, std::string_view name);
// The drive whose root is the longest prefix of an absolute host path, -1 when none; rest
// receives the host names below that root.
int DriveOfHostPath(std::string_view host, std::vector<std::string>* rest);
// Keeps the process's working directory at the current directory of the current drive.
void SyncWorkingDir();
bool LongNamesOn();  // QUIM_LFN is not 0

// Start-up steps of the other files, run by HostFilesInit.
void ResetSearches();
void ResetHandles();
void InitMemory();
void InitProgramDirs();
void ResetTimeCache();  // after a change of TZ
void ResetNoDescend();

// ---- Handles (dos_files.cpp) ------------------------------------------------------------

// The host descriptor behind a DOS handle of a file; -1 for a free or standard handle.
int HandleFd(uint16_t handle);
// A DOS handle for an open descriptor (closed again when the table is full).
bool InstallFd(int fd, uint8_t access, uint16_t& handle);
// A fresh ".quim-" name for a temporary file that says what it is should a crash leave it.
std::string TempLeafName();

// ---- Copies (host_copy.cpp) -------------------------------------------------------------

// Every extended attribute of in (the ACL among them) also on out, as far as out's file
// system and the user's rights allow.
void CopyXattrs(int in, int out);
// A file for data that is to take a name only once complete, in the host directory dir:
// unnamed (temp empty), or a ".quim-" file whose host path temp receives. -1 with errno.
int OpenStaged(const std::string& dir, mode_t mode, std::string& temp);
// Gives that file (fd, or the named temp) the host path path in one step; replace lets it
// take the place of an entry there, else a taken name fails with EEXIST. False with errno.
bool PlaceHost(int fd, const std::string& temp, const std::string& dir, const std::string& path, bool replace);

// ---- Copies (host_copy.cpp) -----------------------------------------------------------

// A copy between handles of any kinds, through DOS reads and writes in steps of one large
// buffer (the one the host's own copy falls back on).
bool CopyThroughCalls(uint16_t in, uint16_t out, uint64_t count, uint64_t& done, bool& readFailed);

// ---- Program files (program_dirs.cpp, volume_labels.cpp) --------------------------------

// Host path of the program directory, without a trailing slash.
const std::string& ProgramDirHost();
// A stored label as the 8.3 name a search returns ("MYVOLUMELBL" -> "MYVOLUME.LBL").
std::string LabelAs83(std::string_view label);
// Last-write time of the label store, packed; 0 when it is missing.
uint32_t LabelStoreTime();

// ---- Names (dos_names.cpp) --------------------------------------------------------------

// One entry of a directory as the DOS side sees it.
struct NameEntry {
  std::string host;      // the host name, bytes as on disk
  std::string longName;  // CP437 form
  std::string alias;     // 8.3 alias, upper case
  std::string upperLong; // case-folded long name for lookups
  unsigned char dtype = 0;
  uint64_t dino = 0;     // the inode the directory names (the link's own for a link)
  bool gone = false;     // removed since the listing was read; skipped by searches
  // What the last look at the entry's attributes learned; reused while its ctime holds.
  uint64_t ino = 0;
  int64_t ctimeNs = -1;
  int32_t storedAttr = -2;  // -2 unknown, -1 no user.DOSATTRIB, else the stored bits
};

// A directory's names, listed once and reused until the directory changes.
struct Listing {
  std::string dir;  // host path
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtimeNs = 0, ctimeNs = 0;
  bool trusted = false;   // changed long enough before the listing to be reused
  bool noXattr = false;   // the file system refuses user xattrs
  int64_t listedAtNs = 0;
  int watch = -1;         // the watch that keeps it current; -1: checked by its time stamps
  int gaps = 0;           // entries gone since the read
  std::vector<NameEntry> entries;
  // Aliases and long names are given on first use (NameListing): a walk that passes over
  // plain files never names them.
  bool dirsNamed = false, othersNamed = false;
  // Built on the first lookup.
  bool indexed = false;
  std::unordered_map<std::string, int> byHost, byAlias;
  std::unordered_multimap<std::string, int> byLong;  // several names may fold to one
};

// Gives the listing's entries their aliases and long names, once: the directories only
// (dirsOnly) or all of them.
void NameListing(Listing& listing, bool dirsOnly = false);
// The listing of a host directory, from the cache when the directory is unchanged. On
// failure, null with the DOS error left in LastDosError.
// With fd (a descriptor of dir opened just before, not yet read) and st (its stat, taken
// before reading), neither is looked up again.
std::shared_ptr<Listing> GetListing(const std::string& dir, int fd = -1, const struct stat* st = nullptr);
// After a change through the layer: a listing that its watch keeps current is updated in
// place by the watch, any other is forgotten. InvalidateAll forgets every listing and every
// alias handed out (a new start of the layer).
void InvalidateDir(const std::string& dir);
void InvalidateAll();
// After a change of an entry's attributes through the layer: the watches' news of it is read
// before the next look-up.
void NoteOwnChange();
// Quim made or removed an entry there: type DT_REG for a plain file (or a link that leads to
// no directory), else DT_DIR or DT_UNKNOWN.
void NoteCreated(const std::string& dir, const std::string& name, unsigned char type);
void NoteRemoved(const std::string& dir, const std::string& name, unsigned char type);
// What the watches saw since the last look, applied to the listings (dir_listings.cpp).
void TakeNews();
// Whether the cache still holds listing for dir: nothing forgot or replaced it since.
bool StillCached(const std::string& dir, const Listing& listing);
// The listing of dir when a watch keeps it current, else null.
std::shared_ptr<Listing> WatchedListing(const std::string& dir);
// The cached listing of dir after every piece of news is in; null when none is cached.
std::shared_ptr<Listing> ListingWithNews(const std::string& dir);
// The resolved directories remembered by DOS path no longer hold (an entry came or went).
void ForgetResolutions();
// How often they were forgotten: what was learned of a path under one count holds while it stays.
uint64_t ResolutionsForgotten();
// The identity of an entry as a search saw it: the same host name, device and inode give
// the same reference.
HostRef RegisterHost(const std::string& host, uint64_t dev, uint64_t ino, bool dir);
// A reference of any kind of drive found its entry replaced or removed (HostStaleRefs).
void NoteStaleRef();
// Index of the entry a DOS component names (exact host name, long name, alias), or -1.
int LookupName(Listing& listing, std::string_view component);

// The entry with that exact host name, or -1.
int EntryByHost(Listing& listing, const std::string& host);
// The entries whose case-folded long name is upperLong.
std::vector<int> EntriesByLong(Listing& listing, const std::string& upperLong);
// The entries a pattern without wildcards can match, in listing order: by alias, and with
// long names by host name and long name. The search still checks each.
std::vector<int> NamedEntries(Listing& listing, std::string_view pattern, bool lfn);
// The alias (shortForm) or long name of the entry with that host name in a host
// directory; a converted host name when the directory cannot be listed.
std::string DosNameOf(const std::string& dir, const std::string& hostName, bool shortForm);

// Valid 8.3 name (already upper case): base 1-8, optional dot and 1-3 more, legal bytes.
bool IsValid83(std::string_view name);
bool IsLegal83Char(unsigned char c);
// Stem (up to 6) and extension (up to 3) of the numeric-tail alias of a long name: blanks and
// leading dots go, every dot but the last goes, other illegal characters become '_'.
void TailParts(std::string_view longName, std::string& stem, std::string& ext);
// The long name (CP437) a host name is shown by.
void LongNameOf(const std::string& host, std::string& longName);
// What one directory handed out in this run (dos_aliases.cpp).
struct AliasMemory;
AliasMemory& AliasMemoryOf(const std::string& dir);
void ForgetAliasMemories();
// After a rename within a directory: a new name that only changes the case keeps the alias.
void CarryAlias(const std::string& dir, const std::string& from, const std::string& to);
// Gives entries their long names and aliases: the alias each had before in this run, else a
// new one that no other name of the directory had in this run. The directories are named
// before everything else, so that what a directory is called never depends on the files
// beside it: a walk that names only the directories gives them what a full listing would.
enum class NameWhich { kDirs, kOthers, kAll };
void AssignAliases(std::vector<NameEntry>& entries, AliasMemory& memory, NameWhich which);
// The same for a directory seen for the first time.
void AssignAliases(std::vector<NameEntry>& entries);

// A DOS or host path after resolution.
struct Resolved {
  std::string host;                 // full host path
  std::string parent;               // host path of the directory holding the leaf
  std::string leaf;                 // host name of the leaf (as found, or as it would be made)
  std::string typedLeaf;            // the last component as given (CP437)
  int drive = -1;                   // -1 for a host path outside every drive
  std::vector<std::string> parts;   // host names below the drive root (or below '/')
  bool exists = false;
  bool isRoot = false;
  bool isLink = false;
  std::string makeName;             // a missing leaf named after another entry: its host name
  struct stat st {};
};

// Resolves every component but the leaf, which may be missing (exists false). The leaf
// must not be '.' or '..' for callers that create; those see isRoot or exists.
// openedDir, for a caller about to read the directory the path names: a leaf directory named
// by identity is opened and checked on its descriptor, which openedDir receives (else -1;
// the caller closes it).
bool Resolve(std::string_view path, Resolved& r, int* openedDir = nullptr);
// The host path a DOS path would have if every component were spelled as on the host,
// from the text alone.
bool ExactHostPath(std::string_view path, std::string& host);
// Resolves and requires the leaf to exist (error 2, or 3 when a directory is missing).
bool ResolveExisting(std::string_view path, Resolved& r);
// The leaf of a path as it will be created: as typed (long names) or the upper-cased 8.3
// form; false with error 3 for a name that cannot be made.
bool NewLeafName(std::string_view typed, bool longNames, std::string& hostName);
// The host name a missing leaf is made with: the referenced entry's (long names only),
// else the typed name.
bool LeafToMake(const Resolved& r, bool longNames, std::string& hostName);
// A device name that no host entry of the directory takes (a real file nul.txt is a file).
bool IsDevicePath(std::string_view path);
// What one component says by its text alone: its host name (that of the entry it names or
// is named after, else the typed name converted), and for one named by identity the device
// and inode a search saw (ident false otherwise). False for a malformed component.
bool ComponentIdentity(std::string_view comp, std::string& host, bool& ident, uint64_t& dev, uint64_t& ino);
// Splits a DOS path into its directory part and last component.
void SplitLast(std::string_view path, std::string& dir, std::string& last);
bool HasWildcards(std::string_view s);
// DOS 8.3 matching of a name against a pattern (both as given; compared upper case).
bool Match83(std::string_view pattern, std::string_view name);
// Long-name matching: '*' any run, '?' one character, case-insensitive.
bool MatchLong(std::string_view pattern, std::string_view name);
// A pattern matched against the names of a listing, made ready once: DOS 8.3 matching
// (Match83) or long-name matching (MatchLong). Names are given upper-cased, as listings keep
// aliases and upperLong.
class NamePattern {
 public:
  NamePattern(std::string_view pattern, bool lfn);
  bool MatchesAll() const { return all_; }
  bool Matches(std::string_view upperName) const;
  // Whether an entry not yet given its alias may match: by its long name, its own 8.3 form
  // or any numeric-tail alias of the stem and extension TailParts gives it. False only when
  // no alias it can be given matches.
  bool MayMatchUnnamed(std::string_view upperLong, std::string_view stem, std::string_view ext) const;
  // The first part of that, from the extension alone: every alias of a name ends in the one
  // TailParts gives, so a plain pattern for another rules the name out.
  bool ExtMayMatch(std::string_view ext) const;

 private:
  bool TailMayMatch(std::string_view stem, std::string_view ext) const;
  bool lfn_ = false, all_ = false;
  char fcb_[11] = {};
  std::string upper_;          // long: the pattern upper-cased
  std::size_t literalAt_ = 0;  // long: where what follows its last wildcard begins
};
// Whether the last component names the NUL device.
bool IsNulDevice(std::string_view path);

// What the last search returned about an entry, so that a walk asking HostNoDescend right
// after costs no further look at the disk.
struct LastEntry {
  std::string host;
  bool isLink = false;
  bool isDir = false;
  bool mountPoint = false;  // on another device than its directory
  HostRef ref = 0;          // the entry itself
};
const LastEntry& LastSearchEntry();
// The names a search record carries for an entry: a long-name search the long name, and the
// alias beside it when they differ; a plain search the alias in both.
void SetRecNames(DosSearchRec& rec, const std::string& longName, const std::string& alias, bool lfn);

// ---- Attributes and times (dos_attrs.cpp) -----------------------------------------------

// Parses the leading "0x..." text of a user.DOSATTRIB value; -1 when there is none.
int ParseDosAttrib(const char* value, ssize_t len);
// Reads user.DOSATTRIB: bits, -1 absent, -3 refused by the file system.
int ReadStoredAttr(const std::string& hostPath);
// The same for a name within the open directory dir (a host path, for kernels that can only
// take whole paths); dirfd AT_FDCWD takes name as the path.
int ReadStoredAttrAt(int dirfd, const std::string& dir, const std::string& name);
// The DOS attribute byte of an entry from its stat data and stored bits.
uint8_t AttrFrom(mode_t mode, std::string_view hostName, int stored);
uint32_t PackTime(int64_t sec);
bool UnpackTime(uint32_t packed, int64_t& sec);

// In a child between fork and exec (async-signal-safe): every signal the program handles
// or ignores goes back to its default, and none stays blocked.
void ResetChildSignals();

// ---- The kind: host folders -----------------------------------------------------------------

// Every drive mapped to a host directory, and absolute host paths. Its methods live in the
// files of this folder by what they do (searches, directories, attributes, handles, copies).
class FolderDrives final : public Drive {
 public:
  bool FindFirst(int drive, std::string_view path, bool lfn, uint8_t allowed, uint8_t required,
                 DosSearchRec& rec) override;
  bool FindNext(DosSearchRec& rec, bool lfn) override;
  void FindClose(DosSearchRec& rec) override;
  bool OwnsSearch(uint16_t handle) const override;
  bool MkDir(int drive, std::string_view path, bool longNames) override;
  bool RmDir(int drive, std::string_view path) override;
  bool Delete(int drive, std::string_view path) override;
  bool EraseFiles(int drive, std::string_view dir, std::string& failed, const FilesListed& listed) override;
  bool Rename(int drive, std::string_view oldPath, std::string_view newPath, bool longNames) override;
  bool RenameAcross(int fromDrive, int toDrive, std::string_view oldPath, std::string_view newPath,
                    bool longNames) override;
  bool CaseTwin(int drive, std::string_view path, std::string& component) override;
  bool ChDir(int drive, std::string_view path) override;
  bool GetCurDir(int drive, std::string& path) override;
  bool Truename(int drive, std::string_view path, int kind, std::string& result) override;
  bool GetAttr(int drive, std::string_view path, uint8_t& attr) override;
  bool SetAttr(int drive, std::string_view path, uint8_t attr) override;
  bool PathTimes(int drive, std::string_view path, int action, uint32_t& value) override;
  bool DirWithin(std::string_view inner, std::string_view outer) override;
  bool SameFile(std::string_view a, std::string_view b) override;
  bool PathBytes(int drive, std::string_view path, std::string& bytes) override;
  bool NoDescend(std::string_view path, const DosSearchRec* rec) override;
  bool LinkTarget(int drive, std::string_view path, std::string& target) override;
  bool RemoveLink(int drive, std::string_view path) override;
  bool FilesBytes(int drive, std::string_view path, uint64_t& bytes) override;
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
  bool CreateUnique(int drive, const std::string& base, uint8_t attr, uint16_t& handle,
                    std::string& fullPath) override;
  bool StageFile(int drive, std::string_view target, bool longNames, uint16_t& handle, bool privateFile) override;
  bool StageAttr(uint16_t handle, uint8_t attr) override;
  bool PlaceFile(uint16_t handle, bool replace) override;
  void DropFile(uint16_t handle) override;
  bool RenameOver(int drive, std::string_view source, std::string_view target) override;
  bool SaveLook(int drive, std::string_view path, HostSaveInfo& info) override;
  bool SaveFile(int drive, std::string_view path, std::string_view data, bool backup, bool& writing) override;
  bool WriteBeside(int drive, std::string_view path, std::string_view suffix, std::string_view data,
                   std::string& made) override;
  bool CopyOwnership(int drive, std::string_view fromPath, std::string_view toPath) override;
  bool CopyOwner(uint16_t in, uint16_t out) override;
  void NoteOutsideTurn() override;
  bool HandlePerm(uint16_t handle, uint32_t& perm) override;
  bool SetHandlePerm(uint16_t handle, uint32_t perm) override;
  bool CopyRange(uint16_t in, uint16_t out, uint64_t count, uint64_t& done, bool& readFailed) override;
  bool CopyStamp(uint16_t in, uint16_t out, uint32_t time) override;
  bool CopyTarget(int drive, uint16_t source, std::string_view target, HostTargetInfo& info,
                  uint16_t* emptyHandle) override;
  bool ReplaceFile(int drive, std::string_view fresh, std::string_view target) override;
  void CopyNewFiles(std::vector<CopyJob>& jobs, bool keepOwner) override;
  bool DiskSpace(int drive, uint64_t& freeBytes, uint64_t& totalBytes) override;
  bool DiskUse(int drive, uint64_t& freeBytes, uint64_t& totalBytes, uint64_t& usedBytes) override;
  int DriveType(int drive, int& reportedDrive) override;
  bool GetLabel(int drive, std::string& label) override;
  bool SetLabel(int drive, std::string_view label) override;
  bool VolumeInfo(int drive, std::string& fsName, uint16_t& flags) override;
};

// What a host folder's file system makes of it: the drive-type code of a statfs magic (a
// FUSE mount by its mount type, e.g. "fuse.sshfs"), and whether walks stay out of it.
int DriveTypeOf(unsigned long magic, std::string_view fuseType);
bool IsPseudoMagic(unsigned long magic);

// The kind each drive letter is of (host folders for an unmapped one).
Drive& KindOfDrive(int drive);

}  // namespace quim::host
