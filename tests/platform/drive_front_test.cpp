// The DOS calls in front of the kinds of drive: each call reaches the kind its path, handle
// or search belongs to, calls that join two drives refuse two kinds, and a copy between
// kinds goes through reads and writes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/dos_calls.h"
#include "support/host_tool.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

// Puts two kinds of drive side by side: C: is a host directory, A: a floppy-sized FAT image made
// afresh for each test. Both start with known entries, host.txt and dir on C:, IMAGE.TXT and SUB
// on A:, and the listings below are compared with exactly these names.
class DriveFront : public ::testing::Test {
 protected:
  test::TempDrive drive;
  // Built from drive.home(), so drive has to be declared before it.
  std::string image = drive.home() + "/../front.img";

  void SetUp() override {
    int rc = 0;
    // mkfs.fat -C does not overwrite an existing file, so TearDown has to remove the image before
    // the next test makes it again.
    const std::string out = test::Shell("mkfs.fat -C -n FRONT '" + image + "' 1440", &rc);
    ASSERT_EQ(rc, 0) << out;
    ::setenv("QUIM_DRIVES", ("C=" + drive.root() + ";A=" + image).c_str(), 1);
    // The map is read from QUIM_DRIVES here, so the variable is set first and A: can be used only
    // after this call.
    drive.Reinit();
    drive.WriteFile("host.txt", "on the host");
    drive.MakeDir("dir");
    ASSERT_TRUE(Put("A:\\IMAGE.TXT", "in the image"));
    ASSERT_TRUE(DosMkDir("A:\\SUB", true));
  }
  void TearDown() override {
    ::setenv("QUIM_DRIVES", ("C=" + drive.root()).c_str(), 1);
    // A: leaves the map before its file is deleted.
    drive.Reinit();
    std::filesystem::remove(image);
  }
  // Closes the handle even after a failed write, because DosClose stands first in the && chain.
  // The byte count is compared too, since DosWrite can return true with a short count.
  static bool Put(const std::string& path, const std::string& content) {
    uint16_t h = 0;
    uint32_t done = 0;
    if (!DosCreate(path, 0, h, true)) return false;
    const bool ok = DosWrite(h, content.data(), static_cast<uint32_t>(content.size()), done);
    return DosClose(h) && ok && done == content.size();
  }
};

TEST_F(DriveFront, CallsThatJoinTwoDrivesRefuseTwoKinds) {
  struct Case {
    const char* what;
    bool (*call)();
    uint16_t error;  // 0: false without a code of its own
  } cases[] = {
      {"rename host -> image", [] { return DosRename("C:\\host.txt", "A:\\HOST.TXT", true); }, kErrNotSameDevice},
      {"rename image -> host", [] { return DosRename("A:\\IMAGE.TXT", "C:\\image.txt", true); }, kErrNotSameDevice},
      {"replace across kinds", [] { return HostReplaceFile("C:\\host.txt", "A:\\IMAGE.TXT"); }, kErrNotSameDevice},
      {"same file across kinds", [] { return HostSameFile("C:\\host.txt", "A:\\IMAGE.TXT"); }, 0},
      {"directory within across kinds", [] { return HostDirWithin("A:\\SUB", "C:\\"); }, 0},
      {"a link removed on an image", [] { return HostRemoveLink("A:\\IMAGE.TXT"); }, kErrAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three cases in a row expect the same code, so one left over from the case before would hide
    // a call that set none.
    LastDosError = 0;
    EXPECT_FALSE(c.call());
    if (c.error) {
      EXPECT_EQ(LastDosError, c.error);
    }
  }
  // Nothing moved.
  uint8_t attr = 0;
  EXPECT_TRUE(DosGetAttr("C:\\host.txt", attr));
  EXPECT_TRUE(DosGetAttr("A:\\IMAGE.TXT", attr));
  // The target of the first case: a rename that copied first and refused afterwards would have
  // left it here.
  EXPECT_FALSE(DosGetAttr("A:\\HOST.TXT", attr));
}

TEST_F(DriveFront, HandlesAndSearchesOfBothKindsInterleave) {
  uint16_t onHost = 0, onImage = 0;
  ASSERT_TRUE(DosOpen("C:\\host.txt", kOpenRead, onHost));
  ASSERT_TRUE(DosOpen("A:\\IMAGE.TXT", kOpenRead, onImage));
  // Both files are open at once, and the number is all that DosRead gets to tell the drives apart.
  EXPECT_NE(onHost, onImage);
  std::string host, img;
  char c = 0;
  uint32_t done = 0;
  // One byte from each file in turn, so neither handle may move the other's position. Eight rounds
  // give the first eight bytes of each text.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(DosRead(onHost, &c, 1, done));
    host += c;
    ASSERT_TRUE(DosRead(onImage, &c, 1, done));
    img += c;
  }
  EXPECT_EQ(host, "on the h");
  EXPECT_EQ(img, "in the i");
  EXPECT_TRUE(DosClose(onHost));
  EXPECT_TRUE(DosClose(onImage));

  DosSearchRec a, b;
  std::set<std::string> seenA, seenC;
  bool moreA = LfnHostFindFirst("A:\\*", kAttrDirectory, 0, a);
  bool moreC = LfnHostFindFirst("C:\\*", kAttrDirectory, 0, b);
  // The searches advance alternately, and one that ends leaves the other running. Collecting into
  // sets keeps the order of the entries out of the comparison.
  while (moreA || moreC) {
    if (moreA) seenA.insert(a.name.str()), moreA = LfnHostFindNext(a);
    if (moreC) seenC.insert(b.name.str()), moreC = LfnHostFindNext(b);
  }
  EXPECT_EQ(seenA, (std::set<std::string>{"IMAGE.TXT", "SUB"}));
  EXPECT_EQ(seenC, (std::set<std::string>{"dir", "host.txt"}));
}

