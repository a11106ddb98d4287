// Saving a text over a file as a Linux editor does: the file keeps its owner, mode,
// extended attributes, ACL and hard links, a symbolic link leads to the file written, the
// backup is named from the host name, and nothing half-written takes a name.
#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/cp437.h"
#include "platform/host/host_files.h"

namespace quim {
namespace host {
namespace {

// More than this of the old file is not kept in memory to put back after a failed write.
constexpr off_t kMostKept = 64 << 20;

struct SaveTarget {
  std::string host;  // the file written (a link's target)
  std::string dir;
  std::string leaf;
  bool exists = false;
  struct stat st {};
};

std::string DirOfHost(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  return cut == 0 ? "/" : path.substr(0, cut);
}

// The file a save of path writes: through symbolic links, the file they lead to (also one
// that does not exist yet, in a directory that does).
bool FindSaveTarget(std::string_view path, SaveTarget& t) {
  Resolved r;
  if (!Resolve(path, r)) return false;
  if (r.isRoot) return Fail(kErrAccessDenied);
  t.host = r.host;
  if (!r.exists && !LeafToMake(r, LongNamesOn(), t.leaf)) return false;
  if (!r.exists) t.host = JoinHost(r.parent, t.leaf);
  if (r.isLink) {
    if (char* real = ::realpath(r.host.c_str(), nullptr)) {
      t.host = real;
      std::free(real);
    } else {
      // A link to a file yet to be made: the name it holds, in the directory it lies in.
      for (int depth = 0; depth < 40; ++depth) {
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(t.host.c_str(), buf, sizeof buf - 1);
        if (n < 0) break;
        const std::string to(buf, static_cast<std::size_t>(n));
        t.host = to[0] == '/' ? to : JoinHost(DirOfHost(t.host), to);
      }
    }
  }
  t.dir = DirOfHost(t.host);
  t.leaf = t.host.substr(t.host.rfind('/') + 1);
  if (::stat(t.host.c_str(), &t.st) == 0) {
    t.exists = true;
    if (!S_ISREG(t.st.st_mode)) return Fail(kErrAccessDenied);
  } else if (errno != ENOENT) {
    return FailErrno(errno);
  }
  return Succeed();
}

// The host name with the extension "BAK"; a leading dot starts no extension.
std::string BackupOf(const std::string& leaf) {
  std::size_t dot = leaf.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = leaf.size();
  return leaf.substr(0, dot) + ".BAK";
}

// Another regular file of dir whose backup would have that name too (x.c beside x.h).
std::string BackupSharer(const SaveTarget& t, const std::string& backup) {
  DIR* d = ::opendir(t.dir.c_str());
  if (!d) return {};
  std::string other;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == t.leaf || name == backup || BackupOf(name) != backup) continue;
    struct stat st;
    if (::lstat(JoinHost(t.dir, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    other = name;
    break;
  }
  ::closedir(d);
  return other;
}

bool WriteAll(int fd, std::string_view data) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::ftruncate(fd, static_cast<off_t>(data.size())) == 0;
}

bool SyncFd(int fd) {
  int r;
  do r = ::fsync(fd);
  while (r != 0 && errno == EINTR);
  // A failure after the data was accepted is a write fault unless the disk is full.
  if (r != 0 && errno != ENOSPC && errno != EDQUOT) errno = EIO;
  return r == 0;
}

bool ReadAll(int fd, off_t size, std::string& data) {
  data.assign(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  data.resize(done);
  return true;
}

// A complete file of data at path, made new (replace: in the place of what is there), given
// what shape says of mode, owner, attributes and times first. False with errno; writing
// tells a failure of the data from one of making the file.
bool WriteWhole(const std::string& dir, const std::string& path, std::string_view data, bool replace,
                mode_t mode, bool& writing, int shape = -1, bool keepTimes = false) {
  writing = false;
  std::string temp;
  const int fd = OpenStaged(dir, mode, temp);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  if (ok && shape >= 0) {
    struct stat st;
    if (::fstat(shape, &st) == 0) {
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
      ::fchmod(fd, st.st_mode & 07777);
      CopyXattrs(shape, fd);
      if (keepTimes) {
        const struct timespec ts[2] = {st.st_atim, st.st_mtim};
        ::futimens(fd, ts);
      }
    }
  }
  ok = ok && SyncFd(fd);
  writing = !ok;
  ok = ok && PlaceHost(fd, temp, dir, path, replace);
  const int err = errno;
  ::close(fd);
  if (!ok && !temp.empty()) ::unlink(temp.c_str());
  errno = err;
  return ok;
}

// Whether a complete new file in the directory can stand in for the old one: it has no other
// name, the directory takes new files, and the new file can be given the old one's owner.
bool Replaceable(const SaveTarget& t) {
  if (t.st.st_nlink > 1) return false;
  if (::access(t.dir.c_str(), W_OK | X_OK) != 0) return false;
  if (::geteuid() == 0) return true;
  if (t.st.st_uid != ::geteuid()) return false;
  if (t.st.st_gid == ::getegid()) return true;
  // Another group of the user's: only a file given it shows whether it may be.
  std::string temp;
  const int fd = OpenStaged(t.dir, 0600, temp);
  if (fd < 0) return false;
  const bool ok = ::fchown(fd, static_cast<uid_t>(-1), t.st.st_gid) == 0;
  ::close(fd);
  if (!temp.empty()) ::unlink(temp.c_str());
  return ok;
}

// The old file steps aside as NAME.BAK: a second name that takes the backup's place in one
// step, so the file's own name never goes missing. Where the file system has no hard links it
// is renamed (moved is true then).
bool BackUpByName(const SaveTarget& t, const std::string& backup, bool& moved) {
  moved = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string named = JoinHost(t.dir, TempLeafName());
    if (::link(t.host.c_str(), named.c_str()) == 0) {
      if (::rename(named.c_str(), backup.c_str()) == 0) return true;
      const int err = errno;
      ::unlink(named.c_str());
      errno = err;
      return false;
    }
    if (errno == EEXIST || errno == EINTR) continue;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != EXDEV) return false;
    moved = ::rename(t.host.c_str(), backup.c_str()) == 0;
    return moved;
  }
  return false;
}

bool SaveByReplacing(const SaveTarget& t, std::string_view data, bool backup, bool& writing) {
  const int old = ::open(t.host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (old < 0) return FailErrno(errno);
  std::string temp;
  const int fd = OpenStaged(t.dir, 0600, temp);
  if (fd < 0) {
    const int err = errno;
    ::close(old);
    return FailErrno(err);
  }
  auto failed = [&](int err, bool inWriting) {
    ::close(fd);
    ::close(old);
    if (!temp.empty()) ::unlink(temp.c_str());
    writing = inWriting;
    return FailErrno(err);
  };
  if (::geteuid() == 0 ? ::fchown(fd, t.st.st_uid, t.st.st_gid) != 0
                       : t.st.st_gid != ::getegid() && ::fchown(fd, static_cast<uid_t>(-1), t.st.st_gid) != 0)
    return failed(errno, false);
  if (::fchmod(fd, t.st.st_mode & 07777) != 0) return failed(errno, false);
  CopyXattrs(old, fd);
  if (!WriteAll(fd, data) || !SyncFd(fd)) return failed(errno, true);
  bool moved = false;
  if (backup && !BackUpByName(t, JoinHost(t.dir, BackupOf(t.leaf)), moved)) return failed(errno, false);
  if (!PlaceHost(fd, temp, t.dir, t.host, true)) {
    const int err = errno;
    if (moved) ::rename(JoinHost(t.dir, BackupOf(t.leaf)).c_str(), t.host.c_str());
    return failed(err, false);
  }
  ::close(fd);
  ::close(old);
  return Succeed();
}

// The same inode gets the new text: the backup is a copy, and a write that fails puts the
// old text back.
bool SaveInPlace(const SaveTarget& t, std::string_view data, bool backup, bool& writing) {
  const int fd = ::open(t.host.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return FailErrno(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_dev != t.st.st_dev || st.st_ino != t.st.st_ino) {
    ::close(fd);
    return Fail(kErrAccessDenied);
  }
  auto failed = [&](int err, bool inWriting) {
    ::close(fd);
    writing = inWriting;
    return FailErrno(err);
  };
  if (st.st_size > kMostKept) return failed(ENOMEM, false);
  std::string old;
  if (!ReadAll(fd, st.st_size, old)) return failed(errno, false);
  const bool dirWritable = ::access(t.dir.c_str(), W_OK | X_OK) == 0;
  bool backupWriting = false;
  if (backup && dirWritable &&
      !WriteWhole(t.dir, JoinHost(t.dir, BackupOf(t.leaf)), old, true, 0600, backupWriting, fd, true))
    return failed(errno, backupWriting);
  // Room for the longer text first: a full disk is found before the file changes.
  if (data.size() > old.size()) {
    int r;
    do r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(data.size()));
    while (r != 0 && errno == EINTR);
    if (r != 0 && (errno == ENOSPC || errno == EDQUOT)) return failed(errno, true);
  }
  if (!WriteAll(fd, data) || !SyncFd(fd)) {
    const int err = errno;
    WriteAll(fd, old);
    SyncFd(fd);
    return failed(err, true);
  }
  ::close(fd);
  return Succeed();
}

}  // namespace
}  // namespace host

using namespace host;

bool host::FolderDrives::SaveLook(int, std::string_view path, HostSaveInfo& info) {
  info.hostFile = true;
  SaveTarget t;
  if (!FindSaveTarget(path, t)) return false;
  info.exists = t.exists;
  const std::string backup = BackupOf(t.leaf);
  info.backupName = Utf8ToCp437(backup);
  if (!t.exists) return Succeed();
  info.writable = ::access(t.host.c_str(), W_OK) == 0;
  struct stat st;
  info.backupExists = ::lstat(JoinHost(t.dir, backup).c_str(), &st) == 0;
  if (info.backupExists) info.sharer = Utf8ToCp437(BackupSharer(t, backup));
  return Succeed();
}

bool host::FolderDrives::SaveFile(int, std::string_view path, std::string_view data, bool backup, bool& writing) {
  SaveTarget t;
  if (!FindSaveTarget(path, t)) return false;
  bool ok = false;
  if (!t.exists) {
    ok = WriteWhole(t.dir, t.host, data, false, 0666, writing);
    if (!ok) {
      FailErrno(errno, ErrWhere::kCreateNew);
    } else {
      Succeed();
    }
  } else if (::access(t.host.c_str(), W_OK) != 0) {
    FailErrno(errno);
  } else {
    ok = Replaceable(t) ? SaveByReplacing(t, data, backup, writing) : SaveInPlace(t, data, backup, writing);
  }
  const uint16_t code = LastDosError;
  InvalidateDir(t.dir);
  LastDosError = code;
  return ok;
}

bool host::FolderDrives::WriteBeside(int, std::string_view path, std::string_view suffix, std::string_view data,
                                     std::string& made) {
  std::string dir, leaf;
  Resolved r;
  if (Resolve(path, r) && !r.isRoot) {
    dir = r.parent;
    if (r.exists) leaf = r.leaf;
    else if (!LeafToMake(r, true, leaf)) leaf = Cp437ToUtf8(r.typedLeaf);
  } else {
    std::string typed(path.substr(path.find_last_of("\\:/") == std::string_view::npos ? 0 : path.find_last_of("\\:/") + 1));
    leaf = Cp437ToUtf8(typed.empty() ? std::string("QUIM") : typed);
  }
  const std::string name = leaf + std::string(suffix);
  int err = ENOENT;
  for (const std::string& where : {dir, ProgramDirHost()}) {
    if (where.empty()) continue;
    for (int n = 1; n < 100; ++n) {
      const std::string host = JoinHost(where, n == 1 ? name : name + "-" + std::to_string(n));
      bool writing = false;
      if (WriteWhole(where, host, data, false, 0600, writing)) {
        InvalidateDir(where);
        made = host;
        return Succeed();
      }
      err = errno;
      if (err != EEXIST) break;
    }
  }
  return FailErrno(err);
}

}  // namespace quim
