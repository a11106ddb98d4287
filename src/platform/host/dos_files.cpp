// DOS file handles: the job file table over host file descriptors.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/host/host_files.h"

namespace quim {
namespace host {
namespace {

// Maps DOS handle numbers to host descriptors through one fixed table and does the file input and
// output on them. Opening and creating resolve the DOS path, open a descriptor and pass it to
// Install, which puts it in the lowest free slot; later calls go from the number back to the
// descriptor through Get. The standard handles have no slot: Read and Write send them through
// StandardFd instead. Outcomes are left in LastDosError by way of Fail, FailErrno and Succeed.
constexpr int kTableSize = 255;
// Slots 0 to 4 stay empty, so that a handle number is its own table index and searches begin at 5.
constexpr int kStandard = 5;

// A negative fd marks a free slot. Read and Write check access themselves before they reach the
// descriptor.
struct Handle {
  int fd = -1;
  uint8_t access = kOpenRead;
};

struct HandleState {
  Handle table[kTableSize];
  // Zero means not seeded yet; TempLeafName seeds it on first use.
  uint32_t uniqueState = 0;
};
HandleState g;

int FreeSlot() {
  for (int i = kStandard; i < kTableSize; ++i)
    if (g.table[i].fd < 0) return i;
  return -1;
}

// Handles 0-2 are the process's own; 3 (AUX) and 4 (PRN) act as the null device.
int StandardFd(int h) { return h < 3 ? h : -1; }

// Owns fd from the call on: with a full table it closes the descriptor, so callers must not close
// it again after a failure.
bool Install(int fd, uint8_t access, uint16_t& handle) {
  int slot = FreeSlot();
  if (slot < 0) {
    ::close(fd);
    return Fail(kErrTooManyOpen);
  }
  g.table[slot].fd = fd;
  g.table[slot].access = access;
  handle = static_cast<uint16_t>(slot);
  return Succeed();
}

// The null device takes a slot like a file does. An access value that is neither read nor write
// opens it for both.
bool OpenNul(uint8_t access, uint16_t& handle) {
  int flags = access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR;
  int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) return FailErrno(errno);
  return Install(fd, access, handle);
}

// Opens an existing regular file without ever blocking on a fifo or touching a device.
int OpenRegular(const std::string& host, int flags, int& err) {
  int fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  struct stat st;
  // Asked of the open descriptor, not the path: what is checked here is the very file later read
  // or written, even if the name has changed hands since the lookup.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    err = EACCES;
    return -1;
  }
  // O_NONBLOCK stays: reads and writes of a regular file never wait on it.
  return fd;
}

// Stores the hidden/system/archive bits a new file was asked for, when they differ from
// what it shows by itself.
// made: the file was just made, so it has no stored bits yet.
bool ApplyNewAttr(const std::string& host, const std::string& leaf, uint8_t attr, bool made) {
  uint8_t want = attr & (kAttrHidden | kAttrSystem | kAttrArchive);
  // -1 stands for no stored bits.
  const int stored = made ? -1 : ReadStoredAttr(host);
  uint8_t shown = AttrFrom(S_IFREG | 0600, leaf, stored) & (kAttrHidden | kAttrSystem | kAttrArchive);
  // A new file always carries the archive bit, as DOS sets it on every create.
  want |= kAttrArchive;
  if (!leaf.empty() && leaf[0] == '.') want |= kAttrHidden;
  // Nothing is written when the file shows the right bits unaided, so plain files also work where
  // the file system has no extended attributes.
  if (want == shown) return true;
  char value[16];
  // want is one byte, so the text has at most four characters, as in 0xff; it is stored without
  // its closing NUL.
  int len = std::snprintf(value, sizeof value, "0x%x", want);
  return ::setxattr(host.c_str(), "user.DOSATTRIB", value, static_cast<std::size_t>(len), 0) == 0;
}

// Make::kPrivate: a file of Quim's own, made new and readable by its user alone.
using Make = Drive::Make;

// A file just made new (fd) takes its attributes and a handle; where the file system keeps
// no attributes, nothing of it is left behind.
bool InstallMade(int fd, const std::string& parent, const std::string& name, const std::string& host,
                 uint8_t attr, uint16_t& handle) {
  // The listing learns of the file before its attributes are tried, so the failure path has to
  // take the entry back with NoteRemoved.
  NoteCreated(parent, name, DT_REG);
  if (!ApplyNewAttr(host, name, attr, true)) {
    ::close(fd);
    ::unlink(host.c_str());
    NoteRemoved(parent, name, DT_REG);
    return Fail(kErrAccessDenied);
  }
  return Install(fd, kOpenReadWrite, handle);
}

// Only kTruncate accepts a name that exists; the other ways of making a file refuse it. again
// marks the second pass after a lost race, so the retry happens once at most.
bool CreateFile(std::string_view path, uint8_t attr, uint16_t& handle, bool longNames, Make how,
                bool again = false) {
  handle = 0;
  if (attr & (kAttrVolume | kAttrDirectory)) return Fail(kErrAccessDenied);
  if (longNames && !LongNamesOn()) return Fail(kErrLfnUnsupported);
  if (IsDevicePath(path)) return OpenNul(kOpenReadWrite, handle);
  // Asked before the disk is touched: if Install were the first to notice a full table, a file
  // would already have been made or emptied.
  if (FreeSlot() < 0) return Fail(kErrTooManyOpen);
  Resolved r;
  if (!Resolve(path, r)) return false;
  if (r.exists) {
    if (how != Make::kTruncate) return Fail(kErrFileExists);
    if (S_ISDIR(r.st.st_mode) || !S_ISREG(r.st.st_mode)) return Fail(kErrAccessDenied);
    if (!(r.st.st_mode & S_IWUSR)) return Fail(kErrAccessDenied);
    int err = 0;
    // The open itself empties the file, so the refusals above must come before it.
    int fd = OpenRegular(r.host, O_RDWR | O_TRUNC, err);
    if (fd < 0) return FailErrno(err);
    bool ok = ApplyNewAttr(r.host, r.leaf, attr, false);
    // Takes away the write bits alone: 0644 becomes 0444. The descriptor is already open for
    // writing and stays so.
    if (ok && (attr & kAttrReadOnly)) ok = ::fchmod(fd, r.st.st_mode & 07777 & ~static_cast<mode_t>(0222)) == 0;
    if (!ok) {
      ::close(fd);
      return Fail(kErrAccessDenied);
    }
    return Install(fd, kOpenReadWrite, handle);
  }
  std::string name;
  if (!LeafToMake(r, longNames, name)) return false;
  std::string host = JoinHost(r.parent, name);
  // A mode of 0444 does not hinder the open that makes the file; it binds later opens, so this
  // handle can still fill a read-only file.
  mode_t mode = how == Make::kPrivate ? 0600 : (attr & kAttrReadOnly) ? 0444 : 0666;
  int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    int err = errno;
    // Made by someone else since the lookup: open it as an existing file, once.
    if (err == EEXIST && how == Make::kTruncate && !again)
      return CreateFile(path, attr, handle, longNames, how, true);
    // For kTruncate a second EEXIST comes out as access denied, for the others as file exists.
    return FailErrno(err, how == Make::kTruncate ? ErrWhere::kGeneric : ErrWhere::kCreateNew);
  }
  return InstallMade(fd, r.parent, name, host, attr, handle);
}

