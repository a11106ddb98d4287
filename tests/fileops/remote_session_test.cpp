// The reading and writing commands on a remote drive, through the program's keys: the
// viewer; the editor's load and save (mode, backup, links, names DOS cannot spell, a slow
// server given up) and its file commands; find and what it does on a hit; compare, verify
// and print between the two sides; the duplicates finder and the tree panel's scan. Where
// the same command runs on a local drive, the local drive is the reference: the same files
// give the same screens and the same results.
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

#include "app/error_text.h"
#include "app/settings.h"
#include "base/strings.h"
#include "dos/number_format.h"
#include "fileops/compare.h"
#include "fileops/find_files.h"
#include "fileops_fixture.h"
#include "panel/file_filter.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "platform/remote_hooks.h"
#include "platform/sftp_test_server.h"
#include "remote_drive.h"
#include "support/host_tool.h"
#include "support/screen_dump.h"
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
  test::RemoteD d;
  const std::string& remote = d.remote;
  // port: a proxy's before the server.
  explicit Remote(int port = 0, test::TestSshd& srv = Server()) : d(srv, t, port) {}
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


// ---- Editor -------------------------------------------------------------------------------

mode_t Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// F9 on the file, a word typed over its start, Ctrl-F2: the file holds the new text, the old
// one is in the backup, the mode stays and nothing else is left in the directory; on the
// remote drive exactly as on the local one.
TEST(RemoteFiles, TheEditorSavesARemoteFileAsALocalOne) {
  NEED_SSHD();
  struct Case {
    const char* name;
    mode_t mode;
    const char* oldBackup;  // a backup there before, or null
  };
  const Case cases[] = {
      {"a private file", 0600, nullptr},
      {"a script", 0755, nullptr},
      {"a group's file with an older backup", 0640, "older backup\r\n"},
  };
  const std::string old = "first line\r\nsecond line\r\n", typed = "new t line\r\nsecond line\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Remote d;
    for (const std::string& side : {d.t.C(""), d.remote}) {
      TwoDrives::Write(side + "/note.txt", old);
      ::chmod((side + "/note.txt").c_str(), c.mode);
      if (c.oldBackup) TwoDrives::Write(side + "/note.BAK", c.oldBackup);
    }
    for (char drive : {'C', 'D'}) {
      SCOPED_TRACE(std::string(1, drive) + ":");
      const std::string dir = drive == 'C' ? d.t.C("") : d.remote;
      d.t.Run({{Cat({ToDrive(drive), {kEnd}})}, {{kF9}}, {Keys("new ")}, {{kCtrlF2}}});
      EXPECT_GT(d.t.Shown("File Edit Panel"), 0) << d.t.AllShots();
      EXPECT_EQ(TwoDrives::Read(dir + "/note.txt"), typed) << d.t.AllShots();
      EXPECT_EQ(TwoDrives::Read(dir + "/note.BAK"), old);
      EXPECT_EQ(Mode(dir + "/note.txt"), c.mode);
      EXPECT_EQ(TwoDrives::List(dir), (std::vector<std::string>{"note.BAK", "note.txt"}));
    }
  }
}

// A save over a slow link, watched on the server all along: the name holds the old text or
// the new one, never a part of it.
TEST(RemoteFiles, ASavedRemoteFileIsNeverSeenHalfWritten) {
  NEED_SSHD();
  test::SlowProxy proxy(Server().port(), 0);
  Remote d(proxy.port());
  std::string old;
  for (int i = 0; i < 2500; ++i) old += "line " + std::to_string(10000 + i) + " of the text\r\n";
  const std::string typed = "X" + old.substr(1);
  d.WriteR("big.txt", old);
  d.t.Run({{Cat({ToDrive('D'), {kEnd}})}});  // connected, listed
  proxy.delayMs_ = 2;
  std::atomic<bool> done{false};
  std::set<std::size_t> partial;  // sizes of what was neither text
  std::thread watch([&] {
    while (!done) {
      const std::string now = TwoDrives::Read(d.R("big.txt"));
      if (now != old && now != typed && now != "<missing>") partial.insert(now.size());
    }
  });
  d.t.Run({{{kF9}}, {Keys("X")}, {{kCtrlF2}}});
  done = true;
  watch.join();
  proxy.delayMs_ = 0;
  EXPECT_TRUE(partial.empty()) << "a part of " << *partial.begin() << " bytes showed";
  EXPECT_EQ(TwoDrives::Read(d.R("big.txt")), typed) << d.t.AllShots();
  EXPECT_EQ(TwoDrives::Read(d.R("big.BAK")), old);
  EXPECT_EQ(TwoDrives::List(d.remote), (std::vector<std::string>{"big.BAK", "big.txt"}));
}

// ---- Find -----------------------------------------------------------------------------------

