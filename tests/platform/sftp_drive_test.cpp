// Remote drives against an sshd of the test's own: listings as a host folder shows the same
// directory, copies both ways byte for byte, erase and rename by identity, host keys known,
// unknown and changed, a password login, a lost server and a slow one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_calls.h"
#include "platform/remote_hooks.h"
#include "platform/sftp/sftp_link.h"
#include "platform/sftp_test_server.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the hooks were asked and what they answer.
struct HookLog {
  std::vector<std::string> questions, secrets, waits, problems;
  bool answerYes = false;
  std::string secret;
  bool giveUp = false;
  Clock::time_point waitShown{};
  std::function<void()> onWait;
};
HookLog hooksLog;

void InstallTestHooks() {
  hooksLog = HookLog();
  RemoteHooks h;
  h.askYes = [](std::string_view l1, std::string_view l2, std::string_view l3) {
    hooksLog.questions.push_back(std::string(l1) + "|" + std::string(l2) + "|" + std::string(l3));
    return hooksLog.answerYes;
  };
  h.askSecret = [](std::string_view prompt, std::string& answer) {
    hooksLog.secrets.emplace_back(prompt);
    answer = hooksLog.secret;
    return !answer.empty();
  };
  h.waiting = [](std::string_view text) {
    if (text.empty()) return;
    hooksLog.waits.emplace_back(text);
    hooksLog.waitShown = Clock::now();
    if (hooksLog.onWait) hooksLog.onWait();
  };
  h.gaveUp = [] { return hooksLog.giveUp; };
  h.problem = [](std::string_view l1, std::string_view l2) {
    hooksLog.problems.push_back(std::string(l1) + "|" + std::string(l2));
  };
  SetRemoteHooks(h);
}

