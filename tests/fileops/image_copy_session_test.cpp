// Copy onto a drive mapped to a floppy image through the whole program: a file too large
// for the disk brings the full-disk question, and whatever the answer, fsck.fat finds the
// image clean and mtools reads what was copied.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fileops_fixture.h"
#include "support/host_tool.h"

namespace quim {
namespace {

using test::Stage;
using test::TwoDrives;

constexpr uint16_t kEnter = 13;
constexpr uint16_t kEsc = 27;

using test::Shell;

TEST(ImageCopySession, AFileTooLargeForTheFloppyLeavesItClean) {
  struct Case {
    const char* name;
    uint16_t answer;
    bool smallCopied;
  };
  for (const Case& c : {Case{"Esc cancels", kEsc, false}, Case{"S skips the large file", 's', true}}) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    const std::string img = t.D("") + ".img";
    int rc = 0;
    std::filesystem::remove(img);
    std::string out = Shell("mkfs.fat -C '" + img + "' 360", &rc);
    ASSERT_EQ(rc, 0) << out;
    ::setenv("QUIM_DRIVES", ("C=" + t.C("") + ";D=" + img).c_str(), 1);
    t.session().drive().Reinit();
    t.WriteC("a.txt", std::string(400'000, 'a'));
    t.WriteC("b.txt", "small");
    t.Run({{{' ', ' ', 'c', 'd'}}, {{kEnter}}, {{c.answer}}});
    EXPECT_GT(t.Shown("Targetdisk is full."), 0) << t.AllShots();
    ::setenv("QUIM_DRIVES", ("C=" + t.C("")).c_str(), 1);
    t.session().drive().Reinit();  // lets go of the image
    out = Shell("fsck.fat -n '" + img + "'", &rc);
    EXPECT_EQ(rc, 0) << out;
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    std::string listing = Shell("mdir -b -i '" + img + "' ::", &rc);
    EXPECT_EQ(listing.find("a.txt"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("b.txt") != std::string::npos, c.smallCopied) << listing;
    if (c.smallCopied) {
      EXPECT_EQ(Shell("mtype -i '" + img + "' ::b.txt", &rc), "small");
    }
  }
}

// The image's host refuses every write past a byte offset, as a failing disk would.
TEST(ImageCopySession, AWriteFailingInTheMiddleOfAFileLeavesTheImageClean) {
  TwoDrives t;
  const std::string img = t.D("") + ".img";
  int rc = 0;
  std::filesystem::remove(img);
  std::string out = Shell("mkfs.fat -C '" + img + "' 1440", &rc);
  ASSERT_EQ(rc, 0) << out;
  ::setenv("QUIM_DRIVES", ("C=" + t.C("") + ";D=" + img).c_str(), 1);
  t.session().drive().Reinit();
  t.WriteC("big.bin", std::string(900'000, 'b'));
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit l = saved;
  l.rlim_cur = 500'000;
  ::setrlimit(RLIMIT_FSIZE, &l);
  t.Run({{{'c', 'd'}}, {{kEnter}}, {{kEnter}}});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_GT(t.Shown("Failure while copying: Target disk is damaged"), 0) << t.AllShots();
  ::setenv("QUIM_DRIVES", ("C=" + t.C("")).c_str(), 1);
  t.session().drive().Reinit();
  out = Shell("fsck.fat -n '" + img + "'", &rc);
  EXPECT_EQ(rc, 0) << out;
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  std::string listing = Shell("mdir -b -i '" + img + "' ::", &rc);
  EXPECT_EQ(listing.find("big.bin"), std::string::npos) << listing;  // the partial file is gone
}


// An image's file whose chain breaks: the copy says the source is damaged; a long name
// CP437 lacks reaches the host drive exactly as the image spells it.
TEST(ImageCopySession, CopiesOutOfAnImageTellADamagedSourceAndKeepExactNames) {
  const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.txt";
  for (bool broken : {true, false}) {
    SCOPED_TRACE(broken ? "a broken chain" : "a Japanese name");
    TwoDrives t;
    const std::string img = t.D("") + ".img";
    int rc = 0;
    std::filesystem::remove(img);
    std::string out = Shell("mkfs.fat -C -F 16 -s 1 '" + img + "' 16384", &rc);
    ASSERT_EQ(rc, 0) << out;
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    t.WriteD("src", broken ? std::string(9000, 'x') : "japanese");
    ASSERT_EQ(Shell("mcopy -i '" + img + "' '" + t.D("src") + "' '::" + (broken ? "BROKEN.BIN" : japanese) + "'"), "");
    std::filesystem::remove(t.D("src"));
    if (broken) {
      // The fourth cluster of BROKEN.BIN (clusters 2 to 19) is made free.
      std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
      unsigned char b[16];
      f.read(reinterpret_cast<char*>(b), 16);
      const long fat = long(b[14] | b[15] << 8) * long(b[11] | b[12] << 8);
      f.seekp(fat + 5 * 2);
      f.write("\0\0", 2);
    }
    ::setenv("QUIM_DRIVES", ("C=" + img + ";D=" + t.D("")).c_str(), 1);
    ::testing::internal::CaptureStderr();
    t.session().drive().Reinit();
    ::testing::internal::GetCapturedStderr();
    t.Run({{{'c', 'd'}}, {{kEnter}}, {{kEnter}}});
    if (broken) {
      EXPECT_GT(t.Shown("Source file is damaged"), 0) << t.AllShots();
      EXPECT_EQ(t.Shown("Sourcefile not found"), 0) << t.AllShots();
    } else {
      EXPECT_EQ(TwoDrives::Read(t.D(japanese)), "japanese") << t.AllShots();
    }
  }
}


// Names CP437 lacks, tagged on the host drive and copied onto an image: both arrive under
// their exact names (UTF-16 on the disk), and fsck.fat finds the image clean.
TEST(ImageCopySession, ATaggedCopyOfNamesCp437LacksReachesTheImage) {
  TwoDrives t;
  const std::string img = t.D("") + ".img";
  int rc = 0;
  std::filesystem::remove(img);
  std::string out = Shell("mkfs.fat -C '" + img + "' 1440", &rc);
  ASSERT_EQ(rc, 0) << out;
  ::setenv("QUIM_DRIVES", ("C=" + t.C("") + ";D=" + img).c_str(), 1);
  t.session().drive().Reinit();
  const std::string mixed = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e file.txt", emoji = "emoji \xf0\x9f\x98\x80.txt";
  t.WriteC(mixed, "mixed");
  t.WriteC(emoji, "emoji");
  t.Run({{{' ', ' ', 'c', 'd'}}, {{kEnter}}});
  EXPECT_EQ(t.Shown("Cannot create targetfile"), 0) << t.AllShots();
  std::set<std::string> names;
  DosSearchRec rec;
  for (bool ok = LfnHostFindFirst("D:\\*.txt", kAttrAny, 0, rec); ok; ok = LfnHostFindNext(rec))
    names.insert(HostNameOfRef(rec.ref));
  EXPECT_EQ(names, (std::set<std::string>{mixed, emoji}));
  ::setenv("QUIM_DRIVES", ("C=" + t.C("")).c_str(), 1);
  t.session().drive().Reinit();
  out = Shell("fsck.fat -n '" + img + "'", &rc);
  EXPECT_EQ(rc, 0) << out;
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  EXPECT_EQ(Shell("mtype -i '" + img + "' '::" + mixed + "'"), "mixed");
}

}  // namespace
}  // namespace quim