// Ctrl-F2 and the masks typed into the filter dialog.
std::vector<uint16_t> FindKeys(std::string_view masks) { return Cat({{kCtrlF2, kClear}, Keys(masks), {kEnter}}); }

// The same small tree on both drives, with long names and a link to a directory above it
// (listed, never searched).
void PutTree(Remote& d) {
  d.Put("notes.txt", "n");
  d.Put("old.bak", "o");
  d.Put("Sub Dir/Report Final.txt", "report");
  d.Put("Sub Dir/Deeper Level/Old Draft.bak", "the draft text");
  d.Put("Sub Dir/Deeper Level/scratch.tmp", "scratch scratch");
  d.Put("other/keep.bak", "k");
  d.Put("other/big.dat", std::string(5000, 'b'));
  for (const std::string& root : {d.t.C(""), d.remote}) fs::create_directory_symlink("..", root + "/Sub Dir/up");
}

// The hits in the order they were offered, each without its drive letter: the name column
// of the last hit line of each screen that shows the hit's key bar.
std::vector<std::string> Offered(const TwoDrives& t, char drive) {
  std::vector<std::string> hits;
  const std::string root = std::string(1, drive) + ":\\";
  for (const std::string& shot : t.shots()) {
    if (shot.find("2JmpDir") == std::string::npos) continue;
    std::istringstream in(shot);
    std::string line, last;
    while (std::getline(in, line))
      if (line.size() >= 50 && line.rfind(root, 0) == 0) last = TrimRight(line.substr(2, 48));
    hits.push_back(last);
  }
  return hits;
}

// Find walks the remote tree as the local one: the same hits in the same order, none
// through the link, each with its size, attributes and date.
TEST(RemoteFiles, FindOffersTheHitsOfARemoteTreeAsOfALocalOne) {
  NEED_SSHD();
  Remote d;
  PutTree(d);
  const std::vector<std::string> want = {"\\old.bak", "\\other\\keep.bak", "\\Sub Dir\\Deeper Level\\Old Draft.bak",
                                         "\\Sub Dir\\Deeper Level\\scratch.tmp"};
  for (char drive : {'C', 'D'}) {
    SCOPED_TRACE(std::string(1, drive) + ":");
    std::vector<Stage> stages = {{ToDrive(drive)}, {FindKeys("*.BAK;*.TMP")}};
    for (std::size_t i = 0; i < want.size(); ++i) stages.push_back({{kEnter}});
    stages.push_back({{' '}});
    d.t.Run(stages);
    SetFindFilter(StandardFileFilter());
    EXPECT_EQ(Offered(d.t, drive), want) << d.t.AllShots();
    EXPECT_EQ(d.t.Shown("No more files found matching"), 1);
    EXPECT_GT(d.t.Shown(PadRight(std::string(1, drive) + ":\\other\\keep.bak", 50) + "           1 --a- "), 0);
  }
}

