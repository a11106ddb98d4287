// The drive map, current directories, drive figures and types, labels, program places,
// the plain-DOS host and the memory figures.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_calls.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

// Gives an empty string if getcwd fails, which matches none of the directories the tests expect.
std::string Cwd() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? buf : "";
}

class DriveMap : public ::testing::Test {
 protected:
  test::TempDrive drive;
  // Built from drive, so it has to be declared after it: members are initialised in order of
  // declaration.
  std::string second = drive.home() + "/../second";

  void SetUp() override {
    std::filesystem::create_directories(second + "/sub dir/deeper");
    // canonical needs an existing path, so it comes after the directories are made. It removes the
    // "..", because the tests compare this text with getcwd and with the drive root.
    second = std::filesystem::canonical(second).string();
  }
};

TEST_F(DriveMap, BadEntriesAreReportedAndSkipped) {
  // The entries fail in turn for having no equals sign, a digit for a letter, a relative root and
  // a letter already taken. E: comes last to show that reading goes on after bad and empty
  // entries.
  std::string mapText = "C=" + drive.root() + ";bogus;1=/x;D=relative;C=/dup;;E=" + second + ";";
  ::setenv("QUIM_DRIVES", mapText.c_str(), 1);
  ::testing::internal::CaptureStderr();
  // The map is read again here, so the variable is set before and the error output is captured
  // around the call.
  drive.Reinit();
  std::string err = ::testing::internal::GetCapturedStderr();
  for (const char* bad : {"\"bogus\"", "\"1=/x\"", "\"D=relative\"", "\"C=/dup\""})
    EXPECT_NE(err.find(bad), std::string::npos) << bad << " in " << err;
  // Drives count from 0 here: 2 is C:, 3 is D: and 4 is E:.
  EXPECT_TRUE(DosDriveMapped(2));
  EXPECT_FALSE(DosDriveMapped(3));
  EXPECT_TRUE(DosDriveMapped(4));
  EXPECT_EQ(HostDriveRoot(4), second);
  // Nothing usable, or nothing at all, is C=/.
  ::setenv("QUIM_DRIVES", "", 1);
  drive.Reinit();
  EXPECT_EQ(HostDriveRoot(2), "/");
  ::unsetenv("QUIM_DRIVES");
  drive.Reinit();
  EXPECT_EQ(HostDriveRoot(2), "/");
}

TEST_F(DriveMap, EachDriveKeepsItsCurrentDirectory) {
  ::setenv("QUIM_DRIVES", ("C=" + drive.root() + ";E=" + second).c_str(), 1);
  // The process moves before Reinit, since the starting drive and directory are taken from where
  // it stands then.
  ASSERT_EQ(::chdir((second + "/sub dir").c_str()), 0);
  drive.Reinit();
  // Start-up: the drive holding the working directory, in that directory.
  EXPECT_EQ(DosGetDrive(), 4);
  std::string cur;
  // Unlike DosSetDrive, this call counts drives from 1 and takes 0 for the current one, so 3 is C:
  // and 5 is E:. The answer is made of aliases with no drive or leading backslash, and is empty at
  // the root.
  ASSERT_TRUE(DosGetCurDir(0, cur));
  EXPECT_EQ(cur, "SUBDIR~1");
  ASSERT_TRUE(DosGetCurDir(3, cur));
  EXPECT_EQ(cur, "");
  // A change on another drive leaves the process where it is.
  drive.MakeDir("work");
  ASSERT_TRUE(DosChDir("C:\\WORK"));
  EXPECT_EQ(Cwd(), second + "/sub dir");
  // Only making the drive current moves the process, into the directory that was chosen for C:
  // above.
  ASSERT_TRUE(DosSetDrive(2));
  EXPECT_EQ(Cwd(), std::filesystem::canonical(drive.Host("work")).string());
  ASSERT_TRUE(DosChDir("E:DEEPER"));  // relative to E:'s own directory
  ASSERT_TRUE(DosGetCurDir(5, cur));
  EXPECT_EQ(cur, "SUBDIR~1\\DEEPER");
  EXPECT_FALSE(DosChDir("C:\\NOWHERE"));
  EXPECT_EQ(LastDosError, kErrPathNotFound);
  EXPECT_FALSE(DosSetDrive(7));
  EXPECT_EQ(LastDosError, kErrInvalidDrive);
  // A current directory removed behind our back gives way to its parent.
  std::filesystem::remove_all(second + "/sub dir/deeper");
  ASSERT_TRUE(DosGetCurDir(5, cur));
  EXPECT_EQ(cur, "SUBDIR~1");
}

