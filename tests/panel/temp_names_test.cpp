/*
 * Checks how temporary file names are built, which directory they go to and which files are
 * removed at the end. Each test sets up its environment through a TempDrive and then makes the
 * names, from a fixed number where exact text is compared, because the name and path calls answer
 * from what was made last. The last test also creates files and notes them before deleting, so
 * names, notes and files on disk are checked together.
 */
#include "dos/temp_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_calls.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

TEST(TempNames, FourNamesShareFiveDigitsInTheTemporaryDirectory) {
  test::TempDrive drive({"TEMP=/nonexistent/quim-tmp"});
  MakeTempNamesWith(42);
  EXPECT_EQ(TempDirectory().view(), "/nonexistent/quim-tmp/");
  EXPECT_EQ(TempFileName('A').view(), "$TA00042.TMP");
  EXPECT_EQ(TempFileName('B').view(), "$TB00042.TMP");
  EXPECT_EQ(TempFilePath('C').view(), "/nonexistent/quim-tmp/$TC00042.TMP");
  EXPECT_EQ(TempFileName('D').view(), "$TD00042.TMP");
  // 65534 fills all five digits, whereas 42 above is padded to 00042.
  MakeTempNamesWith(65534);
  EXPECT_EQ(TempFileName('B').view(), "$TB65534.TMP");

  MakeTempNames();
  const std::string b = TempFileName('B').str(), c = TempFileName('C').str();
  ASSERT_EQ(b.size(), 12u);
  EXPECT_EQ(b.substr(0, 3), "$TB");
  EXPECT_EQ(b.substr(8), ".TMP");
  for (char ch : b.substr(3, 5)) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(ch))) << b;
  // From the fourth character on the names must agree: one number serves B and C alike.
  EXPECT_EQ(c.substr(3), b.substr(3));
}

TEST(TempNames, WithoutTempVariablesTheProgramDirectoryServes) {
  test::TempDrive drive({"TEMP=", "TMP=", "TMPDIR="});
  MakeTempNamesWith(7);
  EXPECT_EQ(TempDirectory().view(), ProgramDir());
  EXPECT_EQ(TempFilePath('B').view(), ProgramDir() + "$TB00007.TMP");
}

TEST(TempNames, DeleteTempFilesRemovesWhatTheRunMadeAndNothingElse) {
  test::TempDrive drive;
  ::setenv("TEMP", drive.home().c_str(), 1);
  MakeTempNamesWith(99);
  // Only B and D are created and noted; A stays a name without a file, and C is planted below
  // without a note.
  for (char letter : {'B', 'D'}) {
    uint16_t handle = 0;
    ASSERT_TRUE(DosCreatePrivate(TempFilePath(letter), 0, handle));
    DosClose(handle);
    NoteTempFileMade(letter);
  }
  DosSetAttr(TempFilePath('B'), kAttrHidden | kAttrSystem);
  const std::string other = drive.home() + "/KEEP.TMP";
  std::ofstream(other) << "x";
  // Someone else's link under one of the names, to a file of theirs that is read-only.
  const std::string victim = drive.home() + "/victim";
  std::ofstream(victim) << "theirs";
  ::chmod(victim.c_str(), 0444);
  const std::string planted = drive.home() + "/" + TempFileName('C').str();
  ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
  DeleteTempFiles();
  uint8_t attr = 0;
  for (char letter : {'A', 'B', 'D'}) EXPECT_FALSE(DosGetAttr(TempFilePath(letter), attr)) << letter;
  EXPECT_TRUE(std::filesystem::exists(other));
  struct stat st {};
  // lstat looks at the link itself, while the stat below follows it to the victim.
  EXPECT_EQ(::lstat(planted.c_str(), &st), 0) << "the planted link stays";
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u) << "nothing is changed through it";
  ::unsetenv("TEMP");
}

}  // namespace
}  // namespace quim
