// What a file copy asks of the host beyond plain reads and writes: the kernel's own copy
// between two descriptors, holes kept, the source's mode, owner, extended attributes and
// exact times, a commit to the disk, and files that take their name only when complete.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/host/host_files.h"

namespace quim {
namespace host {
namespace {

// The fallback's buffer when the kernel cannot copy between the two files.
constexpr std::size_t kFallbackBuffer = 1 << 20;

// What the last copy learned of its source, so that one file copied in many steps asks
// about its holes once per stretch of data, not once per step.
struct SourceState {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  bool sparse = false;
  off_t dataEnd = -1;  // end of the stretch of data known to start at or before the position
  bool kernelCopy = true;
  struct timespec accessed {};  // the source's access time before the copy read it
};
SourceState g;

// The one buffer of copies the kernel cannot make, taken on first need.
char* FallbackBuffer() {
  static std::unique_ptr<char[]> buffer;
  if (!buffer) buffer.reset(new (std::nothrow) char[kFallbackBuffer]);
  return buffer.get();
}

bool Knows(int fd, const struct stat& st) {
  return g.fd == fd && g.dev == st.st_dev && g.ino == st.st_ino && g.size == st.st_size;
}

bool DiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

// Moves count bytes of data from in to out at their positions, by the kernel where it can.
// A failure says on which side it happened: only the plain copy can tell them apart, so the
// kernel's failures other than a full disk are tried again the plain way.
bool CopyData(int in, int out, uint64_t count, uint64_t& moved, bool& readFailed) {
  moved = 0;
  readFailed = false;
  while (moved < count) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(count - moved, 1u << 30));
    if (g.kernelCopy) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
      if (n > 0) {
        moved += static_cast<uint64_t>(n);
        continue;
      }
      if (n == 0) return true;  // the end of the source
      if (errno == EINTR) continue;
      if (DiskFull(errno)) return FailErrno(errno);
      g.kernelCopy = false;
    }
    char* const buffer = FallbackBuffer();
    if (!buffer) return Fail(kErrNoMemory);
    const ssize_t n = ::read(in, buffer, std::min(want, kFallbackBuffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      readFailed = true;
      return FailErrno(errno);
    }
    if (n == 0) return true;
    ssize_t written = 0;
    while (written < n) {
      const ssize_t w = ::write(out, buffer + written, static_cast<std::size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        moved += static_cast<uint64_t>(written);
        return FailErrno(errno);
      }
      written += w;
    }
    moved += static_cast<uint64_t>(n);
  }
  return true;
}

// A copy that has an image drive on one side goes through the DOS calls, in steps of the
// fallback's buffer.
}  // namespace

bool CopyThroughCalls(uint16_t in, uint16_t out, uint64_t count, uint64_t& done, bool& readFailed) {
  char* const buf = FallbackBuffer();
  if (!buf) return Fail(kErrNoMemory);
  while (done < count) {
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(count - done, kFallbackBuffer));
    uint32_t got = 0, put = 0;
    if (!DosRead(in, buf, want, got)) {
      readFailed = true;
      return false;
    }
    if (got == 0) break;
    if (!DosWrite(out, buf, got, put)) return false;
    if (put < got) return Fail(kErrDiskFull);
    done += got;
    if (got < want) break;
  }
  return Succeed();
}