// Null for the standard handles too, so callers that accept those must deal with them first.
Handle* Get(uint16_t handle) {
  if (handle >= kTableSize || handle < kStandard || g.table[handle].fd < 0) return nullptr;
  return &g.table[handle];
}

}  // namespace

bool InstallFd(int fd, uint8_t access, uint16_t& handle) { return Install(fd, access, handle); }

// Six characters drawn from a linear congruential generator follow the fixed prefix. Its low bits
// repeat after short cycles, hence the shift by 16 before the remainder. A name may already be
// taken: the caller has to create it exclusively and be ready to try another.
std::string TempLeafName() {
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  if (g.uniqueState == 0) g.uniqueState = static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(::getpid());
  std::string name = ".quim-";
  for (int i = 0; i < 6; ++i) {
    g.uniqueState = g.uniqueState * 1664525u + 1013904223u;
    name += kDigits[(g.uniqueState >> 16) % 36];
  }
  return name;
}

int HandleFd(uint16_t handle) {
  Handle* h = Get(handle);
  return h ? h->fd : -1;
}

// Closes what the program left open; the process's own standard descriptors are not touched.
void ResetHandles() {
  for (int i = kStandard; i < kTableSize; ++i) {
    if (g.table[i].fd >= 0) ::close(g.table[i].fd);
    g.table[i] = Handle();
  }
}

}  // namespace host