// What the keys of the find panel do on a remote hit: view and edit it, jump to its
// directory, erase it on the server.
TEST(RemoteFiles, FindActsOnARemoteHit) {
  NEED_SSHD();
  struct Case {
    const char* name;
    std::vector<Stage> keys;  // after the hit is offered
    std::function<void(Remote&)> check;
  };
  const std::string hit = "Sub Dir/Deeper Level/scratch.tmp";
  const std::vector<Case> cases = {
      {"F8 views it", {{{kF8}}, {{kEsc}}, {{kEsc}}},
       [](Remote& d) {
         EXPECT_GT(d.t.Shown("File View Panel"), 0) << d.t.AllShots();
         EXPECT_GT(d.t.Shown("scratch scratch"), 0);
       }},
      {"F9 edits it", {{{kF9}}, {Keys("T")}, {{kCtrlF2}}, {{kEsc}}},
       [&](Remote& d) {
         EXPECT_GT(d.t.Shown("File Edit Panel"), 0) << d.t.AllShots();
         EXPECT_EQ(TwoDrives::Read(d.R(hit)), "Tcratch scratch");
       }},
      {"F2 jumps to its directory", {{{kF2}}},
       [](Remote& d) {
         EXPECT_EQ(CurrentPanel->longPath.view(), "D:\\Sub Dir\\Deeper Level") << d.t.AllShots();
         EXPECT_EQ(FileTable[CurrentIndex()].longName.view(), "scratch");
       }},
      {"F10 erases it", {{{kF10}}, {{'e'}}, {{kEsc}}},
       [&](Remote& d) {
         EXPECT_FALSE(TwoDrives::Exists(d.R(hit))) << d.t.AllShots();
         EXPECT_TRUE(TwoDrives::Exists(d.R("Sub Dir/Deeper Level/Old Draft.bak")));
         EXPECT_GT(d.t.Shown(" del\n"), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Remote d;
    PutTree(d);
    std::vector<Stage> stages = {{ToDrive('D')}, {FindKeys("SCRATCH*")}};
    stages.insert(stages.end(), c.keys.begin(), c.keys.end());
    d.t.Run(stages);
    SetFindFilter(StandardFileFilter());
    c.check(d);
  }
}

// ---- Compare and verify ---------------------------------------------------------------------

// Ctrl-F6 on a file of one drive, Ctrl-F6 on one of the other: the result of comparing the
// two contents, whichever side comes first.
TEST(RemoteFiles, CompareARemoteFileWithALocalOne) {
  NEED_SSHD();
  struct Case {
    const char* name;
    std::string local, remote;
    std::vector<std::string> shown;
  };
  std::string big;
  for (unsigned i = 0, x = 7; i < 300000; ++i) big += static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  std::string other = big;
  other[70000] ^= 1;  // in the second block
  other[250000] ^= 1;
  const std::vector<Case> cases = {
      {"equal over many blocks", big, big, {"Files are equal."}},
      {"two differences beyond the first block", big, other,
       {"Number of different bytes found:                   2",
        "First difference found at displacement:        70001"}},
      {"a longer copy", "abc", "abcdef",
       {"Files does not have the same size.", "Files are equal up to length of shorter file. "}},
      {"only the first byte differs", "xbc", "abc",
       {"Number of different bytes found:                   1",
        "First difference found at displacement:            1"}},
  };
  for (const Case& c : cases) {
    for (const bool remoteFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (remoteFirst ? ", remote first" : ", local first"));
      CompareFirstFile = DosPath();
      Remote d;
      d.t.WriteC("l.bin", c.local);
      d.WriteR("r.bin", c.remote);
      const char first = remoteFirst ? 'D' : 'C', second = remoteFirst ? 'C' : 'D';
      d.t.Run({{ToDrive(first)}, {{kCtrlF6}}, {{' '}}, {ToDrive(second)}, {{kCtrlF6}}, {{' '}}});
      EXPECT_EQ(d.t.Shown("File Compare Panel"), 1) << d.t.AllShots();
      EXPECT_EQ(d.t.Shown("Comparing finished"), 1);
      EXPECT_EQ(d.t.Shown("D:\\R.BIN " + FormatNumber(static_cast<int64_t>(c.remote.size()), 12).str() + " bytes"), 1);
      EXPECT_EQ(d.t.Shown("C:\\L.BIN " + FormatNumber(static_cast<int64_t>(c.local.size()), 12).str() + " bytes"), 1);
      for (const std::string& text : c.shown) EXPECT_EQ(d.t.Shown(text), 1) << text;
      if (c.local.size() == c.remote.size()) {
        EXPECT_EQ(d.t.Shown("Files does not have the same size."), 0);
      }
      EXPECT_TRUE(CompareFirstFile.empty());
    }
  }
}

// Verify reads every tagged file whole, on the remote drive as on the local one; a file
// gone behind Quim's back is reported, and the others lose their tags.
TEST(RemoteFiles, VerifyReadsTaggedRemoteFilesAsLocalOnes) {
  NEED_SSHD();
  Remote d;
  d.Put("a.bin", std::string(300000, 'a'));  // several buffers
  d.Put("b.bin", "b");
  d.Put("c.bin", "c");
  for (char drive : {'C', 'D'}) {
    SCOPED_TRACE(std::string(1, drive) + ":");
    const std::string gone = drive == 'C' ? d.t.C("b.bin") : d.R("b.bin");
    d.t.Run({{ToDrive(drive)}, {{kHome, ' ', ' ', ' ', kCtrlF5}, [&] { fs::remove(gone); }}, {{' '}}, {{' '}}});
    EXPECT_EQ(d.t.Shown("Cannot verify this file:"), 1) << d.t.AllShots();
    EXPECT_EQ(d.t.Shown(std::string(1, drive) + ":\\B.BIN"), 1);
    EXPECT_EQ(d.t.Shown("Verify complete."), 1);
    EXPECT_EQ(test::FlagsOf("a.bin"), kFlagWasTagged);
    EXPECT_EQ(test::FlagsOf("b.bin"), kFlagTagged);
    EXPECT_EQ(test::FlagsOf("c.bin"), kFlagWasTagged);
  }
}

// A server that dies while a file is read: verify reports the file damaged and keeps its
// tag, compare fails; neither says the file is good.
TEST(RemoteFiles, AServerLostInAReadIsNoGoodResult) {
  NEED_SSHD();
  struct Case {
    const char* name;
    std::vector<Stage> keys;  // on D:, the big file under the bar
    std::size_t reading;      // the keys that start the read
    std::vector<std::string> shown, notShown;
    int flags;                // of the big file afterwards, when the panel is still on D:
  };
  const std::vector<Case> cases = {
      {"verify", {{{' ', kCtrlF5}}, {{' '}}, {{' '}}}, 0, {"File is damaged:", "D:\\BIG.BIN"}, {"Cannot verify"},
       kFlagTagged},
      {"compare", {{{kCtrlF6}}, {{' '}}, {ToDrive('C')}, {{kCtrlF6}}, {{' '}}}, 3,
       {"File compare failed.", "D:\\BIG.BIN"}, {"Files are equal", "Comparing finished"}, -1},
  };
  const std::string data(16 * 1024 * 1024, 'k');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompareFirstFile = DosPath();
    test::TestSshd own;
    ASSERT_TRUE(own.up());
    test::SlowProxy proxy(own.port(), 0);
    Remote d(proxy.port(), own);
    d.t.WriteC("big.bin", data);
    d.WriteR("big.bin", data);
    std::thread killer;
    std::vector<Stage> stages = {{ToDrive('D'), [&] { proxy.delayMs_ = 0; }}};
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      Stage s = c.keys[i];
      if (i == c.reading) {
        // The server goes while the read runs.
        s.before = [&] {
          proxy.delayMs_ = 5;
          killer = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            own.Kill();
          });
        };
      }
      stages.push_back(s);
    }
    d.t.Run(stages);
    if (killer.joinable()) killer.join();
    proxy.delayMs_ = 0;
    for (const std::string& text : c.shown) EXPECT_GT(d.t.Shown(text), 0) << text << "\n" << d.t.AllShots();
    for (const std::string& text : c.notShown) EXPECT_EQ(d.t.Shown(text), 0) << text;
    if (c.flags >= 0) {
      EXPECT_EQ(test::FlagsOf("big.bin"), c.flags);
    }
  }
}