void CopyXattrs(int in, int out) {
  ssize_t size = ::flistxattr(in, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::flistxattr(in, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (ssize_t at = 0; at < size;) {
    const char* name = names.data() + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    const ssize_t len = ::fgetxattr(in, name, nullptr, 0);
    if (len < 0) continue;
    value.resize(static_cast<std::size_t>(len) + 1);
    const ssize_t got = ::fgetxattr(in, name, value.data(), value.size());
    if (got < 0) continue;
    // What the target's file system or the user's rights refuse stays behind, as with cp -a.
    ::fsetxattr(out, name, value.data(), static_cast<std::size_t>(got), 0);
  }
}

static int RetryEintr(int (*call)(const char*, const char*), const char* a, const char* b) {
  int r;
  do r = call(a, b);
  while (r != 0 && errno == EINTR);
  return r;
}

static std::string LeafOfHost(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A new file of a name that says what it is, beside the others of dir.
static int OpenTempBeside(const std::string& dir, mode_t mode, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = JoinHost(dir, TempLeafName());
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// An unnamed file is named through its /proc link; without /proc it cannot be.
static bool UnnamedFilesWork() {
  static const bool works = ::access("/proc/self/fd", X_OK) == 0;
  return works;
}

int OpenStaged(const std::string& dir, mode_t mode, std::string& temp) {
  temp.clear();
  if (UnnamedFilesWork()) {
    int fd;
    do fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named temporary does.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  }
  return OpenTempBeside(dir, mode, temp);
}

static int LinkUnnamed(int fd, const std::string& path) {
  // The descriptor itself where the user may (it needs CAP_DAC_READ_SEARCH), which spares
  // the kernel the walk through /proc; else its /proc link.
  static bool direct = true;
  int r;
  if (direct) {
    do r = ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    while (r != 0 && errno == EINTR);
    if (r == 0 || (errno != EPERM && errno != ENOENT && errno != EINVAL)) return r;
    direct = false;
  }
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  do r = ::linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  while (r != 0 && errno == EINTR);
  return r;
}

// Gives the complete file (fd unnamed, or the named temporary temp) the host path path, in
// one step. Without replace, a name taken meanwhile fails with EEXIST.
bool PlaceHost(int fd, const std::string& temp, const std::string& dir, const std::string& path, bool replace) {
  if (temp.empty()) {
    if (!replace) return LinkUnnamed(fd, path) == 0;
    // A link cannot replace: the file gets a temporary name that then takes the target's.
    std::string named;
    for (int attempt = 0;; ++attempt) {
      named = JoinHost(dir, TempLeafName());
      if (LinkUnnamed(fd, named) == 0) break;
      if (errno != EEXIST || attempt == 100) return false;
    }
    if (RetryEintr(::rename, named.c_str(), path.c_str()) == 0) return true;
    const int err = errno;
    ::unlink(named.c_str());
    errno = err;
    return false;
  }
  if (replace) return RetryEintr(::rename, temp.c_str(), path.c_str()) == 0;
  int r;
  do r = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  while (r != 0 && errno == EINTR);
  if (r == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot rename without replacing: a link fails on a taken name.
  if (RetryEintr(::link, temp.c_str(), path.c_str()) != 0) return false;
  ::unlink(temp.c_str());
  return true;
}

namespace {

// ---- Files written whole --------------------------------------------------------------------

enum class StageKind { kUnnamed, kNamedTemp };

struct Staged {
  uint16_t handle = 0;
  StageKind kind = StageKind::kUnnamed;
  std::string parent;   // host directory
  std::string name;     // the host name the file takes
  std::string temp;     // host path of a named temporary
};
std::vector<Staged> staged;

// Takes the record of a staged handle out of the list; false when there is none.
bool TakeStaged(uint16_t handle, Staged& out) {
  for (auto it = staged.begin(); it != staged.end(); ++it) {
    if (it->handle != handle) continue;
    out = *it;
    staged.erase(it);
    return true;
  }
  return false;
}

// A handle of a staged file that was closed behind the list's back (a new start of the
// layer) may come back for another one: only the newest record counts.
void Remember(const Staged& s) {
  staged.erase(std::remove_if(staged.begin(), staged.end(), [&](const Staged& o) { return o.handle == s.handle; }),
               staged.end());
  staged.push_back(s);
}

}  // namespace
}  // namespace host

using namespace host;

bool host::FolderDrives::RenameOver(int, std::string_view source, std::string_view target) {
  Resolved rs, rt;
  if (!ResolveExisting(source, rs) || !ResolveExisting(target, rt)) return false;
  if (rs.isLink || !S_ISREG(rs.st.st_mode) || rt.isLink || !S_ISREG(rt.st.st_mode)) return Fail(kErrAccessDenied);
  if (rs.st.st_dev == rt.st.st_dev && rs.st.st_ino == rt.st.st_ino) return Fail(kErrAccessDenied);
  if (RetryEintr(::rename, rs.host.c_str(), rt.host.c_str()) != 0) return FailErrno(errno);
  InvalidateDir(rs.parent);
  InvalidateDir(rt.parent);
  return Succeed();
}

bool host::FolderDrives::StageFile(int, std::string_view target, bool longNames, uint16_t& handle, bool privateFile) {
  Staged s;
  Resolved r;
  if (!Resolve(target, r)) return false;
  if (r.isRoot || (r.exists && S_ISDIR(r.st.st_mode))) return Fail(kErrAccessDenied);
  if (r.exists) s.name = r.leaf;
  else if (!LeafToMake(r, longNames, s.name)) return false;
  s.parent = r.parent;
  const int fd = OpenStaged(r.parent, privateFile ? 0600 : 0666, s.temp);
  if (fd < 0) return FailErrno(errno);
  s.kind = s.temp.empty() ? StageKind::kUnnamed : StageKind::kNamedTemp;
  if (!s.temp.empty()) NoteCreated(r.parent, LeafOfHost(s.temp), DT_REG);
  if (!InstallFd(fd, kOpenReadWrite, handle)) {
    const uint16_t err = LastDosError;
    if (!s.temp.empty()) {
      ::unlink(s.temp.c_str());
      InvalidateDir(r.parent);
    }
    return Fail(err);
  }
  s.handle = handle;
  Remember(s);
  return Succeed();
}

bool host::FolderDrives::StageAttr(uint16_t handle, uint8_t attr) {
  auto it = std::find_if(staged.begin(), staged.end(), [handle](const Staged& s) { return s.handle == handle; });
  if (it == staged.end()) return Fail(kErrBadHandle);
  const int fd = HandleFd(handle);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return Fail(kErrBadHandle);
  constexpr uint8_t kStored = kAttrHidden | kAttrSystem | kAttrArchive;
  char value[64];
  const ssize_t len = ::fgetxattr(fd, "user.DOSATTRIB", value, sizeof value);
  const uint8_t have = AttrFrom(st.st_mode, it->name, len >= 0 ? ParseDosAttrib(value, len) : -1);
  uint8_t want = attr & kStored;
  if (!it->name.empty() && it->name[0] == '.') want |= kAttrHidden;
  if (want != (have & kStored)) {
    const int n = std::snprintf(value, sizeof value, "0x%x", want);
    if (::fsetxattr(fd, "user.DOSATTRIB", value, static_cast<std::size_t>(n), 0) != 0) return Fail(kErrAccessDenied);
  }
  if (static_cast<bool>(attr & kAttrReadOnly) != static_cast<bool>(have & kAttrReadOnly)) {
    mode_t mode = st.st_mode & 07777;
    mode = (attr & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (::fchmod(fd, mode) != 0) return FailErrno(errno);
  }
  return Succeed();
}

bool host::FolderDrives::PlaceFile(uint16_t handle, bool replace) {
  Staged s;
  if (!TakeStaged(handle, s)) return Fail(kErrBadHandle);
  const std::string path = JoinHost(s.parent, s.name);
  bool ok = true;
  int err = 0;
  if (s.kind == StageKind::kUnnamed) {
    // Named while open: closing an unnamed file would lose it.
    ok = PlaceHost(HandleFd(handle), s.temp, s.parent, path, replace);
    err = errno;
    if (!DosClose(handle) && ok) {
      ok = false;
      err = EIO;
      if (!replace) ::unlink(path.c_str());
    }
  } else {
    ok = DosClose(handle);
    if (!ok) err = EIO;
    if (ok) {
      ok = PlaceHost(-1, s.temp, s.parent, path, replace);
      err = errno;
    }
    if (!ok) ::unlink(s.temp.c_str());
  }
  if (s.kind == StageKind::kNamedTemp || replace || !ok) InvalidateDir(s.parent);
  else NoteCreated(s.parent, s.name, DT_REG);
  if (!ok) return FailErrno(err, replace ? ErrWhere::kGeneric : ErrWhere::kCreateNew);
  return Succeed();
}

void host::FolderDrives::DropFile(uint16_t handle) {
  const uint16_t keep = LastDosError;
  Staged s;
  if (!TakeStaged(handle, s)) return;
  DosClose(handle);
  // An unnamed file is gone with its last descriptor.
  if (s.kind == StageKind::kNamedTemp) {
    ::unlink(s.temp.c_str());
    InvalidateDir(s.parent);
  }
  LastDosError = keep;
}

bool host::FolderDrives::CopyRange(uint16_t inHandle, uint16_t outHandle, uint64_t count, uint64_t& done, bool& readFailed) {
  const int in = HandleFd(inHandle), out = HandleFd(outHandle);
  if (in < 0 || out < 0) return Fail(kErrBadHandle);
  struct stat st;
  if (::fstat(in, &st) != 0) return FailErrno(errno);
  off_t pos = ::lseek(in, 0, SEEK_CUR);
  if (pos < 0) return FailErrno(errno);
  // A copy starts at 0: what an earlier file of that descriptor (and perhaps inode) taught
  // is not about this one.
  if (pos == 0 || !Knows(in, st)) {
    g = SourceState();
    g.fd = in;
    g.dev = st.st_dev;
    g.ino = st.st_ino;
    g.size = st.st_size;
    g.accessed = st.st_atim;
    // Fewer blocks than the size needs: the file has holes worth keeping.
    g.sparse = static_cast<uint64_t>(st.st_blocks) * 512 < static_cast<uint64_t>(st.st_size);
  }
  // What the source holds now is what is copied; a size of 0 may be a file of the kernel's
  // that only a read can measure.
  uint64_t limit = count;
  if (st.st_size > 0) limit = pos < st.st_size ? std::min<uint64_t>(count, static_cast<uint64_t>(st.st_size - pos)) : 0;
  bool holeAtEnd = false;
  while (done < limit) {
    uint64_t run = limit - done;
    if (g.sparse && pos >= g.dataEnd) {
      off_t data = ::lseek(in, pos, SEEK_DATA);
      if (data < 0 && errno != ENXIO) {
        g.sparse = false;  // the file system cannot tell: copy it whole
        if (::lseek(in, pos, SEEK_SET) < 0) return FailErrno(errno);
        continue;
      }
      if (data < 0) {  // a hole up to the end
        if (pos >= g.size) break;
        data = g.size;
      }
      if (data > pos) {
        // A hole: the target gets one of its own by seeking over it.
        const uint64_t skip = std::min<uint64_t>(run, static_cast<uint64_t>(std::min(data, g.size) - pos));
        if (skip == 0) break;  // the end of the source
        if (::lseek(in, pos + static_cast<off_t>(skip), SEEK_SET) < 0 ||
            ::lseek(out, static_cast<off_t>(skip), SEEK_CUR) < 0)
          return FailErrno(errno);
        pos += static_cast<off_t>(skip);
        done += skip;
        holeAtEnd = true;
        continue;
      }
      off_t hole = ::lseek(in, pos, SEEK_HOLE);
      if (hole < 0 || ::lseek(in, pos, SEEK_SET) < 0) return FailErrno(errno);
      g.dataEnd = hole;
    }
    if (g.sparse) run = std::min<uint64_t>(run, static_cast<uint64_t>(g.dataEnd - pos));
    uint64_t moved = 0;
    const bool ok = CopyData(in, out, run, moved, readFailed);
    done += moved;
    pos += static_cast<off_t>(moved);
    if (moved > 0) holeAtEnd = false;
    if (!ok) return false;
    if (moved < run) break;  // the source ended early
  }
  // A hole at the end is a size the data alone would not give.
  if (holeAtEnd) {
    const off_t end = ::lseek(out, 0, SEEK_CUR);
    struct stat ost;
    if (end < 0 || ::fstat(out, &ost) != 0) return FailErrno(errno);
    if (ost.st_size < end && ::ftruncate(out, end) != 0)
      return FailErrno(errno == EFBIG ? ENOSPC : errno);
  }
  return Succeed();
}

bool host::FolderDrives::CopyStamp(uint16_t inHandle, uint16_t outHandle, uint32_t time) {
  const int in = HandleFd(inHandle), out = HandleFd(outHandle);
  if (in < 0 || out < 0) return Fail(kErrBadHandle);
  struct stat src, dst;
  if (::fstat(in, &src) != 0 || ::fstat(out, &dst) != 0) return FailErrno(errno);
  // Set-id bits only go along with the owner, as cp -p keeps them.
  mode_t mode = src.st_mode & 07777;
  if (dst.st_uid != src.st_uid || dst.st_gid != src.st_gid) mode &= 01777;
  if ((dst.st_mode & 07777) != mode && ::fchmod(out, mode) != 0) return FailErrno(errno);
  // The access time the source had before this copy read it, as cp -p keeps it.
  struct timespec ts[2] = {Knows(in, src) ? g.accessed : src.st_atim, src.st_mtim};
  if (PackTime(src.st_mtim.tv_sec) != time) {
    // The caller asks for another time than the source's own.
    int64_t sec = 0;
    if (!UnpackTime(time, sec)) return Fail(kErrInvalidParam);
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = static_cast<time_t>(sec);
    ts[1].tv_nsec = 0;
  }
  // After the mode: an ACL sets the group bits of the mode as it had them.
  CopyXattrs(in, out);
  if (::futimens(out, ts) != 0) return FailErrno(errno);
  return Succeed();
}

bool host::FolderDrives::CopyOwner(uint16_t inHandle, uint16_t outHandle) {
  const int in = HandleFd(inHandle), out = HandleFd(outHandle);
  if (in < 0 || out < 0) return Fail(kErrBadHandle);
  struct stat src;
  if (::fstat(in, &src) != 0) return FailErrno(errno);
  // Not the user's to give away: the copy stays theirs, as with mv.
  if (::fchown(out, src.st_uid, src.st_gid) != 0) ::fchown(out, static_cast<uid_t>(-1), src.st_gid);
  return Succeed();
}

bool host::FolderDrives::Commit(uint16_t handle) {
  const int fd = HandleFd(handle);
  if (fd < 0) return Fail(kErrBadHandle);
  if (::fsync(fd) != 0) return FailErrno(errno == ENOSPC || errno == EDQUOT ? errno : EIO);
  // Clean pages can go: what is read next comes from the disk.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  return Succeed();
}

bool host::FolderDrives::CopyTarget(int, uint16_t source, std::string_view target, HostTargetInfo& info,
                                   uint16_t* emptyHandle) {
  // A source of another kind of drive is never this file.
  const bool ours = &DriveOfHandle(source) == this;
  const int in = ours ? HandleFd(source) : -1;
  if (ours && in < 0) return Fail(kErrBadHandle);
  Resolved r;
  if (!Resolve(target, r)) return false;
  if (!r.exists) return Succeed();
  info.exists = true;
  struct stat st {};
  if (in >= 0 && ::fstat(in, &st) != 0) return FailErrno(errno);
  info.plainFile = S_ISREG(r.st.st_mode);
  info.sameFile = in >= 0 && r.st.st_dev == st.st_dev && r.st.st_ino == st.st_ino;
  info.emptyAlone = !r.isLink && S_ISREG(r.st.st_mode) && r.st.st_size == 0 && r.st.st_nlink == 1 &&
                    (r.st.st_mode & S_IWUSR);
  if (!emptyHandle || !info.emptyAlone || info.sameFile) return Succeed();
  // Never blocks: should the name have become a fifo meanwhile, it is not the file seen.
  const int fd = ::open(r.host.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return FailErrno(errno);
  struct stat now;
  if (::fstat(fd, &now) != 0 || now.st_dev != r.st.st_dev || now.st_ino != r.st.st_ino) {
    ::close(fd);
    return Fail(kErrAccessDenied);
  }
  // O_NONBLOCK stays: reads and writes of a regular file never wait on it.
  return InstallFd(fd, kOpenReadWrite, *emptyHandle);
}

bool host::FolderDrives::ReplaceFile(int, std::string_view fresh, std::string_view target) {
  Resolved rf, rt;
  if (!ResolveExisting(fresh, rf) || !ResolveExisting(target, rt)) return false;
  if (rf.parent != rt.parent || !S_ISREG(rf.st.st_mode) || S_ISDIR(rt.st.st_mode))
    return Fail(kErrAccessDenied);
  if (::rename(rf.host.c_str(), rt.host.c_str()) != 0) return FailErrno(errno);
  InvalidateDir(rt.parent);
  return Succeed();
}

}  // namespace quim
