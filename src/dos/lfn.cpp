// Long file name services: the one user of the host's long-name functions.
#include "dos/lfn.h"

#include <string>

namespace quim {

uint16_t HostWindowsVersion = 0;
uint8_t LfnActive = 0;

// Until this has run both globals are 0, so the calls that need long names refuse and the Any
// calls take the plain functions.
void DetectLfn() {
  uint16_t ax = HostQueryWindows();
  uint8_t al = static_cast<uint8_t>(ax & 0xFF);
  // No enhanced mode, or Windows/386 2.x, answers with one of these.
  HostWindowsVersion = (al == 0x00 || al == 0x01 || al == 0x80 || al == 0xFF) ? 0 : ax;
  // The low byte is the major version: 0x0A03 gives 3 and leaves long names off, 4 and up turns
  // them on. The zeroing above matters here, since 0x80 and 0xFF would otherwise pass as versions
  // over 3.
  LfnActive = (HostWindowsVersion & 0xFF) > 3 ? 1 : 0;
}

namespace {

// The record as the find data leaves it: an 8.3 name without alias is its own alias.
void CompleteRecord(LfnSearchRec& rec) {
  // 12 is the full length of an 8.3 name; a longer name without alias leaves shortName empty.
  if (rec.shortName.empty() && rec.name.size() <= 12) rec.shortName = rec.name.view();
}

// The one entry path names, its search closed again at once.
bool FindEntry(const DosPath& path, LfnSearchRec& rec) {
  if (!LfnFindFirst(path, kAttrAny, rec)) return false;
  LfnFindClose(rec);
  return true;
}

// Truename of the given kind; the caller's LastDosError is left as it was.
bool TruenameOf(const DosPath& path, int kind, ShortStr<255>& out) {
  // Cleared first, so a failure leaves "" and shows in the return value alone.
  out.clear();
  uint16_t keep = LastDosError;
  std::string result;
  bool ok = DosTruename(path, kind, result);
  LastDosError = keep;
  if (ok) out = result;
  return ok;
}

}  // namespace

bool LfnFindFirst(const DosPath& path, uint8_t attr, LfnSearchRec& rec, uint8_t required) {
  rec = LfnSearchRec();
  if (!LfnHostFindFirst(path, attr, required, rec)) return false;
  CompleteRecord(rec);
  return true;
}

bool LfnFindNext(LfnSearchRec& rec) {
  if (!LfnHostFindNext(rec)) {
    // The close may change LastDosError, so the code that ended the search is put back after it. A
    // loop that runs until false needs no close of its own; one that stops early must call
    // LfnFindClose.
    uint16_t err = LastDosError;
    LfnFindClose(rec);
    LastDosError = err;
    return false;
  }
  CompleteRecord(rec);
  return true;
}

void LfnFindClose(LfnSearchRec& rec) { LfnHostFindClose(rec); }

bool LfnFileTimes(const DosPath& path, int action, uint32_t& value) {
  // Works on a copy, so value stays as it was on failure and for actions other than 4, 6 and 8.
  // Action 6 hands back the upper 16 bits only: 0x12345678 becomes 0x12340000.
  uint32_t v = value;
  if (!DosPathTimes(path, action, v)) return false;
  if (action == 4 || action == 8) value = v;
  else if (action == 6) value = v & 0xFFFF0000u;
  return true;
}

bool LfnRename(const DosPath& oldName, const DosPath& newName) {
  // Refuses without setting LastDosError, so the code found there afterwards may belong to an
  // earlier call. The other calls that test LfnActive first do the same.
  if (!LfnActive) return false;
  return DosRename(oldName, newName, true);
}

bool LfnGetCurDir(CurDirDrive drive, ShortStr<255>& longPath) {
  if (!LfnActive) return false;
  longPath.clear();
  std::string cur;
  DosGetCurDir(drive, cur);
  if (LastDosError != 0) return false;
  // Code 0 means the current drive and the others count from 1, while d counts from 0: code 3
  // gives d = 2 and the letter 'C'.
  const int d = drive.code == 0 ? DosGetDrive() : drive.code - 1;
  std::string full = std::string(1, static_cast<char>('A' + d)) + ":\\" + cur;
  ShortStr<255> lp;
  if (LongPathOf(full, lp)) longPath = lp;
  return LastDosError == 0;
}

bool LfnMkDir(const DosPath& path) {
  if (!LfnActive) return false;
  return DosMkDir(path, true);
}

bool LfnRmDir(const DosPath& path) {
  if (!LfnActive) return false;
  return DosRmDir(path);
}

bool LfnCreateNew(const DosPath& path, uint8_t attr) {
  if (!LfnActive) return false;
  uint16_t handle = 0;
  if (!DosCreateNew(path, attr, handle, true)) return false;
  DosClose(handle);  // a failing close only leaves its code
  return true;
}

bool LfnErase(const DosPath& path) {
  if (!LfnActive) return false;
  return DosDelete(path);
}

bool LongNameOf(const DosPath& path, ShortStr<255>& longName) {
  longName.clear();
  LfnSearchRec rec;
  if (!FindEntry(path, rec)) return false;
  longName = rec.name;
  return true;
}

ShortStr<255> LongNameOrEmpty(const DosPath& path) {
  ShortStr<255> name;
  // The result can be ignored because LongNameOf clears name before it searches.
  LongNameOf(path, name);
  return name;
}

bool ShortNameOf(const DosPath& path, ShortStr<12>& shortName) {
  shortName.clear();
  LfnSearchRec rec;
  if (!FindEntry(path, rec)) return false;
  shortName = rec.shortName;
  return true;
}

bool ShortPathOf(const DosPath& path, ShortStr<255>& shortPath) {
  return TruenameOf(path, 1, shortPath);
}

bool LongPathOf(const DosPath& path, ShortStr<255>& longPath) {
  // Returns with longPath untouched when long names are off; ShortPathOf has no such test and asks
  // the host either way.
  if (!LfnActive) return false;
  return TruenameOf(path, 2, longPath);
}

// Cuts the extension off first, then splits the rest at its last backslash. "C:\DOCS\notes.txt"
// has n = 17 and low = 13; the dot at 14 gives ext ".txt", and what remains gives dir "C:\DOCS\"
// and name "notes". Without a backslash dir stays empty.
void SplitLongPath(std::string_view path, ShortStr<255>& dir, ShortStr<255>& name, ShortStr<4>& ext) {
  dir.clear();
  name.clear();
  ext.clear();
  std::string_view p = path.substr(0, std::min<std::size_t>(path.size(), 255));
  // Positions are 1-based as in the rule: n down to max(1, n - 4).
  const std::size_t n = p.size();
  const std::size_t low = n > 5 ? n - 4 : 1;
  // Going backwards makes the last dot win: "x.tar.gz" gives ".gz" and leaves "x.tar". As low is
  // at least 1, an empty path skips the loop.
  for (std::size_t i = n; i >= low && i >= 1; --i) {
    if (p[i - 1] == '.') {
      ext = p.substr(i - 1, 4);
      p = p.substr(0, std::max<std::size_t>(1, i - 1));
      break;
    }
  }
  for (std::size_t i = p.size(); i >= 1; --i) {
    if (p[i - 1] == '\\') {
      name = p.substr(i);
      dir = p.substr(0, i);
      return;
    }
  }
  name = p;
}

ShortStr<255> LongNameBody(std::string_view path) {
  ShortStr<255> dir, name;
  ShortStr<4> ext;
  SplitLongPath(path, dir, name, ext);
  return name;
}

ShortStr<4> LongNameExt(std::string_view path) {
  ShortStr<255> dir, name;
  ShortStr<4> ext;
  SplitLongPath(path, dir, name, ext);
  return ext;
}

bool FindFirstAny(const DosPath& path, uint8_t attr, LfnSearchRec& rec) {
  // The choice is made anew on each call, so a search begun here must go on through FindNextAny
  // with LfnActive unchanged.
  return LfnActive ? LfnFindFirst(path, attr, rec) : DosFindFirst(path, attr, rec);
}
bool FindNextAny(LfnSearchRec& rec) { return LfnActive ? LfnFindNext(rec) : DosFindNext(rec); }
bool EraseAny(const DosPath& path) { return LfnActive ? LfnErase(path) : DosDelete(path); }
bool MkDirAny(const DosPath& path) { return LfnActive ? LfnMkDir(path) : DosMkDir(path, false); }
bool RmDirAny(const DosPath& path) { return LfnActive ? LfnRmDir(path) : DosRmDir(path); }
bool RenameAny(const DosPath& oldName, const DosPath& newName) {
  return LfnActive ? LfnRename(oldName, newName) : DosRename(oldName, newName, false);
}

}  // namespace quim