TEST_F(DriveMap, SpaceTypesAndDescent) {
  std::string missing = drive.home() + "/../missing";
  // D: lies inside the tree of C:, and F: points at a directory that is never made.
  std::string mapText = "C=" + drive.root() + ";D=" + drive.root() + "/inner;E=" + second + ";F=" + missing;
  std::filesystem::create_directories(drive.Host("inner"));
  struct statfs shm;
  bool haveShm = ::statfs("/dev/shm", &shm) == 0 && shm.f_type == 0x01021994 && ::access("/dev/shm", W_OK) == 0;
  if (haveShm) mapText += ";R=/dev/shm";
  ::setenv("QUIM_DRIVES", mapText.c_str(), 1);
  drive.Reinit();
  uint64_t freeBytes = 0, total = 0;
  ASSERT_TRUE(DosDiskSpace(2, freeBytes, total));
  EXPECT_GT(total, 0u);
  EXPECT_LE(freeBytes, total);
  // 5 is F:, which is in the map but has no directory behind it; it gets the same error as a
  // letter that is not mapped.
  EXPECT_FALSE(DosDiskSpace(5, freeBytes, total));
  EXPECT_EQ(LastDosError, kErrInvalidDrive);
  EXPECT_FALSE(DosDiskSpace(9, freeBytes, total));
  int reported = -1;
  EXPECT_EQ(HostDriveType(3, reported), 8);
  // The value 2 is the number of C:, the drive whose tree holds D:'s root.
  EXPECT_EQ(reported, 2);
  EXPECT_EQ(HostDriveType(5, reported), 10);
  EXPECT_EQ(HostDriveType(9, reported), 10);
  if (haveShm) {
    EXPECT_EQ(HostDriveType('R' - 'A', reported), 7);
  }
  // Links and pseudo file systems are listed but not entered.
  ::symlink(second.c_str(), drive.Host("link").c_str());
  EXPECT_TRUE(HostNoDescend("C:\\LINK"));
  EXPECT_FALSE(HostNoDescend("C:\\INNER"));
  EXPECT_TRUE(HostNoDescend("/proc"));
  // The path is resolved before it is judged: this one leads back to the root directory, which may
  // be entered.
  EXPECT_FALSE(HostNoDescend("/proc/.."));
  DosSearchRec rec;
  ASSERT_TRUE(DosFindFirst("C:\\LINK", kAttrDirectory, rec));
  // The link still counts as a directory in a search, so callers have to ask HostNoDescend before
  // they walk into it.
  EXPECT_EQ(rec.attr & kAttrDirectory, kAttrDirectory);
  EXPECT_TRUE(HostNoDescend("C:\\LINK"));  // answered from that search
}

TEST_F(DriveMap, VolumeLabelsLiveInTheProgramDirectory) {
  DosSearchRec rec;
  EXPECT_FALSE(DosFindFirst("C:\\*.*", kAttrVolume, rec));
  EXPECT_EQ(LastDosError, kErrNoMoreFiles);
  std::string label;
  EXPECT_FALSE(DosGetVolumeLabel(2, label));
  ASSERT_TRUE(DosSetVolumeLabel(2, "MYVOLUMELBL"));
  ASSERT_TRUE(DosGetVolumeLabel(2, label));
  EXPECT_EQ(label, "MYVOLUMELBL");
  std::ifstream in(drive.home() + "/QUIM.VOL");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "C MYVOLUMELBL");
  // With a file present, the next search shows that asking for the volume attribute leaves
  // ordinary entries out.
  drive.WriteFile("file.txt");
  ASSERT_TRUE(DosFindFirst("C:\\*.*", kAttrVolume, rec));
  // The eleven characters are shown like a file name, split after the eighth: MYVOLUME and LBL. A
  // label of eight or fewer, like SHORT below, gets no dot.
  EXPECT_EQ(rec.name.str(), "MYVOLUME.LBL");
  EXPECT_EQ(rec.attr, kAttrVolume);
  EXPECT_FALSE(DosFindNext(rec));  // the label alone
  ASSERT_TRUE(DosSetVolumeLabel(2, "SHORT"));
  ASSERT_TRUE(DosFindFirst("C:\\*.*", kAttrAny, rec));
  EXPECT_EQ(rec.name.str(), "SHORT");
  ASSERT_TRUE(DosFindNext(rec));
  EXPECT_EQ(rec.name.str(), "FILE.TXT");
  // Setting an empty label removes it, so reading it fails again.
  ASSERT_TRUE(DosSetVolumeLabel(2, ""));
  EXPECT_FALSE(DosGetVolumeLabel(2, label));
  EXPECT_FALSE(DosSetVolumeLabel(20, "X"));
  EXPECT_EQ(LastDosError, kErrInvalidDrive);
}