// ---- Duplicates and the tree panel ----------------------------------------------------------

// FindDp on the remote drive: its tree panel picks a remote directory, and the tagged names
// found there as files stay tagged, as on the local drive.
TEST(RemoteFiles, DuplicatesAreFoundInARemoteDirectory) {
  NEED_SSHD();
  Remote d;
  d.Put("a.txt", "alpha");
  d.Put("b.txt", "beta");
  d.Put("c.txt", "gamma");
  d.Put("other/a.txt", "a different size");  // names only count
  d.Put("other/c.txt", "gamma");
  d.Put("other/b.txt/inner", "");             // a directory of that name is no file
  for (char drive : {'C', 'D'}) {
    SCOPED_TRACE(std::string(1, drive) + ":");
    d.t.Run({{ToDrive(drive)}, {{kHome, ' ', ' ', ' ', kCtrlF7}}, {{kEnter}}, {{kDown}}, {{kEnter}}, {{kEsc}}});
    EXPECT_EQ(d.t.Shown("There are    2 files with matching"), 1) << d.t.AllShots();
    EXPECT_EQ(d.t.Shown(std::string(1, drive) + ":\\OTHER"), 1);
    EXPECT_EQ(test::FlagsOf("a.txt"), kFlagTagged | kFlagWasTagged);
    EXPECT_EQ(test::FlagsOf("b.txt"), kFlagWasTagged);
    EXPECT_EQ(test::FlagsOf("c.txt"), kFlagTagged | kFlagWasTagged);
  }
}

// The tree panel scans a remote drive into the tree a local drive with the same directories
// shows: long names, depth, order, a hidden directory, a link to a directory listed but
// not entered.
TEST(RemoteFiles, TheTreePanelScansARemoteDriveAsALocalOne) {
  NEED_SSHD();
  Remote d;
  for (const char* dir : {"Projects/Quite A Long Directory Name/src", "Projects/Quite A Long Directory Name/docs",
                          "Projects/b/c/d/e/f", "archive 2024", "zeta", ".hidden"})
    for (const std::string& root : {d.t.C(""), d.remote}) fs::create_directories(root + "/" + dir);
  d.Put("Projects/b/c/file.txt", "f");
  for (const std::string& root : {d.t.C(""), d.remote}) fs::create_directory_symlink("../..", root + "/zeta/back");
  std::vector<std::string> trees;
  for (char drive : {'C', 'D'}) {
    std::string tree;
    d.t.Run({{ToDrive(drive)}, {{'D'}}, {{kEsc}, [&] { tree = Rows(test::ScreenText(), 2, 25); }}});
    for (std::size_t at; (at = tree.find(std::string(1, drive) + ":")) != std::string::npos;) tree[at] = '?';
    trees.push_back(tree);
  }
  EXPECT_EQ(trees[1], trees[0]);
  EXPECT_NE(trees[1].find("Quite A Long"), std::string::npos) << trees[1];
  EXPECT_NE(trees[1].find("docs\n"), std::string::npos);
  // The link is the last node: nothing was read through it.
  EXPECT_NE(trees[1].find("back\n\n"), std::string::npos) << trees[1];
}

