// Bulk work through Quim's own commands against the host's tools on the same data, in the
// same run: the tree panel's directory copy (Ctrl-F3) against cp -a, the file panel's
// copy of the tagged files of one directory against cp -p, the tree's erase (E, All)
// against rm -rf, the copy engine on one large file against cp, its directory move across
// two drive letters of one file system against a budget, the first tree scan against
// find -type d, File Find (Ctrl-F2) against find -iname and the directory size (F9)
// against du -sb. Prints every ratio; exits non-zero when one is above its bar.
//
// Usage: fileops_bench [--scale N] [--loose N] [--only NAME]
//   --scale N  a Nth of the data (the test suite's run is small)
//   --loose N  every bar times N (a build with sanitizers measures them, not Quim)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "peer_tool.h"
#include "dos/drives.h"
#include "dos/lfn.h"
#include "dos/stack_guard.h"
#include "fileops/compare.h"
#include "fileops/copy_engine.h"
#include "fileops/copy_move.h"
#include "dos/number_format.h"
#include "fileops/find_files.h"
#include "panel/file_filter.h"
#include "panel/dir_read.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "platform/terminal/headless_backend.h"
#include "tree/dir_commands.h"
#include "viewedit/viewedit.h"
#include "tree/tree_model.h"
#include "tree/tree_panel.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

namespace fs = std::filesystem;
using quim::bench::Clock;
using quim::bench::Since;

void WriteFile(const std::string& path, std::size_t bytes) {
  static const std::string block(1 << 16, 'q');
  std::ofstream out(path, std::ios::binary);
  for (std::size_t left = bytes; left > 0;) {
    const std::size_t n = std::min(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// count files of size bytes in dir: long names with a blank, or names that are their own
// 8.3 alias.
void MakeFiles(const std::string& dir, int count, std::size_t size, bool longNames = true) {
  fs::create_directories(dir);
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, longNames ? "/file %d.dat" : "/f%06d.dat", i);
    WriteFile(dir + name, size);
  }
}

long CountEntries(const std::string& dir) {
  long n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) ++n;
  return n;
}

// The program as the tree panel sees it: a headless screen, drive C: on root, the tree
// services, and keys fed one at a time whenever the program waits.
class Program {
 public:
  Program(const std::string& root, const std::string& home) {
    setenv("QUIM_DRIVES", ("C=" + root).c_str(), 1);
    setenv("QUIM_HOME", home.c_str(), 1);
    unsetenv("QUIM_LFN");
    unsetenv("QUIM_HEAP");
    auto backend = std::make_unique<quim::HeadlessBackend>(80, 25);
    backend_ = backend.get();
    quim::ScreenInit(std::move(backend));
    Reset();
  }
  ~Program() {
    quim::FreeAllTrees();
    quim::InstallTreeServices({});
    quim::ScreenDone();
  }
  // A fresh start of the host layer: nothing it learned of the disk is reused.
  void Reset() {
    quim::FreeAllTrees();
    quim::HostFilesInit();
    quim::DetectLfn();
    quim::StackGuardInit();
    quim::ResetWindows();
    quim::SetFrameChars(quim::kDoubleFrame);
    quim::ClearDriveTable();
    quim::InstallTreeServices({&help_, &saveTree_, &verifyDrives_, nullptr, nullptr, nullptr, nullptr});
    quim::DosChDir("C:\\");
  }
  // The tree panel on C: from start, with keys; Esc after them ends it.
  // step, when given, hears of each key before it is given (0, 1, ...).
  void Panel(const std::string& start, std::vector<uint16_t> keys, std::function<void(int)> step = {}) {
    std::size_t next = 0, waits = 0;
    backend_->SetEmptyQueueHook([&](quim::HeadlessBackend& b) {
      if (step) step(static_cast<int>(waits));
      if (waits++ == keys.size())
        for (int row = 1; row <= 25; ++row) lastShot_ += b.ShownRow(row) + "\n";
      b.PushKey(next < keys.size() ? keys[next++] : 27);
    });
    lastShot_.clear();
    quim::LoadTree('C', false);
    quim::TreePanel('C', "Bench", false, quim::FindNodeByPath(start));
    backend_->SetEmptyQueueHook(nullptr);
  }
  // A command fed keys, then Esc at every further wait. Whether the screen showed text at
  // one of those waits.
  bool Command(const std::function<void()>& run, std::string_view text, std::vector<uint16_t> keys = {}) {
    bool shown = false;
    std::size_t next = 0;
    backend_->SetEmptyQueueHook([&](quim::HeadlessBackend& b) {
      for (int row = 1; row <= 25; ++row) shown = shown || b.ShownRow(row).find(text) != std::string::npos;
      b.PushKey(next < keys.size() ? keys[next++] : 27);
    });
    run();
    backend_->SetEmptyQueueHook(nullptr);
    return shown;
  }
  // The screen at the first wait after the last key of Panel.
  const std::string& LastShot() const { return lastShot_; }