using namespace host;

bool host::FolderDrives::Open(int, std::string_view path, uint8_t mode, uint16_t& handle) {
  // Only the low three bits choose the access: mode 0x42 gives 2, and the higher bits are ignored.
  const uint8_t access = mode & 7;
  if (IsDevicePath(path)) return OpenNul(access, handle);
  if (FreeSlot() < 0) return Fail(kErrTooManyOpen);
  Resolved r;
  if (!ResolveExisting(path, r)) return false;
  if (!S_ISREG(r.st.st_mode)) return Fail(kErrAccessDenied);
  // The owner's write bit plays the DOS read-only attribute. It is tested here because the host
  // would let a privileged process open the file regardless.
  if (access != kOpenRead && !(r.st.st_mode & S_IWUSR)) return Fail(kErrAccessDenied);
  int flags = access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR;
  int err = 0;
  int fd = OpenRegular(r.host, flags, err);
  if (fd < 0) return FailErrno(err);
  return Install(fd, access, handle);
}

bool host::FolderDrives::Create(int, std::string_view path, uint8_t attr, uint16_t& handle, bool longNames, Make how) {
  return CreateFile(path, attr, handle, longNames, how);
}

// On the host the name says what it is, should a crash leave the file behind.
bool host::FolderDrives::CreateUnique(int, const std::string& base, uint8_t attr, uint16_t& handle,
                                      std::string& fullPath) {
  if (attr & (kAttrVolume | kAttrDirectory)) return Fail(kErrAccessDenied);
  if (FreeSlot() < 0) return Fail(kErrTooManyOpen);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = TempLeafName();
    Resolved r;
    // The name is appended as it is, so base must bring whatever separator it needs.
    if (!Resolve(base + name, r)) return false;
    if (r.exists) continue;
    const std::string host = JoinHost(r.parent, name);
    const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          (attr & kAttrReadOnly) ? 0444 : 0666);
    if (fd < 0) {
      // Someone took the name between the lookup and the open; another one is drawn, as when the
      // lookup finds it taken.
      if (errno == EEXIST) continue;
      return FailErrno(errno, ErrWhere::kCreateNew);
    }
    if (!InstallMade(fd, r.parent, name, host, attr, handle)) return false;
    fullPath = base + name;
    // LastDosError is already cleared by the Install inside InstallMade.
    return true;
  }
  return Fail(kErrAccessDenied);
}

// Goes by the number's range alone; a closed handle is still owned, and Close answers it with a
// bad handle error.
bool host::FolderDrives::OwnsHandle(uint16_t handle) const { return handle < kTableSize; }

bool host::FolderDrives::Close(uint16_t handle) {
  // Reports success but leaves the process's own descriptors open.
  if (handle < kStandard) return Succeed();
  Handle* h = Get(handle);
  if (!h) return Fail(kErrBadHandle);
  int fd = h->fd;
  *h = Handle();
  // On Linux an interrupted close has already released the descriptor. It counts as done and must
  // not be repeated, since the number may be in use again.
  if (::close(fd) != 0 && errno != EINTR) return FailErrno(errno);
  return Succeed();
}

