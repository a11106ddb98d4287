// Making, removing and renaming entries, and full path names.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "base/strings.h"
#include "platform/cp437.h"
#include "platform/host/host_files.h"
#include "platform/system/work_pool.h"

namespace quim {
namespace host {
namespace {

bool IsSomeCurrentDir(const std::string& host) {
  for (int d = 0; d < kDrives; ++d)
    if (!Root(d).empty() && JoinHost(Root(d), CurDirParts(d)) == host) return true;
  return false;
}

bool DirIsEmpty(const std::string& host) {
  auto listing = GetListing(host);
  return listing && listing->entries.empty();
}

// Drives whose current directory lay inside a renamed directory follow it.
void FollowRename(const std::string& from, const std::string& to) {
  for (int d = 0; d < kDrives; ++d) {
    if (Root(d).empty()) continue;
    std::string cur = JoinHost(Root(d), CurDirParts(d));
    if (cur != from && cur.compare(0, from.size() + 1, from + "/") != 0) continue;
    std::string moved = to + cur.substr(from.size());
    std::vector<std::string> parts;
    if (DriveOfHostPath(moved, &parts) == d) CurDirParts(d) = parts;
    else CurDirParts(d).clear();
  }
  SyncWorkingDir();
}

}  // namespace
}  // namespace host

using namespace host;

bool host::FolderDrives::MkDir(int, std::string_view path, bool longNames) {
  Resolved r;
  if (!Resolve(path, r)) return false;
  if (r.exists) return Fail(kErrAccessDenied);
  std::string name;
  if (!LeafToMake(r, longNames, name)) return false;
  std::string host = JoinHost(r.parent, name);
  if (::mkdir(host.c_str(), 0777) != 0) return FailErrno(errno, ErrWhere::kMakeRemoveDir);
  NoteCreated(r.parent, name, DT_DIR);
  return Succeed();
}

bool host::FolderDrives::RmDir(int, std::string_view path) {
  Resolved r;
  if (!ResolveExisting(path, r)) return false;
  if (!S_ISDIR(r.st.st_mode)) return Fail(kErrPathNotFound);
  if (IsSomeCurrentDir(r.host)) return Fail(kErrCurrentDir);
  if (r.isRoot) return Fail(kErrAccessDenied);
  if (!(r.st.st_mode & S_IWUSR)) return Fail(kErrAccessDenied);
  if (r.isLink) {
    // A link to a directory goes the way an empty directory would; its target stays.
    if (!DirIsEmpty(r.host)) return Fail(kErrAccessDenied);
    if (::unlink(r.host.c_str()) != 0) return FailErrno(errno, ErrWhere::kMakeRemoveDir);
  } else if (::rmdir(r.host.c_str()) != 0) {
    return FailErrno(errno, ErrWhere::kMakeRemoveDir);
  }
  NoteRemoved(r.parent, r.leaf, DT_DIR);
  InvalidateDir(r.host);
  return Succeed();
}

bool host::FolderDrives::DirWithin(std::string_view inner, std::string_view outer) {
  Resolved in, out;
  if (!ResolveExisting(inner, in) || !ResolveExisting(outer, out)) return false;
  char* real = ::realpath(in.host.c_str(), nullptr);
  if (!real) return false;
  std::string walk(real);
  ::free(real);
  for (;;) {
    struct stat st;
    if (::stat(walk.c_str(), &st) == 0 && st.st_dev == out.st.st_dev && st.st_ino == out.st.st_ino)
      return true;
    if (walk == "/" || walk.empty()) return false;
    const size_t slash = walk.rfind('/');
    walk = slash == 0 || slash == std::string::npos ? "/" : walk.substr(0, slash);
  }
}

bool host::FolderDrives::RemoveLink(int, std::string_view path) {
  Resolved r;
  if (!ResolveExisting(path, r)) return false;
  if (!r.isLink || r.isRoot) return Fail(kErrAccessDenied);
  if (::unlink(r.host.c_str()) != 0) return FailErrno(errno);
  NoteRemoved(r.parent, r.leaf, DT_UNKNOWN);
  return Succeed();
}

bool host::FolderDrives::Delete(int, std::string_view path) {
  Resolved r;
  if (!ResolveExisting(path, r)) return false;
  if (S_ISDIR(r.st.st_mode)) return Fail(kErrAccessDenied);
  if (!(r.st.st_mode & S_IWUSR) && !S_ISLNK(r.st.st_mode)) return Fail(kErrAccessDenied);
  if (::unlink(r.host.c_str()) != 0) return FailErrno(errno);
  // Neither a directory nor a link to one: on no directory's way.
  NoteRemoved(r.parent, r.leaf, DT_REG);
  return Succeed();
}

namespace host {
namespace {

// An unlink costs a trip through the file system's journal: a few of them already pay for
// a thread.
constexpr std::size_t kUnlinkBlock = 8;

// What became of one file of EraseFiles: erased, passed over, or an errno.
constexpr int kErased = 0, kNotAFile = -1, kReplaced = -2;

struct Doomed {
  std::string host;
  uint64_t ino = 0;  // as the listing names it
};

// Unlinks one listed file of the open directory dirfd unless its name now holds another
// entry; a directory, or a link to one, is no file of it. Touches nothing shared: several
// threads erase at once.
int EraseListed(int dirfd, const Doomed& f) {
  struct stat own;
  if (::fstatat(dirfd, f.host.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? kReplaced : errno;
  if (own.st_ino != f.ino) return kReplaced;
  if (S_ISDIR(own.st_mode)) return kNotAFile;
  struct stat target;
  if (S_ISLNK(own.st_mode) && ::fstatat(dirfd, f.host.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode))
    return kNotAFile;
  return ::unlinkat(dirfd, f.host.c_str(), 0) == 0 ? kErased : errno;
}

}  // namespace
}  // namespace host

// Read-only files go without their bits cleared first: the host's unlink does not ask for
// them, and a file that stays keeps its protection.
bool host::FolderDrives::EraseFiles(int, std::string_view dir, std::string& failed, const FilesListed& listed) {
  Resolved r;
  if (!ResolveExisting(dir, r) || r.isLink || !S_ISDIR(r.st.st_mode)) return Succeed();
  // The directory itself, never a link put in its place since it was resolved.
  const int fd = ::open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Succeed();
  struct stat st;
  std::shared_ptr<Listing> listing;
  if (::fstat(fd, &st) == 0 && st.st_dev == r.st.st_dev && st.st_ino == r.st.st_ino)
    listing = GetListing(r.host, fd, &st);
  std::vector<Doomed> files;
  if (listing) {
    files.reserve(listing->entries.size());
    for (const NameEntry& e : listing->entries)
      if (!e.gone && e.dtype != DT_DIR) files.push_back({e.host, e.dino});
  }
  if (listed) listed(files.size());
  std::vector<int> result(files.size(), kNotAFile);
  ShareOut(files.size(), kUnlinkBlock, [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) result[k] = EraseListed(fd, files[k]);
  });
  ::close(fd);
  int firstFailure = -1;
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (result[k] == kErased) NoteRemoved(r.host, files[k].host, DT_REG);
    else if (result[k] != kNotAFile && firstFailure < 0) firstFailure = static_cast<int>(k);
  }
  if (firstFailure < 0) return Succeed();
  const int err = result[static_cast<std::size_t>(firstFailure)];
  failed = FromKindText(dir).shown() + DosNameOf(r.host, files[static_cast<std::size_t>(firstFailure)].host, true);
  return err == kReplaced ? Fail(kErrFileNotFound) : FailErrno(err);
}

namespace host {
namespace {

// The new long name of an entry that keeps the beginning or the end of the old one as it
// is shown keeps the host bytes behind them: a name whose characters CP437 lacks (shown as
// '?') can change its extension alone. False when nothing such is kept (the typed name is
// made as it is).
bool KeptHostBytes(const std::string& oldHost, std::string_view typed, std::string& hostName) {
  // The old name character by character as it is shown, and the host bytes of each.
  std::vector<std::string> pieces;
  std::string shown;
  for (std::size_t i = 0; i < oldHost.size();) {
    std::size_t length = 1;
    for (std::size_t n = std::min<std::size_t>(4, oldHost.size() - i); n > 1; --n)
      if (Utf8ToCp437(std::string_view(oldHost).substr(i, n)).size() == 1) {
        length = n;
        break;
      }
    pieces.push_back(oldHost.substr(i, length));
    shown += Utf8ToCp437(pieces.back());
    i += length;
  }
  if (shown.size() != pieces.size()) return false;
  std::size_t front = 0, back = 0;
  while (front < shown.size() && front < typed.size() && shown[front] == typed[front]) ++front;
  while (back < shown.size() - front && back < typed.size() - front &&
         shown[shown.size() - 1 - back] == typed[typed.size() - 1 - back])
    ++back;
  auto lossy = [&](std::size_t k) { return Cp437ToUtf8(shown.substr(k, 1)) != pieces[k]; };
  bool keepsLossy = false;
  for (std::size_t k = 0; k < front; ++k) keepsLossy = keepsLossy || lossy(k);
  for (std::size_t k = shown.size() - back; k < shown.size(); ++k) keepsLossy = keepsLossy || lossy(k);
  if (!keepsLossy) return false;
  std::string middle;
  const std::string_view typedMiddle = typed.substr(front, typed.size() - front - back);
  if (!typedMiddle.empty() && !NewLeafName(typedMiddle, true, middle)) return false;
  hostName.clear();
  for (std::size_t k = 0; k < front; ++k) hostName += pieces[k];
  hostName += middle;
  for (std::size_t k = shown.size() - back; k < shown.size(); ++k) hostName += pieces[k];
  if (hostName.size() > NAME_MAX || hostName == "." || hostName == "..") return Fail(kErrPathNotFound);
  return true;
}

bool RenameEntry(std::string_view oldPath, std::string_view newPath, bool longNames, bool acrossLetters) {
  // Two letters were told apart by the caller; a host path may still lead into a drive.
  Resolved ro, rn;
  if (!ResolveExisting(oldPath, ro)) return false;
  if (ro.isRoot || ro.leaf.empty()) return Fail(kErrAccessDenied);
  if (!Resolve(newPath, rn)) return false;
  if (!acrossLetters && ro.drive >= 0 && rn.drive >= 0 && ro.drive != rn.drive) return Fail(kErrNotSameDevice);
  if (rn.typedLeaf.empty() || rn.isRoot) return Fail(kErrPathNotFound);
  std::string name;
  bool sameEntry = rn.exists && rn.parent == ro.parent && rn.leaf == ro.leaf;
  const bool typedAsIs = longNames && newPath.find('\0') == std::string_view::npos;
  if (typedAsIs && KeptHostBytes(ro.leaf, rn.typedLeaf, name)) {
    // Not the entry the shown name may find, but the one of that very host name.
    struct stat st;
    sameEntry = JoinHost(rn.parent, name) == ro.host;
    if (!sameEntry && ::lstat(JoinHost(rn.parent, name).c_str(), &st) == 0) return Fail(kErrAccessDenied);
  } else {
    if (rn.exists && !sameEntry) return Fail(kErrAccessDenied);
    if (!LeafToMake(rn, longNames, name)) return false;
  }
  std::string target = JoinHost(rn.parent, name);
  if (target == ro.host) return Succeed();
  if (::renameat2(AT_FDCWD, ro.host.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // The file system cannot refuse to replace; look first.
      struct stat st;
      if (!sameEntry && ::lstat(target.c_str(), &st) == 0) return Fail(kErrAccessDenied);
      if (::rename(ro.host.c_str(), target.c_str()) != 0) return FailErrno(errno);
    } else {
      return FailErrno(err);
    }
  }
  if (ro.parent == rn.parent) CarryAlias(ro.parent, ro.leaf, name);
  InvalidateDir(ro.parent);
  InvalidateDir(rn.parent);
  if (S_ISDIR(ro.st.st_mode)) {
    InvalidateDir(ro.host);
    FollowRename(ro.host, target);
  }
  return Succeed();
}

}  // namespace
}  // namespace host

bool host::FolderDrives::Rename(int, std::string_view oldPath, std::string_view newPath, bool longNames) {
  return RenameEntry(oldPath, newPath, longNames, false);
}

bool host::FolderDrives::RenameAcross(int, int, std::string_view oldPath, std::string_view newPath,
                                      bool longNames) {
  return RenameEntry(oldPath, newPath, longNames, true);
}

bool host::FolderDrives::Truename(int, std::string_view path, int kind, std::string& result) {
  Resolved r;
  if (kind == 0 ? !Resolve(path, r) : !ResolveExisting(path, r)) return false;
  bool shortForm = kind != 2;
  std::string base = r.drive >= 0 ? Root(r.drive) : std::string("/");
  char sep = r.drive >= 0 ? '\\' : '/';
  std::string out = r.drive >= 0 ? std::string(1, static_cast<char>('A' + r.drive)) + ":\\" : "/";
  std::string dir = base;
  std::vector<std::string> parts = r.parts;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += DosNameOf(dir, parts[i], shortForm);
    dir = JoinHost(dir, parts[i]);
  }
  if (!r.exists) {
    if (out.back() != sep) out += sep;
    out += UpcaseText(r.typedLeaf);
  }
  result = out;
  return Succeed();
}

}  // namespace quim
