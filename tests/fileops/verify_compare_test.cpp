// Verify (Ctrl-F5) and Compare (Ctrl-F6) through the whole program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/strings.h"
#include "dos/number_format.h"
#include "fileops/compare.h"
#include "fileops/verify.h"
#include "fileops_fixture.h"
#include "panel/file_table.h"

namespace quim {
namespace {

using test::Stage;
using test::TwoDrives;

const uint16_t kDown = ExtKey(test::kScanDown);
const uint16_t kCtrlF5 = ExtKey(0x62);
const uint16_t kCtrlF6 = ExtKey(0x63);

using test::FlagsOf;

TEST(VerifySession, ReadableFilesLoseTheirTagsAnUnreadableOneIsReported) {
  TwoDrives t;
  // The verify buffer is 65500 bytes unless lowered, so 70000 bytes take a second read of 4500.
  t.WriteC("a.bin", std::string(70000, 'a'));  // more than one buffer
  ASSERT_EQ(::mkfifo(t.C("b.bin").c_str(), 0644), 0);  // cannot be opened for data
  t.WriteC("c.bin", "c");
  // Each inner list is one stage of keys. The three blanks tag a.bin, b.bin and c.bin in turn, and
  // Ctrl-F5 verifies them. The two later blanks answer the message about b.bin and the closing
  // one, so a missing or extra message would shift the stages.
  t.Run({{{' ', ' ', ' ', kCtrlF5}}, {{' '}}, {{' '}}});
  EXPECT_EQ(t.Shown("File Verify Panel"), 2) << t.AllShots();
  EXPECT_EQ(t.Shown("Verify from  C:\\"), 2);
  EXPECT_EQ(t.Shown("Cannot verify this file:"), 1);
  EXPECT_EQ(t.Shown("C:\\B.BIN"), 1);
  EXPECT_EQ(t.Shown("Verify complete."), 1);
  EXPECT_EQ(t.Shown("Press any key to continue..."), 1);
  EXPECT_EQ(FlagsOf("a.bin"), kFlagWasTagged);
  EXPECT_EQ(FlagsOf("b.bin"), kFlagTagged);
  EXPECT_EQ(FlagsOf("c.bin"), kFlagWasTagged);
  EXPECT_EQ(CurrentPanel->taggedCount, 1);
}

TEST(VerifySession, ABufferBelow1024BytesRefuses) {
  TwoDrives t;
  t.WriteC("a.bin", "a");
  VerifyBufferSize = 1000;  // lowered by an earlier run; it is never raised again
  t.Run({{{' ', kCtrlF5}}, {{' '}}});
  // The size is a global that outlives the session, so it is put back straight after the run;
  // otherwise later tests would start with a buffer that refuses.
  VerifyBufferSize = 65500;
  EXPECT_EQ(t.Shown("Out of memory"), 1) << t.AllShots();
  EXPECT_EQ(t.Shown("Verify complete."), 0);
  EXPECT_EQ(FlagsOf("a.bin"), kFlagTagged);
}

TEST(VerifySession, TheBufferFollowsTheLargestFreeBlock) {
  TwoDrives t({"QUIM_HEAP=30000"});
  t.WriteC("a.bin", std::string(100000, 'a'));
  // Nothing is tagged here, so Ctrl-F5 takes the highlighted file. With 30000 bytes at a time, the
  // 100000 bytes need three full reads and one of 10000.
  t.Run({{{kCtrlF5}}, {{' '}}});
  // Must be checked before the next line restores the global.
  EXPECT_EQ(VerifyBufferSize, 30000);
  VerifyBufferSize = 65500;
  EXPECT_EQ(t.Shown("Verify complete."), 1) << t.AllShots();
}

TEST(CompareSession, Results) {
  struct Case {
    const char* name;
    std::string a, b;  // a.bin is chosen first, b.bin second
    std::vector<std::string> shown;
  };
  std::string big(200000, 'x');
  std::string bigOther = big;
  // Offsets count from 0 but the panel reports displacements from 1, so this byte is expected as
  // 70001. The later change at 150000 raises the count to 2 and must leave the first displacement
  // alone.
  bigOther[70000] = 'y';  // in the second block
  bigOther[150000] = 'z';
  // The runs of blanks belong to the expected text: 12 blanks and "1" or 8 blanks and "70001" both
  // fill 13 columns.
  const std::vector<Case> cases = {
      {"equal", "same text", "same text", {"Files are equal."}},
      {"a longer copy",
       "abc",
       "abcdef",
       {"Files does not have the same size.", "Files are equal up to length of shorter file. "}},
      {"only the first byte differs",
       "xbc",
       "abc",
       {"Number of different bytes found:                   1",
        "First difference found at displacement:            1"}},
      {"differences beyond the first block",
       big,
       bigOther,
       {"Number of different bytes found:                   2",
        "First difference found at displacement:        70001"}},
      {"a shorter second file that differs",
       "abcdef",
       "abX",
       {"Files does not have the same size.", "Number of different bytes found:                   1",
        "First difference found at displacement:            3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty name makes the next Ctrl-F6 choose the first file. The global survives from one
    // session to the next, so a leftover name would turn the first key into a comparison.
    CompareFirstFile = DosPath();
    TwoDrives t;
    t.WriteC("a.bin", c.a);
    t.WriteC("b.bin", c.b);
    // The first Ctrl-F6 remembers a.bin and shows a message that the blank answers. Down then
    // highlights b.bin, and the second Ctrl-F6 compares the two.
    t.Run({{{kCtrlF6}}, {{' '}}, {{kDown, kCtrlF6}}, {{' '}}});
    EXPECT_EQ(t.Shown("Highlight second file and select compare"), 1) << t.AllShots();
    EXPECT_EQ(t.Shown(" command again to compare it with:"), 1);
    EXPECT_EQ(t.Shown("File Compare Panel"), 1);
    EXPECT_EQ(t.Shown("Comparing finished"), 1);
    EXPECT_EQ(t.Shown("C:\\A.BIN " + FormatNumber(static_cast<int64_t>(c.a.size()), 12).str() + " bytes"), 1);
    EXPECT_EQ(t.Shown("C:\\B.BIN " + FormatNumber(static_cast<int64_t>(c.b.size()), 12).str() + " bytes"), 1);
    for (const std::string& s : c.shown) EXPECT_EQ(t.Shown(s), 1) << s;
    if (c.a.size() == c.b.size()) {
      EXPECT_EQ(t.Shown("Files does not have the same size."), 0);
    }
    // A finished comparison forgets its first file, so the next Ctrl-F6 starts a new pair.
    EXPECT_TRUE(CompareFirstFile.empty());
  }
}

TEST(CompareSession, AFileIsNotComparedWithItself) {
  CompareFirstFile = DosPath();
  TwoDrives t;
  t.WriteC("a.bin", "a");
  t.Run({{{kCtrlF6}}, {{' '}}, {{kCtrlF6}}, {{' '}}});
  EXPECT_EQ(t.Shown("I do not compare a file with itself."), 1) << t.AllShots();
  EXPECT_EQ(t.Shown("File Compare Panel"), 0);
  EXPECT_EQ(CompareFirstFile.shown(), "C:\\A.BIN");  // still waiting for the second file
  // The refusal leaves the name set, so the test clears it for whatever runs next.
  CompareFirstFile = DosPath();
}

TEST(CompareSession, TooLittleMemoryForTheTwoBuffers) {
  CompareFirstFile = DosPath();
  // 12000 / 2 - 5096 = 904 bytes for a buffer.
  TwoDrives t({"QUIM_HEAP=12000"});  // half of it less 5096 is below 1024
  t.WriteC("a.bin", "a");
  t.WriteC("b.bin", "b");
  t.Run({{{kCtrlF6}}, {{' '}}, {{kDown, kCtrlF6}}, {{' '}}});
  EXPECT_EQ(t.Shown("File compare failed."), 1) << t.AllShots();
  EXPECT_EQ(t.Shown("Out of memory."), 1);
  EXPECT_EQ(t.Shown("Comparing finished"), 0);
}

TEST(CompareSession, AMissingSecondFileIsReported) {
  CompareFirstFile = DosPath();
  TwoDrives t;
  t.WriteC("a.bin", "a");
  t.WriteC("b.bin", "b");
  // a.bin is deleted in the stage between the two commands, after its name was remembered. The
  // comparison therefore starts with a name that no longer leads to a file.
  t.Run({{{kCtrlF6}}, {{' '}, [&] { std::remove(t.C("a.bin").c_str()); }}, {{kDown, kCtrlF6}}, {{' '}}});
  EXPECT_EQ(t.Shown("File compare failed."), 1) << t.AllShots();
  EXPECT_EQ(t.Shown("Comparing finished"), 0);
}

}  // namespace
}  // namespace quim
