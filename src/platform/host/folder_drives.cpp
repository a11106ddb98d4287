// Host folders as whole drives: their space, their type, the name of their file system,
// and the places a walk must not enter (links, pseudo file systems).
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/host_files.h"

namespace quim::host {
namespace {

// The last parent a walk asked about, so that it stats each parent once.
struct NoDescendState {
  std::string parent;
  dev_t parentDev = 0;
};
NoDescendState g;

// The file-system type /proc/self/mountinfo names for the mount at a host path.
std::string MountType(const std::string& mountPoint) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line, found;
  while (std::getline(in, line)) {
    // id parent major:minor root mountpoint options... - type source superoptions
    std::vector<std::string> f;
    std::size_t i = 0;
    while (i < line.size()) {
      std::size_t j = line.find(' ', i);
      if (j == std::string::npos) j = line.size();
      f.push_back(line.substr(i, j - i));
      i = j + 1;
    }
    if (f.size() < 5 || f[4] != mountPoint) continue;
    for (std::size_t k = 5; k + 1 < f.size(); ++k)
      if (f[k] == "-") { found = f[k + 1]; break; }  // the last mount there wins
  }
  return found;
}

// The mount point holding a host path: climb while the device stays the same.
std::string MountPointOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return path;
  std::string cur = path;
  while (cur != "/") {
    std::size_t slash = cur.rfind('/');
    std::string parent = slash == 0 ? "/" : cur.substr(0, slash);
    struct stat ps;
    if (::stat(parent.c_str(), &ps) != 0 || ps.st_dev != st.st_dev) break;
    cur = parent;
  }
  return cur;
}

}  // namespace

void ResetNoDescend() { g = NoDescendState(); }

bool IsPseudoMagic(unsigned long magic) {
  switch (magic) {
    case PROC_SUPER_MAGIC: case SYSFS_MAGIC: case DEVPTS_SUPER_MAGIC: case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC: case DEBUGFS_MAGIC: case TRACEFS_MAGIC: case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC: case BPF_FS_MAGIC: case AUTOFS_SUPER_MAGIC:
    case 0x19800202:  // mqueue
      return true;
    default:
      return false;
  }
}

bool FolderDrives::DiskSpace(int drive, uint64_t& freeBytes, uint64_t& totalBytes) {
  uint64_t usedBytes = 0;
  return DiskUse(drive, freeBytes, totalBytes, usedBytes);
}

// Free is what users may still take (f_bavail); used is total less the free blocks, as df
// counts it (the administrator's reserve is no one's use).
bool FolderDrives::DiskUse(int drive, uint64_t& freeBytes, uint64_t& totalBytes, uint64_t& usedBytes) {
  const std::string& root = Root(drive);
  struct statvfs vs;
  if (::statvfs(root.c_str(), &vs) != 0 || ::access(root.c_str(), R_OK | X_OK) != 0)
    return Fail(kErrInvalidDrive);
  const uint64_t unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
  freeBytes = static_cast<uint64_t>(vs.f_bavail) * unit;
  totalBytes = static_cast<uint64_t>(vs.f_blocks) * unit;
  usedBytes = static_cast<uint64_t>(vs.f_blocks - std::min(vs.f_bfree, vs.f_blocks)) * unit;
  return Succeed();
}

int FolderDrives::DriveType(int drive, int& reportedDrive) {
  const std::string& root = Root(drive);
  struct statfs fs;
  if (::statfs(root.c_str(), &fs) != 0) return 10;
  // A root inside another drive's root is that drive seen through a SUBST.
  int outer = -1;
  std::size_t outerLen = 0;
  for (int d = 0; d < kDrives; ++d) {
    const std::string& r = Root(d);
    if (d == drive || r.empty() || r == root) continue;
    bool inside = r == "/" || (root.size() > r.size() && root.compare(0, r.size(), r) == 0 && root[r.size()] == '/');
    if (inside && (outer < 0 || r.size() > outerLen)) {
      outer = d;
      outerLen = r.size();
    }
  }
  if (outer >= 0) {
    reportedDrive = outer;
    return 8;
  }
  const auto magic = static_cast<unsigned long>(fs.f_type);
  return DriveTypeOf(magic, magic == FUSE_SUPER_MAGIC ? MountType(MountPointOf(root)) : std::string());
}

int DriveTypeOf(unsigned long magic, std::string_view fuseType) {
  switch (magic) {
    case TMPFS_MAGIC: case RAMFS_MAGIC:
      return 7;
    case NFS_SUPER_MAGIC: case 0xFF534D42 /* cifs */: case SMB_SUPER_MAGIC:
    case 0xFE534D42 /* smb2 */: case V9FS_MAGIC:
      return 11;
    case ISOFS_SUPER_MAGIC: case UDF_SUPER_MAGIC:
      return 12;
    case FUSE_SUPER_MAGIC:
      return fuseType == "fuse.sshfs" ? 11 : 6;
    default:
      return 6;
  }
}

bool FolderDrives::VolumeInfo(int drive, std::string& fsName, uint16_t& flags) {
  const std::string& host = Root(drive);
  struct stat st;
  if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Fail(kErrInvalidDrive);
  for (char c : MountType(MountPointOf(host)))
    fsName += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  // Searches ignore case, names keep it, host names are Unicode, and every long-name
  // function works on every drive.
  flags = 0x0002 | 0x0004 | 0x4000;
  return Succeed();
}

bool FolderDrives::NoDescend(std::string_view path, const DosSearchRec* rec) {
  // A walk asks about the entry its search just returned: answer from that.
  const LastEntry& last = LastSearchEntry();
  if (rec && rec->ref != 0 && last.ref == rec->ref) {
    if (last.isLink) return true;
    if (!last.isDir || !last.mountPoint) return false;
  }
  std::string exact;
  if (!last.host.empty() && ExactHostPath(path, exact) && exact == last.host) {
    if (last.isLink) return true;
    if (!last.isDir || !last.mountPoint) return false;
  }
  Resolved r;
  if (!Resolve(path, r) || !r.exists) return false;
  if (r.isLink) return true;
  if (!S_ISDIR(r.st.st_mode)) return false;
  // Only a mount point can start a pseudo file system: compare with the parent's device.
  if (r.host == "/") return false;
  if (r.parent != g.parent) {
    struct stat ps;
    if (::stat(r.parent.c_str(), &ps) != 0) return false;
    g.parent = r.parent;
    g.parentDev = ps.st_dev;
  }
  if (r.st.st_dev == g.parentDev) return false;
  struct statfs fs;
  if (::statfs(r.host.c_str(), &fs) != 0) return false;
  if (IsPseudoMagic(static_cast<unsigned long>(fs.f_type))) return true;
  if (static_cast<unsigned long>(fs.f_type) == TMPFS_MAGIC) return MountType(r.host) == "devtmpfs";
  return false;
}

}  // namespace quim::host
