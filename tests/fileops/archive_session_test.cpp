// Archives through the whole program: Enter on an archive opens it as a drive and F4 comes
// back, the viewer shows a member, a change is refused on screen as on a write-protected
// disk, and the tree panel's directory copy takes a whole tree out of a compressed tar,
// the same as bsdtar extracts it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_calls.h"
#include "fileops_fixture.h"
#include "support/host_tool.h"
#include "support/quim_session.h"

namespace quim {
namespace {

namespace fs = std::filesystem;
using test::Ext;
using test::Shell;

enum : uint16_t { kEnter = 13, kEsc = 27 };
enum : uint8_t { kF4 = 0x3E, kF5 = 0x3F, kHome = 0x47, kEnd = 0x4F, kDown = 0x50, kDel = 0x53, kF12 = 0x86, kCtrlF3 = 0x60 };

bool Shows(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

class ArchiveSession : public ::testing::Test {
 protected:
  test::QuimSession session;
  std::string arcs;

  void SetUp() override {
    arcs = fs::path(session.drive().root()).parent_path().string() + "/arcs";
    fs::create_directories(arcs + "/tree/src/Long Sub Dir/deeper");
    Write("tree/src/main.c", "int main(void) { return 0; }\n");
    Write("tree/src/Long Sub Dir/notes about it.txt", "first line of the notes\nsecond line\n");
    Write("tree/src/Long Sub Dir/deeper/data.bin", std::string(70000, 'd'));
    Write("tree/top.txt", "top\n");
    Write("tree/notes about it.txt", "first line of the notes\nsecond line\n");
  }
  void Write(const std::string& rel, const std::string& content) const {
    fs::create_directories(fs::path(arcs + "/" + rel).parent_path());
    std::ofstream(arcs + "/" + rel, std::ios::binary) << content;
  }
  void Make(const std::string& cmd) const {
    int rc = 0;
    const std::string out = Shell("cd '" + arcs + "/tree' && " + cmd, &rc);
    ASSERT_EQ(rc, 0) << out;
  }
  void MapZ(const std::string& archive) {
    ::setenv("QUIM_DRIVES", ("C=" + session.drive().root() + ";Z=" + arcs + "/" + archive).c_str(), 1);
    session.drive().Reinit();
  }
};

TEST_F(ArchiveSession, EnterOpensAnArchiveAsADriveAndF4ComesBack) {
  Make("bsdtar -cJf '" + session.drive().Host("src.tar.xz") + "' .");
  session.drive().WriteFile("zzz.txt", "after\n");
  ASSERT_TRUE(session.Start());
  const std::vector<std::string> screens =
      test::RunInBatches(session, {{Ext(kHome)}, {Ext(kF12)}, {Ext(kF4)}, {Ext(kF12)}});
  ASSERT_GE(screens.size(), 5u);
  // The first letter no drive uses, at its root.
  EXPECT_TRUE(Shows(screens[2], "D:\\")) << screens[2];
  EXPECT_TRUE(Shows(screens[2], "top            .txt")) << screens[2];
  EXPECT_EQ(DosGetDrive(), 3);
  EXPECT_TRUE(Shows(screens[3], "src.tar        .xz")) << screens[3];
  // Opened again, it keeps its letter.
  EXPECT_TRUE(Shows(screens[4], "D:\\")) << screens[4];
  EXPECT_FALSE(DosDriveMapped(4));
  session.RunToEnd();
}

TEST_F(ArchiveSession, TheViewerShowsAMemberAndAnEraseIsRefused) {
  Make("zip -q -r '" + arcs + "/v.zip' .");
  MapZ("v.zip");
  ASSERT_TRUE(session.Start());
  const std::vector<std::string> screens = test::RunInBatches(
      session, {{Ext(kF5)}, {'Z'}, {'v'}, {kEsc}, {Ext(kDel)}, {'e'}, {'o'}, {kEnter}, {kEsc}});
  std::string all;
  for (const std::string& s : screens) all += s + "\n----\n";
  EXPECT_TRUE(Shows(all, "first line of the notes")) << all;
  EXPECT_TRUE(Shows(all, "DOS cannot delete this file:")) << all;
  EXPECT_TRUE(Shows(all, "Disk is write-protected.")) << all;
  session.RunToEnd();
}

// What reads works on an archive drive as on any other: verify reads a member whole,
// compare reads two, and find walks the archive's tree for a mask.
TEST_F(ArchiveSession, VerifyCompareAndFindReadMembersAsOnAnyDrive) {
  Make("zip -q -r '" + arcs + "/r.zip' .");
  MapZ("r.zip");
  ASSERT_TRUE(session.Start());
  const uint16_t kCtrlF2 = Ext(0x5F), kCtrlF5 = Ext(0x62), kCtrlF6 = Ext(0x63), kUp = Ext(0x48);
  std::vector<std::vector<uint16_t>> keys = {{Ext(kF5)}, {'Z'},  {Ext(kEnd)}, {kCtrlF5}, {' '},
                                             {kCtrlF6},  {' '},  {kUp},       {kCtrlF6}, {' '},
                                             {kCtrlF2},  {25}};
  for (char c : std::string("notes*.txt")) keys.push_back({static_cast<uint16_t>(c)});
  keys.push_back({kEnter});
  keys.push_back({Ext(kF5)});  // the next hit
  keys.push_back({kEsc});
  const std::vector<std::string> screens = test::RunInBatches(session, keys);
  std::string all;
  for (const std::string& s : screens) all += s + "\n----\n";
  EXPECT_TRUE(Shows(all, "Verify complete.")) << all;
  EXPECT_TRUE(Shows(all, "Files does not have the same size.")) << all;
  EXPECT_TRUE(Shows(all, "Z:\\notes about it.txt")) << all;
  EXPECT_TRUE(Shows(all, "Z:\\src\\Long Sub Dir\\notes about it.txt")) << all;  // deep in the tree
  session.RunToEnd();
}

TEST_F(ArchiveSession, TheTreePanelCopiesATreeOutOfACompressedTar) {
  Make("bsdtar --zstd -cf '" + arcs + "/t.tar.zst' .");
  MapZ("t.tar.zst");
  ASSERT_TRUE(session.Start());
  const std::vector<std::string> screens = test::RunInBatches(
      session, {{Ext(kF5)}, {'Z'}, {'d'}, {Ext(kDown)}, {Ext(kCtrlF3)}, {Ext(kF5)}, {'C'}, {Ext(kHome)}, {kEnter}, {'y'}, {kEsc}});
  std::string all;
  for (const std::string& s : screens) all += s + "\n----\n";
  int rc = 0;
  Shell("mkdir -p '" + arcs + "/ref' && bsdtar -xf '" + arcs + "/t.tar.zst' -C '" + arcs + "/ref'", &rc);
  const std::string diff = Shell("diff -r '" + arcs + "/ref/src' '" + session.drive().Host("src") + "'", &rc);
  EXPECT_EQ(rc, 0) << diff << all;
  EXPECT_TRUE(Shows(all, "Copy directory Z:\\src")) << all;
  session.RunToEnd();
}

// Copies out of a zip: a damaged member is reported with the read-error text, leaves no
// half-copied file, and the rest of the tagged files are copied; an encrypted one says so.
TEST(ArchiveCopySession, ADamagedAndAnEncryptedMemberAreReported) {
  test::TwoDrives t;
  const std::string arcs = fs::path(t.D("")).parent_path().string() + "/arcs";
  fs::create_directories(arcs);
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(arcs + "/" + name, std::ios::binary) << content;
  };
  std::string big;
  for (unsigned i = 0, x = 5; i < 200000; ++i) big += static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  write("a-good.txt", "good\n");
  write("b-bad.bin", big);
  write("c-later.txt", "later\n");
  write("d-secret.txt", "secret\n");
  int rc = 0;
  const std::string out = Shell("cd '" + arcs + "' && zip -q -X m.zip a-good.txt b-bad.bin c-later.txt && "
                                "zip -q -P pw m.zip d-secret.txt && printf 'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX' | "
                                "dd of=m.zip bs=1 seek=60000 conv=notrunc 2>&1",
                                &rc);
  ASSERT_EQ(rc, 0) << out;
  ::setenv("QUIM_DRIVES", ("C=" + t.C("") + ";D=" + t.D("") + ";Z=" + arcs + "/m.zip").c_str(), 1);
  t.session().drive().Reinit();
  t.Run({{{Ext(kF5), 'Z'}}, {{Ext(kEnd), 'c', 'd'}}, {{kEnter}}, {{kEnter}}});
  EXPECT_GT(t.Shown("Invalid password."), 0) << t.AllShots();
  EXPECT_GT(t.Shown("Z:\\D-SECRET.TXT"), 0) << t.AllShots();
  EXPECT_TRUE(test::TwoDrives::List(t.D("")).empty());
  t.Run({{{Ext(kHome), ' ', ' ', ' ', 'c', 'd'}}, {{kEnter}}, {{kEnter}}});
  EXPECT_GT(t.Shown("Source file is damaged:"), 0) << t.AllShots();
  EXPECT_GT(t.Shown("Read fault."), 0) << t.AllShots();
  EXPECT_EQ(test::TwoDrives::Read(t.D("a-good.txt")), "good\n");
  EXPECT_EQ(test::TwoDrives::Read(t.D("c-later.txt")), "later\n");
  EXPECT_EQ(test::TwoDrives::List(t.D("")), (std::vector<std::string>{"a-good.txt", "c-later.txt"}));
}

}  // namespace
}  // namespace quim
