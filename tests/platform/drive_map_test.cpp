// The drive map, current directories, drive figures and types, labels, program places and
// the plain-DOS host.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_calls.h"
#include "platform/host/host_files.h"
#include "support/host_tool.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

// Empty when getcwd fails, so that a comparison fails instead of reading an unset buffer.
std::string Cwd() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? buf : "";
}

// Offers a second directory beside C:'s, which the tests map as E: where they need it. A changed
// QUIM_DRIVES takes effect at the next drive.Reinit(), so each test sets the variable first and
// reinitialises after it.
class DriveMap : public ::testing::Test {
 protected:
  test::TempDrive drive;
  std::string second = drive.home() + "/../second";

  void SetUp() override {
    // The blank in "sub dir" forces an alias, SUBDIR~1, which the tests of current directories
    // look for.
    std::filesystem::create_directories(second + "/sub dir/deeper");
    // Takes the ".." out, so that the path can be compared as text with what getcwd and
    // HostDriveRoot return. The directory has to exist by now, or canonical throws.
    second = std::filesystem::canonical(second).string();
  }
};

TEST_F(DriveMap, BadEntriesAreReportedAndSkipped) {
  // Four bad entries among two good ones: one without '=', a digit for a letter, a path that is
  // not absolute and a second C:. The doubled and the last semicolon add empty entries.
  std::string mapText = "C=" + drive.root() + ";bogus;1=/x;D=relative;C=/dup;;E=" + second + ";";
  ::setenv("QUIM_DRIVES", mapText.c_str(), 1);
  ::testing::internal::CaptureStderr();
  // The complaints are written while the map is read, so the capture has to enclose this call.
  drive.Reinit();
  std::string err = ::testing::internal::GetCapturedStderr();
  for (const char* bad : {"\"bogus\"", "\"1=/x\"", "\"D=relative\"", "\"C=/dup\""})
    EXPECT_NE(err.find(bad), std::string::npos) << bad << " in " << err;
  // Drives count from 0 for A:, so 2 is C:, 3 is D: and 4 is E:.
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
  // Has to come before Reinit, which picks the start-up drive by the working directory.
  ASSERT_EQ(::chdir((second + "/sub dir").c_str()), 0);
  drive.Reinit();
  // Start-up: the drive holding the working directory, in that directory.
  EXPECT_EQ(DosGetDrive(), 4);
  std::string cur;
  ASSERT_TRUE(DosGetCurDir(CurDirDrive::Current(), cur));
  // The directory comes as aliases without a leading backslash, which makes a root the empty
  // string, as for C: below.
  EXPECT_EQ(cur, "SUBDIR~1");
  ASSERT_TRUE(DosGetCurDir(CurDirDrive::Letter('C'), cur));
  EXPECT_EQ(cur, "");
  // A change on another drive leaves the process where it is.
  drive.MakeDir("work");
  ASSERT_TRUE(DosChDir("C:\\WORK"));
  EXPECT_EQ(Cwd(), second + "/sub dir");
  // Selecting a drive moves the process into the directory that drive has remembered, here the one
  // set by DosChDir above.
  ASSERT_TRUE(DosSetDrive(2));
  EXPECT_EQ(Cwd(), std::filesystem::canonical(drive.Host("work")).string());
  ASSERT_TRUE(DosChDir("E:DEEPER"));  // relative to E:'s own directory
  ASSERT_TRUE(DosGetCurDir(CurDirDrive::Letter('E'), cur));
  EXPECT_EQ(cur, "SUBDIR~1\\DEEPER");
  EXPECT_FALSE(DosChDir("C:\\NOWHERE"));
  EXPECT_EQ(LastDosError, kErrPathNotFound);
  // Drive 7 is H:, which the map lacks.
  EXPECT_FALSE(DosSetDrive(7));
  EXPECT_EQ(LastDosError, kErrInvalidDrive);
  // A current directory removed behind our back gives way to its parent.
  std::filesystem::remove_all(second + "/sub dir/deeper");
  ASSERT_TRUE(DosGetCurDir(CurDirDrive::Letter('E'), cur));
  EXPECT_EQ(cur, "SUBDIR~1");
}