std::string RandomBytes(std::size_t n, unsigned start) {
  std::mt19937 rng(start);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// A test home for the client, the agent out of the way, and a drive map with R: remote.
class RemoteDrive : public ::testing::Test {
 protected:
  static inline test::TestSshd* server = nullptr;

  static void SetUpTestSuite() { server = new test::TestSshd(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  test::TempDrive drive;
  std::string remote;  // this test's directory on the server

  void SetUp() override {
    if (!server->up()) GTEST_SKIP() << "sshd cannot start in this sandbox";
    Use(*server, true);
  }

  void TearDown() override {
    ::unsetenv("QUIM_DRIVES");
    SetRemoteHooks(RemoteHooks());
  }

  // Maps R: to a fresh directory on srv (known host or not).
  void Use(test::TestSshd& srv, bool known, int port = 0) {
    ::setenv("HOME", srv.home().c_str(), 1);
    ::unsetenv("SSH_AUTH_SOCK");
    test::WriteText(srv.home() + "/.ssh/known_hosts", known ? srv.KnownLine(false, port) : "");
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    remote = srv.remote() + "/" + name;
    fs::remove_all(remote);
    fs::create_directories(remote);
    const std::string url = "sftp://" + srv.user() + "@127.0.0.1:" + std::to_string(port ? port : srv.port()) + remote;
    ::setenv("QUIM_DRIVES", ("C=" + drive.root() + ";R=" + url + ";S=" + remote).c_str(), 1);
    drive.Reinit();
    InstallTestHooks();
  }

  struct Seen {
    std::string name, alias;
    uint8_t attr;
    uint64_t size;
    uint32_t time;
    bool operator==(const Seen&) const = default;
  };
  static std::map<std::string, Seen> List(const std::string& pattern) {
    std::map<std::string, Seen> out;
    DosSearchRec rec;
    bool ok = LfnHostFindFirst(pattern, kAttrAny, 0, rec);
    while (ok) {
      out[rec.name.str()] = Seen{rec.name.str(), rec.shortName.str(), rec.attr, rec.size, rec.time};
      ok = LfnHostFindNext(rec);
    }
    LfnHostFindClose(rec);
    return out;
  }

  static bool CopyFile(const std::string& from, const std::string& to) {
    uint16_t in = 0, out = 0;
    if (!DosOpen(from, kOpenRead, in)) return false;
    if (!DosCreate(to, 0, out, true)) {
      DosClose(in);
      return false;
    }
    uint64_t done = 0;
    bool readFailed = false;
    const bool ok = DosCopyRange(in, out, UINT64_MAX / 2, done, readFailed);
    DosClose(in);
    return DosClose(out) && ok;
  }
};

TEST_F(RemoteDrive, ListsAsTheHostFolderOfTheSameDirectory) {
  const std::string r = remote;
  test::WriteText(r + "/readme.txt", "hello");
  test::WriteText(r + "/.profile", "x");
  test::WriteText(r + "/notes.backup", std::string(3000, 'n'));
  test::WriteText(r + "/locked.txt", "ro");
  ::chmod((r + "/locked.txt").c_str(), 0444);
  fs::create_directories(r + "/Program Files/deep");
  fs::create_directories(r + "/Program Filez");
  fs::create_symlink(r + "/Program Files", r + "/to-dir");
  const auto onHost = List("S:\\*.*"), onRemote = List("R:\\*.*");
  EXPECT_EQ(onRemote.size(), 7u);
  for (const auto& [name, seen] : onHost) {
    ASSERT_TRUE(onRemote.count(name)) << name;
    EXPECT_EQ(onRemote.at(name), seen) << name;
  }
  EXPECT_EQ(onRemote.at("Program Files").alias, "PROGRA~1");
  EXPECT_EQ(onRemote.at("notes.backup").alias, "NOTES~1.BAC");
  EXPECT_EQ(onRemote.at(".profile").attr & kAttrHidden, kAttrHidden);
  EXPECT_EQ(onRemote.at("locked.txt").attr & kAttrReadOnly, kAttrReadOnly);
  EXPECT_EQ(onRemote.at("to-dir").attr & kAttrDirectory, kAttrDirectory);
  // The alias reaches the entry; the link is never walked into.
  uint8_t attr = 0;
  EXPECT_TRUE(DosGetAttr("R:\\PROGRA~1\\DEEP", attr));
  EXPECT_EQ(attr, kAttrDirectory);
  EXPECT_TRUE(HostNoDescend("R:\\TO-DIR"));
  EXPECT_FALSE(HostNoDescend("R:\\PROGRA~1"));
  // What a command line is given for a remote entry: its name as scp and sftp take it.
  std::string bytes;
  EXPECT_TRUE(HostPathBytes("R:\\PROGRA~1\\DEEP", bytes));
  EXPECT_EQ(bytes, server->user() + "@127.0.0.1:" + r + "/Program Files/deep");
  int reported = 0;
  EXPECT_EQ(HostDriveType(17, reported), 11);
  std::string cur;
  EXPECT_TRUE(DosChDir("R:\\PROGRA~1\\DEEP"));
  EXPECT_TRUE(DosGetCurDir(CurDirDrive::Letter('R'), cur));
  EXPECT_EQ(cur, "PROGRA~1\\DEEP");
  EXPECT_TRUE(hooksLog.problems.empty());
}

TEST_F(RemoteDrive, CopiesBothWaysByteForByte) {
  const std::string data = RandomBytes(5 * 1024 * 1024 + 12345, 7);
  drive.WriteFile("local.bin", data);
  ASSERT_TRUE(CopyFile("C:\\LOCAL.BIN", "R:\\up.bin")) << LastDosError;
  EXPECT_EQ(test::ReadText(remote + "/up.bin"), data);
  // Nothing but the file itself is left beside it.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(remote)) entries += e.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(entries, 1);
  ASSERT_TRUE(CopyFile("R:\\UP.BIN", "C:\\down.bin")) << LastDosError;
  EXPECT_EQ(test::ReadText(drive.Host("down.bin")), data);
  // Reads at any place: a seek into and past what was read ahead.
  uint16_t h = 0;
  ASSERT_TRUE(DosOpen("R:\\UP.BIN", kOpenRead, h));
  for (uint64_t at : {uint64_t{3'000'000}, uint64_t{10}, uint64_t{5 * 1024 * 1024}, uint64_t{70'000}}) {
    uint64_t pos = 0;
    ASSERT_TRUE(DosSeek(h, static_cast<int64_t>(at), 0, pos));
    char buf[5000];
    uint32_t n = 0;
    ASSERT_TRUE(DosRead(h, buf, sizeof buf, n));
    const std::size_t want = std::min<std::size_t>(sizeof buf, data.size() - at);
    ASSERT_EQ(n, want);
    EXPECT_EQ(std::string(buf, n), data.substr(at, n)) << at;
  }
  uint64_t end = 0;
  EXPECT_TRUE(DosSeek(h, 0, 2, end));
  EXPECT_EQ(end, data.size());
  DosClose(h);
}

// A write is on its way when the call returns: one the server fails is told by a later write
// or, for the last piece, by the close, and the copy leaves nothing behind. The server's
// writes are counted in each of its SFTP sessions; the file's pieces go to two of them, so
// write 41 of one is the last piece of the file.
TEST_F(RemoteDrive, AWriteTheServerFailsFailsTheCopyAndLeavesNothing) {
  const std::string sftpServer = "/usr/lib/openssh/sftp-server";
  if (::access(sftpServer.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << sftpServer;
  const std::string data = RandomBytes(5 * 1024 * 1024 + 12345, 11);  // 81 pieces of 64 KB
  drive.WriteFile("local.bin", data);
  struct Case {
    const char* where;
    int at;
  };
  for (const Case c : {Case{"early", 3}, Case{"the last piece", 41}}) {
    SCOPED_TRACE(c.where);
    test::TestSshd own;
    ASSERT_TRUE(own.up());
    // The server's own SFTP program, its writes into the served directory failing from
    // write number `at` on.
    own.Kill();
    const std::string wrapper = own.dir() + "/sftp-server";
    test::WriteText(wrapper, "#!/bin/sh\nLD_PRELOAD='" + std::string(QUIM_FAULT_SHIM) +
                                 "' QUIM_FAULT_CALL=write QUIM_FAULT_PATH='" + own.remote() + "' QUIM_FAULT_AT=" +
                                 std::to_string(c.at) + " QUIM_FAULT_TIMES=0 QUIM_FAULT_ERRNO=ENOSPC exec " +
                                 sftpServer + "\n");
    ::chmod(wrapper.c_str(), 0755);
    std::string config = test::ReadText(own.dir() + "/sshd_config");
    config.replace(config.find("internal-sftp"), std::string("internal-sftp").size(), wrapper);
    test::WriteText(own.dir() + "/sshd_config", config);
    ASSERT_TRUE(own.Start());
    Use(own, true);
    EXPECT_FALSE(CopyFile("C:\\LOCAL.BIN", "R:\\up.bin"));
    EXPECT_NE(LastDosError, kErrNotReady);  // the server's failure, not a lost connection
    EXPECT_TRUE(fs::is_empty(remote));
    EXPECT_EQ(test::ReadText(drive.Host("local.bin")), data);
    // The connection serves on.
    EXPECT_TRUE(DosMkDir("R:\\AFTER", true)) << LastDosError;
    EXPECT_TRUE(fs::is_directory(remote + "/AFTER"));
  }
}

// A far server is read and written at the link's speed, not a round trip per piece or per
// call: over a link 100 ms away each way, 32 MB read in calls of 1 MB and 8 MB written in
// calls of 64 KB take a few round trips each, where data held up at each step (a small
// channel window, a write waiting for its answers) takes dozens.
TEST_F(RemoteDrive, AFarServerIsReadAndWrittenInAFewRoundTrips) {
  constexpr int kDelayMs = 100;
  constexpr auto kRoundTrip = std::chrono::milliseconds(2 * kDelayMs);
  test::DelayLine far(server->port(), kDelayMs);
  Use(*server, true, far.port());
  const std::string down = RandomBytes(32 * 1024 * 1024, 5), up = RandomBytes(8 * 1024 * 1024, 6);
  test::WriteText(remote + "/far.bin", down);
  // Connected, and the channels for file data opened, before anything is timed.
  drive.WriteFile("warm.txt", "warm");
  ASSERT_TRUE(CopyFile("C:\\WARM.TXT", "R:\\warm.txt")) << LastDosError;
  ASSERT_TRUE(CopyFile("R:\\WARM.TXT", "C:\\warm2.txt")) << LastDosError;
  // Each also opens, closes and names its file, a round trip or two each.
  auto start = Clock::now();
  ASSERT_TRUE(CopyFile("R:\\FAR.BIN", "C:\\down.bin")) << LastDosError;
  EXPECT_LT(Clock::now() - start, 14 * kRoundTrip);
  start = Clock::now();
  uint16_t h = 0;
  ASSERT_TRUE(DosCreate("R:\\up.bin", 0, h, true)) << LastDosError;
  bool written = true;
  for (std::size_t at = 0; at < up.size() && written; at += 65536) {
    uint32_t n = 0;
    written = DosWrite(h, up.data() + at, 65536, n) && n == 65536;
  }
  EXPECT_TRUE(DosClose(h) && written) << LastDosError;
  EXPECT_LT(Clock::now() - start, 24 * kRoundTrip);
  EXPECT_EQ(test::ReadText(drive.Host("down.bin")), down);
  EXPECT_EQ(test::ReadText(remote + "/up.bin"), up);
}

TEST_F(RemoteDrive, NewFilesShowOnlyComplete) {
  uint16_t h = 0;
  ASSERT_TRUE(DosCreate("R:\\partial.txt", 0, h, true));
  uint32_t n = 0;
  ASSERT_TRUE(DosWrite(h, "half", 4, n));
  EXPECT_FALSE(fs::exists(remote + "/partial.txt"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(remote)) names.push_back(e.path().filename());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind(".quim-", 0), 0u) << names[0];
  ASSERT_TRUE(DosClose(h));
  EXPECT_EQ(test::ReadText(remote + "/partial.txt"), "half");
  EXPECT_EQ(std::distance(fs::directory_iterator(remote), fs::directory_iterator()), 1);
  // A second new file of that name is refused.
  EXPECT_FALSE(DosCreateNew("R:\\PARTIAL.TXT", 0, h, true));
  EXPECT_EQ(LastDosError, kErrFileExists);
}

// A new file reads back what was written to it before it is closed, every piece of it,
// though writes are not waited for and go by more than one way.
TEST_F(RemoteDrive, ANewFileReadsBackWhatWasWrittenToIt) {
  const std::string data = RandomBytes(200'000, 9);
  uint16_t h = 0;
  ASSERT_TRUE(DosCreate("R:\\readback.bin", 0, h, true)) << LastDosError;
  for (std::size_t at = 0; at < data.size(); at += 70'000) {
    const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(70'000, data.size() - at));
    uint32_t put = 0;
    ASSERT_TRUE(DosWrite(h, data.data() + at, n, put) && put == n) << LastDosError;
  }
  uint64_t pos = 0;
  ASSERT_TRUE(DosSeek(h, 0, 2, pos));
  EXPECT_EQ(pos, data.size());
  // Rewritten in the middle, then read from the start.
  const std::string patch(100'000, 'p');
  ASSERT_TRUE(DosSeek(h, 50'000, 0, pos));
  uint32_t n = 0;
  ASSERT_TRUE(DosWrite(h, patch.data(), static_cast<uint32_t>(patch.size()), n)) << LastDosError;
  const std::string want = data.substr(0, 50'000) + patch + data.substr(150'000);
  ASSERT_TRUE(DosSeek(h, 0, 0, pos));
  std::string back(want.size() + 10, '\0');
  ASSERT_TRUE(DosRead(h, back.data(), static_cast<uint32_t>(back.size()), n)) << LastDosError;
  back.resize(n);
  EXPECT_TRUE(back == want) << n;
  ASSERT_TRUE(DosClose(h)) << LastDosError;
  EXPECT_TRUE(test::ReadText(remote + "/readback.bin") == want);
}

TEST_F(RemoteDrive, ErasesAndRenamesTheEntryThatWasListed) {
  test::WriteText(remote + "/old name.txt", "one");
  test::WriteText(remote + "/other.txt", "two");
  fs::create_directories(remote + "/dir");
  EXPECT_TRUE(DosRename("R:\\OLDNAM~1.TXT", "R:\\new name.txt", true)) << LastDosError;
  EXPECT_TRUE(fs::exists(remote + "/new name.txt"));
  // Never onto an existing entry.
  EXPECT_FALSE(DosRename("R:\\new name.txt", "R:\\other.txt", true));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  EXPECT_EQ(test::ReadText(remote + "/other.txt"), "two");
  // A file replaced behind Quim's back after it was listed is not touched.
  DosSearchRec rec;
  ASSERT_TRUE(LfnHostFindFirst("R:\\other.txt", kAttrAny, 0, rec));
  LfnHostFindClose(rec);
  const DosPath named = "R:\\" + IdentifiedName(rec.name.str(), rec.ref);
  test::WriteText(remote + "/other.txt", "replaced!");
  EXPECT_FALSE(DosDelete(named));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
  EXPECT_TRUE(fs::exists(remote + "/other.txt"));
  ASSERT_TRUE(LfnHostFindFirst("R:\\other.txt", kAttrAny, 0, rec));
  LfnHostFindClose(rec);
  EXPECT_TRUE(DosDelete("R:\\" + IdentifiedName(rec.name.str(), rec.ref))) << LastDosError;
  EXPECT_FALSE(fs::exists(remote + "/other.txt"));
  // Directories: made, refused while not empty, removed.
  EXPECT_TRUE(DosMkDir("R:\\dir\\sub", true));
  EXPECT_FALSE(DosRmDir("R:\\DIR"));
  EXPECT_TRUE(DosRmDir("R:\\DIR\\SUB"));
  EXPECT_TRUE(DosRmDir("R:\\DIR"));
  EXPECT_FALSE(fs::exists(remote + "/dir"));
  // Read-only from the owner's write bit, both ways.
  EXPECT_TRUE(DosSetAttr("R:\\NEWNAM~1.TXT", kAttrReadOnly | kAttrArchive));
  struct stat st;
  ASSERT_EQ(::stat((remote + "/new name.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_FALSE(DosDelete("R:\\NEWNAM~1.TXT"));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  EXPECT_TRUE(DosSetAttr("R:\\NEWNAM~1.TXT", kAttrArchive));
  EXPECT_TRUE(DosDelete("R:\\NEWNAM~1.TXT"));
}

TEST_F(RemoteDrive, UnknownHostIsAddedOnlyOnYes) {
  Use(*server, false);
  hooksLog.answerYes = false;
  DosSearchRec rec;
  EXPECT_FALSE(LfnHostFindFirst("R:\\*.*", kAttrAny, 0, rec));
  EXPECT_EQ(LastDosError, kErrNotReady);
  ASSERT_EQ(hooksLog.questions.size(), 1u);
  EXPECT_NE(hooksLog.questions[0].find("SHA256:"), std::string::npos) << hooksLog.questions[0];
  EXPECT_EQ(test::ReadText(server->home() + "/.ssh/known_hosts"), "");
  ASSERT_EQ(hooksLog.problems.size(), 1u);
  // Within the same command nothing is asked again.
  EXPECT_FALSE(LfnHostFindFirst("R:\\*.*", kAttrAny, 0, rec));
  EXPECT_EQ(hooksLog.questions.size(), 1u);
  drive.Reinit();
  hooksLog.answerYes = true;
  test::WriteText(remote + "/x.txt", "x");
  EXPECT_TRUE(LfnHostFindFirst("R:\\*.*", kAttrAny, 0, rec)) << LastDosError;
  LfnHostFindClose(rec);
  EXPECT_EQ(hooksLog.questions.size(), 2u);
  const std::string known = test::ReadText(server->home() + "/.ssh/known_hosts");
  EXPECT_NE(known.find("[127.0.0.1]:" + std::to_string(server->port())), std::string::npos) << known;
  // Known now: the next connection asks nothing.
  drive.Reinit();
  EXPECT_TRUE(LfnHostFindFirst("R:\\*.*", kAttrAny, 0, rec));
  LfnHostFindClose(rec);
  EXPECT_EQ(hooksLog.questions.size(), 2u);
}

TEST_F(RemoteDrive, ChangedHostKeyIsRefusedBeforeAnythingIsSent) {
  test::TestSshd own;
  ASSERT_TRUE(own.up());
  Use(own, true);
  test::WriteText(own.home() + "/.ssh/known_hosts", "# first\n" + own.KnownLine(true));
  const std::size_t logBefore = own.log().size();
  DosSearchRec rec;
  EXPECT_FALSE(LfnHostFindFirst("R:\\*.*", kAttrAny, 0, rec));
  EXPECT_EQ(LastDosError, kErrNotReady);
  ASSERT_EQ(hooksLog.problems.size(), 1u);
  EXPECT_NE(hooksLog.problems[0].find(own.home() + "/.ssh/known_hosts line 2"), std::string::npos)
      << hooksLog.problems[0];
  EXPECT_TRUE(hooksLog.questions.empty());
  EXPECT_TRUE(hooksLog.secrets.empty());
  // The server heard no log-in at all.
  own.Stop();
  const std::string log = own.log().substr(logBefore);
  EXPECT_EQ(log.find("userauth-request"), std::string::npos) << log;
}

TEST_F(RemoteDrive, PasswordGoesThroughTheSecretPrompt) {
  test::TestSshd own(true);
  if (!own.root()) GTEST_SKIP() << "password logins need root here (no PAM)";
  ASSERT_TRUE(own.up());
  Use(own, true);
  hooksLog.secret = "wrong";
  DosSearchRec rec;
  EXPECT_FALSE(LfnHostFindFirst("R:\\*.*", kAttrAny, 0, rec));
  EXPECT_EQ(hooksLog.secrets.size(), 3u);
  EXPECT_NE(hooksLog.secrets[0].find("Password for root@127.0.0.1"), std::string::npos) << hooksLog.secrets[0];
  hooksLog.secrets.clear();
  drive.Reinit();
  hooksLog.secret = test::TestSshd::kPassword;
  test::WriteText(remote + "/in.txt", "in");
  EXPECT_TRUE(LfnHostFindFirst("R:\\*.*", kAttrAny, 0, rec)) << LastDosError;
  LfnHostFindClose(rec);
  EXPECT_EQ(hooksLog.secrets.size(), 1u);
  // Nothing of it is kept: not in the program directory, not in the test home.
  const std::string pw = test::TestSshd::kPassword;
  for (const std::string& where : {drive.home(), own.home()})
    for (const auto& e : fs::recursive_directory_iterator(where))
      if (e.is_regular_file()) {
        EXPECT_EQ(test::ReadText(e.path()).find(pw), std::string::npos) << e.path();
      }
}

TEST_F(RemoteDrive, ServerKilledInACopyLeavesNoTargetAndReconnects) {
  test::TestSshd own;
  ASSERT_TRUE(own.up());
  Use(own, true);
  const std::string data = RandomBytes(8 * 1024 * 1024, 3);
  test::WriteText(remote + "/big.bin", data);
  drive.WriteFile("big.bin", data);
  // Down: the server dies after the first megabyte.
  uint16_t in = 0, out = 0;
  ASSERT_TRUE(DosOpen("R:\\BIG.BIN", kOpenRead, in)) << LastDosError;
  ASSERT_TRUE(DosCreate("R:\\up.bin", 0, out, true)) << LastDosError;
  std::vector<char> buf(1 << 20);
  uint32_t n = 0;
  ASSERT_TRUE(DosRead(in, buf.data(), static_cast<uint32_t>(buf.size()), n));
  ASSERT_TRUE(DosWrite(out, buf.data(), n, n));
  own.Kill();
  bool failed = false;
  for (int i = 0; i < 20 && !failed; ++i) failed = !DosRead(in, buf.data(), static_cast<uint32_t>(buf.size()), n);
  EXPECT_TRUE(failed);
  EXPECT_EQ(LastDosError, kErrNotReady);
  EXPECT_FALSE(DosWrite(out, buf.data(), n, n));
  DosClose(in);
  EXPECT_FALSE(DosClose(out));
  EXPECT_FALSE(fs::exists(remote + "/up.bin"));
  EXPECT_EQ(test::ReadText(remote + "/big.bin"), data);
  // Back up: the next use connects again and takes away what the cut copy left.
  ASSERT_TRUE(own.Start());
  ASSERT_TRUE(CopyFile("C:\\BIG.BIN", "R:\\again.bin")) << LastDosError;
  EXPECT_EQ(test::ReadText(remote + "/again.bin"), data);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(remote)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"again.bin", "big.bin"}));
}

TEST_F(RemoteDrive, SlowServerSaysWhatItWaitsForAndEscGivesUp) {
  test::SlowProxy proxy(server->port(), 0);
  Use(*server, true, proxy.port());
  for (int i = 0; i < 50; ++i) test::WriteText(remote + "/f" + std::to_string(i), "x");
  DosSearchRec rec;
  ASSERT_TRUE(LfnHostFindFirst("R:\\*.*", kAttrAny, 0, rec)) << LastDosError;
  LfnHostFindClose(rec);
  hooksLog.waits.clear();  // a loaded machine may take long to connect
  // Now every answer takes two seconds: the wait is told, and given up.
  proxy.delayMs_ = 2000;
  hooksLog.onWait = [] { hooksLog.giveUp = true; };
  const auto start = Clock::now();
  uint8_t attr = 0;
  EXPECT_FALSE(DosGetAttr("R:\\F7", attr) && DosMkDir("R:\\NEWDIR", true));
  const auto end = Clock::now();
  EXPECT_EQ(LastDosError, kErrNotReady);
  ASSERT_FALSE(hooksLog.waits.empty());
  EXPECT_NE(hooksLog.waits[0].find("Waiting for " + server->user() + "@127.0.0.1:" + std::to_string(proxy.port())),
            std::string::npos)
      << hooksLog.waits[0];
  using std::chrono::milliseconds;
  EXPECT_GE(hooksLog.waitShown - start, milliseconds(95));
  EXPECT_LT(end - hooksLog.waitShown, milliseconds(100));
  EXPECT_TRUE(hooksLog.problems.empty());
  // The command ends there: nothing is tried again at once.
  hooksLog.waits.clear();
  EXPECT_FALSE(DosMkDir("R:\\NEWDIR", true));
  EXPECT_TRUE(hooksLog.waits.empty());
  // The next use connects again.
  proxy.delayMs_ = 0;
  hooksLog.giveUp = false;
  hooksLog.onWait = nullptr;
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_TRUE(DosMkDir("R:\\NEWDIR", true)) << LastDosError;
  EXPECT_TRUE(fs::is_directory(remote + "/NEWDIR"));
}

TEST_F(RemoteDrive, UnreachableDriveIsNotReadyWithTheReasonAndStartsWithoutWaiting) {
  const int closed = test::FreePort();
  const auto start = Clock::now();
  ::setenv("QUIM_DRIVES", ("C=" + drive.root() + ";R=sftp://nobody@127.0.0.1:" + std::to_string(closed) + "/x").c_str(), 1);
  drive.Reinit();
  EXPECT_TRUE(DosDriveMapped(17));
  int reported = 0;
  EXPECT_EQ(HostDriveType(17, reported), 11);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  InstallTestHooks();
  // The drive table's question at start-up makes no connection.
  uint64_t freeBytes = 0, total = 0;
  EXPECT_TRUE(DosDiskSpace(17, freeBytes, total));
  EXPECT_TRUE(hooksLog.problems.empty());
  DosSearchRec rec;
  EXPECT_FALSE(LfnHostFindFirst("R:\\*.*", kAttrAny, 0, rec));
  EXPECT_EQ(LastDosError, kErrNotReady);
  ASSERT_EQ(hooksLog.problems.size(), 1u);
  EXPECT_NE(hooksLog.problems[0].find("refused"), std::string::npos) << hooksLog.problems[0];
  EXPECT_FALSE(DosDiskSpace(17, freeBytes, total));
}

TEST(RemoteAddress, PartsOfAnSftpUrl) {
  struct Case {
    const char* url;
    bool ok;
    const char *user, *host, *path;
    int port;
  };
  const Case cases[] = {
      {"sftp://me@host.example:2222/srv/data", true, "me", "host.example", "/srv/data", 2222},
      {"sftp://host", true, "", "host", "~", 0},
      {"sftp://host/", true, "", "host", "/", 0},
      {"sftp://me@host/~", true, "me", "host", "~", 0},
      {"sftp://me@host/~/projects", true, "me", "host", "~/projects", 0},
      {"sftp://a@b@host:22/x", true, "a@b", "host", "/x", 22},
      {"sftp://[::1]:2200/x", true, "", "::1", "/x", 2200},
      {"sftp://host:0/x", false, "", "", "", 0},
      {"sftp://host:99999/x", false, "", "", "", 0},
      {"sftp://host:22a/x", false, "", "", "", 0},
      {"sftp://@host/x", false, "", "", "", 0},
      {"sftp:///x", false, "", "", "", 0},
      {"sftp://ho st/x", false, "", "", "", 0},
      {"ftp://host/x", false, "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    sftp::Address a;
    std::string why;
    ASSERT_EQ(sftp::ParseAddress(c.url, a, why), c.ok) << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(a.user, c.user);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.path, c.path);
    EXPECT_EQ(a.port, c.port);
  }
}

// The drive map takes remote entries beside the others; a bad address is told at start-up
// and its drive is never ready.
TEST(RemoteAddress, DriveMapEntries) {
  test::TempDrive drive;
  ::setenv("QUIM_DRIVES", ("C=" + drive.root() + ";R=sftp://me@127.0.0.1:1/x;S=sftp://host:99999/y").c_str(), 1);
  ::testing::internal::CaptureStderr();
  drive.Reinit();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("QUIM_DRIVES");
  EXPECT_TRUE(DosDriveMapped(17));
  EXPECT_TRUE(DosDriveMapped(18));
  EXPECT_EQ(HostDriveRoot(17), "sftp://me@127.0.0.1:1/x");
  EXPECT_EQ(err.find("\"R=sftp"), std::string::npos) << err;
  EXPECT_NE(err.find("drive S: \"sftp://host:99999/y\": bad port"), std::string::npos) << err;
  DosSearchRec rec;
  EXPECT_FALSE(DosFindFirst("S:\\*.*", kAttrAny, rec));
  EXPECT_EQ(LastDosError, kErrNotReady);
  drive.Reinit();
}

// ~/.ssh/config gives the host, user, port and key of an alias.
TEST_F(RemoteDrive, SshConfigAliasIsHonoured) {
  fs::rename(server->home() + "/.ssh/id_ed25519", server->home() + "/.ssh/quimkey");
  test::WriteText(server->home() + "/.ssh/config", "Host quimtest\n  HostName 127.0.0.1\n  Port " +
                                                       std::to_string(server->port()) + "\n  User " + server->user() +
                                                       "\n  IdentityFile " + server->home() + "/.ssh/quimkey\n");
  ::setenv("QUIM_DRIVES", ("C=" + drive.root() + ";R=sftp://quimtest" + remote).c_str(), 1);
  drive.Reinit();
  test::WriteText(remote + "/seen.txt", "x");
  DosSearchRec rec;
  const bool ok = LfnHostFindFirst("R:\\*.*", kAttrAny, 0, rec);
  LfnHostFindClose(rec);
  fs::rename(server->home() + "/.ssh/quimkey", server->home() + "/.ssh/id_ed25519");
  fs::remove(server->home() + "/.ssh/config");
  ASSERT_TRUE(ok) << LastDosError << " " << (hooksLog.problems.empty() ? "" : hooksLog.problems[0]);
  EXPECT_EQ(rec.name.str(), "seen.txt");
}

}  // namespace
}  // namespace quim
