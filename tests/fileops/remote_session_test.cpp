// The reading and writing commands on a remote drive, through the program's keys: the
// viewer, the editor's save, find and what it does on a hit, compare and verify between
// the two sides, the duplicates finder and the tree panel's scan. Where the same command
// exists on a local drive, the local drive is the reference: the same files give the same
// screens.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "dos/number_format.h"
#include "fileops/compare.h"
#include "fileops/find_files.h"
#include "fileops_fixture.h"
#include "panel/file_filter.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "platform/sftp_test_server.h"
#include "support/screen_dump.h"
#include "tui/colors.h"
#include "viewedit/viewedit.h"

namespace quim {
namespace {

namespace fs = std::filesystem;
using test::Keys;
using test::Stage;
using test::TwoDrives;

constexpr uint16_t kEnter = 13, kEsc = 27, kClear = 25;  // Ctrl-Y empties an input field
const uint16_t kF2 = ExtKey(0x3C), kF5 = ExtKey(0x3F), kF6 = ExtKey(0x40), kF8 = ExtKey(0x42),
               kF9 = ExtKey(0x43), kF10 = ExtKey(0x44);
const uint16_t kCtrlF2 = ExtKey(0x5F), kCtrlF5 = ExtKey(0x62), kCtrlF6 = ExtKey(0x63), kCtrlF7 = ExtKey(0x64);
const uint16_t kHome = ExtKey(0x47), kUp = ExtKey(0x48), kPgUp = ExtKey(0x49), kEnd = ExtKey(0x4F),
               kDown = ExtKey(0x50), kPgDn = ExtKey(0x51);

std::vector<uint16_t> Cat(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One server for the whole test program, stopped at its end.
test::TestSshd& Server() {
  static test::TestSshd s;
  return s;
}

#define NEED_SSHD() \
  if (!Server().up()) GTEST_SKIP() << "sshd cannot start in this sandbox"

// C: a local drive, D: a directory of this test on the server. Put writes a file on both,
// so that the local drive shows what the remote one must.
struct Remote {
  TwoDrives t;
  std::string remote;
  Remote() {
    test::TestSshd& srv = Server();
    ::setenv("HOME", srv.home().c_str(), 1);
    ::unsetenv("SSH_AUTH_SOCK");
    test::WriteText(srv.home() + "/.ssh/known_hosts", srv.KnownLine());
    remote = srv.remote() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(remote);
    fs::create_directories(remote);
    const std::string url = "sftp://" + srv.user() + "@127.0.0.1:" + std::to_string(srv.port()) + remote;
    ::setenv("QUIM_DRIVES", ("C=" + t.C("") + ";D=" + url).c_str(), 1);
    t.session().drive().Reinit();
  }
  ~Remote() { ::unsetenv("QUIM_DRIVES"); }
  std::string R(const std::string& rel) const { return remote + "/" + rel; }
  void WriteR(const std::string& rel, const std::string& content) const { TwoDrives::Write(R(rel), content); }
  void Put(const std::string& rel, const std::string& content) {
    t.WriteC(rel, content);
    WriteR(rel, content);
  }
};

// F5 and the drive letter: the panel goes to that drive.
std::vector<uint16_t> ToDrive(char letter) { return {kF5, static_cast<uint16_t>(letter)}; }

// Rows from..to of a screen text, without their trailing blanks.
std::string Rows(const std::string& screen, int from, int to) {
  std::istringstream in(screen);
  std::string line, out;
  for (int r = 1; std::getline(in, line); ++r)
    if (r >= from && r <= to) out += TrimRight(line) + "\n";
  return out;
}

// ---- Viewer -------------------------------------------------------------------------------

// Lines of several lengths (some wrap), tabs, and the word to find near window ends.
std::string ViewText() {
  std::string s;
  for (int i = 1; i <= 400; ++i) {
    std::string line = "Line " + std::to_string(i) + (i % 7 == 0 ? "\tafter a tab" : "");
    if (i % 13 == 0) line += " " + std::string(110, static_cast<char>('a' + i % 26));
    if (i == 37 || i == 190 || i == 191 || i == 377) line += " the needle is here";
    s += line + "\r\n";
  }
  return s;
}

// The viewer's page (status, text rows and their colours) after each of the keys: on the
// remote drive exactly what the same file shows on the local one, also past the first
// window, backwards, and for the searches that read the file window by window.
TEST(RemoteFiles, TheViewerShowsARemoteFileAsALocalOne) {
  NEED_SSHD();
  Remote d;
  d.Put("long.txt", ViewText());
  const std::vector<std::vector<uint16_t>> keys = {
      {kPgDn}, {kPgDn}, {kDown}, {kUp}, {kPgUp}, {kEnd}, {kUp}, {kHome},
      {kF5}, Cat({{kClear}, Keys("needle"), {kEnter}}), {kF6}, {kF6}, {kF6}, {kF6}, {' '},
      {kF8}, {kPgDn}, {kEnd}, {kF5}, Cat({{kClear}, Keys("needle"), {kEnter}}), {kF8},
  };
  struct Page {
    std::string text, attrs;
  };
  auto pages = [&](char drive) {
    std::vector<Page> seen;
    auto keep = [&seen] {
      Page p{Rows(test::ScreenText(), 3, 24) + test::RowText(2, 1, 4), ""};
      for (int r = 2; r <= 24; ++r) p.attrs += test::RowAttrs(r);
      seen.push_back(p);
    };
    SearchText.clear();
    std::vector<Stage> stages = {{Cat({ToDrive(drive), {'V'}})}};
    for (const auto& k : keys) stages.push_back({k, keep});
    stages.push_back({{kEsc}, keep});
    d.t.Run(stages);
    return seen;
  };
  const std::vector<Page> local = pages('C'), remote = pages('D');
  ASSERT_EQ(remote.size(), keys.size() + 1);
  ASSERT_EQ(local.size(), remote.size());
  EXPECT_NE(remote[0].text.find("Line 1\n"), std::string::npos) << remote[0].text;
  EXPECT_NE(remote[1].text.find("Line 30\n"), std::string::npos) << remote[1].text;  // past the first window
  EXPECT_NE(remote[6].text.find("Line 399"), std::string::npos) << remote[6].text;
  // The finds, each a window or more further on, and the last one past the end.
  EXPECT_NE(remote[10].text.find("Line 37 the needle is here"), std::string::npos) << remote[10].text;
  EXPECT_NE(remote[11].text.find("Line 190 the needle is here"), std::string::npos) << remote[11].text;
  EXPECT_NE(remote[13].text.find("Line 377 nnn"), std::string::npos) << remote[13].text;  // wrapped
  EXPECT_NE(remote[14].text.find("String not found"), std::string::npos) << remote[14].text;
  for (std::size_t i = 0; i < local.size(); ++i) {
    SCOPED_TRACE("after key " + std::to_string(i));
    EXPECT_EQ(remote[i].text, local[i].text);
    EXPECT_EQ(remote[i].attrs, local[i].attrs) << remote[i].text;
  }
  EXPECT_GT(d.t.Shown("D:\\LONG.TXT"), 0) << d.t.AllShots();
}

}  // namespace
}  // namespace quim