 private:
  std::string lastShot_;
  quim::HeadlessBackend* backend_ = nullptr;
  uint8_t help_ = 0, saveTree_ = 0;
  quim::ShortStr<26> verifyDrives_;
};

constexpr uint16_t Ext(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }
constexpr uint8_t kUp = 0x48, kHome = 0x47, kCtrlF3 = 0x60, kCtrlF4 = 0x61;

struct Result {
  const char* what;
  double quim = 1e9, peer = 1e9, bar = 0;
  bool complete = true;  // Quim's side did the whole work
  double Ratio() const { return quim / peer; }
};

struct Options {
  int scale = 1;
  double loose = 1;
  std::string only;
  int rounds = 3;
};

// Ctrl-F3 of SRC (files of 2 KB in directories of 100) into DST against cp -a of SRC into
// PEER.
Result DirectoryCopy(Program& q, const std::string& root, int files, const Options&) {
  Result r{"directory copy of 2 KB files vs cp -a"};
  const int dirs = std::max(1, files / 100);
  for (int d = 0; d < dirs; ++d) MakeFiles(root + "/SRC/D" + std::to_string(d), files / dirs, 2048);
  const long entries = CountEntries(root + "/SRC");
  for (int round = 0; round < 2; ++round) {
    fs::remove_all(root + "/DST");
    fs::remove_all(root + "/ZPEER");
    fs::create_directories(root + "/DST");
    fs::create_directories(root + "/ZPEER");
    q.Reset();
    const auto t0 = Clock::now();
    // The chooser starts on SRC; DST is the one above it. Then the question.
    q.Panel("C:\\SRC\\", {Ext(kCtrlF3), Ext(kUp), 13, 'y'});
    r.quim = std::min(r.quim, Since(t0));
    r.complete = r.complete && CountEntries(root + "/DST/SRC") == entries;
    r.peer = std::min(r.peer, quim::bench::TimePeer({"cp", "-a", root + "/SRC", root + "/ZPEER/"}));
  }
  fs::remove_all(root + "/SRC");
  fs::remove_all(root + "/DST");
  fs::remove_all(root + "/ZPEER");
  return r;
}

