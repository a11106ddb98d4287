// The DOS calls on files, directories and drives: what every kind of drive shares (the
// long-name switch, the NUL device, access modes, drive letters), then the one kind the
// path, handle or search belongs to does the work.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <unistd.h>

#include "base/strings.h"
#include "platform/drive.h"
#include "platform/host/host_files.h"

namespace quim {

using host::Fail;
using host::LongNamesOn;
using host::Succeed;

// The null at the end stops the loops that walk this table, so a new kind goes before it. The host
// folders are left out on purpose: they are the answer when none of these claims a handle or
// search.
Drive* const* OtherKinds() {
  static Drive* const kinds[] = {&ImageDrives(), &ArchiveDrives(), &RemoteDrives(), nullptr};
  return kinds;
}

namespace {

// Zero-based drive number of a path: "c:\X" gives 2, and "X" without a letter gives the current
// drive. A path starting with a slash, or with something other than a letter before the colon as
// in "1:\X", gives -1.
int LetterOf(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    // Clearing bit 0x20 makes 'c' (0x63) into 'C' (0x43) and leaves capitals as they are. Nothing
    // but a letter can land between 'A' and 'Z' this way.
    const char c = static_cast<char>(path[0] & ~0x20);
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
  }
  if (!path.empty() && path[0] == '/') return -1;
  return host::CurrentDrive();
}

}  // namespace

Drive& DriveAt(int drive) { return host::KindOfDrive(drive); }

// The host folders are not in the table of other kinds, so they are told separately. For them this
// sets a flag that makes the next look at the watch events read them at once instead of waiting
// out the 20 ms pause.
void DosNoteOutsideTurn() {
  HostFolders().NoteOutsideTurn();
  for (Drive* const* k = OtherKinds(); *k; ++k) (*k)->NoteOutsideTurn();
}

// Picks the kind by the text of the path alone and hands the letter along with it. A drive of -1
// therefore reaches the host folders and no other kind.
DriveRef DriveOf(std::string_view path) {
  const int letter = LetterOf(path);
  // NUL by its name alone is the device on every drive; a kind sees every other name.
  const bool bareNul = host::IsNulDevice(path) && path.find_first_of(":\\") == std::string_view::npos;
  // The test for a negative letter has to come first, since DriveAt takes a real drive number. A
  // bare NUL still carries the current drive's number although the host folders serve it.
  if (letter < 0 || bareNul) return {&HostFolders(), letter};
  return {&DriveAt(letter), letter};
}

// Handles carry no drive, so each other kind is asked in turn whether it owns this one. A handle
// that nobody claims, a stale one included, ends at the host folders.
Drive& DriveOfHandle(uint16_t handle) {
  for (Drive* const* k = OtherKinds(); *k; ++k)
    if ((*k)->OwnsHandle(handle)) return **k;
  return HostFolders();
}

// Search handles are asked for apart from file handles: the same number may mean a file to one
// kind and a search to another.
Drive& DriveOfSearch(uint16_t handle) {
  for (Drive* const* k = OtherKinds(); *k; ++k)
    if ((*k)->OwnsSearch(handle)) return **k;
  return HostFolders();
}

// ---- What a kind may leave to the front ------------------------------------------------------

bool Drive::CopyRange(uint16_t, uint16_t, uint64_t, uint64_t&, bool&) { return Fail(kErrInvalidFunction); }
// Marks every job as left, and HostCopyNewFiles carries that state back to its caller job by job.
void Drive::CopyNewFiles(std::vector<CopyJob>& jobs, bool) {
  for (CopyJob& j : jobs) j.state = HostCopyJob::kLeft;
}
// The error code matters here: DosCopyStamp takes kErrInvalidFunction as "not offered" and goes on
// with permission bits and packed time, while any other error would end it. CopyRange works the
// same way with DosCopyRange.
bool Drive::CopyStamp(uint16_t, uint16_t, uint32_t) { return Fail(kErrInvalidFunction); }
bool Drive::CopyOwner(uint16_t, uint16_t) { return Succeed(); }
bool Drive::HandlePerm(uint16_t, uint32_t&) { return Fail(kErrInvalidFunction); }
bool Drive::SetHandlePerm(uint16_t, uint32_t) { return Fail(kErrInvalidFunction); }
bool Drive::RenameOver(int, std::string_view, std::string_view) { return Fail(kErrInvalidFunction); }
// The same error that DosRename gives for two different kinds, so a caller sees one answer for
// every rename that cannot cross drives.
bool Drive::RenameAcross(int, int, std::string_view, std::string_view, bool) { return Fail(kErrNotSameDevice); }
bool Drive::CaseTwin(int, std::string_view, std::string&) { return Fail(kErrFileNotFound); }

