// DOS attributes over permission bits and user.DOSATTRIB, and packed DOS times.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/dos_time.h"
#include "platform/cp437.h"
#include "platform/host/host_files.h"

namespace quim {
namespace host {
namespace {

constexpr const char* kAttrName = "user.DOSATTRIB";
// Only these three bits go into the attribute. Read-only is kept in the owner's write permission
// and directory in the file type, so neither is taken from a stored value.
constexpr uint8_t kStoredBits = kAttrHidden | kAttrSystem | kAttrArchive;

// Offsets from UTC by quarter hour (every zone's transitions fall on one), so that a
// listing of many files does not call localtime for each time stamp.
struct OffsetCache {
  int64_t bucket[16];
  int64_t offset[16];
  bool valid[16] = {};
  // The files of one directory mostly share their second: the last answer is kept.
  int64_t lastSec = INT64_MIN;
  uint32_t lastPacked = 0;
};
OffsetCache g;

int64_t LocalOffset(int64_t sec) {
  // Division truncates toward zero, so negative times need the shift by 899 to round down: second
  // -1 gives -900 / 900 = bucket -1, not 0, which belongs to the first quarter hour after 1970.
  int64_t bucket = sec >= 0 ? sec / 900 : (sec - 899) / 900;
  // Buckets sixteen apart, or four hours, share a slot, so the bucket number is compared as well
  // before an offset is reused. The unsigned cast keeps the index in 0..15 for negative buckets
  // too: -1 lands in slot 15.
  int slot = static_cast<int>(static_cast<uint64_t>(bucket) & 15);
  if (g.valid[slot] && g.bucket[slot] == bucket) return g.offset[slot];
  time_t t = static_cast<time_t>(sec);
  struct tm tm;
  int64_t off = localtime_r(&t, &tm) ? tm.tm_gmtoff : 0;
  g.valid[slot] = true;
  g.bucket[slot] = bucket;
  g.offset[slot] = off;
  return off;
}

// Days since 1970-01-01 to a civil date.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // Days are recounted from 1 March of year 0, so that a leap day ends its year and month lengths
  // follow one formula. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of the era,
  // day 306 of the year, month index 10. That comes out as 1 January, and the year moves from 1969
  // to 1970 because January and February belong to the next civil year.
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t yy = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

}  // namespace

// Offsets and the last packed time were worked out under the old zone, so both go when the zone is
// read again.
void ResetTimeCache() {
  tzset();
  g = OffsetCache();
}

uint32_t PackTime(int64_t sec) {
  if (sec == g.lastSec) return g.lastPacked;
  int64_t local = sec + LocalOffset(sec);
  // Rounding down keeps the remainder within 0..86399 before 1970 as well: local second -1 is day
  // -1 with remainder 86399, that is 23:59:59.
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t rem = local - days * 86400;
  DosDateTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  // Years a DOS date cannot hold are clamped to the nearest end of its range. The last second is
  // 58 because DOS times count in steps of two seconds.
  if (t.year < 1980) return PackDosTime(DosDateTime{1980, 1, 1, 0, 0, 0});
  if (t.year > 2107) return PackDosTime(DosDateTime{2107, 12, 31, 23, 59, 58});
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem / 60 % 60);
  t.second = static_cast<int>(rem % 60);
  g.lastSec = sec;
  g.lastPacked = PackDosTime(t);
  return g.lastPacked;
}

bool UnpackTime(uint32_t packed, int64_t& sec) {
  DosDateTime t = UnpackDosTime(packed);
  struct tm tm {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // A packed time is local and carries no daylight saving flag; -1 lets mktime work out which
  // offset applies on that date.
  tm.tm_isdst = -1;
  time_t r = mktime(&tm);
  if (r == static_cast<time_t>(-1) && tm.tm_year != 69) return false;
  sec = r;
  return true;
}

// Returns the low eight bits of the leading hex number, or -1 when there is no "0x" with at least
// one digit after it. Parsing stops at the first other character, so "0x22" followed by a zero
// byte and more data gives 34. At most eight digits are read, which fits 32 bits. A negative
// length fails the first test.
int ParseDosAttrib(const char* value, ssize_t len) {
  if (len < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return -1;
  unsigned v = 0;
  ssize_t i = 2;
  for (; i < len && i < 10; ++i) {
    char c = value[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) break;
    v = v * 16 + static_cast<unsigned>(digit);
  }
  if (i == 2) return -1;
  return static_cast<int>(v & 0xFF);
}

int ReadStoredAttr(const std::string& hostPath) { return ReadStoredAttrAt(AT_FDCWD, "", hostPath); }

namespace {

// getxattrat(2): the attribute of a name within an open directory, without a walk of the
// whole path for each entry. Kernels before it have the path form only.
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif
// The kernel reads this structure directly, and its size is passed along with it, so field order
// and widths must stay as they are.
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};
std::atomic<bool> haveGetxattrat{true};  // searches read attributes on several threads

ssize_t GetStored(int dirfd, const std::string& dir, const std::string& name, char* buf, std::size_t size) {
  if (haveGetxattrat && dirfd != AT_FDCWD) {
    XattrArgs args{reinterpret_cast<uintptr_t>(buf), static_cast<uint32_t>(size), 0};
    long n = ::syscall(SYS_getxattrat, dirfd, name.c_str(), 0, kAttrName, &args, sizeof args);
    // Only ENOSYS leads to the path form, and it switches the call off for the rest of the run.
    // Other errors return with errno intact, which the caller needs to tell ERANGE and ENOTSUP
    // apart.
    if (n >= 0 || errno != ENOSYS) return n;
    haveGetxattrat = false;
  }
  return ::getxattr((dir.empty() ? name : JoinHost(dir, name)).c_str(), kAttrName, buf, size);
}

}  // namespace

// Gives 0..255 for a stored value, -3 where the file system has no such attributes, and -1 for
// other failures or unusable text. AttrFrom treats both negatives as nothing stored.
int ReadStoredAttrAt(int dirfd, const std::string& dir, const std::string& name) {
  char buf[256];
  ssize_t n = GetStored(dirfd, dir, name, buf, sizeof buf);
  if (n < 0 && errno == ERANGE) {
    // Samba keeps a longer record after the text; only its start matters.
    ssize_t size = GetStored(dirfd, dir, name, nullptr, 0);
    // The attribute may vanish or grow between the calls; either case ends as -1.
    if (size <= 0) return -1;
    std::vector<char> big(static_cast<std::size_t>(size));
    n = GetStored(dirfd, dir, name, big.data(), big.size());
    return n < 0 ? -1 : ParseDosAttrib(big.data(), n);
  }
  if (n < 0) return errno == ENOTSUP ? -3 : -1;
  return ParseDosAttrib(buf, n);
}

// A stored value, even 0, decides the archive bit; without one a regular file counts as archive
// and a directory does not. A leading dot forces hidden whatever is stored.
uint8_t AttrFrom(mode_t mode, std::string_view hostName, int stored) {
  uint8_t attr = 0;
  if (S_ISDIR(mode)) attr |= kAttrDirectory;
  else if (!S_ISREG(mode)) attr |= kAttrSystem;
  if (!(mode & S_IWUSR)) attr |= kAttrReadOnly;
  if (!hostName.empty() && hostName[0] == '.') attr |= kAttrHidden;
  if (S_ISDIR(mode) || S_ISREG(mode)) {
    if (stored >= 0) attr |= static_cast<uint8_t>(stored & kStoredBits);
    else if (S_ISREG(mode)) attr |= kAttrArchive;
  }
  return attr;
}

}  // namespace host

using namespace host;

bool host::FolderDrives::GetAttr(int, std::string_view path, uint8_t& attr) {
  Resolved r;
  if (!ResolveExisting(path, r)) return false;
  if (r.isRoot) {
    attr = kAttrDirectory;
    return Succeed();
  }
  int stored = S_ISDIR(r.st.st_mode) || S_ISREG(r.st.st_mode) ? ReadStoredAttr(r.host) : -1;
  attr = AttrFrom(r.st.st_mode, r.leaf, stored);
  return Succeed();
}

bool host::FolderDrives::SetAttr(int, std::string_view path, uint8_t attr) {
  Resolved r;
  if (!ResolveExisting(path, r)) return false;
  bool dir = S_ISDIR(r.st.st_mode);
  if (attr & ~(kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive | kAttrDirectory))
    return Fail(kErrAccessDenied);
  if ((attr & kAttrDirectory) && !dir) return Fail(kErrAccessDenied);
  if (r.isRoot) return Fail(kErrAccessDenied);
  bool dotName = !r.leaf.empty() && r.leaf[0] == '.';
  // Hidden follows from the dot itself, so clearing it could not take effect.
  if (dotName && !(attr & kAttrHidden)) return Fail(kErrAccessDenied);
  int stored = dir || S_ISREG(r.st.st_mode) ? ReadStoredAttr(r.host) : -1;
  uint8_t cur = AttrFrom(r.st.st_mode, r.leaf, stored);
  uint8_t want = attr & kStoredBits, have = cur & kStoredBits;
  if (!dir && !S_ISREG(r.st.st_mode)) have = want;  // nothing of a device is stored
  bool storedChanged = false;
  char oldValue[16];
  NoteOwnChange();
  // Nothing is written when the stored bits already read as wanted. A plain file without the
  // attribute reads as archive, so asking for archive leaves it without one, while asking for 0
  // writes "0x0".
  if (want != have) {
    char value[16];
    int len = std::snprintf(value, sizeof value, "0x%x", want);
    if (::setxattr(r.host.c_str(), kAttrName, value, static_cast<std::size_t>(len), 0) != 0)
      return Fail(kErrAccessDenied);
    storedChanged = true;
    if (stored >= 0) std::snprintf(oldValue, sizeof oldValue, "0x%x", stored);
  }
  bool readOnly = attr & kAttrReadOnly;
  if (readOnly != static_cast<bool>(cur & kAttrReadOnly)) {
    mode_t mode = r.st.st_mode & 07777;
    // Setting read-only removes write permission for everybody, but clearing it returns only the
    // owner's: 0666 becomes 0444 and then 0644.
    mode = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (::chmod(r.host.c_str(), mode) != 0) {
      // The restoring calls below can overwrite errno, so the reason chmod failed is saved first.
      int err = errno;
      // Put the stored bits back so that nothing is half done.
      if (storedChanged) {
        if (stored >= 0) ::setxattr(r.host.c_str(), kAttrName, oldValue, std::strlen(oldValue), 0);
        else ::removexattr(r.host.c_str(), kAttrName);
      }
      return FailErrno(err);
    }
  }
  return Succeed();
}

bool host::FolderDrives::PathTimes(int, std::string_view path, int action, uint32_t& value) {
  Resolved r;
  if (!ResolveExisting(path, r)) return false;
  switch (action) {
    case 4:
      value = PackTime(r.st.st_mtim.tv_sec);
      return Succeed();
    case 6:
      // The date is the upper half of the packed value; the time of an access is reported as zero.
      value = PackTime(r.st.st_atim.tv_sec) & 0xFFFF0000u;
      return Succeed();
    case 8: {
      struct statx sx;
      value = 0;
      // The mask tells whether the file system supplied a birth time. Without one the call still
      // succeeds, with value 0.
      if (::statx(AT_FDCWD, r.host.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) &&
          sx.stx_btime.tv_sec != 0)
        value = PackTime(sx.stx_btime.tv_sec);
      return Succeed();
    }
    case 7:
      // The host keeps the birth time itself; it cannot be set.
      return Fail(kErrAccessDenied);
    default: {
      int64_t sec;
      uint32_t packed = action == 5 ? (value & 0xFFFF0000u) : value;
      if (!UnpackTime(packed, sec)) return Fail(kErrInvalidParam);
      struct timespec ts[2];
      // utimensat takes access time first and modification time second; the one not being set is
      // marked to stay unchanged.
      ts[0].tv_nsec = ts[1].tv_nsec = UTIME_OMIT;
      int which = action == 3 ? 1 : 0;
      ts[which].tv_sec = static_cast<time_t>(sec);
      ts[which].tv_nsec = 0;
      if (::utimensat(AT_FDCWD, r.host.c_str(), ts, 0) != 0) return FailErrno(errno);
      return Succeed();
    }
  }
}

bool host::FolderDrives::LinkTarget(int, std::string_view path, std::string& targetPath) {
  targetPath.clear();
  // A failed look-up may change the last DOS error; this query puts the former one back, whatever
  // the outcome.
  const uint16_t keep = LastDosError;
  host::Resolved r;
  const bool found = host::ResolveExisting(path, r);
  LastDosError = keep;
  if (!found || !r.isLink) return false;
  char* real = ::realpath(r.host.c_str(), nullptr);
  if (real == nullptr) return false;
  targetPath = Utf8ToCp437(real);
  std::free(real);
  return true;
}

bool host::FolderDrives::CopyOwnership(int, std::string_view fromPath, std::string_view toPath) {
  host::Resolved from, to;
  if (!host::ResolveExisting(fromPath, from) || !host::ResolveExisting(toPath, to)) return false;
  struct stat st;
  if (::stat(from.host.c_str(), &st) != 0) return host::FailErrno(errno);
  // Owner first: a change of owner may clear the set-id bits that chmod then puts back.
  if (::chown(to.host.c_str(), st.st_uid, st.st_gid) != 0 &&
      ::chown(to.host.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Not ours to give away: the file stays the writer's.
  }
  // Unlike a refused change of owner, a failure here is reported. The mask drops the file type and
  // keeps the permission, set-id and sticky bits.
  if (::chmod(to.host.c_str(), st.st_mode & 07777) != 0) return host::FailErrno(errno);
  host::InvalidateDir(to.parent);
  return host::Succeed();
}

}  // namespace quim