TEST_F(DriveMap, SpaceTypesAndDescent) {
  std::string missing = drive.home() + "/../missing";
  // D: lies inside C:'s own tree, and F: has a root that does not exist.
  std::string mapText = "C=" + drive.root() + ";D=" + drive.root() + "/inner;E=" + second + ";F=" + missing;
  std::filesystem::create_directories(drive.Host("inner"));
  ::setenv("QUIM_DRIVES", mapText.c_str(), 1);
  drive.Reinit();
  uint64_t freeBytes = 0, total = 0;
  ASSERT_TRUE(DosDiskSpace(2, freeBytes, total));
  EXPECT_GT(total, 0u);
  EXPECT_LE(freeBytes, total);
  // F: is in the map but has no directory behind it, while 9 is not in the map at all; both fail.
  EXPECT_FALSE(DosDiskSpace(5, freeBytes, total));
  EXPECT_EQ(LastDosError, kErrInvalidDrive);
  EXPECT_FALSE(DosDiskSpace(9, freeBytes, total));
  // What is used, as df counts it: the file system's reserve is no one's use.
  uint64_t used = 0;
  ASSERT_TRUE(HostDiskUse(2, freeBytes, total, used));
  // df prints a heading first, and tail keeps only the figure, in bytes because of -B1.
  const std::string df = test::Shell("df -B1 --output=used '" + drive.root() + "' | tail -n 1");
  const double peer = std::strtod(df.c_str(), nullptr);
  // Other programs may write between the two readings, so 64 MB of difference is allowed.
  EXPECT_NEAR(static_cast<double>(used), peer, 64.0 * 1024 * 1024) << df;
  EXPECT_FALSE(HostDiskUse(9, freeBytes, total, used));
  int reported = -1;
  // D: is a directory of C:, and the number put in reported is C:'s.
  EXPECT_EQ(HostDriveType(3, reported), 8);
  EXPECT_EQ(reported, 2);
  // A missing root and an unmapped drive get the same type.
  EXPECT_EQ(HostDriveType(5, reported), 10);
  EXPECT_EQ(HostDriveType(9, reported), 10);
  // Links are listed but not entered.
  ::symlink(second.c_str(), drive.Host("link").c_str());
  // The link leads to a directory and is listed with the directory attribute below, so the
  // attribute alone cannot tell a walk to stay out.
  EXPECT_TRUE(HostNoDescend("C:\\LINK"));
  EXPECT_FALSE(HostNoDescend("C:\\INNER"));
  DosSearchRec rec;
  ASSERT_TRUE(DosFindFirst("C:\\LINK", kAttrDirectory, rec));
  EXPECT_EQ(rec.attr & kAttrDirectory, kAttrDirectory);
  EXPECT_TRUE(HostNoDescend("C:\\LINK"));  // answered from that search
}

// What the file system under a root makes of a drive, by its statfs magic: the drive type
// shown, and whether walks enter it.
TEST(DriveMapFileSystems, TypesAndPseudoFileSystemsByMagic) {
  struct Case {
    const char* what;
    unsigned long magic;
    // All FUSE file systems share the magic 0x65735546, so the type name has to decide: fuse.sshfs
    // gives 11, another one 6.
    const char* fuseType;
    int type;
    // Set for the kernel's own file systems. They keep the ordinary type 6, so this flag is the
    // only thing that sets them apart.
    bool pseudo;
  } cases[] = {
      {"ext4", 0xEF53, "", 6, false},
      {"btrfs", 0x9123683E, "", 6, false},
      {"tmpfs is a ram drive", 0x01021994, "", 7, false},
      {"ramfs", 0x858458F6, "", 7, false},
      {"nfs", 0x6969, "", 11, false},
      {"cifs", 0xFF534D42, "", 11, false},
      {"smb2", 0xFE534D42, "", 11, false},
      {"9p", 0x01021997, "", 11, false},
      {"sshfs is a network drive", 0x65735546, "fuse.sshfs", 11, false},
      {"another fuse file system", 0x65735546, "fuse.gvfsd-fuse", 6, false},
      {"iso9660", 0x9660, "", 12, false},
      {"udf", 0x15013346, "", 12, false},
      {"proc", 0x9FA0, "", 6, true},
      {"sysfs", 0x62656572, "", 6, true},
      {"devpts", 0x1CD1, "", 6, true},
      {"cgroup2", 0x63677270, "", 6, true},
      {"debugfs", 0x64626720, "", 6, true},
      {"tracefs", 0x74726163, "", 6, true},
      {"securityfs", 0x73636673, "", 6, true},
      {"pstore", 0x6165676C, "", 6, true},
      {"bpf", 0xCAFE4A11, "", 6, true},
      {"mqueue", 0x19800202, "", 6, true},
      {"autofs", 0x0187, "", 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host::DriveTypeOf(c.magic, c.fuseType), c.type);
    EXPECT_EQ(host::IsPseudoMagic(c.magic), c.pseudo);
  }
}

