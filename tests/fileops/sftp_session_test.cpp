// Remote drives through the program and its copy engine: a copy onto the remote panel, the
// password box that shows nothing, the notice of a slow server and Esc, directory trees
// with long names both ways, and a server that dies in the middle of a copy.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "fileops/copy_engine.h"
#include "fileops_fixture.h"
#include "platform/dos_calls.h"
#include "platform/remote_hooks.h"
#include "platform/sftp_test_server.h"
#include "remote_drive.h"
#include "support/host_tool.h"
#include "support/screen_dump.h"

namespace quim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::RemoteD;
using test::Stage;
using test::TwoDrives;

constexpr uint16_t kEnter = 13;

// One server for the tests that need nothing special of it, stopped at the end.
test::TestSshd& Server() {
  static test::TestSshd s;
  return s;
}

#define NEED_SSHD(srv) \
  if (!(srv).up()) GTEST_SKIP() << "sshd cannot start in this sandbox"

TEST(RemoteSession, CopyOntoTheRemoteDrive) {
  NEED_SSHD(Server());
  TwoDrives t;
  RemoteD d(Server(), t);
  t.WriteC("a.txt", "alpha");
  t.WriteC("b.txt", std::string(200'000, 'b'));
  t.Run({{{' ', ' ', 'c', 'd'}}, {{kEnter}}});
  EXPECT_EQ(TwoDrives::Read(d.Path("a.txt")), "alpha") << t.AllShots().substr(0, 6000);
  EXPECT_TRUE(TwoDrives::Read(d.Path("b.txt")) == std::string(200'000, 'b'));
  EXPECT_EQ(TwoDrives::List(d.remote), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(RemoteSession, PasswordIsTypedIntoABoxThatShowsNothing) {
  test::TestSshd own(true);
  if (!own.root()) GTEST_SKIP() << "password logins need root here (no PAM)";
  NEED_SSHD(own);
  TwoDrives t;
  RemoteD d(own, t);
  t.WriteC("a.txt", "alpha");
  // The drive is first used when its tree is read: the box comes then.
  std::string boxShot, typedShot;
  t.Run({{{'c', 'd'}},
         {test::Keys(std::string(test::TestSshd::kPassword)), [&] { boxShot = test::ScreenText(); }},
         {{kEnter}, [&] { typedShot = test::ScreenText(); }},
         {{kEnter}}});
  EXPECT_NE(boxShot.find("Password for root@127.0.0.1"), std::string::npos) << t.AllShots() << "\nBOX\n" << boxShot;
  EXPECT_NE(typedShot.find("Password for root@127.0.0.1"), std::string::npos) << typedShot;
  for (const std::string& shot : t.shots()) EXPECT_EQ(shot.find("Quim-test"), std::string::npos) << shot;
  EXPECT_EQ(typedShot.find("Quim-test"), std::string::npos) << typedShot;
  EXPECT_EQ(typedShot.find("*******"), std::string::npos) << typedShot;
  EXPECT_EQ(TwoDrives::Read(d.Path("a.txt")), "alpha") << t.AllShots();
}

// The program's own hooks, wrapped: the moment the notice shows, its screen, and an Esc
// pushed then.
struct WaitWatch {
  static inline RemoteHooks app;
  static inline std::string screen;
  static inline Clock::time_point shown{}, ended{};
  static inline HeadlessBackend* keys = nullptr;
  static void Install(HeadlessBackend& b) {
    app = GetRemoteHooks();
    keys = &b;
    screen.clear();
    shown = ended = Clock::time_point{};
    RemoteHooks h = app;
    h.waiting = [](std::string_view text) {
      app.waiting(text);
      if (text.empty()) {
        if (ended == Clock::time_point{}) ended = Clock::now();
        return;
      }
      if (!screen.empty()) return;
      shown = Clock::now();
      screen = test::ScreenText();
      keys->PushKey(27);
    };
    SetRemoteHooks(h);
  }
};

TEST(RemoteSession, ASlowServerIsShownAndEscGivesItUp) {
  NEED_SSHD(Server());
  test::SlowProxy proxy(Server().port(), 0);
  TwoDrives t;
  RemoteD d(Server(), t, proxy.port());
  t.WriteC("a.txt", "alpha");
  t.Run({{{'c', 'd'}}, {{kEnter}}});  // connected, and copied at full speed
  ASSERT_EQ(TwoDrives::Read(d.Path("a.txt")), "alpha") << t.AllShots();
  WaitWatch::Install(t.session().keys());
  proxy.delayMs_ = 3000;
  t.WriteC("b.txt", "beta");
  const auto start = Clock::now();
  t.Run({{{ExtKey(test::kScanDown), 'c', 'd'}}, {{kEnter}}, {{kEnter}}, {{kEnter}}});
  ASSERT_NE(WaitWatch::shown, Clock::time_point{}) << t.AllShots();
  EXPECT_NE(WaitWatch::screen.find("Waiting for " + Server().user() + "@127.0.0.1:" + std::to_string(proxy.port())),
            std::string::npos)
      << WaitWatch::screen;
  using std::chrono::milliseconds;
  EXPECT_GE(WaitWatch::shown - start, milliseconds(100));
  EXPECT_LT(WaitWatch::ended - WaitWatch::shown, milliseconds(100));
  EXPECT_FALSE(TwoDrives::Exists(d.Path("b.txt")));
  proxy.delayMs_ = 0;
  SetRemoteHooks(WaitWatch::app);
}

// A tree walked by long names, each file through the copy engine.
void CopyTree(const std::string& from, const std::string& to) {
  ASSERT_TRUE(DosMkDir(to, true)) << to << " " << LastDosError;
  DosSearchRec rec;
  std::vector<DosSearchRec> entries;
  bool ok = LfnHostFindFirst(from + "\\*", kAttrAny, 0, rec);
  while (ok) {
    entries.push_back(rec);
    ok = LfnHostFindNext(rec);
  }
  LfnHostFindClose(rec);
  for (const DosSearchRec& e : entries) {
    const std::string name = e.name.str();
    if (name == "." || name == "..") continue;
    if (e.attr & kAttrDirectory) {
      CopyTree(from + "\\" + name, to + "\\" + name);
    } else {
      // As the engine copies under long names: the target takes the long name.
      EXPECT_EQ(CopyFileData(from + "\\" + name, to + "\\" + name, e.attr, e.time, e.size, CopyHow{true}), kCopyDone)
          << from << "\\" << name;
    }
  }
}

TEST(RemoteSession, DirectoryTreesWithLongNamesCopyBothWays) {
  NEED_SSHD(Server());
  TwoDrives t;
  RemoteD d(Server(), t);
  t.Run({});  // the program is up, its screen with it
  const std::string longName(120, 'L');
  std::mt19937 rng(5);
  std::string blob(300'000, '\0');
  for (char& c : blob) c = static_cast<char>(rng());
  t.WriteC("SRC/" + longName + " one.txt", blob);
  t.WriteC("SRC/Sub Directory With A Long Name/" + longName + ".data", "inner");
  t.WriteC("SRC/Sub Directory With A Long Name/deeper/äöü naïve.txt", "accents");
  t.WriteC("SRC/empty.txt", "");
  CopyTree("C:\\SRC", "D:\\SRC");
  CopyTree("D:\\SRC", "C:\\BACK");
  int rc = 0;
  EXPECT_EQ(test::Shell("diff -r '" + t.C("SRC") + "' '" + d.Path("SRC") + "'", &rc), "");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(test::Shell("diff -r '" + t.C("SRC") + "' '" + t.C("BACK") + "'", &rc), "");
  EXPECT_EQ(rc, 0);
  // Times go along both ways.
  EXPECT_EQ(TwoDrives::MTime(d.Path("SRC/empty.txt")) / 2, TwoDrives::MTime(t.C("SRC/empty.txt")) / 2);
  EXPECT_EQ(TwoDrives::MTime(t.C("BACK/empty.txt")) / 2, TwoDrives::MTime(t.C("SRC/empty.txt")) / 2);
}

// A file copied between a local and a remote drive keeps its permission bits both ways: a
// private file stays private on the server, a program stays runnable.
TEST(RemoteSession, CopiesKeepThePermissionBitsBothWays) {
  NEED_SSHD(Server());
  TwoDrives t;
  RemoteD d(Server(), t);
  t.Run({});
  struct Case {
    const char* name;
    fs::perms mode;
  };
  const Case kCases[] = {{"PRIVATE.KEY", fs::perms(0600)}, {"RUN.SH", fs::perms(0755)},
                         {"SHARED.TXT", fs::perms(0664)}, {"READ.ME", fs::perms(0400)}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    t.WriteC(c.name, "text");
    fs::permissions(t.C(c.name), c.mode);
    const uint8_t attr = (c.mode & fs::perms::owner_write) == fs::perms::none ? kAttrReadOnly : kAttrArchive;
    ASSERT_EQ(CopyFileData(std::string("C:\\") + c.name, std::string("D:\\") + c.name, attr, 0, 4, CopyHow{true}),
              kCopyDone);
    EXPECT_EQ(fs::status(d.Path(c.name)).permissions(), c.mode);
    ASSERT_EQ(CopyFileData(std::string("D:\\") + c.name, std::string("C:\\BACK.") + c.name[0], attr, 0, 4,
                           CopyHow{true}),
              kCopyDone);
    EXPECT_EQ(fs::status(t.C(std::string("BACK.") + c.name[0])).permissions(), c.mode);
  }
}

// A copy onto a file the remote drive holds replaces it in one step, both ways.
TEST(RemoteSession, ACopyReplacesAnExistingFileBothWays) {
  NEED_SSHD(Server());
  TwoDrives t;
  RemoteD d(Server(), t);
  t.Run({});
  t.WriteC("A.TXT", "new text");
  TwoDrives::Write(d.Path("A.TXT"), "old");
  TwoDrives::Write(d.Path("B.TXT"), "remote");
  t.WriteC("B.TXT", "local, longer");
  ASSERT_EQ(CopyFileData("C:\\A.TXT", "D:\\A.TXT", kAttrArchive, 0, 8, CopyHow{true}), kCopyDone) << LastDosError;
  EXPECT_EQ(TwoDrives::Read(d.Path("A.TXT")), "new text");
  ASSERT_EQ(CopyFileData("D:\\B.TXT", "C:\\B.TXT", kAttrArchive, 0, 6, CopyHow{true}), kCopyDone) << LastDosError;
  EXPECT_EQ(TwoDrives::Read(t.C("B.TXT")), "remote");
  EXPECT_EQ(TwoDrives::List(d.remote), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

// Another program changes the server while Quim waits for a key: the next look-up after
// the key takes it in, however young the listing Quim holds.
TEST(RemoteSession, WhatOthersDidWhileQuimWaitedIsSeen) {
  NEED_SSHD(Server());
  TwoDrives t;
  RemoteD d(Server(), t);
  t.Run({});
  TwoDrives::Write(d.Path("OLD.TXT"), "old");
  uint8_t attr = 0;
  ASSERT_TRUE(DosGetAttr("D:\\OLD.TXT", attr));  // the directory is listed
  TwoDrives::Write(d.Path("NEW.TXT"), "made by another program");
  fs::remove(d.Path("OLD.TXT"));
  DosNoteOutsideTurn();  // as a key the user gives
  EXPECT_TRUE(DosGetAttr("D:\\NEW.TXT", attr)) << LastDosError;
  EXPECT_FALSE(DosGetAttr("D:\\OLD.TXT", attr));
}

// A file of a unique name (the editor's new text before it takes the file's place) is
// named as Quim's, so that one left behind says whose it is.
TEST(RemoteSession, UniqueFilesAreNamedAsQuimsOwn) {
  NEED_SSHD(Server());
  TwoDrives t;
  RemoteD d(Server(), t);
  t.Run({});
  uint16_t h = 0;
  std::string made;
  ASSERT_TRUE(DosCreateUnique("D:\\", 0, h, made)) << LastDosError;
  ASSERT_TRUE(DosClose(h));
  EXPECT_EQ(made.rfind("D:\\.quim-", 0), 0u) << made;
  EXPECT_EQ(TwoDrives::List(d.remote), (std::vector<std::string>{made.substr(3)}));
}

TEST(RemoteSession, AServerKilledInACopyLeavesNoPartialTarget) {
  for (bool down : {true, false}) {
    SCOPED_TRACE(down ? "remote to local" : "local to remote");
    test::TestSshd own;
    NEED_SSHD(own);
    test::SlowProxy proxy(own.port(), 0);
    TwoDrives t;
    RemoteD d(own, t, proxy.port());
    t.Run({});
    const std::string data(24 * 1024 * 1024, 'k');
    test::WriteText(d.Path("big.bin"), data);
    t.WriteC("big.bin", data);
    uint8_t attr = 0;
    ASSERT_TRUE(DosGetAttr("D:\\BIG.BIN", attr)) << LastDosError;  // connected
    proxy.delayMs_ = 5;
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      own.Kill();
    });
    // A copy the engine makes under long names: a cut one leaves nothing under the name.
    const std::string from = down ? "D:\\BIG.BIN" : "C:\\BIG.BIN", to = down ? "C:\\copy.bin" : "D:\\copy.bin";
    const CopyResult r = CopyFileData(from, to, kAttrArchive, 0, data.size(), CopyHow{true});
    killer.join();
    EXPECT_EQ(r, down ? kCopyReadError : kCopyWriteError);
    EXPECT_FALSE(TwoDrives::Exists(t.C("copy.bin")));
    EXPECT_FALSE(TwoDrives::Exists(d.Path("copy.bin")));
    EXPECT_TRUE(TwoDrives::Read(d.Path("big.bin")) == data);
    EXPECT_TRUE(TwoDrives::Read(t.C("big.bin")) == data);
    proxy.delayMs_ = 0;
  }
}

}  // namespace
}  // namespace quim
