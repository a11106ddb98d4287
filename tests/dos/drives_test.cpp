#include "dos/drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/dos_calls.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

// C: on a temporary drive, D: on a directory inside it (a subst drive), M: mapped to a
// directory that does not exist.
class Drives : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.MakeDir("sub");
    std::string drives = "C=" + drive_.root() + ";D=" + drive_.Host("sub") + ";M=" + drive_.Host("missing");
    setenv("QUIM_DRIVES", drives.c_str(), 1);
    drive_.Reinit();
    ClearDriveTable();
  }
  void TearDown() override { ClearDriveTable(); }
  test::TempDrive drive_;
};

TEST_F(Drives, ReadyAndClassified) {
  struct Case { char letter; bool ready; int code; char reported; } cases[] = {
      {'M', false, kDriveInvalid, 'M'},  // mapped, but its root is missing
      {'Q', false, kDriveInvalid, 'Q'},  // not mapped
      {'1', false, kDriveInvalid, '1'},  // not a drive letter
      {'D', true, kDriveSubst, 'C'},     // lies inside C:
      {'d', true, kDriveSubst, 'C'},
  };
  for (const Case& c : cases) {
    char reported = 0;
    EXPECT_EQ(DriveReady(c.letter), c.ready) << c.letter;
    EXPECT_EQ(ClassifyDrive(c.letter, reported), c.code) << c.letter;
    EXPECT_EQ(reported, c.reported) << c.letter;
  }
  // C: is a disk or a ram drive depending on where /tmp lives; lower case is the same.
  char reported = 0;
  int code = ClassifyDrive('C', reported);
  EXPECT_TRUE(code == kDriveHardDisk || code == kDriveRam) << code;
  EXPECT_EQ(ClassifyDrive('c', reported), code);
  EXPECT_EQ(reported, 'c');
  EXPECT_TRUE(DriveReady('c'));
  EXPECT_EQ(DriveTypeName(code).view(), code == kDriveHardDisk ? "harddisk" : "ram drive");
  EXPECT_FALSE(IsCdRomDrive('C'));
  EXPECT_FALSE(CdRomPresent());
}

TEST_F(Drives, TypeNames) {
  struct Case { int code; const char* name; } cases[] = {
      {0, "360 KB"},      {3, "1.4 MB"},        {4, "other floppy"}, {5, "benoulli"},
      {6, "harddisk"},    {8, "subst drive"},   {9, "unkown type"},  {10, "invalid drv"},
      {11, "novell drive"}, {12, "CD ROM"},     {13, "Unkown type"}, {-1, "Unkown type"},
  };
  for (const Case& c : cases) EXPECT_EQ(DriveTypeName(c.code).view(), c.name) << c.code;
}

TEST_F(Drives, CdRomPresenceFollowsReadiness) {
  DriveTable['C' - 'A'] = DriveEntry{0, kDriveCdRom};
  DriveTable['M' - 'A'] = DriveEntry{1, kDriveCdRom};
  DriveTable['D' - 'A'] = DriveEntry{0, kDriveSubst};
  RefreshCdRomReady();
  EXPECT_EQ(DriveTable['C' - 'A'].present, 1);
  EXPECT_EQ(DriveTable['M' - 'A'].present, 0);  // no disc in it
  EXPECT_EQ(DriveTable['D' - 'A'].present, 0);  // not a CD ROM: left alone
  EXPECT_EQ(DriveEntryOf('m'), &DriveTable['M' - 'A']);
  EXPECT_EQ(DriveEntryOf('@'), nullptr);
}

TEST_F(Drives, VersionFollowsTheHost) {
  EXPECT_EQ(DosVersion(), 0x070A);
  test::TempDrive plain({"QUIM_LFN=0"});
  EXPECT_EQ(DosVersion(), 0x0616);
}

TEST_F(Drives, HandleCountsLeaveNothingOpen) {
  int open = CountOpenHandles(1);
  int standard = open - CountOpenHandles(0);
  int free = CountFreeHandles();
  EXPECT_GT(free, 0);
  EXPECT_LE(free, 255);
  EXPECT_EQ(CountOpenHandles(1), open);
  EXPECT_EQ(CountFreeHandles(), free);  // a second count finds the same handles

  uint16_t handle = 0;
  ASSERT_TRUE(DosCreate("C:\\F.TXT", 0, handle, false));
  EXPECT_EQ(CountOpenHandles(1), open + 1);
  // The file is no standard handle: it counts 1 whatever the weight of those.
  EXPECT_EQ(CountOpenHandles(0), open + 1 - standard);
  EXPECT_EQ(CountOpenHandles(3), open + 1 + 2 * standard);
  DosClose(handle);
  EXPECT_EQ(CountOpenHandles(1), open);
}

TEST_F(Drives, SectorAccess) {
  char buffer[512] = {};
  struct Case { int drive; uint16_t error; } cases[] = {
      {'M' - 'A', kErrInvalidDrive}, {'C' - 'A', kErrNotReady}, {'C' - 'A', kErrNotReady},
      {'M' - 'A', kErrInvalidDrive}, {'M' - 'A', kErrInvalidDrive}, {30, kErrInvalidDrive},
  };
  for (const Case& c : cases) {
    LastDosError = 0;
    EXPECT_FALSE(AbsoluteRead(c.drive, 0, 1, buffer)) << c.drive;
    EXPECT_EQ(LastDosError, c.error) << c.drive;
    LastDosError = 0;
    EXPECT_FALSE(AbsoluteWrite(c.drive, 0, 1, buffer)) << c.drive;
    EXPECT_EQ(LastDosError, c.error) << c.drive;
  }
}

TEST_F(Drives, VerifyFlag) {
  SetVerifyFlag(true);
  EXPECT_TRUE(DosGetVerify());
  SetVerifyFlag(false);
  EXPECT_FALSE(DosGetVerify());
}

}  // namespace
}  // namespace quim