TEST_F(DriveFront, ACopyBetweenKindsGoesThroughReadsAndWrites) {
  std::string big(300000, '\0');
  // i * 7 alone repeats every 256 bytes, and i / 251 shifts the pattern as it goes: byte 0 is 0,
  // byte 256 is 1792 + 1, whose low byte is 1. A block copied to the wrong place therefore shows.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  std::ofstream(drive.Host("big.bin"), std::ios::binary) << big;
  // First out to the image, then from there back to the host under another name, so the one
  // comparison of back.bin with big covers both directions.
  for (const auto& [from, to] : {std::pair<const char*, const char*>{"C:\\big.bin", "A:\\BIG.BIN"},
                                 {"A:\\BIG.BIN", "C:\\back.bin"}}) {
    SCOPED_TRACE(std::string(from) + " -> " + to);
    uint16_t in = 0, out = 0;
    ASSERT_TRUE(DosOpen(from, kOpenRead, in));
    ASSERT_TRUE(DosCreate(to, 0, out, true));
    uint64_t done = 0;
    bool readFailed = true;
    // Asks for ten bytes more than there are: reaching the end of the file ends the copy with done
    // at 300000 and is no read error.
    EXPECT_TRUE(DosCopyRange(in, out, big.size() + 10, done, readFailed));
    EXPECT_EQ(done, big.size());
    EXPECT_FALSE(readFailed);
    // The high word is a packed DOS date: 0x5A21 is year 45 after 1980, month 1, day 1.
    EXPECT_TRUE(DosCopyStamp(in, out, 0x5A210000));
    EXPECT_TRUE(DosClose(in));
    EXPECT_TRUE(DosClose(out));
  }
  std::ifstream back(drive.Host("back.bin"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), big);
  uint32_t time = 0;
  EXPECT_TRUE(DosPathTimes("A:\\BIG.BIN", 4, time));
  EXPECT_EQ(time, 0x5A210000u) << "between kinds the packed time goes along";
}

// Host searches number themselves below the ranges of the other kinds, however often their
// slots are used again: with an archive's search open, every next step of a host search
// still reaches the host's own.
TEST_F(DriveFront, HostSearchesNeverTakeAnotherKindsNumbers) {
  const std::string zip = drive.home() + "/../front.zip";
  int rc = 0;
  // Packed from inside C:'s root, so that the archive holds the bare names.
  test::Shell("cd '" + drive.root() + "' && bsdtar --format zip -cf '" + zip + "' host.txt dir", &rc);
  ASSERT_EQ(rc, 0);
  ::setenv("QUIM_DRIVES", ("C=" + drive.root() + ";A=" + image + ";Z=" + zip).c_str(), 1);
  drive.Reinit();
  DosSearchRec inArchive;
  // Stays open during the whole loop below, so its number is in use while the host searches come
  // and go.
  ASSERT_TRUE(LfnHostFindFirst("Z:\\*", kAttrDirectory, 0, inArchive));
  // Each round runs one host search to its end, and the next round starts another, which is what
  // makes the slots go round.
  for (int i = 0; i < 600; ++i) {
    DosSearchRec rec;
    ASSERT_TRUE(LfnHostFindFirst("C:\\*", kAttrDirectory, 0, rec));
    std::set<std::string> names{rec.name.str()};
    while (LfnHostFindNext(rec)) names.insert(rec.name.str());
    ASSERT_EQ(names, (std::set<std::string>{"dir", "host.txt"}))
        << "search " << i << " numbered " << std::hex << rec.handle;
  }
  LfnHostFindClose(inArchive);
  std::filesystem::remove(zip);
}

// A reference that finds its entry gone counts as stale on every kind, so that a caller
// knows to read again.
TEST_F(DriveFront, StaleReferencesCountOnEveryKind) {
  for (const char* path : {"C:\\host.txt", "A:\\IMAGE.TXT"}) {
    SCOPED_TRACE(path);
    DosSearchRec rec;
    ASSERT_TRUE(LfnHostFindFirst(path, 0, 0, rec));
    const HostRef ref = rec.ref;
    LfnHostFindClose(rec);
    ASSERT_NE(ref, 0u);
    // The first three characters are the root, "C:\" or "A:\".
    const std::string dir = std::string(path).substr(0, 3);
    ASSERT_TRUE(DosDelete(path));
    // A new file may get the place the deleted one left, and the old reference must not lead to
    // it.
    ASSERT_TRUE(Put(dir + "OTHER.TXT", "takes the place"));
    // The count runs on over both rounds of the loop, so only its growth is checked.
    const uint32_t stale = HostStaleRefs();
    EXPECT_FALSE(DosDelete(dir + IdentifiedName(rec.name.view(), ref)));
    EXPECT_EQ(LastDosError, kErrFileNotFound);
    EXPECT_GT(HostStaleRefs(), stale);
  }
}

}  // namespace
}  // namespace quim