// Tries pseudo-random names of eight hex digits until one can be created. The name is appended to
// base as it stands, so base must already end in its separator; DosCreateUnique sees to that.
bool Drive::CreateUnique(int, const std::string& base, uint8_t attr, uint16_t& handle, std::string& fullPath) {
  static uint32_t state = 0;
  // Time and process number together keep two programs started in the same second from walking
  // through the same names. Zero marks the unseeded state, so a sequence that reaches zero is
  // seeded again.
  if (state == 0) state = static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(::getpid());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Unsigned arithmetic wraps at 32 bits, which keeps the state within the eight digits that fit
    // name with its closing zero.
    state = state * 1664525u + 1013904223u;
    char name[9];
    std::snprintf(name, sizeof name, "%08X", state);
    // Creating and testing for existence are one call, so no other program can take the name in
    // between. Eight characters without an extension need no long name.
    if (DosCreateNew(base + name, attr, handle, false)) {
      fullPath = base + name;
      return true;
    }
    // Only a name already taken is worth another try. Any other error would meet the next name
    // too, and stays in LastDosError for the caller.
    if (LastDosError != kErrFileExists) return false;
  }
  return Fail(kErrAccessDenied);
}

bool Drive::PathBytes(int, std::string_view, std::string&) { return Fail(kErrInvalidFunction); }
bool Drive::CopyOwnership(int, std::string_view, std::string_view) { return Succeed(); }
// Returns false without setting LastDosError, so a caller must not read a reason from it.
bool Drive::LinkTarget(int, std::string_view, std::string& target) {
  target.clear();
  return false;
}
bool Drive::SaveLook(int, std::string_view, HostSaveInfo&) { return Succeed(); }
bool Drive::SaveFile(int, std::string_view, std::string_view, bool, bool&) { return Fail(kErrInvalidFunction); }

// Beside a file of a kind that cannot take one: in the program directory.
bool Drive::WriteBeside(int, std::string_view path, std::string_view suffix, std::string_view data,
                        std::string& made) {
  // Takes the name after the last separator: "A:\DIR\NOTE.TXT" is written as NOTE.TXT in the
  // program directory. A path that ends in a separator leaves no name, hence the fixed one below.
  const std::size_t cut = path.find_last_of("\\:/");
  std::string leaf(cut == std::string_view::npos ? path : path.substr(cut + 1));
  if (leaf.empty()) leaf = "QUIM";
  return HostFolders().WriteBeside(-1, ProgramDir() + leaf, suffix, data, made);
}

// ---- Staged files of a kind without unnamed files ----------------------------------------------