// The file panel's copy (every file of TAG tagged, C, drive D:, Enter at its root) of files
// of 2 KB against cp -p of the same files into another directory.
Result TaggedCopy(Program& q, const std::string& root, const std::string& other, int files, const Options& o,
                  const char* what) {
  Result r{what};
  MakeFiles(root + "/TAG", files, 2048);
  setenv("QUIM_DRIVES", ("C=" + root + ";D=" + other).c_str(), 1);
  std::vector<std::string> peer = {"cp", "-p"};
  for (const auto& e : fs::directory_iterator(root + "/TAG")) peer.push_back(e.path().string());
  peer.push_back(root + "/ZPEER/");
  for (int round = 0; round < o.rounds; ++round) {
    fs::remove_all(other);
    fs::remove_all(root + "/ZPEER");
    fs::create_directories(other);
    fs::create_directories(root + "/ZPEER");
    q.Reset();
    quim::InitFileTable();
    quim::ResetDirectoryReading();
    quim::DosChDir("C:\\TAG");
    quim::RereadDirectory();
    for (int i = 1; i <= quim::CurrentPanel->count; ++i) quim::FileTable[i].flags |= quim::kFlagTagged;
    quim::RecountTotals();
    for (char letter : {'C', 'D'}) quim::DriveEntryOf(letter)->present = 1;
    const auto t0 = Clock::now();
    q.Command([] { quim::FileCopyPanel(); }, "", {'d', 13});
    r.quim = std::min(r.quim, Since(t0));
    r.complete = r.complete && CountEntries(other) == files;
    r.peer = std::min(r.peer, quim::bench::TimePeer(peer));
  }
  setenv("QUIM_DRIVES", ("C=" + root).c_str(), 1);
  q.Reset();
  fs::remove_all(root + "/TAG");
  fs::remove_all(root + "/ZPEER");
  fs::remove_all(other);
  return r;
}

// E, All in the tree panel on ERA against rm -rf of the same tree built alike: dirs
// directories of files files of 2 KB each.
Result Erase(Program& q, const std::string& root, int dirs, int files, const Options&, const char* what) {
  Result r{what};
  for (int round = 0; round < 2; ++round) {
    for (const char* name : {"/ERA", "/ZPEER"})
      for (int d = 0; d < dirs; ++d)
        MakeFiles(root + name + (dirs == 1 ? std::string() : "/DIR" + std::to_string(d)), files, 2048, false);
    q.Reset();
    quim::SetDeleteAnswer('Y');
    const auto t0 = Clock::now();
    q.Panel("C:\\ERA\\", {'e', 'a'});
    r.quim = std::min(r.quim, Since(t0));
    r.complete = r.complete && !fs::exists(root + "/ERA");
    r.peer = std::min(r.peer, quim::bench::TimePeer({"rm", "-rf", root + "/ZPEER"}));
    fs::remove_all(root + "/ERA");
  }
  return r;
}

// The copy engine on one file against cp, both into a file that does not exist yet.
Result LargeCopy(Program& q, const std::string& root, std::size_t bytes, const Options& o) {
  Result r{"copy of one large file vs cp"};
  WriteFile(root + "/BIG.BIN", bytes);
  ::sync();
  // Each side goes first in every other round: neither pays for the other's writing back.
  for (int round = 0; round < 2 * o.rounds; ++round) {
    fs::remove(root + "/OUT.BIN");
    fs::remove(root + "/PEER.BIN");
    q.Reset();
    auto peer = [&] {
      ::sync();
      r.peer = std::min(r.peer, quim::bench::TimePeer({"cp", root + "/BIG.BIN", root + "/PEER.BIN"}));
    };
    if (round % 2) peer();
    ::sync();
    const auto t0 = Clock::now();
    const quim::CopyResult res =
        quim::CopyFileData("C:\\BIG.BIN", "C:\\OUT.BIN", quim::kAttrArchive, 0x5A210000, bytes);
    r.quim = std::min(r.quim, Since(t0));
    r.complete = r.complete && res == quim::kCopyDone && fs::file_size(root + "/OUT.BIN") == bytes;
    if (round % 2 == 0) peer();
  }
  for (const char* f : {"/BIG.BIN", "/OUT.BIN", "/PEER.BIN"}) fs::remove(root + f);
  return r;
}

// Compare (Ctrl-F6's work) of two equal files against cmp.
Result Compare(Program& q, const std::string& root, std::size_t bytes, const Options& o) {
  Result r{"compare of two equal files vs cmp"};
  WriteFile(root + "/ONE.BIN", bytes);
  WriteFile(root + "/TWO.BIN", bytes);
  for (int round = 0; round < 2 * o.rounds; ++round) {
    q.Reset();
    const auto t0 = Clock::now();
    const bool equal =
        q.Command([] { quim::CompareTwoFiles("C:\\ONE.BIN", "C:\\TWO.BIN"); }, "Files are equal.");
    r.quim = std::min(r.quim, Since(t0));
    r.complete = r.complete && equal;
    r.peer = std::min(r.peer, quim::bench::TimePeer({"cmp", root + "/ONE.BIN", root + "/TWO.BIN"}));
  }
  for (const char* f : {"/ONE.BIN", "/TWO.BIN"}) fs::remove(root + f);
  return r;
}