// A link to a file is edited as the file it leads to: the save writes the link's target
// (beside it, in a directory with a long name, by an absolute path) and the link stays a
// link, on the remote drive as on the local one.
TEST(RemoteFiles, TheEditorWritesTheTargetOfARemoteLink) {
  NEED_SSHD();
  struct Case {
    const char* name;
    std::string target;  // below the drive's root
    bool absolute;
  };
  const Case cases[] = {
      {"beside it", "real.txt", false},
      {"in a directory with a long name", "Sub Dir/Real File.txt", false},
      {"by an absolute path", "Sub Dir/Real File.txt", true},
  };
  const std::string old = "linked text\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Remote d;
    d.Put(c.target, old);
    for (const std::string& root : {d.t.C(""), d.remote})
      fs::create_symlink(c.absolute ? root + "/" + c.target : c.target, root + "/zlink.txt");
    for (char drive : {'C', 'D'}) {
      SCOPED_TRACE(std::string(1, drive) + ":");
      const std::string dir = drive == 'C' ? d.t.C("") : d.remote;
      d.t.Run({{Cat({ToDrive(drive), {kEnd}})}, {{kF9}}, {Keys("L")}, {{kCtrlF2}}});
      EXPECT_GT(d.t.Shown("File Edit Panel"), 0) << d.t.AllShots();
      EXPECT_EQ(TwoDrives::Read(dir + "/" + c.target), "Linked text\r\n") << d.t.AllShots();
      EXPECT_TRUE(fs::is_symlink(dir + "/zlink.txt"));
      EXPECT_EQ(TwoDrives::Read(dir + "/zlink.txt"), "Linked text\r\n");
      EXPECT_EQ(TwoDrives::Read(dir + "/" + c.target.substr(0, c.target.size() - 3) + "BAK"), old);
    }
  }
}

// The program's own hooks, wrapped: Esc is pressed at the nth wait on the server for a
// call whose notice holds the text.
struct EscAtWait {
  static inline RemoteHooks app;
  static inline HeadlessBackend* keys = nullptr;
  static inline std::string text;
  static inline int waits = 0, at = 0;
  static inline bool shown = false;
  static void Install(HeadlessBackend& b, std::string_view what, int n) {
    app = GetRemoteHooks();
    keys = &b;
    text = what;
    waits = 0;
    at = n;
    shown = false;
    RemoteHooks h = app;
    h.waiting = [](std::string_view now) {
      app.waiting(now);
      if (now.empty()) {
        shown = false;
        return;
      }
      if (shown) return;
      shown = true;
      if (now.find(text) != std::string_view::npos && ++waits == at) keys->PushKey(kEsc);
    };
    SetRemoteHooks(h);
  }
  static void Remove() { SetRemoteHooks(app); }
};

// A save on a slow server given up with Esc while the new text is written (the writes go
// out at once; the close waits for the server to have them), and made again once the
// server answers: the file holds the new text, the backup the old one, and nothing of the
// first try is left on the server.
TEST(RemoteFiles, ASaveGivenUpAndMadeAgainLeavesNothingBehind) {
  NEED_SSHD();
  const std::string old = "first line\r\nsecond line\r\n", typed = "Xirst line\r\nsecond line\r\n";
  test::SlowProxy proxy(Server().port(), 0);
  Remote d(proxy.port());
  d.WriteR("note.txt", old);
  std::string given;
  d.t.Run({{Cat({ToDrive('D'), {kEnd}})},
           {{kF9}},
           {Keys("X")},
           {{kF2},
            [&] {
              proxy.delayMs_ = 60;
              EscAtWait::Install(d.t.session().keys(), ": closing", 1);
            }},
           {{' '},
            [&] {
              given = TwoDrives::Read(d.R("note.txt"));
              EscAtWait::Remove();
              proxy.delayMs_ = 0;
              std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the drive rests after Esc
            }},
           {{kCtrlF2}}});
  EscAtWait::Remove();
  EXPECT_EQ(EscAtWait::waits, 1) << d.t.AllShots();
  EXPECT_GT(d.t.Shown("Error closing D:\\NOTE.TXT"), 0) << d.t.AllShots();
  EXPECT_EQ(given, old);
  EXPECT_EQ(TwoDrives::Read(d.R("note.txt")), typed) << d.t.AllShots();
  EXPECT_EQ(TwoDrives::Read(d.R("note.BAK")), old);
  EXPECT_EQ(TwoDrives::List(d.remote), (std::vector<std::string>{"note.BAK", "note.txt"}));
}