bool host::FolderDrives::Read(uint16_t handle, void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  int fd;
  if (handle < kStandard) {
    fd = StandardFd(handle);
    // AUX and PRN read as an immediate end of file: success with zero bytes.
    if (fd < 0) return Succeed();
  } else {
    Handle* h = Get(handle);
    if (!h) return Fail(kErrBadHandle);
    if (h->access == kOpenWrite) return Fail(kErrAccessDenied);
    fd = h->fd;
  }
  char* p = static_cast<char*>(buffer);
  // Short reads are carried on, so for a file success with done below count means its end was
  // reached.
  while (done < count) {
    ssize_t n = ::read(fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
    if (handle < kStandard) break;  // a terminal gives one line at a time
  }
  return Succeed();
}

bool host::FolderDrives::Write(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  int fd;
  if (handle < kStandard) {
    fd = StandardFd(handle);
    if (fd < 0) {
      // Discarded output is reported as fully written, or the caller would take it for a full
      // disk.
      done = count;
      return Succeed();
    }
  } else {
    Handle* h = Get(handle);
    if (!h) return Fail(kErrBadHandle);
    if (h->access == kOpenRead) return Fail(kErrAccessDenied);
    fd = h->fd;
  }
  // In DOS a write of zero bytes sets the file's length to the current position: at 100, a file of
  // 300 bytes is cut to 100 and one of 40 grows to 100. Anything but a regular file is left alone.
  if (count == 0) {
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    struct stat st;
    if (pos >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, pos) != 0)
      return FailErrno(errno);
    return Succeed();
  }
  const char* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::write(fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Leaves the loop instead of failing, so that the check below reports the full disk.
      if (errno == ENOSPC || errno == EDQUOT) break;
      return FailErrno(errno);
    }
    done += static_cast<uint32_t>(n);
  }
  // A short count is a full disk; done still tells how much went.
  if (done < count) return Fail(kErrDiskFull);
  return Succeed();
}

bool host::FolderDrives::Seek(uint16_t handle, int64_t offset, int origin, uint64_t& position) {
  position = 0;
  Handle* h = Get(handle);
  if (!h) return Fail(handle < kStandard ? kErrInvalidParam : kErrBadHandle);
  // Origins other than 0, 1 and 2 become -1 and are refused before lseek sees them.
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) return Fail(kErrInvalidFunction);
  off_t r = ::lseek(h->fd, static_cast<off_t>(offset), whence);
  if (r < 0) return FailErrno(errno);
  position = static_cast<uint64_t>(r);
  return Succeed();
}

bool host::FolderDrives::GetHandleTime(uint16_t handle, uint32_t& packed) {
  packed = 0;
  Handle* h = Get(handle);
  if (!h) return Fail(kErrBadHandle);
  struct stat st;
  if (::fstat(h->fd, &st) != 0) return FailErrno(errno);
  packed = PackTime(st.st_mtim.tv_sec);
  return Succeed();
}

bool host::FolderDrives::SetHandleTime(uint16_t handle, uint32_t packed) {
  Handle* h = Get(handle);
  if (!h) return Fail(kErrBadHandle);
  int64_t sec;
  if (!UnpackTime(packed, sec)) return Fail(kErrInvalidParam);
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  // Leaves the access time as it is; only the modification time is set.
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = static_cast<time_t>(sec);
  ts[1].tv_nsec = 0;
  if (::futimens(h->fd, ts) != 0) return FailErrno(errno);
  return Succeed();
}

// One instance, built on the first call. The handle table lives outside it, in this namespace's g.
Drive& HostFolders() {
  static host::FolderDrives kind;
  return kind;
}

int DosHandleTableSize() { return kTableSize; }

bool DosHandleInUse(int index) {
  if (index < 0 || index >= kTableSize) return false;
  // The standard handles count as in use although their slots hold no descriptor.
  return index < kStandard || g.table[index].fd >= 0;
}

}  // namespace quim
