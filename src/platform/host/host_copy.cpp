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
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/host/host_files.h"
#include "platform/system/work_pool.h"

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

// Names the unnamed file fd name in the directory dirfd (AT_FDCWD: name is a path); any thread.
static int LinkUnnamedAt(int fd, int dirfd, const char* name) {
  // The descriptor itself where the user may (it needs CAP_DAC_READ_SEARCH), which spares
  // the kernel the walk through /proc; else its /proc link.
  static std::atomic<bool> direct{true};
  int r;
  if (direct.load(std::memory_order_relaxed)) {
    do r = ::linkat(fd, "", dirfd, name, AT_EMPTY_PATH);
    while (r != 0 && errno == EINTR);
    if (r == 0 || (errno != EPERM && errno != ENOENT && errno != EINVAL)) return r;
    direct.store(false, std::memory_order_relaxed);
  }
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  do r = ::linkat(AT_FDCWD, proc, dirfd, name, AT_SYMLINK_FOLLOW);
  while (r != 0 && errno == EINTR);
  return r;
}

static int LinkUnnamed(int fd, const std::string& path) { return LinkUnnamedAt(fd, AT_FDCWD, path.c_str()); }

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

// Gives the file fd (stat st, to be named name) the DOS attributes attr; 0 or the errno.
// Touches nothing shared: any thread.
static int SetDosAttr(int fd, const struct stat& st, const std::string& name, uint8_t attr) {
  constexpr uint8_t kStored = kAttrHidden | kAttrSystem | kAttrArchive;
  char value[64];
  const ssize_t len = ::fgetxattr(fd, "user.DOSATTRIB", value, sizeof value);
  const uint8_t have = AttrFrom(st.st_mode, name, len >= 0 ? ParseDosAttrib(value, len) : -1);
  uint8_t want = attr & kStored;
  if (!name.empty() && name[0] == '.') want |= kAttrHidden;
  if (want != (have & kStored)) {
    const int n = std::snprintf(value, sizeof value, "0x%x", want);
    if (::fsetxattr(fd, "user.DOSATTRIB", value, static_cast<std::size_t>(n), 0) != 0) return EACCES;
  }
  if (static_cast<bool>(attr & kAttrReadOnly) != static_cast<bool>(have & kAttrReadOnly)) {
    mode_t mode = st.st_mode & 07777;
    mode = (attr & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (::fchmod(fd, mode) != 0) return errno;
  }
  return 0;
}

bool host::FolderDrives::StageAttr(uint16_t handle, uint8_t attr) {
  auto it = std::find_if(staged.begin(), staged.end(), [handle](const Staged& s) { return s.handle == handle; });
  if (it == staged.end()) return Fail(kErrBadHandle);
  const int fd = HandleFd(handle);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return Fail(kErrBadHandle);
  const int err = SetDosAttr(fd, st, it->name, attr);
  if (err == EACCES) return Fail(kErrAccessDenied);
  return err == 0 ? Succeed() : FailErrno(err);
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

bool host::FolderDrives::HandlePerm(uint16_t handle, uint32_t& perm) {
  const int fd = HandleFd(handle);
  if (fd < 0) return Fail(kErrBadHandle);
  struct stat st;
  if (::fstat(fd, &st) != 0) return FailErrno(errno);
  perm = st.st_mode & 07777;
  return Succeed();
}

bool host::FolderDrives::SetHandlePerm(uint16_t handle, uint32_t perm) {
  const int fd = HandleFd(handle);
  if (fd < 0) return Fail(kErrBadHandle);
  return ::fchmod(fd, static_cast<mode_t>(perm)) == 0 ? Succeed() : FailErrno(errno);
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

// ---- Many small files at once ---------------------------------------------------------------

namespace {

// One source and target directory of a batch, as the threads reach them.
struct DirPair {
  std::string sourceHost, targetHost;
  int sourceFd = -1, targetFd = -1;
  std::shared_ptr<Listing> sources;
  mutable std::atomic<bool> noUnnamed{false};
  DirPair() = default;
  DirPair(DirPair&& o) noexcept
      : sourceHost(std::move(o.sourceHost)), targetHost(std::move(o.targetHost)), sourceFd(o.sourceFd),
        targetFd(o.targetFd), sources(std::move(o.sources)) {}
};

// A job as the threads see it: host names only, and what becomes of it.
struct HostJob {
  std::size_t pair = 0;
  const DirPair* dirs = nullptr;  // pairs[pair], once pairs is complete
  std::string source, target;  // host names in their directories
  uint64_t dev = 0, ino = 0;   // the source as its search saw it
  uint8_t attr = 0;
  bool copied = false;
};

int OpenDir(const std::string& host) {
  int fd;
  do fd = ::open(host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

std::string AddSeparator(const std::string& dir) {
  return !dir.empty() && (dir.back() == '\\' || dir.back() == '/') ? dir : dir + "\\";
}

std::string Folded(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

// The data of in (size bytes from its start) into out, by the kernel where it can.
bool CopyAll(int in, int out, uint64_t size) {
  uint64_t done = 0;
  bool kernel = true;
  std::unique_ptr<char[]> buffer;
  while (done < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(size - done, 1u << 30));
    if (kernel) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
      if (n > 0) {
        done += static_cast<uint64_t>(n);
        continue;
      }
      if (n == 0) return true;  // the source got shorter: what it holds is copied
      if (errno == EINTR) continue;
      if (DiskFull(errno)) return false;
      kernel = false;
    }
    if (!buffer) buffer.reset(new (std::nothrow) char[1 << 16]);
    if (!buffer) return false;
    const ssize_t n = ::read(in, buffer.get(), std::min<std::size_t>(want, 1 << 16));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    for (ssize_t put = 0; put < n;) {
      const ssize_t w = ::write(out, buffer.get() + put, static_cast<std::size_t>(n - put));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      put += w;
    }
    done += static_cast<uint64_t>(n);
  }
  return true;
}

// One file, on whichever thread: what CopyFileData does for a new target, with no shared
// state touched. False with nothing made.
bool CopyOne(HostJob& job, mode_t umaskBits, bool keepOwner) {
  const DirPair& d = *job.dirs;
  int in;
  do in = ::openat(d.sourceFd, job.source.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  while (in < 0 && errno == EINTR);
  if (in < 0) return false;
  struct stat st;
  // The entry the search saw, a plain file with data and no holes or set-id bits: anything
  // else is the ordinary copy's to meet.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != job.dev || st.st_ino != job.ino ||
      st.st_size == 0 || static_cast<uint64_t>(st.st_blocks) * 512 < static_cast<uint64_t>(st.st_size) ||
      (st.st_mode & 06000)) {
    ::close(in);
    return false;
  }
  const mode_t mode = st.st_mode & 01777;
  int out = -1;
  if (!d.noUnnamed.load(std::memory_order_relaxed)) {
    do out = ::openat(d.targetFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    while (out < 0 && errno == EINTR);
    // A file system without unnamed files: the ordinary copy uses a named temporary.
    if (out < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
      d.noUnnamed.store(true, std::memory_order_relaxed);
  }
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = CopyAll(in, out, static_cast<uint64_t>(st.st_size));
  if (ok && keepOwner && ::fchown(out, st.st_uid, st.st_gid) != 0) ::fchown(out, static_cast<uid_t>(-1), st.st_gid);
  // The mode the umask took bits of (and any a new owner cleared).
  if (ok && ((mode & ~umaskBits) != mode || keepOwner)) ok = ::fchmod(out, mode) == 0;
  if (ok) CopyXattrs(in, out);
  if (ok && job.attr != kAttrArchive) {
    struct stat now = st;
    now.st_mode = S_IFREG | mode;
    ok = SetDosAttr(out, now, job.target, job.attr) == 0;
  }
  // The access time the source had before this copy read it, as cp -p keeps it.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && ::futimens(out, times) == 0;
  ::close(in);
  ok = ok && LinkUnnamedAt(out, d.targetFd, job.target.c_str()) == 0;
  if (::close(out) != 0 && ok) {
    // What the close reports lost may be the data: the name does not stay.
    ::unlinkat(d.targetFd, job.target.c_str(), 0);
    ok = false;
  }
  return ok;
}

}  // namespace

void host::FolderDrives::CopyNewFiles(std::vector<CopyJob>& jobs, bool keepOwner) {
  // The directories of the jobs resolved and listed once each, and the names of a target
  // directory folded once: no name is probed on the disk.
  std::vector<DirPair> pairs;
  std::vector<std::string> pairDirs;  // the DOS source and target directory of each pair
  std::vector<HostJob> work;
  std::vector<std::size_t> place;  // the job each piece of work is
  work.reserve(jobs.size());
  place.reserve(jobs.size());
  std::unordered_set<std::string> taken;
  std::string sourceDir, targetDir, sourceLeaf, targetLeaf;
  for (CopyJob& j : jobs) j.state = HostCopyJob::kLeft;
  // Without /proc an unnamed file may not get its name: the ordinary copy names a temporary.
  if (!UnnamedFilesWork()) return;
  std::size_t i = 0;
  for (; i < jobs.size(); ++i) {
    CopyJob& j = jobs[i];
    SplitLast(j.source, sourceDir, sourceLeaf);
    SplitLast(j.target, targetDir, targetLeaf);
    if (pairs.empty() || pairDirs[pairDirs.size() - 2] != sourceDir || pairDirs.back() != targetDir) {
      Resolved rs, rt;
      if (DriveOf(j.source).kind != this || DriveOf(j.target).kind != this) break;
      if (!Resolve(AddSeparator(sourceDir), rs) || !Resolve(AddSeparator(targetDir), rt)) break;
      DirPair p;
      p.sourceHost = rs.host;
      p.targetHost = rt.host;
      p.sources = GetListing(rs.host);
      const std::shared_ptr<Listing> targets = GetListing(rt.host);
      if (!p.sources || !targets) break;
      taken.clear();
      taken.reserve(targets->entries.size() + jobs.size() - i);
      for (const NameEntry& e : targets->entries)
        if (!e.gone) taken.insert(Folded(e.host));
      p.sourceFd = OpenDir(rs.host);
      p.targetFd = OpenDir(rt.host);
      pairs.push_back(std::move(p));
      pairDirs.push_back(sourceDir);
      pairDirs.push_back(targetDir);
      if (pairs.back().sourceFd < 0 || pairs.back().targetFd < 0) break;
    }
    HostJob h;
    bool ident = false, namedByIdentity = false;
    uint64_t unused = 0;
    if (!ComponentIdentity(sourceLeaf, h.source, ident, h.dev, h.ino) || !ident) continue;
    // The new name is the source's own host name, never one made up from the shown text.
    if (targetLeaf.find('\0') == std::string::npos ||
        !ComponentIdentity(targetLeaf, h.target, namedByIdentity, unused, unused) || h.target.size() > NAME_MAX)
      continue;
    if (!taken.insert(Folded(h.target)).second) {
      j.state = HostCopyJob::kTaken;
      break;
    }
    // What the search saw must still be a plain file of the listing.
    const int at = EntryByHost(*pairs.back().sources, h.source);
    if (at < 0 || pairs.back().sources->entries[static_cast<std::size_t>(at)].dtype != DT_REG) continue;
    h.attr = j.attr;
    h.pair = pairs.size() - 1;
    work.push_back(std::move(h));
    place.push_back(i);
  }
  // After a name that is taken, nothing is done before its question; the names after it
  // that the same directory holds are told (kTaken), so that the caller asks about them
  // without another batch for each. A directory that cannot be reached leaves every job
  // after it to the ordinary copy.
  if (i < jobs.size() && jobs[i].state == HostCopyJob::kTaken) {
    const std::string lastTargetDir = targetDir;
    for (std::size_t k = i + 1; k < jobs.size(); ++k) {
      CopyJob& j = jobs[k];
      j.state = HostCopyJob::kNotTried;
      SplitLast(j.target, targetDir, targetLeaf);
      std::string host;
      bool ident = false;
      uint64_t unused = 0;
      if (targetDir == lastTargetDir && ComponentIdentity(targetLeaf, host, ident, unused, unused) &&
          taken.count(Folded(host)))
        j.state = HostCopyJob::kTaken;
    }
  }
  for (HostJob& h : work) h.dirs = &pairs[h.pair];

  // Quim never changes its umask: it is read once.
  static const mode_t umaskBits = [] {
    const mode_t bits = ::umask(0);
    ::umask(bits);
    return bits;
  }();
  ShareOut(work.size(), [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) work[k].copied = CopyOne(work[k], umaskBits, keepOwner);
  });
  for (std::size_t k = 0; k < work.size(); ++k) {
    if (!work[k].copied) continue;
    jobs[place[k]].state = HostCopyJob::kCopied;
    NoteCreated(work[k].dirs->targetHost, work[k].target, DT_REG);
  }
  for (const DirPair& p : pairs) {
    CloseFd(p.sourceFd);
    CloseFd(p.targetFd);
  }
}

}  // namespace quim