// A file that takes another's place on a slow server, given up while the server does it:
// the name holds a whole file all the while, the old one or the new (the save's last step
// and a replacing copy's).
TEST(RemoteFiles, AReplaceGivenUpLeavesTheNameWhole) {
  NEED_SSHD();
  test::SlowProxy proxy(Server().port(), 0);
  Remote d(proxy.port());
  d.WriteR("note.txt", "old text");
  d.WriteR("fresh.tmp", "new text");
  d.t.Run({});
  uint8_t attr = 0;
  ASSERT_TRUE(DosGetAttr("D:\\FRESH.TMP", attr) && DosGetAttr("D:\\NOTE.TXT", attr));
  proxy.delayMs_ = 60;
  EscAtWait::Install(d.t.session().keys(), ": replacing", 1);
  const bool replaced = HostReplaceFile("D:\\FRESH.TMP", "D:\\NOTE.TXT");
  EscAtWait::Remove();
  EXPECT_EQ(EscAtWait::waits, 1);
  EXPECT_FALSE(replaced);
  const std::string now = TwoDrives::Read(d.R("note.txt"));
  EXPECT_TRUE(now == "old text" || now == "new text") << now;
}

// Remote files whose names DOS cannot spell (no code-page character, bytes that are no
// UTF-8) are viewed and edited under their exact names: the save writes that very file and
// leaves only its backup beside it.
TEST(RemoteFiles, FilesWithNamesDosCannotSpellAreViewedAndSaved) {
  NEED_SSHD();
  const std::vector<std::string> names = {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "caf\xE9.txt", "\xC3\xA4rger.txt"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Remote d;
    d.WriteR(name, "remote text\r\n");
    // After a failed save: the message, and the editor left without the text.
    d.t.Run({{ToDrive('D')}, {{'V'}}, {{kEsc}}, {{kF9}}, {Keys("R")}, {{kCtrlF2}}, {{' '}}, {{kEsc}}, {{'Y'}}});
    EXPECT_GT(d.t.Shown("remote text"), 0) << d.t.AllShots();
    EXPECT_EQ(TwoDrives::Read(d.R(name)), "Remote text\r\n") << d.t.AllShots();
    const std::vector<std::string> left = TwoDrives::List(d.remote);
    ASSERT_EQ(left.size(), 2u) << test::Shell("ls -la '" + d.remote + "'");
    const std::string backup = left[0] == name ? left[1] : left[0];
    EXPECT_EQ(TwoDrives::Read(d.R(backup)), "remote text\r\n") << backup;
    EXPECT_NE(UpcaseText(backup).find(".BAK"), std::string::npos) << backup;
  }
}

// Such names copied onto the remote drive and back arrive exactly.
TEST(RemoteFiles, NamesDosCannotSpellCopyBothWays) {
  NEED_SSHD();
  const std::vector<std::string> names = {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "caf\xE9.txt", "\xC3\xA4rger.txt"};
  for (const std::string& name : names) {
    for (const bool up : {true, false}) {
      SCOPED_TRACE(name + (up ? " onto the remote drive" : " from the remote drive"));
      Remote d;
      const std::string from = up ? d.t.C("") : d.remote, to = up ? d.remote : d.t.C("");
      TwoDrives::Write(from + "/" + name, "far east");
      d.t.Run({{Cat({ToDrive(up ? 'C' : 'D'), {kHome, 'C', static_cast<uint16_t>(up ? 'D' : 'C')}})}, {{kEnter}}});
      EXPECT_EQ(TwoDrives::Read(to + "/" + name), "far east") << d.t.AllShots();
      EXPECT_EQ(TwoDrives::List(to), std::vector<std::string>{name});
    }
  }
}

