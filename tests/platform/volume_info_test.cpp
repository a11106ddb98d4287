// Function 71A0h: the file system of a drive's root, and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos_calls.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

TEST(VolumeInfo, RootsOnlyAndTheFlagsOfTheLongNameHost) {
  test::TempDrive drive;
  struct Case {
    const char* root;
    bool ok;
    uint16_t error;
  };
  const Case cases[] = {
      {"C:\\", true, 0},  {"c:\\", true, 0},      {"C:", true, 0},
      {"Q:\\", false, 15}, {"C:\\DIR", false, 3}, {"\\", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    // Both start with values the call has to replace: a refusal must leave the name empty instead
    // of "old", and a success must turn flags from 1 into 0x4006.
    std::string name = "old";
    uint16_t flags = 1;
    EXPECT_EQ(LfnHostVolumeInfo(c.root, name, flags), c.ok);
    EXPECT_EQ(LastDosError, c.error);
    if (!c.ok) {
      EXPECT_EQ(name, "");
      continue;
    }
    EXPECT_EQ(flags, 0x4006);
    // An empty name would pass the loop below without a single check, so it ends the test here.
    ASSERT_FALSE(name.empty());
    // This holds for "c:\\" as well, so a lower-case root must not show through.
    for (char ch : name) EXPECT_FALSE(ch >= 'a' && ch <= 'z') << name;
  }
}

TEST(VolumeInfo, ThePlainHostHasNoLongNameFunctions) {
  test::TempDrive drive({"QUIM_LFN=0"});
  std::string name;
  uint16_t flags = 0;
  EXPECT_FALSE(LfnHostVolumeInfo("C:\\", name, flags));
  EXPECT_EQ(LastDosError, kErrLfnUnsupported);
}

}  // namespace
}  // namespace quim