namespace {

// One file between StageFile and its PlaceFile or DropFile. The flag beside also decides what a
// failure deletes: temp when the target existed before, otherwise the target itself.
struct Staged {
  uint16_t handle = 0;
  bool beside = false;  // a replacement written beside its target
  std::string target;   // DOS path
  std::string temp;     // DOS path of the file written beside
  // An int rather than a byte, so that -1 can mean "never set" while every attribute value, zero
  // included, can still be asked for.
  int attr = -1;        // attributes the file gets once placed
};
// One list for all the kinds that use these defaults, keyed by handle alone. A handle may
// therefore stand in it only once, which StageFile ensures.
std::vector<Staged> staged;

// The pointer leads into the vector and holds only until the next push or erase.
Staged* FindStaged(uint16_t handle) {
  for (Staged& s : staged)
    if (s.handle == handle) return &s;
  return nullptr;
}

// The copy is made before the erase because s is an element of the list; afterwards the caller's
// reference is no longer valid for that entry. The index comes from the element's address, so s
// must not be a copy.
Staged TakeStaged(Staged& s) {
  Staged out = s;
  staged.erase(staged.begin() + (&s - staged.data()));
  return out;
}

// Keeps the separator, so a name can be appended directly: "C:\DIR\A.TXT" gives "C:\DIR\",
// "C:A.TXT" gives "C:", and a bare name gives an empty string.
std::string DosDirOf(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

}  // namespace

// A target that does not exist is created under its own name, and placing it later needs no
// rename. An existing one stays untouched while the new contents go to a unique file in the same
// directory, which PlaceFile then puts over it.
bool Drive::StageFile(int, std::string_view target, bool longNames, uint16_t& handle, bool) {
  Staged s;
  s.target = std::string(target);
  uint8_t attr = 0;
  if (!DosGetAttr(target, attr)) {
    if (!DosCreate(target, 0, handle, longNames)) return false;
  } else {
    // A directory or volume label cannot be replaced by a file, so this is refused before anything
    // is created.
    if (attr & (kAttrDirectory | kAttrVolume)) return Fail(kErrAccessDenied);
    s.beside = true;
    if (!DosCreateUnique(DosDirOf(target), 0, handle, s.temp)) return false;
  }
  s.handle = handle;
  // A handle closed behind the list's back (a new start of the layer) may come back.
  if (Staged* old = FindStaged(handle)) TakeStaged(*old);
  staged.push_back(s);
  return Succeed();
}

// Only remembers the value. PlaceFile sets it by path once the file is closed and in place, so a
// read-only attribute cannot get in the way of the writing or the replacing.
bool Drive::StageAttr(uint16_t handle, uint8_t attr) {
  Staged* s = FindStaged(handle);
  if (!s) return Fail(kErrBadHandle);
  s->attr = attr;
  return Succeed();
}

// The entry leaves the list before anything can fail, so the handle is used up either way: a
// second call gets kErrBadHandle, and a DropFile after a failure finds nothing to do.
bool Drive::PlaceFile(uint16_t handle, bool replace) {
  Staged* found = FindStaged(handle);
  if (!found) return Fail(kErrBadHandle);
  const Staged s = TakeStaged(*found);
  // The file is closed before it is moved, and a failed close counts as a failed file: the target
  // is then not replaced.
  bool ok = DosClose(handle);
  // An entry written beside means the target existed at staging time, so without replace it ends
  // in kErrFileExists. A file created under its own name does not look at replace at all.
  if (ok && s.beside) ok = replace ? HostReplaceFile(s.temp, s.target) : Fail(kErrFileExists);
  if (ok) {
    // The result is not looked at: the contents are in place by now, and refused attributes do not
    // undo that.
    if (s.attr >= 0) DosSetAttr(s.target, static_cast<uint8_t>(s.attr));
    return Succeed();
  }
  // The delete below can overwrite LastDosError, so the error that really stopped the placing is
  // saved first.
  const uint16_t err = LastDosError;
  DosDelete(s.beside ? s.temp : s.target);
  return Fail(err);
}

// Meant for cleaning up after an error: LastDosError is put back, so the caller can still report
// why it gave up. An unknown handle is ignored.
void Drive::DropFile(uint16_t handle) {
  const uint16_t keep = LastDosError;
  Staged* found = FindStaged(handle);
  if (!found) return;
  const Staged s = TakeStaged(*found);
  DosClose(handle);
  DosDelete(s.beside ? s.temp : s.target);
  LastDosError = keep;
}
bool Drive::DiskUse(int drive, uint64_t& freeBytes, uint64_t& totalBytes, uint64_t& usedBytes) {
  if (!DiskSpace(drive, freeBytes, totalBytes)) return false;
  // The free figure is capped at the total because the subtraction is unsigned: 120 free of 100
  // gives 0 used rather than a huge number.
  usedBytes = totalBytes - std::min(freeBytes, totalBytes);
  return Succeed();
}
// Adds up the files directly in one directory without going into subdirectories. "C:\DOS" is
// searched as "C:\DOS\*.*", and an empty path as "*.*".
bool Drive::FilesBytes(int drive, std::string_view path, uint64_t& bytes) {
  bytes = 0;
  std::string pattern(path);
  if (!pattern.empty() && pattern.back() != '\\') pattern += '\\';
  pattern += "*.*";
  DosSearchRec rec;
  for (bool ok = FindFirst(drive, pattern, false, 0x27, 0, rec); ok; ok = FindNext(rec, false))
    if (!(rec.attr & (kAttrDirectory | kAttrVolume))) bytes += rec.size;
  // The loop ends on any failure, but only "no more files" means the whole directory was counted.
  // After another error bytes holds a partial sum.
  return LastDosError == kErrNoMoreFiles ? Succeed() : false;
}
// Deletes in two passes and stops at the first file that will not go; those before it are gone by
// then. Names are appended to dir directly, so it must end in its separator, as "C:\TMP\" does.
bool Drive::EraseFiles(int drive, std::string_view dir, std::string& failed, const FilesListed& listed) {
  struct Found {
    std::string name, shown;
    uint8_t attr;
  };
  // The names are gathered before the first delete, so that deleting does not change the directory
  // under a running search.
  std::vector<Found> files;
  DosSearchRec rec;
  const std::string base(dir);
  for (bool ok = FindFirst(drive, base + "*.*", false, kAttrFiles, 0, rec); ok; ok = FindNext(rec, false)) {
    const std::string_view name = rec.name.view();
    if (name == "." || name == ".." || rec.attr == kAttrDirectory || rec.attr == kAttrVolume) continue;
    // Two forms of the name are kept: the kind's own text for the calls on the file, and the
    // listed name for the message if it cannot be deleted.
    files.push_back({KindText(IdentifiedName(name, rec.ref)), std::string(name), rec.attr});
  }
  // Called once, before the first delete and even when there is nothing to delete, so a caller can
  // set up its progress with the full count.
  if (listed) listed(files.size());
  for (const Found& f : files) {
    const std::string file = base + f.name;
    // Only read-only keeps a file from going (hidden and system do not), so only that is
    // cleared. A link's attributes are its target's: leave them alone, the link goes.
    if ((f.attr & kAttrReadOnly) && !NoDescend(file, nullptr))
      SetAttr(drive, file, static_cast<uint8_t>(f.attr & (kAttrHidden | kAttrSystem | kAttrArchive)));
    if (!Delete(drive, file)) {
      failed = FromKindText(base).shown() + f.shown;
      return false;
    }
  }
  return Succeed();
}
bool Drive::Sectors(int, uint32_t, uint16_t, void*, bool) { return Fail(kErrNotReady); }
bool Drive::DiskSize(int, uint16_t&, uint64_t&) { return Fail(kErrInvalidDrive); }

// ---- Searches --------------------------------------------------------------------------------

bool DosFindFirst(const DosPath& pathIn, uint8_t attr, DosSearchRec& rec) {
  const std::string path = KindText(pathIn);
  const DriveRef d = DriveOf(path);
  return d->FindFirst(d.drive, path, false, attr, 0, rec);
}

// The record's handle leads back to the kind that started the search, so no path is needed to go
// on.
bool DosFindNext(DosSearchRec& rec) { return DriveOfSearch(rec.handle).FindNext(rec, false); }

bool LfnHostFindFirst(const DosPath& pathIn, uint8_t allowed, uint8_t required, DosSearchRec& rec) {
  const std::string path = KindText(pathIn);
  if (!LongNamesOn()) return Fail(kErrLfnUnsupported);
  const DriveRef d = DriveOf(path);
  return d->FindFirst(d.drive, path, true, allowed, required, rec);
}

bool LfnHostFindNext(DosSearchRec& rec) {
  if (!LongNamesOn()) return Fail(kErrLfnUnsupported);
  return DriveOfSearch(rec.handle).FindNext(rec, true);
}

// Does not ask for the long-name switch, so a search begun while it was on can still be closed
// after it was turned off.
void LfnHostFindClose(DosSearchRec& rec) { DriveOfSearch(rec.handle).FindClose(rec); }

// ---- Directories and names -------------------------------------------------------------------

bool DosMkDir(const DosPath& pathIn, bool longNames) {
  const std::string path = KindText(pathIn);
  if (longNames && !LongNamesOn()) return Fail(kErrLfnUnsupported);
  const DriveRef d = DriveOf(path);
  return d->MkDir(d.drive, path, longNames);
}

bool DosRmDir(const DosPath& pathIn) {
  const std::string path = KindText(pathIn);
  const DriveRef d = DriveOf(path);
  return d->RmDir(d.drive, path);
}

bool DosChDir(const DosPath& pathIn) {
  const std::string path = KindText(pathIn);
  const DriveRef d = DriveOf(path);
  return d->ChDir(d.drive, path);
}

bool DosDelete(const DosPath& pathIn) {
  const std::string path = KindText(pathIn);
  // Device names are refused before a drive is chosen, so no kind is ever asked by this call to
  // delete one.
  if (host::IsDevicePath(path)) return Fail(kErrAccessDenied);
  const DriveRef d = DriveOf(path);
  return d->Delete(d.drive, path);
}

bool HostEraseFiles(const DosPath& dirIn, std::string& failed, const FilesListed& listed) {
  const std::string dir = KindText(dirIn);
  failed.clear();
  const DriveRef d = DriveOf(dir);
  return d->EraseFiles(d.drive, dir, failed, listed);
}

bool DosRename(const DosPath& oldPathIn, const DosPath& newPathIn, bool longNames) {
  const std::string oldPath = KindText(oldPathIn);
  const std::string newPath = KindText(newPathIn);
  if (longNames && !LongNamesOn()) return Fail(kErrLfnUnsupported);
  const DriveRef from = DriveOf(oldPath), to = DriveOf(newPath);
  // One kind only; host paths outside every drive are the host kind's to judge.
  if (from.kind != to.kind) return Fail(kErrNotSameDevice);
  // Two different letters may still belong to one kind, which then decides for itself whether it
  // can move between them.
  if (from.drive >= 0 && to.drive >= 0 && from.drive != to.drive)
    return from->RenameAcross(from.drive, to.drive, oldPath, newPath, longNames);
  // When one side is a host path without a letter, the other side's number is used: from -1 and to
  // 2 gives drive 2. With two host paths it stays -1.
  return from->Rename(from.drive >= 0 ? from.drive : to.drive, oldPath, newPath, longNames);
}

bool HostCaseTwin(const DosPath& pathIn, DosPath& component) {
  const std::string path = KindText(pathIn);
  // The result is emptied before the search and filled only on success, so a failure never leaves
  // an old name in it.
  component = DosPath();
  std::string text;
  const DriveRef d = DriveOf(path);
  if (!d->CaseTwin(d.drive, path, text)) return false;
  component = FromKindText(text);
  return true;
}

bool DosGetCurDir(CurDirDrive drive, std::string& path) {
  path.clear();
  // The code counts from one, with zero for the current drive: 3 becomes 2, which is C:.
  const int d = drive.code == 0 ? host::CurrentDrive() : drive.code - 1;
  // The range is tested before Root is asked, so a code past the last letter never gets that far.
  // A letter with an empty root has no drive behind it.
  if (d < 0 || d >= host::kDrives || host::Root(d).empty()) return Fail(kErrInvalidDrive);
  return DriveAt(d).GetCurDir(d, path);
}

bool DosTruename(const DosPath& pathIn, int kind, std::string& result) {
  const std::string path = KindText(pathIn);
  result.clear();
  if (kind != 0 && kind != 1 && kind != 2) return Fail(kErrInvalidFunction);
  // Kind 0 works with the long-name switch off; kinds 1 and 2 need it on.
  if (kind != 0 && !LongNamesOn()) return Fail(kErrLfnUnsupported);
  const DriveRef d = DriveOf(path);
  return d->Truename(d.drive, path, kind, result);
}

bool HostPathBytes(const DosPath& dosPathIn, std::string& hostPath) {
  const std::string dosPath = KindText(dosPathIn);
  hostPath.clear();
  const DriveRef d = DriveOf(dosPath);
  return d->PathBytes(d.drive, dosPath, hostPath);
}

bool HostDirWithin(const DosPath& innerIn, const DosPath& outerIn) {
  const std::string inner = KindText(innerIn);
  const std::string outer = KindText(outerIn);
  const DriveRef in = DriveOf(inner), out = DriveOf(outer);
  // Directories of different kinds cannot contain one another, so this is a plain no and sets no
  // error.
  if (in.kind != out.kind) return false;
  return in->DirWithin(inner, outer);
}

bool HostSameFile(const DosPath& aIn, const DosPath& bIn) {
  const std::string a = KindText(aIn);
  const std::string b = KindText(bIn);
  // A question rather than an operation: whatever the comparison leaves in LastDosError is undone,
  // so it can be asked in the middle of handling another error.
  const uint16_t keep = LastDosError;
  const DriveRef da = DriveOf(a), db = DriveOf(b);
  const bool same = da.kind == db.kind && da->SameFile(a, b);
  LastDosError = keep;
  return same;
}

bool HostNoDescend(const DosPath& pathIn) {
  const std::string path = KindText(pathIn);
  return DriveOf(path)->NoDescend(path, nullptr);
}

bool HostNoDescendEntry(const DosPath& pathIn, const DosSearchRec& rec) {
  const std::string path = KindText(pathIn);
  // Passes the search record along, so the kind can use what the listing already told it;
  // HostNoDescend has only the path and passes null.
  return DriveOf(path)->NoDescend(path, &rec);
}

bool HostFilesBytes(const DosPath& dirIn, uint64_t& bytes) {
  const std::string dir = KindText(dirIn);
  const DriveRef d = DriveOf(dir);
  return d->FilesBytes(d.drive, dir, bytes);
}

bool HostRemoveLink(const DosPath& pathIn) {
  const std::string path = KindText(pathIn);
  const DriveRef d = DriveOf(path);
  return d->RemoveLink(d.drive, path);
}

// ---- Attributes and times --------------------------------------------------------------------

bool DosGetAttr(const DosPath& pathIn, uint8_t& attr) {
  const std::string path = KindText(pathIn);
  attr = 0;
  const DriveRef d = DriveOf(path);
  return d->GetAttr(d.drive, path, attr);
}

bool DosSetAttr(const DosPath& pathIn, uint8_t attr) {
  const std::string path = KindText(pathIn);
  const DriveRef d = DriveOf(path);
  return d->SetAttr(d.drive, path, attr);
}

bool DosPathTimes(const DosPath& pathIn, int action, uint32_t& value) {
  const std::string path = KindText(pathIn);
  // The range is checked here once, so a kind sees only actions 3 to 8.
  if (action < 3 || action > 8) return Fail(kErrInvalidFunction);
  const DriveRef d = DriveOf(path);
  return d->PathTimes(d.drive, path, action, value);
}

// ---- Handles ---------------------------------------------------------------------------------

bool DosOpen(const DosPath& pathIn, uint8_t mode, uint16_t& handle) {
  const std::string path = KindText(pathIn);
  handle = 0;
  // The low three bits hold the access mode and are checked here; the bits above them go on to the
  // kind unchanged.
  if ((mode & 7) > kOpenReadWrite) return Fail(kErrInvalidAccess);
  const DriveRef d = DriveOf(path);
  return d->Open(d.drive, path, mode, handle);
}

namespace {

// Shared by the three create calls, which differ only in how an existing file is treated and in
// long names. The handle is zeroed first, so every refusal here leaves 0 behind.
bool Create(std::string_view path, uint8_t attr, uint16_t& handle, bool longNames, Drive::Make how) {
  handle = 0;
  if (attr & (kAttrVolume | kAttrDirectory)) return Fail(kErrAccessDenied);
  if (longNames && !LongNamesOn()) return Fail(kErrLfnUnsupported);
  const DriveRef d = DriveOf(path);
  return d->Create(d.drive, path, attr, handle, longNames, how);
}

}  // namespace

bool DosCreate(const DosPath& pathIn, uint8_t attr, uint16_t& handle, bool longNames) {
  const std::string path = KindText(pathIn);
  return Create(path, attr, handle, longNames, Drive::Make::kTruncate);
}

bool DosCreateNew(const DosPath& pathIn, uint8_t attr, uint16_t& handle, bool longNames) {
  const std::string path = KindText(pathIn);
  return Create(path, attr, handle, longNames, Drive::Make::kNew);
}

bool DosCreatePrivate(const DosPath& pathIn, uint8_t attr, uint16_t& handle) {
  const std::string path = KindText(pathIn);
  // Asks for long names exactly when they are on, so unlike its neighbours it cannot fail for want
  // of them.
  return Create(path, attr, handle, LongNamesOn(), Drive::Make::kPrivate);
}

bool DosClose(uint16_t handle) { return DriveOfHandle(handle).Close(handle); }

bool DosRead(uint16_t handle, void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  return DriveOfHandle(handle).Read(handle, buffer, count, done);
}

bool DosWrite(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  return DriveOfHandle(handle).Write(handle, buffer, count, done);
}

bool DosSeek(uint16_t handle, int64_t offset, int origin, uint64_t& position) {
  position = 0;
  return DriveOfHandle(handle).Seek(handle, offset, origin, position);
}

bool DosGetHandleTime(uint16_t handle, uint32_t& packed) {
  packed = 0;
  return DriveOfHandle(handle).GetHandleTime(handle, packed);
}

bool DosSetHandleTime(uint16_t handle, uint32_t packed) {
  return DriveOfHandle(handle).SetHandleTime(handle, packed);
}

bool DosCommit(uint16_t handle) { return DriveOfHandle(handle).Commit(handle); }

bool DosCreateUnique(const DosPath& dirIn, uint8_t attr, uint16_t& handle, std::string& fullPath) {
  const std::string dir = KindText(dirIn);
  fullPath.clear();
  handle = 0;
  std::string base(dir);
  // Completes the directory so a name can follow: "C:\TMP" gets a backslash and "/tmp" a slash.
  // "C:" stays as it is, since a separator would turn the drive's current directory into its root.
  if (!base.empty() && base.back() != '\\' && base.back() != '/' && base.back() != ':')
    base += base[0] == '/' ? '/' : '\\';
  // The added letter makes the text a file name inside the directory, so the kind is chosen for
  // the file to be made. An empty directory thus means the current drive.
  const DriveRef d = DriveOf(base + "X");
  return d->CreateUnique(d.drive, base, attr, handle, fullPath);
}

// ---- Files that appear only complete ----------------------------------------------------------

bool HostStageFile(const DosPath& targetIn, bool longNames, uint16_t& handle, bool privateFile) {
  const std::string target = KindText(targetIn);
  handle = 0;
  const DriveRef d = DriveOf(target);
  return d->StageFile(d.drive, target, longNames, handle, privateFile);
}

bool HostStageAttr(uint16_t handle, uint8_t attr) { return DriveOfHandle(handle).StageAttr(handle, attr); }
// Ends what HostStageFile began: a staged handle goes either here or to HostDropFile, with
// HostStageAttr before that if wanted. It must not be closed with DosClose first, as the placing
// does that itself.
bool HostPlaceFile(uint16_t handle, bool replace) { return DriveOfHandle(handle).PlaceFile(handle, replace); }
void HostDropFile(uint16_t handle) { DriveOfHandle(handle).DropFile(handle); }

bool HostRenameOver(const DosPath& sourceIn, const DosPath& targetIn) {
  const std::string target = KindText(targetIn);
  const std::string source = KindText(sourceIn);
  const DriveRef from = DriveOf(source), to = DriveOf(target);
  // The same error as the default RenameOver, so "different kinds" and "this kind cannot" look
  // alike to the caller.
  if (from.kind != to.kind) return Fail(kErrInvalidFunction);
  return from->RenameOver(from.drive, source, target);
}

bool HostLinkTarget(const DosPath& pathIn, std::string& targetPath) {
  const std::string path = KindText(pathIn);
  const DriveRef d = DriveOf(path);
  return d->LinkTarget(d.drive, path, targetPath);
}

bool HostCopyOwnership(const DosPath& fromPathIn, const DosPath& toPathIn) {
  const std::string fromPath = KindText(fromPathIn), toPath = KindText(toPathIn);
  const DriveRef from = DriveOf(fromPath), to = DriveOf(toPath);
  if (from.kind != to.kind) return Fail(kErrNotSameDevice);
  return from->CopyOwnership(from.drive, fromPath, toPath);
}

bool HostSaveLook(const DosPath& pathIn, HostSaveInfo& info) {
  const std::string path = KindText(pathIn);
  info = HostSaveInfo();
  const DriveRef d = DriveOf(path);
  return d->SaveLook(d.drive, path, info);
}

bool HostSaveFile(const DosPath& pathIn, std::string_view data, bool backup, bool& writing) {
  const std::string path = KindText(pathIn);
  writing = false;
  const DriveRef d = DriveOf(path);
  return d->SaveFile(d.drive, path, data, backup, writing);
}

bool HostWriteBeside(const DosPath& pathIn, std::string_view suffix, std::string_view data, std::string& made) {
  const std::string path = KindText(pathIn);
  made.clear();
  const DriveRef d = DriveOf(path);
  return d->WriteBeside(d.drive, path, suffix, data, made);
}

// ---- Copying files ---------------------------------------------------------------------------

bool DosCopyRange(uint16_t in, uint16_t out, uint64_t count, uint64_t& done, bool& readFailed) {
  done = 0;
  readFailed = false;
  Drive& kind = DriveOfHandle(in);
  // Each kind is a single object, so equal addresses mean that both files belong to the same kind.
  if (&kind == &DriveOfHandle(out)) {
    if (kind.CopyRange(in, out, count, done, readFailed)) return true;
    // kErrInvalidFunction means the kind has no shortcut of its own, and the copy goes on through
    // plain reads and writes. Any other error is a real one and ends it.
    if (LastDosError != kErrInvalidFunction) return false;
  }
  return host::CopyThroughCalls(in, out, count, done, readFailed);
}

bool DosCopyStamp(uint16_t in, uint16_t out, uint32_t time) {
  Drive& kind = DriveOfHandle(in);
  if (&kind == &DriveOfHandle(out)) {
    if (kind.CopyStamp(in, out, time)) return true;
    if (LastDosError != kErrInvalidFunction) return false;
  }
  // Between kinds the permission bits go along where both keep them (a private file stays
  // private), without set-id bits, as the owner stays behind; and the packed time.
  uint32_t perm = 0;
  // A mode of 04755 arrives as 0755. Failing to read or set the bits is no error; the time set
  // below alone decides the result.
  if (kind.HandlePerm(in, perm)) DriveOfHandle(out).SetHandlePerm(out, perm & 0777);
  return DosSetHandleTime(out, time);
}

bool HostCopyOwner(uint16_t in, uint16_t out) {
  Drive& kind = DriveOfHandle(in);
  // Between kinds the owner stays behind, and that counts as success so that the copy is not
  // reported as failed.
  return &kind == &DriveOfHandle(out) ? kind.CopyOwner(in, out) : Succeed();
}

bool HostCopyTarget(uint16_t source, const DosPath& targetIn, HostTargetInfo& info, uint16_t* emptyHandle) {
  const std::string target = KindText(targetIn);
  info = HostTargetInfo();
  if (emptyHandle) *emptyHandle = 0;
  const DriveRef d = DriveOf(target);
  return d->CopyTarget(d.drive, source, target, info, emptyHandle);
}

// The outcome is found only in each job's state, as LastDosError is put back. The first target
// picks the kind for the whole batch, so all targets should belong to one kind.
void HostCopyNewFiles(std::vector<HostCopyJob>& jobs, bool keepOwner) {
  for (HostCopyJob& j : jobs) j.state = HostCopyJob::kNotTried;
  // Needed before the first target is looked at below, since an empty list has none.
  if (jobs.empty()) return;
  std::vector<Drive::CopyJob> work;
  work.reserve(jobs.size());
  for (const HostCopyJob& j : jobs) work.push_back({KindText(j.source), KindText(j.target), j.attr, j.state});
  const uint16_t keep = LastDosError;
  DriveOf(work.front().target)->CopyNewFiles(work, keepOwner);
  LastDosError = keep;
  // States go back by position, so a kind must neither reorder nor shorten the list it is given.
  for (std::size_t k = 0; k < jobs.size(); ++k) jobs[k].state = work[k].state;
}

bool HostReplaceFile(const DosPath& freshIn, const DosPath& targetIn) {
  const std::string target = KindText(targetIn);
  const std::string fresh = KindText(freshIn);
  const DriveRef d = DriveOf(target);
  if (d.kind != DriveOf(fresh).kind) return Fail(kErrNotSameDevice);
  return d->ReplaceFile(d.drive, fresh, target);
}

// ---- Drives ----------------------------------------------------------------------------------

bool DosDiskSpace(int drive, uint64_t& freeBytes, uint64_t& totalBytes) {
  freeBytes = totalBytes = 0;
  if (host::Root(drive).empty()) return Fail(kErrInvalidDrive);
  return DriveAt(drive).DiskSpace(drive, freeBytes, totalBytes);
}

bool HostDiskUse(int drive, uint64_t& freeBytes, uint64_t& totalBytes, uint64_t& usedBytes) {
  freeBytes = totalBytes = usedBytes = 0;
  if (host::Root(drive).empty()) return Fail(kErrInvalidDrive);
  return DriveAt(drive).DiskUse(drive, freeBytes, totalBytes, usedBytes);
}

int HostDriveType(int drive, int& reportedDrive) {
  // The drive reports itself unless its kind puts another number here.
  reportedDrive = drive;
  if (host::Root(drive).empty()) return 10;
  return DriveAt(drive).DriveType(drive, reportedDrive);
}

bool DosGetVolumeLabel(int drive, std::string& label) {
  label.clear();
  if (host::Root(drive).empty()) return Fail(kErrInvalidDrive);
  return DriveAt(drive).GetLabel(drive, label);
}

bool DosSetVolumeLabel(int drive, std::string_view label) {
  if (host::Root(drive).empty()) return Fail(kErrInvalidDrive);
  // Cut to 11 characters first and trimmed second: "DATA" followed by seven blanks and an X
  // becomes "DATA". The other way round, the blanks would remain.
  const std::string text = TrimRight(label.substr(0, std::min<std::size_t>(label.size(), 11)));
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20) return Fail(kErrAccessDenied);
  return DriveAt(drive).SetLabel(drive, text);
}