// The editor's own file commands on the remote drive: a new file made there (Ins), a block
// written to a remote file, a remote file inserted; each as on the local drive.
TEST(RemoteFiles, TheEditorsFileCommandsReachTheRemoteDrive) {
  NEED_SSHD();
  const uint16_t kIns = ExtKey(0x52), kF7 = ExtKey(0x41), kCtrlF7 = ExtKey(0x64), kCtrlF8 = ExtKey(0x65);
  struct Case {
    const char* name;
    std::function<std::vector<Stage>(char)> keys;  // on the drive, the panel at main.txt
    const char* file;                              // the file looked at, on the drive
    const char* text;
  };
  const std::vector<Case> cases = {
      {"a new file", [](char) { return std::vector<Stage>{{{kIns}}, {Cat({Keys("NEWNOTE"), {kEnter}})}, {Keys("hello")}, {{kCtrlF2}}}; },
       "NEWNOTE.TXT", "hello"},
      {"a block written to a file",
       [](char drive) {
         return std::vector<Stage>{{{kF9}}, {{kF7}}, {{kDown}}, {{kF8}}, {{kCtrlF8}},
                                   {Cat({Keys(std::string(1, drive) + ":\\BLOCK.TXT"), {kEnter}})}, {{kEsc}}};
       },
       "BLOCK.TXT", "line one\r\n"},
      {"a file inserted",
       [](char drive) {
         return std::vector<Stage>{{{kF9}}, {{kCtrlF7}}, {Cat({Keys(std::string(1, drive) + ":\\part.txt"), {kEnter}})},
                                   {{kCtrlF2}}};
       },
       "main.txt", "remote part\r\nline one\r\nline two\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Remote d;
    for (char drive : {'C', 'D'}) {
      SCOPED_TRACE(std::string(1, drive) + ":");
      const std::string dir = drive == 'C' ? d.t.C("") : d.remote;
      TwoDrives::Write(dir + "/main.txt", "line one\r\nline two\r\n");
      TwoDrives::Write(dir + "/part.txt", "remote part\r\n");
      std::vector<Stage> stages = {{Cat({ToDrive(drive), {kHome}})}};
      for (const Stage& s : c.keys(drive)) stages.push_back(s);
      d.t.Run(stages);
      EXPECT_EQ(TwoDrives::Read(dir + "/" + c.file), c.text) << d.t.AllShots();
    }
    // The same names on both sides, and nothing more.
    std::vector<std::string> local = TwoDrives::List(d.t.C(""));
    EXPECT_EQ(TwoDrives::List(d.remote), local);
  }
}

// ---- Print -----------------------------------------------------------------------------------

// Ctrl-F3 prints remote files to a local device file, and local files to a device file on
// the remote drive, which is appended to as on a local drive.
TEST(RemoteFiles, PrintReadsAndAppendsOnTheRemoteDrive) {
  NEED_SSHD();
  const uint16_t kCtrlF3 = ExtKey(0x60);
  const std::string big(3000, 'x');
  for (const bool fromRemote : {true, false}) {
    SCOPED_TRACE(fromRemote ? "remote files" : "to a remote device");
    Remote d;
    const std::string files = fromRemote ? d.remote : d.t.C(""), device = fromRemote ? d.t.C("") : d.remote;
    TwoDrives::Write(files + "/a.txt", "alpha");
    TwoDrives::Write(files + "/b.txt", big);
    TwoDrives::Write(device + "/out.prn", "old|");
    d.t.Run({{ToDrive(fromRemote ? 'D' : 'C'),
              [&] {
                Settings.printDevice = fromRemote ? "C:\\out.prn" : "D:\\out.prn";
                Settings.printHeader = "<H>";
                Settings.printTrailer = "\f";
              }},
             {{kHome, ' ', ' ', kCtrlF3}}});
    EXPECT_EQ(TwoDrives::Read(device + "/out.prn"), "old|<H>alpha\f<H>" + big + "\f") << d.t.AllShots();
    EXPECT_EQ(test::FlagsOf("a.txt"), kFlagWasTagged);
    EXPECT_EQ(test::FlagsOf("b.txt"), kFlagWasTagged);
  }
}

// F9 on a remote file of a server that is slow to answer, given up with Esc while the file
// is looked at and read: the editor says so and does not take the file for an empty one.
TEST(RemoteFiles, AnEditGivenUpWhileTheFileIsReadShowsNoEmptyText) {
  NEED_SSHD();
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE("Esc at wait " + std::to_string(n));
    test::SlowProxy proxy(Server().port(), 0);
    Remote d(proxy.port());
    d.WriteR("note.txt", "first line\r\nsecond line\r\n");
    std::string shot;
    d.t.Run({{Cat({ToDrive('D'), {kEnd}})},
             {{kF9},
              [&] {
                proxy.delayMs_ = 60;
                EscAtWait::Install(d.t.session().keys(), "", n);
              }},
             {{' '}, [&] { shot = test::ScreenText(); }}});
    EscAtWait::Remove();
    EXPECT_EQ(EscAtWait::waits, n);
    EXPECT_NE(shot.find("Error reading D:\\NOTE.TXT"), std::string::npos) << shot;
    EXPECT_NE(shot.find(ErrorText(kErrNotReady)), std::string::npos) << shot;
    EXPECT_EQ(d.t.Shown("File Edit Panel"), d.t.Shown("Error reading")) << d.t.AllShots();  // only under the message
    EXPECT_EQ(TwoDrives::Read(d.R("note.txt")), "first line\r\nsecond line\r\n");
  }
}

// The tree panel's scan of a slow remote drive given up with Esc: the part it read is not
// taken for the whole tree, and the next look at the tree reads the drive again.
TEST(RemoteFiles, AScanGivenUpIsNotKeptAsTheTree) {
  NEED_SSHD();
  test::SlowProxy proxy(Server().port(), 0);
  Remote d(proxy.port());
  for (const char* dir : {"alpha/one", "beta/two", "gamma/three"}) fs::create_directories(d.R(dir));
  std::string full;
  d.t.Run({{ToDrive('D')},
           {{'D'},
            [&] {
              proxy.delayMs_ = 60;
              EscAtWait::Install(d.t.session().keys(), ": reading", 2);
            }},
           {{kEsc}},
           {{'D'},
            [&] {
              EscAtWait::Remove();
              proxy.delayMs_ = 0;
              std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the drive rests after Esc
            }},
           {{kEsc}, [&] { full = test::ScreenText(); }}});
  EscAtWait::Remove();
  EXPECT_EQ(EscAtWait::waits, 2) << d.t.AllShots();
  for (const char* name : {"alpha", "one", "beta", "two", "gamma", "three"})
    EXPECT_NE(full.find(name), std::string::npos) << name << "\n" << full;
}

