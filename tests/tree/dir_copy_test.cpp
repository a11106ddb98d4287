// Directory size, copy and move from the tree panel: the disk, both trees, the checks and
// their messages, and the safety of the source (failed copies, links, the current directory).
#include "tree/dir_copy.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <map>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/error_text.h"
#include "dos/lfn.h"
#include "dos/number_format.h"
#include "fileops/copy_engine.h"
#include "platform/dos_calls.h"
#include "tree/dir_commands.h"
#include "tree/tree_fixture.h"
// Renames of this program that tests can make fail as between two file systems.
#include "fileops/cross_device.h"
#include "fileops/cross_device_rename.h"
#include "support/kept_file.h"

namespace quim {
namespace {

namespace fs = std::filesystem;

enum : uint8_t { kF8 = 0x42, kF9 = 0x43, kHome = 0x47, kUp = 0x48, kRight = 0x4D, kCtrlF3 = 0x60, kCtrlF4 = 0x61 };

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

uint64_t g_free = 0;
bool FakeFree(int, uint64_t& freeBytes) {
  freeBytes = g_free;
  return true;
}

class DirCopyTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    TreeServices svc = TreeServicesInUse();
    svc.errorText = [](int code) { return ErrorText(code); };
    InstallTreeServices(svc);
  }
  void TearDown() override {
    SetFreeSpaceHook(nullptr);
    TreeTest::TearDown();
  }
  // DST and SRC (a file, a long-named file, a subdirectory with a long name and a file),
  // freshly made, and the tree scanned.
  void Layout(bool longNames) {
    FreeAllTrees();
    for (const auto& e : fs::directory_iterator(drive().root())) fs::remove_all(e.path());
    fs::remove_all(drive().home() + "/outside");
    SetLongNames(longNames);
    drive().MakeDir("DST");
    drive().WriteFile("SRC/f1.txt", std::string(3000, 'a'));
    drive().WriteFile("SRC/Long File.txt", "long");
    drive().WriteFile("SRC/Sub Dir/inner.txt", std::string(2200, 'b'));
    DosChDir("C:\\");
    LoadTree('C', false);
  }
  // Runs a panel from start with the keys; every screen shown while it waited in screens_.
  void Run(const std::string& start, std::vector<uint16_t> keyWords) {
    Script(std::move(keyWords));
    TreePanel('C', "Tree Test", false, FindNodeByPath(start));
    screens_.clear();
    for (const std::string& s : shots_) screens_ += s;
  }
  bool Shown(const std::string& text) { return screens_.find(text) != std::string::npos; }
  // The tree holds a directory exactly when the disk does (host path, tree path).
  void ExpectTreeAsDisk(const std::vector<std::pair<std::string, std::string>>& dirs) {
    for (const auto& [host, tree] : dirs)
      EXPECT_EQ(FindNodeByPath(tree) != nullptr, fs::exists(fs::symlink_status(drive().Host(host))))
          << host;
  }
  // D: on a directory of its own beside C:, chosen by the chooser's drive key; its host path.
  std::string MapDriveD() {
    const std::string d = drive().home() + "/ddrive";
    fs::remove_all(d);
    fs::create_directories(d);
    setenv("QUIM_DRIVES", ("C=" + drive().root() + ";D=" + d).c_str(), 1);
    drive().Reinit();
    FreeAllTrees();
    TreeServices svc = TreeServicesInUse();
    svc.pickDrive = [](std::string_view, char, char) { return 'D'; };
    InstallTreeServices(svc);
    DosChDir("C:\\");
    return d;
  }
  // Every name below a directory of C: or a host directory (relative, sorted).
  std::vector<std::string> TreeNames(const std::string& rel) {
    std::vector<std::string> names;
    const fs::path base = rel.empty() || rel[0] != '/' ? fs::path(drive().Host(rel)) : fs::path(rel);
    for (const auto& e : fs::recursive_directory_iterator(base)) names.push_back(fs::relative(e.path(), base).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void ExpectSourceComplete() {
    EXPECT_EQ(ReadAll(drive().Host("SRC/f1.txt")), std::string(3000, 'a'));
    EXPECT_EQ(ReadAll(drive().Host("SRC/Long File.txt")), "long");
    EXPECT_EQ(ReadAll(drive().Host("SRC/Sub Dir/inner.txt")), std::string(2200, 'b'));
  }
  std::string screens_;
};

TEST_F(DirCopyTest, DirectorySize) {
  struct Case {
    const char* what;
    std::string start;
    uint16_t key;
    std::string label, size;
  };
  const Case cases[] = {
      {"the directory alone", "C:\\SRC\\", Ext(kF8), "Size of directory is", "           2 Kb"},
      {"with its subdirectories", "C:\\SRC\\", Ext(kF9), "Size of directory and its subdirectory is",
       "           5 Kb"},
      {"an empty directory", "C:\\DST\\", Ext(kF8), "Size of directory is", "           0 Kb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout(true);
    // What a link points to is not counted.
    fs::create_directories(drive().home() + "/outside");
    std::ofstream(drive().home() + "/outside/big") << std::string(50000, 'x');
    ASSERT_EQ(::symlink((drive().home() + "/outside").c_str(), drive().Host("SRC/LINK").c_str()), 0);
    LoadTree('C', false);
    Run(c.start, {c.key, 27});
    EXPECT_TRUE(Shown(c.label));
    EXPECT_TRUE(Shown(c.size + " "));
    EXPECT_TRUE(Shown(c.start));
  }
}

// A link counts as a link, by its own size as du -b counts it: a link to a large file
// outside, a link to a file beside it and a dangling one add the length of their targets'
// names only, with long names and on plain DOS alike.
TEST_F(DirCopyTest, DirectorySizeCountsALinkAsALink) {
  struct Case {
    const char* what;
    bool longNames;
    uint16_t key;
    bool withSubdirs;
  };
  const Case cases[] = {
      {"F8 with long names", true, Ext(kF8), false},
      {"F9 with long names", true, Ext(kF9), true},
      {"F9 on plain DOS", false, Ext(kF9), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout(c.longNames);
    fs::create_directories(drive().home() + "/outside");
    std::ofstream(drive().home() + "/outside/big") << std::string(3 << 20, 'x');
    const std::string big = drive().home() + "/outside/big";
    ASSERT_EQ(::symlink(big.c_str(), drive().Host("SRC/BIGLINK").c_str()), 0);
    ASSERT_EQ(::symlink("f1.txt", drive().Host("SRC/NEAR").c_str()), 0);
    ASSERT_EQ(::symlink(big.c_str(), drive().Host("SRC/Sub Dir/DEEPLINK").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", drive().Host("SRC/Sub Dir/DANGLE").c_str()), 0);
    uint64_t bytes = 3000 + 4 + big.size() + 6;
    if (c.withSubdirs) bytes += 2200 + big.size() + 7;
    LoadTree('C', false);
    Run("C:\\SRC\\", {c.key, 27});
    EXPECT_TRUE(Shown(FormatNumber(static_cast<int64_t>(bytes / 1024), 12).str() + " Kb")) << screens_;
  }
}

TEST_F(DirCopyTest, CopyAndMove) {
  struct Case {
    const char* what;
    bool longNames;
    uint16_t key;
    bool sourceStays;
  };
  const Case cases[] = {
      {"copy with long names", true, Ext(kCtrlF3), true},
      {"copy on plain DOS", false, Ext(kCtrlF3), true},
      {"move with long names: one rename", true, Ext(kCtrlF4), false},
      {"move on plain DOS: copy and delete", false, Ext(kCtrlF4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout(c.longNames);
    drive().MakeDir("DST/ZZZ");
    LoadTree('C', false);
    const auto when = fs::last_write_time(drive().Host("SRC/f1.txt"));
    // The chooser starts on SRC: Up is DST; then the question.
    Run("C:\\SRC\\", {c.key, Ext(kUp), 13, 'y'});
    EXPECT_TRUE(Shown(std::string(c.key == Ext(kCtrlF3) ? "Copy" : "Move") + " directory C:\\SRC "));
    EXPECT_TRUE(Shown("to C:\\DST "));
    // Every copy takes its source's host name, on the plain host too.
    EXPECT_EQ(ReadAll(drive().Host("DST/SRC/f1.txt")), std::string(3000, 'a'));
    EXPECT_EQ(ReadAll(drive().Host("DST/SRC/Long File.txt")), "long");
    EXPECT_EQ(ReadAll(drive().Host("DST/SRC/Sub Dir/inner.txt")), std::string(2200, 'b'));
    EXPECT_EQ(TreeNames("DST/SRC"), (std::vector<std::string>{"Long File.txt", "Sub Dir", "Sub Dir/inner.txt", "f1.txt"}));
    if (c.key == Ext(kCtrlF3)) {
      EXPECT_EQ(fs::last_write_time(drive().Host("DST/SRC/f1.txt")) - when < std::chrono::seconds(3), true);
    }
    EXPECT_EQ(fs::exists(drive().Host("SRC")), c.sourceStays);
    if (c.sourceStays) ExpectSourceComplete();
    // The new directory is the last child of the target, though it sorts first.
    const TreeNode* dst = FindNodeByPath("C:\\DST\\");
    ASSERT_NE(dst, nullptr);
    ASSERT_NE(dst->down, nullptr);
    ASSERT_NE(dst->down->next, nullptr);
    EXPECT_EQ(dst->down->next->name.view(), "SRC\\");
    EXPECT_NE(FindNodeByPath("C:\\DST\\SRC\\SUBDIR~1\\"), nullptr);
    EXPECT_EQ(FindNodeByPath("C:\\DST\\SRC\\SUBDIR~1\\")->depth, 3);
    EXPECT_EQ(FindNodeByPath("C:\\SRC\\") != nullptr, c.sourceStays);
    EXPECT_EQ(C().treeModified, 1);
  }
}

// A tree from its log with a node that no longer finds a directory (aliases given afresh
// after a case twin went): the copy takes the directories there are, and no error.
TEST_F(DirCopyTest, CopyOfALoggedTreeWhoseTwinWent) {
  Layout(true);
  for (const char* d : {"TWIN", "Twin", "twin"}) drive().WriteFile(std::string("SRC/") + d + "/in.txt", d);
  saveTree_ = 1;
  FreeAllTrees();
  LoadTree('C', false);  // scanned and logged
  FreeAllTrees();
  saveTree_ = 0;
  fs::remove_all(drive().Host("SRC/TWIN"));
  drive().Reinit();  // the next run gives the aliases afresh
  DosChDir("C:\\");
  LoadTree('C', true);
  ASSERT_EQ(C().treeRoot->verified, 0);
  Run("C:\\SRC\\", {Ext(kCtrlF3), Ext(kUp), 13, 'y'});
  EXPECT_FALSE(Shown("Error detected:")) << screens_;
  EXPECT_EQ(ReadAll(drive().Host("DST/SRC/Twin/in.txt")), "Twin") << screens_;
  EXPECT_EQ(ReadAll(drive().Host("DST/SRC/twin/in.txt")), "twin");
  EXPECT_FALSE(fs::exists(drive().Host("DST/SRC/TWIN")));
}

TEST_F(DirCopyTest, RefusalsLeaveEverythingAlone) {
  struct Case {
    const char* what;
    std::string start;
    std::vector<uint16_t> keys;
    std::string message;
    uint64_t freeSpace;  // 0: the real figure
  };
  const Case cases[] = {
      {"the same directory", "C:\\SRC\\", {Ext(kCtrlF3), 13, 27}, "target directory are equal.", 0},
      {"already a child", "C:\\SRC\\", {Ext(kCtrlF4), Ext(kHome), 13, 27}, "child of the target directory.", 0},
      {"into its own subdirectory", "C:\\SRC\\", {Ext(kCtrlF3), Ext(kRight), 13, 27},
       "The target directory must not be a sudirectory ", 0},
      {"the root is not moved", "C:\\", {Ext(kCtrlF4), 27}, "Cannot move root-directory.", 0},
      {"No at the question", "C:\\SRC\\", {Ext(kCtrlF4), Ext(kUp), 13, 'n'}, "^Y or ^N", 0},
      {"a name the target holds", "C:\\SRC\\", {Ext(kCtrlF4), Ext(kUp), 13, 'y', 27},
       "Target directory allready exists:", 0},
      {"one byte short of space", "C:\\SRC\\", {Ext(kCtrlF4), Ext(kUp), 13, 'y', 27},
       "Not enough disk space on target drive:", 5203},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout(false);  // moves would copy and delete
    drive().MakeDir("DST/SRC");
    if (std::string(c.what) != "a name the target holds") fs::remove(drive().Host("DST/SRC"));
    LoadTree('C', false);
    g_free = c.freeSpace;
    SetFreeSpaceHook(c.freeSpace ? FakeFree : nullptr);
    const std::vector<std::string> before = Dump(C().treeRoot);
    Run(c.start, c.keys);
    if (c.message == "^Y or ^N") {
      EXPECT_TRUE(Shown("Y or N"));
    } else {
      EXPECT_TRUE(Shown(c.message));
    }
    ExpectSourceComplete();
    EXPECT_FALSE(fs::exists(drive().Host("DST/SRC/F1.TXT")));
    EXPECT_FALSE(fs::exists(drive().Host("DST/SRC/f1.txt")));
    EXPECT_EQ(Dump(C().treeRoot), before);
  }
}

// D: maps the same directory as C:. Moving or copying C:\SRC into D:\SRC or D:\SRC\SUBDIR
// is moving it into itself: refused before anything is copied or deleted.
TEST_F(DirCopyTest, SameDirectoryThroughTwoDrives) {
  struct Case {
    const char* what;
    uint16_t command;
    std::vector<uint16_t> toTarget;  // in D:'s tree, from its root
    std::string message;
  };
  const Case cases[] = {
      {"move into itself", Ext(kCtrlF4), {0x5000, 0x5000}, "target directory are equal."},
      {"move into its subdirectory", Ext(kCtrlF4), {0x5000, 0x5000, Ext(kRight)},
       "The target directory must not be a sudirectory "},
      {"copy into its subdirectory", Ext(kCtrlF3), {0x5000, 0x5000, Ext(kRight)},
       "The target directory must not be a sudirectory "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout(false);
    setenv("QUIM_DRIVES", ("C=" + drive().root() + ";D=" + drive().root()).c_str(), 1);
    drive().Reinit();
    FreeAllTrees();
    TreeServices svc = TreeServicesInUse();
    svc.pickDrive = [](std::string_view, char, char) { return 'D'; };
    InstallTreeServices(svc);
    LoadTree('C', false);
    std::vector<uint16_t> keys = {c.command, 'd', Ext(kHome)};
    keys.insert(keys.end(), c.toTarget.begin(), c.toTarget.end());
    keys.insert(keys.end(), {13, 'y', 27, 27, 27});
    Run("C:\\SRC\\", keys);
    EXPECT_TRUE(Shown(c.message));
    ExpectSourceComplete();
    EXPECT_FALSE(fs::exists(drive().Host("SRC/SRC")));
    EXPECT_FALSE(fs::exists(drive().Host("SRC/SUBDIR~1/SRC")));
    EXPECT_FALSE(fs::exists(drive().Host("SRC/Sub Dir/SRC")));
  }
}

// Enough files to go many at once, in three directories, among them some of other modes,
// with an extended attribute, a link and an empty file: a copy, and a move that copies and
// deletes, give every file whole with its mode, exact times and attribute, in the same
// names, and the tree shows the directories.
TEST_F(DirCopyTest, ManyFilesKeepAll) {
  struct Case {
    const char* what;
    bool longNames;
    uint16_t key;
  };
  const Case cases[] = {
      {"copy", true, Ext(kCtrlF3)},
      {"move on a plain host", false, Ext(kCtrlF4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout(c.longNames);
    const std::string outside = drive().home() + "/outside.txt";
    std::ofstream(outside) << "led to";
    int n = 0;
    for (const char* dir : {"SRC/AAA", "SRC/BBB", "SRC/BBB/CCC"})
      for (int i = 0; i < 70; ++i, ++n) {
        const std::string rel = std::string(dir) + "/F" + std::to_string(i) + ".DAT";
        drive().WriteFile(rel, n % 17 == 0 ? std::string() : "file " + std::to_string(n));
        const std::string host = drive().Host(rel);
        if (n % 11 == 0) ::chmod(host.c_str(), 0640);
        if (n % 13 == 0) ::chmod(host.c_str(), 0444);
        if (n % 7 == 0) ::setxattr(host.c_str(), "user.note", "kept", 4, 0);
        const struct timespec ts[2] = {{1'500'000'000 + n, 7}, {1'600'000'000 + n, 999'999'999}};
        ::utimensat(AT_FDCWD, host.c_str(), ts, 0);
      }
    // A link to a file is copied as what it leads to.
    ASSERT_EQ(::symlink(outside.c_str(), drive().Host("SRC/BBB/LINK.TXT").c_str()), 0);
    LoadTree('C', false);
    auto namesIn = [&](const std::string& rel) {
      std::vector<std::string> all;
      const fs::path base = drive().Host(rel);
      for (const auto& e : fs::recursive_directory_iterator(base)) all.push_back(e.path().lexically_relative(base).string());
      std::sort(all.begin(), all.end());
      return all;
    };
    const std::vector<std::string> names = namesIn("SRC");
    std::map<std::string, test::Kept> before;
    for (const std::string& name : names) before[name] = test::KeptOf(drive().Host("SRC/" + name));
    Run("C:\\SRC\\", {c.key, Ext(kUp), 13, 'y', 27, 27});
    EXPECT_FALSE(Shown("Error detected:")) << screens_;
    EXPECT_EQ(namesIn("DST/SRC"), names);
    for (const std::string& name : names)
      if (!fs::is_directory(drive().Host("DST/SRC/" + name)))
        test::ExpectKept(test::KeptOf(drive().Host("DST/SRC/" + name)), before[name], name);
    EXPECT_EQ(fs::exists(drive().Host("SRC")), c.key == Ext(kCtrlF3));
    EXPECT_NE(FindNodeByPath("C:\\DST\\SRC\\BBB\\CCC\\"), nullptr);
  }
}

// Free space exactly the size of the files is enough.
TEST_F(DirCopyTest, ExactFreeSpaceIsEnough) {
  Layout(true);
  g_free = 3000 + 4 + 2200;
  SetFreeSpaceHook(FakeFree);
  Run("C:\\SRC\\", {Ext(kCtrlF3), Ext(kUp), 13, 'y'});
  EXPECT_TRUE(fs::exists(drive().Host("DST/SRC/Sub Dir/inner.txt")));
}

// A file that cannot be read (below the files copied first): a copy skips it and goes on,
// a move stops and keeps its whole source, and the tree it comes back to shows no file
// percentage of the copy.
TEST_F(DirCopyTest, UnreadableSourceFile) {
  for (uint16_t key : {Ext(kCtrlF3), Ext(kCtrlF4)}) {
    const bool copy = key == Ext(kCtrlF3);
    SCOPED_TRACE(copy ? "copy" : "move");
    Layout(false);
    ASSERT_EQ(::mkfifo(drive().Host("SRC/Sub Dir/pipe").c_str(), 0644), 0);
    LoadTree('C', false);
    Run("C:\\SRC\\", {key, Ext(kUp), 13, 'y', 27, 27});
    if (copy) {
      EXPECT_TRUE(Shown("File skipped:"));
      EXPECT_TRUE(fs::exists(drive().Host("DST/SRC/Sub Dir/inner.txt")));
      EXPECT_FALSE(fs::exists(drive().Host("DST/SRC/Sub Dir/pipe")));
    } else {
      // The fifo cannot be opened: the DOS error and its text, and the part made so far
      // is in the tree as on the disk.
      EXPECT_TRUE(Shown("Can't copy file: Sourcefile not found."));
      EXPECT_TRUE(Shown("Error detected:"));
      EXPECT_TRUE(Shown("  5 ")) << screens_;
      EXPECT_TRUE(Shown("Access denied."));
      EXPECT_FALSE(Shown("4093"));
      EXPECT_NE(FindNodeByPath("C:\\SRC\\"), nullptr);
      EXPECT_TRUE(fs::exists(drive().Host("DST/SRC")));
      ExpectTreeAsDisk({{"DST/SRC", "C:\\DST\\SRC\\"},
                        {"DST/SRC/Sub Dir", "C:\\DST\\SRC\\SUBDIR~1\\"}});
      ASSERT_FALSE(shots_.empty());
      EXPECT_EQ(shots_.back().find('%'), std::string::npos) << shots_.back();
    }
    ExpectSourceComplete();
    EXPECT_TRUE(fs::exists(fs::symlink_status(drive().Host("SRC/Sub Dir/pipe"))));
  }
}

// A source directory that vanished behind the tree's back: the copy fails with "Path not
// found" and makes nothing, on the disk or in the tree.
TEST_F(DirCopyTest, VanishedSourceMakesNothing) {
  struct Case {
    const char* what;
    bool longNames;
    uint16_t key;
  };
  const Case cases[] = {
      {"copy with long names", true, Ext(kCtrlF3)},
      {"copy on plain DOS", false, Ext(kCtrlF3)},
      {"move on plain DOS", false, Ext(kCtrlF4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout(c.longNames);
    fs::remove_all(drive().Host("SRC"));
    Run("C:\\SRC\\", {c.key, Ext(kUp), 13, 'y', 27, 27});
    EXPECT_TRUE(Shown("Error detected:"));
    EXPECT_TRUE(Shown("Path not found."));
    EXPECT_FALSE(fs::exists(drive().Host("DST/SRC")));
    EXPECT_EQ(FindNodeByPath("C:\\DST\\SRC\\"), nullptr);
  }
}

// A full target disk: the DOS error of a full disk and its text, never the copy's own code;
// the tree shows the part that was made.
TEST_F(DirCopyTest, FullTargetDiskShowsTheDosError) {
  struct WriteLimit {
    rlimit saved{};
    void (*old)(int) = nullptr;
    explicit WriteLimit(rlim_t bytes) {
      ::getrlimit(RLIMIT_FSIZE, &saved);
      old = ::signal(SIGXFSZ, SIG_IGN);
      rlimit l = saved;
      l.rlim_cur = bytes;
      ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~WriteLimit() {
      ::setrlimit(RLIMIT_FSIZE, &saved);
      ::signal(SIGXFSZ, old);
    }
  };
  Layout(false);
  // Room enough at the check before the copy; the disk fills up while it runs.
  g_free = 1'000'000;
  SetFreeSpaceHook([](int, uint64_t& freeBytes) {
    freeBytes = g_free;
    g_free = 1000;
    return true;
  });
  {
    WriteLimit limit(1000);
    Run("C:\\SRC\\", {Ext(kCtrlF3), Ext(kUp), 13, 'y', 27, 27});
  }
  SetFreeSpaceHook(nullptr);
  EXPECT_TRUE(Shown("Error detected:"));
  EXPECT_TRUE(Shown(" 39 "));
  EXPECT_TRUE(Shown("Insufficient disk space."));
  EXPECT_FALSE(Shown("4091"));
  ExpectSourceComplete();
  EXPECT_FALSE(fs::exists(drive().Host("DST/SRC/f1.txt")));
  EXPECT_FALSE(fs::exists(drive().Host("DST/SRC/F1.TXT")));
  ExpectTreeAsDisk({{"DST/SRC", "C:\\DST\\SRC\\"},
                    {"DST/SRC/Sub Dir", "C:\\DST\\SRC\\SUBDIR~1\\"}});
}

// A link in the source: the copy leaves it out, a move that would copy and delete refuses,
// a move by rename takes it along. What it points to is never touched.
TEST_F(DirCopyTest, LinksInTheSource) {
  struct Case {
    const char* what;
    bool longNames;
    uint16_t key;
    std::string message;
    bool copied, sourceStays;
  };
  const Case cases[] = {
      {"copy", true, Ext(kCtrlF3), "Directory skipped:", true, true},
      {"move by copy and delete", false, Ext(kCtrlF4), "Cannot move directory:", false, true},
      {"move by rename", true, Ext(kCtrlF4), "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout(c.longNames);
    const std::string outside = drive().home() + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/keep.txt") << "k";
    ASSERT_EQ(::symlink(outside.c_str(), drive().Host("SRC/LINK").c_str()), 0);
    LoadTree('C', false);
    Run("C:\\SRC\\", {c.key, Ext(kUp), 13, 'y', 27, 27});
    if (!c.message.empty()) {
      EXPECT_TRUE(Shown(c.message));
    }
    EXPECT_EQ(fs::exists(drive().Host("DST/SRC")), c.copied);
    EXPECT_EQ(fs::exists(drive().Host("SRC")), c.sourceStays);
    if (c.sourceStays) ExpectSourceComplete();
    EXPECT_FALSE(fs::exists(drive().Host("DST/SRC/LINK/keep.txt")) && c.key == Ext(kCtrlF3));
    EXPECT_EQ(ReadAll(outside + "/keep.txt"), "k");
    ExpectTreeAsDisk({{"DST/SRC", "C:\\DST\\SRC\\"}, {"DST/SRC/LINK", "C:\\DST\\SRC\\LINK\\"},
                      {"SRC/LINK", "C:\\SRC\\LINK\\"}});
  }
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A move to another drive on the same host file system is one rename of the directory (its
// inode stays, nothing is copied); between two file systems it copies and deletes. Either
// way a subdirectory made after the tree was read goes along and the source is gone, the
// trees of both drives show the move, and the source drive's current directory, which lay
// inside, goes to the source's parent.
TEST_F(DirCopyTest, MoveToAnotherDrive) {
  struct Case {
    const char* what;
    bool longNames, otherFs;
  };
  const Case cases[] = {
      {"one file system, long names", true, false},
      {"one file system, plain DOS", false, false},
      {"two file systems, long names", true, true},
      {"two file systems, plain DOS", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout(c.longNames);
    const std::string d = MapDriveD();
    ASSERT_TRUE(DosChDir("C:\\SRC\\SUBDIR~1"));
    LoadTree('C', false);
    drive().WriteFile("SRC/Late Dir/Deeper/late.txt", "late");
    const ino_t ino = Inode(drive().Host("SRC"));
    {
      std::optional<test::OtherFileSystems> xdev;
      if (c.otherFs) xdev.emplace();
      Run("C:\\SRC\\", {Ext(kCtrlF4), 'd', Ext(kHome), 13, 'y', 27, 27});
    }
    EXPECT_TRUE(Shown("Move directory C:\\SRC ")) << screens_;
    EXPECT_FALSE(Shown("Cannot delete directory"));
    EXPECT_FALSE(fs::exists(drive().Host("SRC")));
    EXPECT_EQ(TreeNames(d + "/SRC"),
              (std::vector<std::string>{"Late Dir", "Late Dir/Deeper", "Late Dir/Deeper/late.txt", "Long File.txt",
                                        "Sub Dir", "Sub Dir/inner.txt", "f1.txt"}));
    EXPECT_EQ(Inode(d + "/SRC") == ino, !c.otherFs);
    EXPECT_EQ(FindNodeByPath("C:\\SRC\\"), nullptr);
    EXPECT_NE(FindNodeByPath("D:\\SRC\\SUBDIR~1\\"), nullptr);
    std::string cur = "?";
    DosGetCurDir(CurDirDrive::Letter('C'), cur);
    EXPECT_EQ(cur, "");
    EXPECT_EQ(C().currentNode, C().treeRoot);
    EXPECT_EQ(C().treeModified, 1);
    EXPECT_EQ(DriveEntryOf('D')->treeModified, 1);
  }
}

// The directory the tree listed was replaced by another of its name before the move: the
// move touches neither, on one file system or two.
TEST_F(DirCopyTest, MoveToAnotherDriveOfAReplacedDirectoryTouchesNothing) {
  for (bool otherFs : {false, true}) {
    SCOPED_TRACE(otherFs ? "two file systems" : "one file system");
    Layout(true);
    const std::string d = MapDriveD();
    LoadTree('C', false);
    fs::rename(drive().Host("SRC"), drive().Host("OLD"));
    drive().WriteFile("SRC/impostor.txt", "i");
    {
      std::optional<test::OtherFileSystems> xdev;
      if (otherFs) xdev.emplace();
      Run("C:\\SRC\\", {Ext(kCtrlF4), 'd', Ext(kHome), 13, 'y', 27, 27});
    }
    EXPECT_TRUE(Shown("Path not found")) << screens_;
    EXPECT_FALSE(fs::exists(d + "/SRC"));
    EXPECT_EQ(ReadAll(drive().Host("SRC/impostor.txt")), "i");
    EXPECT_EQ(ReadAll(drive().Host("OLD/f1.txt")), std::string(3000, 'a'));
    EXPECT_EQ(ReadAll(drive().Host("OLD/Sub Dir/inner.txt")), std::string(2200, 'b'));
  }
}

// Within a drive on a plain host the move copies and deletes: a subdirectory made after the
// tree was read is moved too, never left behind to stop the deletion half-way.
TEST_F(DirCopyTest, MoveByCopyTakesASubdirectoryMadeAfterTheScan) {
  Layout(false);
  drive().WriteFile("SRC/Late Dir/late.txt", "late");
  Run("C:\\SRC\\", {Ext(kCtrlF4), Ext(kUp), 13, 'y', 27, 27});
  EXPECT_FALSE(Shown("Cannot delete directory")) << screens_;
  EXPECT_FALSE(fs::exists(drive().Host("SRC")));
  EXPECT_EQ(ReadAll(drive().Host("DST/SRC/Late Dir/late.txt")), "late");
  EXPECT_NE(FindNodeByPath("C:\\DST\\SRC\\LATEDI~1\\"), nullptr);
  EXPECT_EQ(FindNodeByPath("C:\\SRC\\"), nullptr);
  // A link made there after the scan refuses the move as one the scan saw would.
  Layout(false);
  const std::string outside = drive().home() + "/outside";
  fs::create_directories(outside);
  ASSERT_EQ(::symlink(outside.c_str(), drive().Host("SRC/LINK").c_str()), 0);
  Run("C:\\SRC\\", {Ext(kCtrlF4), Ext(kUp), 13, 'y', 27, 27});
  EXPECT_TRUE(Shown("Cannot move directory:")) << screens_;
  ExpectSourceComplete();
  EXPECT_TRUE(fs::is_symlink(drive().Host("SRC/LINK")));
  EXPECT_FALSE(fs::exists(drive().Host("DST/SRC")));
}

// Below SRC, directories of up to eight characters down to a short path of length
// (with its final backslash); the relative host path.
std::string DeepUnderSrc(std::size_t length) {
  std::string rel = "SRC";
  std::size_t used = 7;  // "C:\\SRC\\"
  for (int i = 0; used < length; ++i) {
    std::size_t take = std::min<std::size_t>(9, length - used);
    if (length - used - take == 1) --take;  // no name is empty
    rel += "/" + std::string(take - 1, static_cast<char>('A' + i % 26));
    used += take;
  }
  return rel;
}

// Copying SRC into DST makes every path four characters longer: what would pass 255 there,
// a directory or a file, refuses the copy before anything is made.
TEST_F(DirCopyTest, PathsAtTheLimit) {
  struct Case {
    const char* what;
    std::size_t deepest;  // short path of the deepest source directory
    std::string file;     // a file in it ("" none)
    bool copied;
  };
  const Case cases[] = {
      {"a directory that meets the limit there", 251, "", true},
      {"a directory one past it", 252, "", false},
      {"a file that meets the limit there", 240, "ABCDEFG.TXT", true},
      {"a file one past it", 240, "ABCDEFGH.TXT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout(false);
    const std::string deep = DeepUnderSrc(c.deepest);
    drive().MakeDir(deep);
    if (!c.file.empty()) drive().WriteFile(deep + "/" + c.file, "at the end");
    LoadTree('C', false);
    const std::vector<std::string> before = Dump(C().treeRoot);
    Run("C:\\SRC\\", {Ext(kCtrlF3), Ext(kUp), 13, 'y', 27, 27});
    EXPECT_EQ(Shown("Path length of the directories"), !c.copied);
    EXPECT_EQ(fs::exists(drive().Host("DST/SRC")), c.copied);
    ExpectSourceComplete();
    if (c.copied) {
      EXPECT_TRUE(fs::is_directory(drive().Host("DST/" + deep)));
      if (!c.file.empty()) {
        EXPECT_EQ(ReadAll(drive().Host("DST/" + deep + "/" + c.file)), "at the end");
      }
    } else {
      EXPECT_EQ(Dump(C().treeRoot), before);
    }
  }
}

// A move by copy and delete out of a directory that holds the DOS current directory
// leaves it for the source's parent first, so that the deletion succeeds.
TEST_F(DirCopyTest, MoveOutOfTheCurrentDirectory) {
  Layout(false);
  ASSERT_TRUE(DosChDir("C:\\SRC\\SUBDIR~1"));
  LoadTree('C', false);
  Run("C:\\SRC\\", {Ext(kCtrlF4), Ext(kUp), 13, 'y'});
  EXPECT_FALSE(fs::exists(drive().Host("SRC")));
  EXPECT_TRUE(fs::exists(drive().Host("DST/SRC/Sub Dir/inner.txt")));
  std::string cur = "?";
  DosGetCurDir(CurDirDrive::Letter('C'), cur);
  EXPECT_EQ(cur, "");
  EXPECT_EQ(C().currentNode, C().treeRoot);
}

// The root of A: copied into C:\BACKUP gets a directory named after A:'s label, or
// "Drive-A" without one.
TEST_F(DirCopyTest, CopyOfADriveRoot) {
  for (bool labelled : {true, false}) {
    SCOPED_TRACE(labelled ? "label" : "no label");
    Layout(true);
    drive().MakeDir("BACKUP");
    const std::string a = drive().home() + "/adrive";
    fs::remove_all(a);
    fs::create_directories(a + "/DOCS");
    std::ofstream(a + "/DOCS/note.txt") << "n";
    std::ofstream(a + "/top.txt") << "t";
    setenv("QUIM_DRIVES", ("C=" + drive().root() + ";A=" + a).c_str(), 1);
    drive().Reinit();
    DosSetVolumeLabel(0, labelled ? "MYDISK" : "");
    FreeAllTrees();
    static char picked;
    picked = 'C';
    TreeServices s = TreeServicesInUse();
    s.pickDrive = [](std::string_view, char, char) { return picked; };
    InstallTreeServices(s);
    const std::string dir = labelled ? "MYDISK" : "Drive-A";
    // A:'s panel; the chooser switches to C:, where BACKUP is the first directory.
    Script({Ext(kCtrlF3), 'd', Ext(kHome), 0x5000, 13, 'y'});
    LoadTree('A', false);
    TreePanel('A', "Tree Test", false, DriveEntryOf('A')->treeRoot);
    EXPECT_EQ(ReadAll(drive().Host("BACKUP/" + dir + "/top.txt")), "t");
    EXPECT_EQ(ReadAll(drive().Host("BACKUP/" + dir + "/DOCS/note.txt")), "n");
    const TreeNode* n = FindNodeByPath("C:\\BACKUP\\" + UpcaseText(dir) + "\\DOCS\\");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(NodeDisplayPath(n), "C:\\BACKUP\\" + dir + "\\DOCS\\");
    EXPECT_EQ(DriveEntryOf('C')->treeModified, 1);
    EXPECT_TRUE(fs::exists(a + "/DOCS/note.txt"));
  }
}

}  // namespace
}  // namespace quim