bool LfnHostVolumeInfo(std::string_view root, std::string& fsName, uint16_t& flags) {
  fsName.clear();
  flags = 0;
  if (!LongNamesOn()) return Fail(kErrLfnUnsupported);
  // Only a root names a volume: X:\ (the backslash may be missing, as callers write it).
  if (root.size() < 2 || root[1] != ':' || root.size() > 3 || (root.size() == 3 && root[2] != '\\'))
    return Fail(kErrPathNotFound);
  const char letter = static_cast<char>(root[0] & ~0x20);
  if (letter < 'A' || letter > 'Z') return Fail(kErrInvalidDrive);
  if (host::Root(letter - 'A').empty()) return Fail(kErrInvalidDrive);
  return DriveAt(letter - 'A').VolumeInfo(letter - 'A', fsName, flags);
}

bool HostSectors(int drive, uint32_t firstSector, uint16_t count, void* buffer, bool write) {
  // A letter without a drive is "not ready" here rather than "invalid drive", the same answer as
  // from a kind that offers no sectors.
  if (host::Root(drive).empty()) return Fail(kErrNotReady);
  return DriveAt(drive).Sectors(drive, firstSector, count, buffer, write);
}

bool HostDiskSectors(int drive, uint16_t& bytesPerSector, uint64_t& sectors) {
  if (host::Root(drive).empty()) return Fail(kErrInvalidDrive);
  return DriveAt(drive).DiskSize(drive, bytesPerSector, sectors);
}

}  // namespace quim