// The viewer's search (F5) for a string at the very end of a large text file against
// grep -ic on the same file and string.
Result ViewerSearch(Program& q, const std::string& root, std::size_t bytes, const Options& o) {
  Result r{"viewer search to the end vs grep -ic"};
  {
    std::ofstream out(root + "/LOG.TXT", std::ios::binary);
    const std::string line = "2027-01-03 07:00:00 an ordinary line of a long log file, nothing to see\r\n";
    for (std::size_t n = 0; n < bytes; n += line.size()) out << line;
    out << "the Rare Marker at the end\r\n";
  }
  std::vector<uint16_t> keys = {Ext(0x3F)};
  for (char c : std::string("rare marker")) keys.push_back(static_cast<uint8_t>(c));
  keys.push_back(13);
  for (int round = 0; round < 2 * o.rounds; ++round) {
    q.Reset();
    const auto t0 = Clock::now();
    const bool found = q.Command([] { quim::ViewFile("C:\\LOG.TXT"); }, "the Rare Marker", keys);
    r.quim = std::min(r.quim, Since(t0));
    r.complete = r.complete && found;
    r.peer = std::min(r.peer, quim::bench::TimePeer({"grep", "-ic", "rare marker", root + "/LOG.TXT"}));
  }
  fs::remove(root + "/LOG.TXT");
  return r;
}

// The first scan of a drive of dirs directories (3 files each) against find -type d.
Result TreeScan(Program& q, const std::string& root, int dirs, const Options& o) {
  Result r{"first tree scan vs find -type d"};
  int made = 0;
  for (int a = 0; made < dirs; ++a)
    for (int b = 0; b < 20 && made < dirs; ++b, ++made) MakeFiles(root + "/TREE/DIR" + std::to_string(a) + "/SUB" + std::to_string(b), 3, 0);
  for (int round = 0; round < o.rounds; ++round) {
    q.Reset();
    const auto t0 = Clock::now();
    quim::LoadTree('C', false);
    r.quim = std::min(r.quim, Since(t0));
    r.complete = r.complete && quim::FindNodeByPath("C:\\TREE\\DIR0\\SUB0\\") != nullptr;
    r.peer = std::min(r.peer, quim::bench::TimePeer({"find", root, "-type", "d"}));
  }
  fs::remove_all(root + "/TREE");
  return r;
}

// Ctrl-F4 of MOVE (files of 2 KB) from C: to the root of D:, another drive letter on the
// same file system, through the keys (the scans of both trees included) against a budget
// of 20 ms; mv of the same directory between the same two directories is printed beside it.
Result DirectoryMoveAcrossLetters(Program& q, const std::string& root, const std::string& other, int files,
                                  const Options& o) {
  Result r{"directory move across two letters vs 20 ms"};
  r.peer = 0.020;
  MakeFiles(root + "/MOVE", files, 2048);
  fs::create_directories(other);
  setenv("QUIM_DRIVES", ("C=" + root + ";D=" + other).c_str(), 1);
  double mv = 1e9;
  for (int round = 0; round < o.rounds; ++round) {
    q.Reset();
    quim::TreeServices svc = quim::TreeServicesInUse();
    svc.pickDrive = [](std::string_view, char, char) { return 'D'; };
    quim::InstallTreeServices(svc);
    const auto t0 = Clock::now();
    // The chooser's drive key picks D:, Home is its root; then the question.
    q.Panel("C:\\MOVE\\", {Ext(kCtrlF4), 'd', Ext(kHome), 13, 'y'});
    r.quim = std::min(r.quim, Since(t0));
    r.complete = r.complete && !fs::exists(root + "/MOVE") && CountEntries(other + "/MOVE") == files;
    fs::rename(other + "/MOVE", root + "/MOVE");
    mv = std::min(mv, quim::bench::TimePeer({"mv", root + "/MOVE", other + "/MOVE"}));
    fs::rename(other + "/MOVE", root + "/MOVE");
  }
  std::printf("(directory move across two letters: mv of the same directory %.1f ms)\n", mv * 1e3);
  setenv("QUIM_DRIVES", ("C=" + root).c_str(), 1);
  q.Reset();
  fs::remove_all(root + "/MOVE");
  fs::remove_all(other);
  return r;
}

