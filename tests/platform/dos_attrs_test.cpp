// Attributes through user.DOSATTRIB and the permission bits, packed times, the error table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/dos_time.h"
#include "platform/dos_calls.h"
#include "platform/host/host_files.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

// Checks how DOS attributes, packed times and error codes are laid over a Linux host. The fixture
// tests make files under their host names, act on them through DOS calls with C: paths, and then
// look from the host side with stat or with Stored, which gives the raw text of user.DOSATTRIB or
// "-" when it cannot be read. LastDosError is read straight after the call that failed, before
// another call can change it. The plain tests call the host helpers directly and need no drive.
std::string Stored(const std::string& host) {
  char buf[64];
  ssize_t n = ::getxattr(host.c_str(), "user.DOSATTRIB", buf, sizeof buf);
  return n < 0 ? "-" : std::string(buf, static_cast<std::size_t>(n));
}

class DosAttrs : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so files and attributes do not carry over from one
  // to the next.
  test::TempDrive drive;
};

TEST_F(DosAttrs, DefaultsFromTheHost) {
  drive.WriteFile("file.txt");
  drive.WriteFile(".profile");
  drive.MakeDir("dir");
  ::chmod(drive.Host("file.txt").c_str(), 0444);
  // Nothing has been stored for these, so the byte comes from the host: mode 0444 has no write bit
  // and reads as read-only, a leading dot reads as hidden, and directories get no archive bit. The
  // alias of .profile drops the dot and keeps six letters before ~1.
  const std::pair<const char*, uint8_t> cases[] = {
      {"C:\\FILE.TXT", kAttrReadOnly | kAttrArchive},
      {"C:\\PROFIL~1", kAttrHidden | kAttrArchive},
      {"C:\\DIR", kAttrDirectory},
      {"C:\\", kAttrDirectory},
  };
  for (auto [path, want] : cases) {
    // 0xFF matches none of the wanted values, so a call that succeeds without filling attr is
    // caught.
    uint8_t attr = 0xFF;
    ASSERT_TRUE(DosGetAttr(path, attr)) << path;
    EXPECT_EQ(attr, want) << path;
  }
}