TEST_F(DriveMap, VolumeLabelsLiveInTheProgramDirectory) {
  DosSearchRec rec;
  EXPECT_FALSE(DosFindFirst("C:\\*.*", kAttrVolume, rec));
  // A drive without a label ends the search at once; it does not report a missing file.
  EXPECT_EQ(LastDosError, kErrNoMoreFiles);
  std::string label;
  EXPECT_FALSE(DosGetVolumeLabel(2, label));
  // Eleven characters, the full length of a FAT label.
  ASSERT_TRUE(DosSetVolumeLabel(2, "MYVOLUMELBL"));
  ASSERT_TRUE(DosGetVolumeLabel(2, label));
  EXPECT_EQ(label, "MYVOLUMELBL");
  std::ifstream in(drive.home() + "/QUIM.VOL");
  std::string line;
  std::getline(in, line);
  // One line for a drive: its letter, a blank, the label.
  EXPECT_EQ(line, "C MYVOLUMELBL");
  // Gives the volume search below something it must leave out.
  drive.WriteFile("file.txt");
  ASSERT_TRUE(DosFindFirst("C:\\*.*", kAttrVolume, rec));
  // The search shows a label in the form of a file name, with a dot after the eighth character.
  // SHORT, further down, is too short to get one.
  EXPECT_EQ(rec.name.str(), "MYVOLUME.LBL");
  EXPECT_EQ(rec.attr, kAttrVolume);
  EXPECT_FALSE(DosFindNext(rec));  // the label alone
  ASSERT_TRUE(DosSetVolumeLabel(2, "SHORT"));
  // Asked for everything, the search gives the label first and the files after it.
  ASSERT_TRUE(DosFindFirst("C:\\*.*", kAttrAny, rec));
  EXPECT_EQ(rec.name.str(), "SHORT");
  ASSERT_TRUE(DosFindNext(rec));
  EXPECT_EQ(rec.name.str(), "FILE.TXT");
  // An empty string removes the label.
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
  // With QUIM_HOME gone the program directory moves below XDG_CONFIG_HOME, into a directory that
  // did not exist before and is made on the way.
  drive.Reinit();
  EXPECT_EQ(ProgramDir(), xdg + "/quim/");
  EXPECT_TRUE(std::filesystem::is_directory(xdg + "/quim"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("QUIM_HOME", drive.home().c_str(), 1);
  drive.Reinit();
  for (const char* v : {"TEMP", "TMP", "TMPDIR"}) ::unsetenv(v);
  // The variables are added from the weakest to the strongest and each stays set: TMPDIR beats
  // none, TMP beats TMPDIR and TEMP beats both. No Reinit comes between, so TempDir reads them at
  // each call.
  EXPECT_EQ(TempDir(), ProgramDir());
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(TempDir(), "/var/tmp/");
  ::setenv("TMP", "C:\\TMP", 1);
  // The separator added at the end follows the style of the path, and one that is already there,
  // as in "/t/", is not doubled.
  EXPECT_EQ(TempDir(), "C:\\TMP\\");
  ::setenv("TEMP", "/t/", 1);
  EXPECT_EQ(TempDir(), "/t/");
  for (const char* v : {"TEMP", "TMP", "TMPDIR"}) ::unsetenv(v);
  EXPECT_EQ(ExecutableDir().back(), '/');
  EXPECT_TRUE(std::filesystem::exists(ExecutableDir() + "test_platform"));
  ::setenv("QUIM_TEST_VALUE", "caf\xC3\xA9", 1);
  // The environment holds UTF-8, and callers get CP437: the two bytes C3 A9 become the single byte
  // 82.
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
  // The blank is dropped, the name cut to six letters, and ~1 added.
  EXPECT_EQ(rec.name.str(), "LONGNA~1.TXT");
  EXPECT_FALSE(DosMkDir("C:\\Long Dir", true));
  EXPECT_EQ(LastDosError, kErrLfnUnsupported);
  // Without the long-name flag the directory is made, and its name reaches the host in upper case.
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
  ASSERT_TRUE(DosTruename("C:\\program files\\sub", 1, path));
  // Kind 1 answers with aliases, kind 2 with long names; case in the question does not matter.
  EXPECT_EQ(path, "C:\\PROGRA~1\\SUB");
  ASSERT_TRUE(DosTruename("C:\\PROGRA~1\\SUB", 2, path));
  EXPECT_EQ(path, "C:\\Program Files\\Sub");
  ASSERT_TRUE(DosTruename(drive.Host("Program Files"), 1, path));  // a host path inside C:
  EXPECT_EQ(path, "C:\\PROGRA~1");
  EXPECT_FALSE(DosTruename("C:\\PROGRA~1\\NONE", 1, path));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
}

}  // namespace
}  // namespace quim