// A copy of /usr/include (a tree of the same shape where there is none, or for a small
// run), settled: nothing in it changed in the last seconds, as on a user's disk.
void MakeIncludeCopy(const std::string& dir, const Options& o) {
  std::error_code ec;
  if (o.scale == 1 && fs::is_directory("/usr/include")) {
    fs::copy("/usr/include", dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  } else {
    const int dirs = std::max(4, 800 / o.scale);
    for (int d = 0; d < dirs; ++d) {
      const std::string sub = dir + "/pkg" + std::to_string(d % 40) + (d < 40 ? "" : "/part" + std::to_string(d));
      fs::create_directories(sub);
      for (int f = 0; f < 10; ++f) WriteFile(sub + "/header_" + std::to_string(f) + ".h", 100);
    }
  }
  ::usleep(1200000);
}

// File Find (Ctrl-F2) over the whole drive for a mask that matches nothing, against
// find -iname on the same tree. The tree is read afresh (the first find on a drive).
Result FindNoMatch(Program& q, const std::string& root, const Options& o) {
  Result r{"find, no match, vs find -iname"};
  MakeIncludeCopy(root + "/INC", o);
  std::vector<uint16_t> keys = {25};  // Ctrl-Y empties the mask
  for (char c : std::string("*.nomatch")) keys.push_back(static_cast<uint8_t>(c));
  keys.push_back(13);
  for (int round = 0; round < 2 * o.rounds; ++round) {
    q.Reset();
    quim::CurrentPanel->path = "C:\\";
    quim::SetFindFilter(quim::StandardFileFilter());
    const auto t0 = Clock::now();
    const bool done = q.Command([] { quim::FindFiles(); }, "No more files found matching", keys);
    r.quim = std::min(r.quim, Since(t0));
    r.complete = r.complete && done;
    r.peer = std::min(r.peer, quim::bench::TimePeer({"find", root, "-iname", "*.nomatch"}));
  }
  fs::remove_all(root + "/INC");
  return r;
}

// Directory size with subdirectories (F9 in the tree panel) of 20,000 files in 200
// directories, against du -sb; the time from the key to the answer.
Result DirectorySize(Program& q, const std::string& root, int files, const Options& o) {
  Result r{"directory size (F9) vs du -sb"};
  const int dirs = std::max(1, files / 100);
  for (int d = 0; d < dirs; ++d) MakeFiles(root + "/SIZE/D" + std::to_string(d), files / dirs, 2048, false);
  std::string expect = quim::FormatNumber(static_cast<int64_t>(files / dirs) * dirs * 2, 12).str() + " Kb";
  expect.erase(0, expect.find_first_not_of(' '));
  ::usleep(1200000);
  for (int round = 0; round < 2 * o.rounds; ++round) {
    q.Reset();
    Clock::time_point t0;
    double took = 1e9;
    q.Panel("C:\\SIZE\\", {Ext(0x43)}, [&](int step) {
      if (step == 0) t0 = Clock::now();
      else if (step == 1) took = Since(t0);
    });
    r.quim = std::min(r.quim, took);
    r.complete = r.complete && q.LastShot().find(expect) != std::string::npos;
    r.peer = std::min(r.peer, quim::bench::TimePeer({"du", "-sb", root + "/SIZE"}));
  }
  fs::remove_all(root + "/SIZE");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--scale" && i + 1 < argc) o.scale = std::max(1, std::atoi(argv[++i]));
    else if (a == "--loose" && i + 1 < argc) o.loose = std::atof(argv[++i]);
    else if (a == "--only" && i + 1 < argc) o.only = argv[++i];
    else {
      std::fprintf(stderr, "usage: fileops_bench [--scale N] [--loose N] [--only copy|tagged|erase|erase1|large|compare|view|move|scan|find|size]\n");
      return 2;
    }
  }
  const int scale = o.scale;
  std::string base = (fs::temp_directory_path() / "quim-fileops-XXXXXX").string();
  if (!mkdtemp(base.data())) return 2;
  const std::string root = base + "/c", home = base + "/home";
  fs::create_directories(root);
  fs::create_directories(home);
  Program q(root, home);

  std::vector<Result> results;
  auto want = [&](const char* name) { return o.only.empty() || o.only == name; };
  if (want("copy")) {
    results.push_back(DirectoryCopy(q, root, 20000 / scale, o));
    results.back().bar = 1.0;
  }
  if (want("tagged")) {
    // Linear: a quarter of the files costs about a quarter of the time.
    Result quarter = TaggedCopy(q, root, base + "/d", 4096 / scale, o, "");
    results.push_back(TaggedCopy(q, root, base + "/d", 16383 / scale, o, "tagged copy of 2 KB files vs cp -p"));
    results.back().bar = 1.2;
    results.push_back({"the same against 4x a quarter of the files", results.back().quim, quarter.quim * 4, 1.1});
  }
  if (want("erase")) {
    results.push_back(Erase(q, root, 200, std::max(1, 100 / scale), o, "tree erase of 200 directories vs rm -rf"));
    results.back().bar = 1.0;
  }
  if (want("erase1")) {
    // Linear: a quarter of the files costs about a quarter of the time.
    Result quarter = Erase(q, root, 1, 2500 / scale, o, "");
    results.push_back(Erase(q, root, 1, 10000 / scale, o, "tree erase of one directory vs rm -rf"));
    results.back().bar = 2.0;
    // Ratio against four times a quarter of the files: 1 is linear.
    results.push_back({"the same against 4x a quarter of the files", results.back().quim, quarter.quim * 4, 1.5});
  }
  if (want("large")) {
    results.push_back(LargeCopy(q, root, (std::size_t{1024} << 20) / static_cast<std::size_t>(scale), o));
    results.back().bar = 1.3;
  }
  if (want("compare")) {
    results.push_back(Compare(q, root, (std::size_t{1024} << 20) / static_cast<std::size_t>(scale), o));
    results.back().bar = 1.1;
  }
  if (want("view")) {
    results.push_back(ViewerSearch(q, root, (std::size_t{500} << 20) / static_cast<std::size_t>(scale), o));
    results.back().bar = 1.5;
  }
  if (want("move")) {
    results.push_back(DirectoryMoveAcrossLetters(q, root, base + "/d", 20000 / scale, o));
    results.back().bar = 1.0;
  }
  if (want("find")) {
    results.push_back(FindNoMatch(q, root, o));
    results.back().bar = 1.3;
  }
  if (want("size")) {
    results.push_back(DirectorySize(q, root, 20000 / scale, o));
    results.back().bar = 1.3;
  }
  if (want("scan")) {
    results.push_back(TreeScan(q, root, 20000 / scale, o));
    results.back().bar = 1.5;
  }
  bool ok = true;
  for (const Result& r : results) {
    const double bar = r.bar * o.loose;
    const bool pass = r.complete && r.Ratio() <= bar;
    ok = ok && pass;
    std::printf("%-44s quim %8.1f ms  peer %8.1f ms  ratio %5.2f  (bar %.1f)%s\n", r.what, r.quim * 1e3,
                r.peer * 1e3, r.Ratio(), bar, pass ? "" : r.complete ? "  ABOVE THE BAR" : "  INCOMPLETE");
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  return ok ? 0 : 1;
}