TEST_F(DosAttrs, RoundTripThroughStoreAndPermissionBits) {
  drive.WriteFile("f.txt");
  drive.MakeDir("d");
  // Hidden and system have no permission bit to live in, so the round trip needs a file system
  // that takes user xattrs.
  if (::setxattr(drive.Host("f.txt").c_str(), "user.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "no user xattrs on the temporary directory";
  ::removexattr(drive.Host("f.txt").c_str(), "user.probe");
  // 0 comes first because it differs from the archive default and so has to be stored. Archive
  // alone comes last, after a value with four bits set, for the check of the stored text below the
  // loop.
  const uint8_t values[] = {0,
                            kAttrReadOnly,
                            kAttrHidden,
                            kAttrSystem,
                            kAttrArchive,
                            kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive,
                            kAttrArchive};
  for (uint8_t a : values) {
    ASSERT_TRUE(DosSetAttr("C:\\F.TXT", a)) << int(a);
    uint8_t got = 0;
    ASSERT_TRUE(DosGetAttr("C:\\F.TXT", got));
    EXPECT_EQ(got, a);
    struct stat st;
    ::stat(drive.Host("f.txt").c_str(), &st);
    // Read-only must mean that owner, group and others have all lost their write bit, and clearing
    // it must bring at least one back.
    EXPECT_EQ((st.st_mode & 0222) == 0, (a & kAttrReadOnly) != 0) << int(a);
    // A search shows the same byte.
    DosSearchRec rec;
    // The mask has to admit hidden and system, or the search would pass over the file for some of
    // these values.
    ASSERT_TRUE(DosFindFirst("C:\\F.TXT", kAttrAny, rec));
    EXPECT_EQ(rec.attr, a);
  }
  // 0x20 is also what a plain file shows with nothing stored, yet here it must be written out,
  // since it replaces an earlier stored value.
  EXPECT_EQ(Stored(drive.Host("f.txt")), "0x20");
  // Directories too; 10h may be passed along for them.
  ASSERT_TRUE(DosSetAttr("C:\\D", kAttrDirectory | kAttrHidden));
  uint8_t got = 0;
  ASSERT_TRUE(DosGetAttr("C:\\D", got));
  EXPECT_EQ(got, kAttrDirectory | kAttrHidden);
  // A file can be given neither the directory nor the volume bit; the call fails instead of
  // dropping the bit silently.
  EXPECT_FALSE(DosSetAttr("C:\\F.TXT", kAttrDirectory));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  EXPECT_FALSE(DosSetAttr("C:\\F.TXT", kAttrVolume));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
}

TEST_F(DosAttrs, NothingIsWrittenWhenNothingChanges) {
  drive.WriteFile("plain.txt");
  ASSERT_TRUE(DosSetAttr("C:\\PLAIN.TXT", kAttrArchive));
  // A plain file already shows archive, so setting the same value leaves the host file without an
  // xattr.
  EXPECT_EQ(Stored(drive.Host("plain.txt")), "-");
  uint16_t h = 0;
  // Creating with attribute 0 gives the default as well, so again nothing is stored.
  ASSERT_TRUE(DosCreate("C:\\NEW.TXT", 0, h, false));
  DosClose(h);
  EXPECT_EQ(Stored(drive.Host("NEW.TXT")), "-");
  // A swap file made hidden and system carries both from the start.
  ASSERT_TRUE(DosCreate("C:\\SWAP.TMP", kAttrHidden | kAttrSystem, h, false));
  DosClose(h);
  uint8_t attr = 0;
  ASSERT_TRUE(DosGetAttr("C:\\SWAP.TMP", attr));
  // Creation adds the archive bit to the two that were asked for: 0x06 becomes 0x26.
  EXPECT_EQ(attr, kAttrHidden | kAttrSystem | kAttrArchive);
  // Read-only files are neither opened for writing nor deleted.
  ASSERT_TRUE(DosSetAttr("C:\\PLAIN.TXT", kAttrReadOnly | kAttrArchive));
  EXPECT_FALSE(DosOpen("C:\\PLAIN.TXT", kOpenWrite, h));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  EXPECT_FALSE(DosDelete("C:\\PLAIN.TXT"));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  EXPECT_TRUE(std::filesystem::exists(drive.Host("plain.txt")));
}

TEST_F(DosAttrs, DotNamesStayHidden) {
  drive.WriteFile(".hidden");
  uint8_t before = 0;
  ASSERT_TRUE(DosGetAttr("C:\\HIDDEN~1", before));
  // The hidden bit follows from the dot in the host name, so a request without it cannot be met.
  // It is refused, and the byte read afterwards must equal the one before.
  EXPECT_FALSE(DosSetAttr("C:\\HIDDEN~1", kAttrArchive));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  uint8_t after = 0;
  ASSERT_TRUE(DosGetAttr("C:\\HIDDEN~1", after));
  EXPECT_EQ(after, before);
  // Read-only can still be set; hidden stays.
  ASSERT_TRUE(DosSetAttr("C:\\HIDDEN~1", kAttrHidden | kAttrArchive | kAttrReadOnly));
  ASSERT_TRUE(DosGetAttr("C:\\HIDDEN~1", after));
  EXPECT_EQ(after, kAttrHidden | kAttrArchive | kAttrReadOnly);
}

TEST_F(DosAttrs, RefusedByTheFileSystem) {
  // A file system without user xattrs, when this machine has one mounted.
  std::string dir;
  // A candidate counts only if a file can be made there and the xattr is refused with ENOTSUP; any
  // other outcome moves on to the next directory.
  for (const char* candidate : {"/dev/shm", "/run", "/tmp"}) {
    std::string probe = std::string(candidate) + "/quim-xattr-probe";
    if (FILE* f = std::fopen(probe.c_str(), "w")) {
      std::fclose(f);
      bool refused = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0 && errno == ENOTSUP;
      ::unlink(probe.c_str());
      if (refused) {
        dir = candidate;
        break;
      }
    }
  }
  if (dir.empty()) GTEST_SKIP() << "every writable file system here keeps user xattrs";
  std::string file = dir + "/quim-xattr-test";
  { FILE* f = std::fopen(file.c_str(), "w"); std::fclose(f); }
  // The system bit can only be kept in the xattr, so the whole call fails here. Archive is the
  // default and read-only goes into the mode, so the pair below needs no xattr.
  EXPECT_FALSE(DosSetAttr(file, kAttrSystem | kAttrArchive));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  EXPECT_TRUE(DosSetAttr(file, kAttrArchive | kAttrReadOnly));  // the permission bits still work
  ::unlink(file.c_str());
}

TEST(DosAttrib, LeadingHexTextOnly) {
  // The third text is built with an explicit length of 8, because a plain literal would end at its
  // first NUL; parsing must stop there and give 0x20. A missing prefix or missing digits give -1,
  // and 0x1234 keeps its low byte, 0x34.
  const std::pair<std::string, int> cases[] = {
      {"0x22", 0x22}, {"0X4", 4}, {std::string("0x20\0\x03\x00zz", 8), 0x20},
      {"0x", -1},     {"32", -1}, {"garbage", -1}, {"0x1234", 0x34},
  };
  for (const auto& [value, want] : cases)
    EXPECT_EQ(host::ParseDosAttrib(value.data(), static_cast<ssize_t>(value.size())), want) << value;
}

TEST(DosTimes, PackedLocalClamped) {
  ::setenv("TZ", "UTC", 1);
  // The reset has to follow each change of TZ, or times could still be converted with the zone
  // used before.
  host::ResetTimeCache();
  // Seconds are packed in steps of two, so 22:13:21 becomes 22:13:20 and the last moment of 2107
  // ends in 58. Times outside 1980 to 2107 are clamped to the nearer end instead of wrapping.
  const std::pair<int64_t, uint32_t> cases[] = {
      {0, PackDosTime({1980, 1, 1, 0, 0, 0})},                     // before 1980
      {315532800, PackDosTime({1980, 1, 1, 0, 0, 0})},             // the first moment
      {1700000001, PackDosTime({2023, 11, 14, 22, 13, 20})},       // odd seconds halve
      {4354819199LL, PackDosTime({2107, 12, 31, 23, 59, 58})},     // the last
      {4354819200LL + 86400 * 400, PackDosTime({2107, 12, 31, 23, 59, 58})},
  };
  for (auto [sec, want] : cases) EXPECT_EQ(host::PackTime(sec), want) << sec;
  ::setenv("TZ", "CET-1", 1);
  host::ResetTimeCache();
  // In POSIX notation CET-1 lies one hour east of UTC, so 22:13:20 UTC packs as 23:13:20. The
  // second is even, so unpacking returns exactly the same value.
  EXPECT_EQ(host::PackTime(1700000000), PackDosTime({2023, 11, 14, 23, 13, 20}));
  int64_t back = 0;
  ASSERT_TRUE(host::UnpackTime(PackDosTime({2023, 11, 14, 23, 13, 20}), back));
  EXPECT_EQ(back, 1700000000);
  ::unsetenv("TZ");
  host::ResetTimeCache();
}

TEST_F(DosAttrs, PathAndHandleTimes) {
  drive.WriteFile("t.txt", "x");
  const uint32_t stamp = PackDosTime({2001, 2, 3, 4, 5, 6});
  // v is both input and output: it carries the stamp into a set call and receives the result of a
  // get call, so it is loaded again before the second set.
  uint32_t v = stamp;
  ASSERT_TRUE(DosPathTimes("C:\\T.TXT", 3, v));
  ASSERT_TRUE(DosPathTimes("C:\\T.TXT", 4, v));
  EXPECT_EQ(v, stamp);
  v = stamp;
  ASSERT_TRUE(DosPathTimes("C:\\T.TXT", 5, v));
  ASSERT_TRUE(DosPathTimes("C:\\T.TXT", 6, v));
  // This pair keeps the date alone, so 04:05:06 is lost and the low half reads as zero.
  EXPECT_EQ(v, stamp & 0xFFFF0000u);
  ASSERT_TRUE(DosPathTimes("C:\\T.TXT", 8, v));  // 0 where the host keeps no birth time
  EXPECT_FALSE(DosPathTimes("C:\\T.TXT", 7, v));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  EXPECT_FALSE(DosPathTimes("C:\\T.TXT", 9, v));
  EXPECT_FALSE(DosPathTimes("C:\\NONE.TXT", 4, v));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
  uint16_t h = 0;
  // A handle opened for reading is enough to set the time.
  ASSERT_TRUE(DosOpen("C:\\T.TXT", kOpenRead, h));
  const uint32_t other = PackDosTime({2010, 6, 7, 8, 9, 10});
  ASSERT_TRUE(DosSetHandleTime(h, other));
  ASSERT_TRUE(DosGetHandleTime(h, v));
  EXPECT_EQ(v, other);
  DosClose(h);
}

// The place of the failure matters as well as errno: EEXIST is 5 when making or removing a
// directory but 80 when creating a new file.
TEST(DosErrors, HostErrorsToDosCodes) {
  using host::ErrWhere;
  struct Case {
    int err;
    ErrWhere where;
    uint16_t want;
  };
  const Case cases[] = {
      {ENOENT, ErrWhere::kGeneric, 2},       {ENOTDIR, ErrWhere::kGeneric, 3},
      {ENAMETOOLONG, ErrWhere::kGeneric, 3}, {ELOOP, ErrWhere::kGeneric, 3},
      {EMFILE, ErrWhere::kGeneric, 4},       {ENFILE, ErrWhere::kGeneric, 4},
      {EACCES, ErrWhere::kGeneric, 5},       {EPERM, ErrWhere::kGeneric, 5},
      {EISDIR, ErrWhere::kGeneric, 5},       {ENOTEMPTY, ErrWhere::kMakeRemoveDir, 5},
      {EEXIST, ErrWhere::kMakeRemoveDir, 5}, {EEXIST, ErrWhere::kCreateNew, 80},
      {EBADF, ErrWhere::kGeneric, 6},        {ENOMEM, ErrWhere::kGeneric, 8},
      {EXDEV, ErrWhere::kGeneric, 17},       {EROFS, ErrWhere::kGeneric, 19},
      {EBUSY, ErrWhere::kGeneric, 32},       {ETXTBSY, ErrWhere::kGeneric, 32},
      {ENOSPC, ErrWhere::kGeneric, 39},      {EDQUOT, ErrWhere::kGeneric, 39},
      {EINVAL, ErrWhere::kGeneric, 87},      {EIO, ErrWhere::kGeneric, 31},
      {EPIPE, ErrWhere::kGeneric, 31},
  };
  for (const Case& c : cases) EXPECT_EQ(host::DosErrorOf(c.err, c.where), c.want) << c.err;
}

}  // namespace
}  // namespace quim
