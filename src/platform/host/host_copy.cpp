// What a file copy asks of the host beyond plain reads and writes: the kernel's own copy
// between two descriptors, holes kept, the source's mode and exact times, a commit to the
// disk, and the one-step replacement of a finished copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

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

}  // namespace host

using namespace host;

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
  if (::futimens(out, ts) != 0) return FailErrno(errno);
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
  const int in = HandleFd(source);
  if (in < 0) return Fail(kErrBadHandle);
  Resolved r;
  if (!Resolve(target, r)) return false;
  if (!r.exists) return Succeed();
  info.exists = true;
  struct stat st;
  if (::fstat(in, &st) != 0) return FailErrno(errno);
  info.plainFile = S_ISREG(r.st.st_mode);
  info.sameFile = r.st.st_dev == st.st_dev && r.st.st_ino == st.st_ino;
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