TEST_F(DriveMap, ProgramTemporaryAndExecutableDirectories) {
  EXPECT_EQ(ProgramDir(), drive.home() + "/");
  ::unsetenv("QUIM_HOME");
  std::string xdg = drive.home() + "/xdg";
  ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  drive.Reinit();
  // Without QUIM_HOME the program directory is a quim folder under XDG_CONFIG_HOME, and it is
  // created if it is missing.
  EXPECT_EQ(ProgramDir(), xdg + "/quim/");
  EXPECT_TRUE(std::filesystem::is_directory(xdg + "/quim"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("QUIM_HOME", drive.home().c_str(), 1);
  drive.Reinit();
  for (const char* v : {"TEMP", "TMP", "TMPDIR"}) ::unsetenv(v);
  // The variables are read at each call, as no Reinit follows the changes. Each one set below
  // outranks those before it: TEMP over TMP over TMPDIR, and the program directory if none is set.
  // The closing separator follows the style of the path and is not doubled for "/t/".
  EXPECT_EQ(TempDir(), ProgramDir());
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(TempDir(), "/var/tmp/");
  ::setenv("TMP", "C:\\TMP", 1);
  EXPECT_EQ(TempDir(), "C:\\TMP\\");
  ::setenv("TEMP", "/t/", 1);
  EXPECT_EQ(TempDir(), "/t/");
  for (const char* v : {"TEMP", "TMP", "TMPDIR"}) ::unsetenv(v);
  EXPECT_EQ(ExecutableDir().back(), '/');
  EXPECT_TRUE(std::filesystem::exists(ExecutableDir() + "test_platform"));
  ::setenv("QUIM_TEST_VALUE", "caf\xC3\xA9", 1);
  // Values are converted from UTF-8 to DOS characters, so the two bytes of the last letter become
  // one.
  EXPECT_EQ(HostGetEnv("QUIM_TEST_VALUE"), "caf\x82");
  EXPECT_TRUE(HostEnvSet("QUIM_TEST_VALUE"));
  ::unsetenv("QUIM_TEST_VALUE");
  EXPECT_FALSE(HostEnvSet("QUIM_TEST_VALUE"));
}

TEST(PlainDosHost, AliasesOnlyAndNoLongNameCalls) {
  test::TempDrive drive({"QUIM_LFN=0"});
  drive.WriteFile("Long Name.txt");
  EXPECT_EQ(HostQueryWindows(), 0);
  EXPECT_EQ(HostDosVersion(), 0x0616);
  DosSearchRec rec;
  EXPECT_FALSE(LfnHostFindFirst("C:\\*", kAttrAny, 0, rec));
  EXPECT_EQ(LastDosError, kErrLfnUnsupported);
  ASSERT_TRUE(DosFindFirst("C:\\*.*", kAttrAny, rec));
  EXPECT_EQ(rec.name.str(), "LONGNA~1.TXT");
  // The last argument asks for the long-name call, which this host refuses; the plain call below
  // works and stores the name in upper case.
  EXPECT_FALSE(DosMkDir("C:\\Long Dir", true));
  EXPECT_EQ(LastDosError, kErrLfnUnsupported);
  ASSERT_TRUE(DosMkDir("C:\\short", false));
  EXPECT_TRUE(std::filesystem::is_directory(drive.Host("SHORT")));
  std::string path;
  EXPECT_FALSE(DosTruename("C:\\SHORT", 1, path));
}

TEST(LongNameHost, WindowsAnswers) {
  test::TempDrive drive;
  EXPECT_EQ(HostQueryWindows(), 0x0A04);
  EXPECT_EQ(HostDosVersion(), 0x070A);
  drive.MakeDir("Program Files/Sub");
  std::string path;
  // Mode 1 answers with aliases and mode 2 with long names, whichever form goes in.
  ASSERT_TRUE(DosTruename("C:\\program files\\sub", 1, path));
  EXPECT_EQ(path, "C:\\PROGRA~1\\SUB");
  ASSERT_TRUE(DosTruename("C:\\PROGRA~1\\SUB", 2, path));
  EXPECT_EQ(path, "C:\\Program Files\\Sub");
  ASSERT_TRUE(DosTruename(drive.Host("Program Files"), 1, path));  // a host path inside C:
  EXPECT_EQ(path, "C:\\PROGRA~1");
  EXPECT_FALSE(DosTruename("C:\\PROGRA~1\\NONE", 1, path));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
}

// Read system calls the process has made so far (the kernel's own count).
long ReadCalls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  // Stays -1 if the file cannot be read or lacks the counter, and the caller skips its test then.
  long value = -1;
  while (in >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

// A caller that asks once per tree node must not cost a read of the host's figure each time.
TEST(HostMemory, TheHostFigureIsReadAFewTimesASecondAtMost) {
  if (ReadCalls() < 0) GTEST_SKIP() << "no /proc/self/io";
  test::TempDrive drive;
  const long before = ReadCalls();
  const auto start = std::chrono::steady_clock::now();
  int64_t low = INT64_MAX;
  // Makes 10000 calls in all. The lowest answer is kept so that one bad figure among them is
  // noticed.
  for (int i = 0; i < 5000; ++i) low = std::min(low, std::min(HostMemAvail(), HostMaxAvail()));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long reads = ReadCalls() - before;
  EXPECT_GT(low, 0);
  // One read of the figure per quarter second, and the reads of the count itself.
  EXPECT_LE(reads, 4 + static_cast<long>(seconds * 4) * 2) << reads << " reads in " << seconds << " s";
}

TEST(HostMemory, FiguresAndXms) {
  test::TempDrive drive({"QUIM_HEAP=123456"});
  EXPECT_EQ(HostMemAvail(), 123456);
  EXPECT_EQ(HostMaxAvail(), 123456);
  ::unsetenv("QUIM_HEAP");
  drive.Reinit();
  EXPECT_GT(HostMemAvail(), 0);
  // The figure is returned in 64 bits but has to fit a signed 32-bit number, however much memory
  // the host has.
  EXPECT_LE(HostMemAvail(), 2147483647);
  ASSERT_TRUE(XmsPresent());
  EXPECT_EQ(XmsFreeKilobytes(), 16384u);
  uint16_t a = 0, b = 0;
  ASSERT_TRUE(XmsAllocate(64, a));
  // 64 and 16320 kilobytes use up the 16384 exactly, so one more must fail and leave its handle at
  // 0.
  ASSERT_TRUE(XmsAllocate(16384 - 64, b));
  EXPECT_NE(a, b);
  uint16_t c = 0;
  EXPECT_FALSE(XmsAllocate(1, c));
  EXPECT_EQ(c, 0);
  const char data[] = "table bytes";
  ASSERT_TRUE(XmsStore(a, 100, data, sizeof data));
  char back[sizeof data] = {};
  ASSERT_TRUE(XmsLoad(a, 100, back, sizeof back));
  EXPECT_STREQ(back, data);
  // The twelve bytes would start at 65532 and end 8 bytes after the block's 65536, so the whole
  // store is refused.
  EXPECT_FALSE(XmsStore(a, 64 * 1024 - 4, data, sizeof data));  // past the block
  EXPECT_FALSE(XmsLoad(99, 0, back, 1));
  ASSERT_TRUE(XmsFree(a));
  // A handle is dead once freed; freeing it again must fail and not add to the free figure checked
  // at the end.
  EXPECT_FALSE(XmsFree(a));
  ASSERT_TRUE(XmsFree(b));
  EXPECT_EQ(XmsFreeKilobytes(), 16384u);
}

}  // namespace
}  // namespace quim