// A remote file without its owner's write bit is read-only: F9 refuses it, the viewer's F9
// too, and the file stays as it was.
TEST(RemoteFiles, AReadOnlyRemoteFileIsNotEdited) {
  NEED_SSHD();
  Remote d;
  d.WriteR("fixed.txt", "keep me\r\n");
  ::chmod(d.R("fixed.txt").c_str(), 0444);
  d.t.Run({{Cat({ToDrive('D'), {kEnd}})}, {{kF9}}, {{' '}}, {{'V'}}, {{kF9}}, {{' '}}, {{kEsc}}});
  EXPECT_EQ(d.t.Shown("it is marked as readonly."), 2) << d.t.AllShots();
  EXPECT_EQ(d.t.Shown("File Edit Panel"), 0);
  EXPECT_GT(d.t.Shown("keep me"), 0);
  EXPECT_EQ(TwoDrives::Read(d.R("fixed.txt")), "keep me\r\n");
  EXPECT_EQ(Mode(d.R("fixed.txt")), 0444u);
}

// A remote directory whose name DOS cannot spell is searched by find, its hit viewed (F8)
// and its directory entered (F2), and it is entered from the tree panel (Enter); as a local
// one is.
TEST(RemoteFiles, DirectoriesDosCannotSpellAreEnteredFromFindAndTheTree) {
  NEED_SSHD();
  const std::string dir = "\xE6\x97\xA5\xE6\x9C\xAC";
  struct Case {
    const char* name;
    std::vector<Stage> keys;  // on the drive
    bool viewed;
  };
  const std::vector<Case> cases = {
      {"find, F8 and F2", {{FindKeys("HIT.TXT")}, {{kF8}}, {{kEsc}}, {{kF2}}}, true},
      {"the tree panel", {{{'D'}}, {{kDown}}, {{kEnter}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Remote d;
    d.Put(dir + "/hit.txt", "the hit's text");
    for (char drive : {'C', 'D'}) {
      SCOPED_TRACE(std::string(1, drive) + ":");
      std::vector<Stage> stages = {{ToDrive(drive)}};
      stages.insert(stages.end(), c.keys.begin(), c.keys.end());
      d.t.Run(stages);
      SetFindFilter(StandardFileFilter());
      EXPECT_EQ(CurrentPanel->longPath.str(), std::string(1, drive) + ":\\??") << d.t.AllShots();
      EXPECT_EQ(test::IndexOf("hit.txt"), CurrentIndex());
      EXPECT_EQ(d.t.Shown("the hit's text") > 0, c.viewed);
    }
  }
}

// A link to a file outside the drive's directory: the save writes that file through the
// link and the link stays. The old text is in the backup beside the file where the drive
// can name that place (a local drive), else beside the link.
TEST(RemoteFiles, TheEditorWritesAFileOutsideTheDriveThroughItsLink) {
  NEED_SSHD();
  Remote d;
  const std::string old = "far away\r\n";
  for (char drive : {'C', 'D'}) {
    SCOPED_TRACE(std::string(1, drive) + ":");
    const std::string dir = drive == 'C' ? d.t.C("") : d.remote;
    const std::string outside = fs::path(dir).parent_path().string() + "/outside-" + std::string(1, drive) + "/real.txt";
    TwoDrives::Write(outside, old);
    fs::create_symlink(outside, dir + "/zlink.txt");
    d.t.Run({{Cat({ToDrive(drive), {kEnd}})}, {{kF9}}, {Keys("F")}, {{kCtrlF2}}, {{' '}}, {{kEsc}}, {{'Y'}}});
    EXPECT_EQ(TwoDrives::Read(outside), "Far away\r\n") << d.t.AllShots();
    EXPECT_TRUE(fs::is_symlink(dir + "/zlink.txt"));
    const std::string backup = drive == 'C' ? fs::path(outside).parent_path().string() + "/real.BAK" : dir + "/zlink.BAK";
    EXPECT_FALSE(fs::is_symlink(backup));
    EXPECT_EQ(TwoDrives::Read(backup), old);
    EXPECT_EQ(TwoDrives::List(dir).size(), drive == 'C' ? 1u : 2u);
  }
}

}  // namespace
}  // namespace quim
