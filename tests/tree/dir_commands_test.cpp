// Make, erase and rename directories in the tree panel: the disk, the tree, the questions
// and messages, long names, the length limits, and erases that meet links.
#include "tree/dir_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/error_text.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "platform/dos_calls.h"
#include "support/quim_session.h"
#include "support/test_child.h"
#include "tree/tree_fixture.h"

namespace quim {
namespace {

namespace fs = std::filesystem;

enum : uint8_t { kF3 = 0x3D, kF6 = 0x40, kF7 = 0x41, kDown = 0x50, kF12 = 0x86 };
constexpr uint16_t kCtrlY = 25;

std::vector<uint16_t> Keys(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
std::vector<uint16_t> Type(std::string_view text) {
  std::vector<uint16_t> out;
  for (char c : text) out.push_back(static_cast<uint8_t>(c));
  return out;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Twenty-seven levels of eight characters: the path C:\AAAAAAAA\...\AAAAAAAA\ is 246 long,
// so that names of eight to ten characters meet the path limit of 255 there.
const std::string kDeep = [] {
  std::string s;
  for (int i = 0; i < 27; ++i) s += std::string(i ? "/" : "") + std::string(8, static_cast<char>('A' + i % 26));
  return s;
}();
const std::string kDeepPath = [] {
  std::string s = "C:\\" + kDeep + "\\";
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}();

class DirCommandsTest : public TreeTest {
 protected:
  // The standard layout, freshly made, and its tree scanned.
  void Layout(bool longNames = true) {
    FreeAllTrees();
    for (const auto& e : fs::directory_iterator(drive().root())) fs::remove_all(e.path());
    fs::remove_all(drive().home() + "/outside");
    SetLongNames(longNames);
    MakeDirs({"ONE/ONE1", "ONE/ONE2", "THREE/T1", "TWO", kDeep + "/G", kDeep + "/GG"});
    drive().WriteFile("ONE/a.txt", "a");
    drive().WriteFile("ONE/ONE1/b.txt", "bb");
    drive().WriteFile("ONE/ONE1/c.txt", "ccc");
    drive().WriteFile("THREE/T1/d.txt", "d");
    DosChDir("C:\\");
    LoadTree('C', false);
    C().treeModified = 0;
  }
  // Runs a panel from start with the keys; the directory Enter chose ("" for none). All
  // screens shown while it waited are in screens_.
  std::string Run(const std::string& start, std::vector<uint16_t> keyWords) {
    Script(std::move(keyWords));
    TreeNode* n = TreePanel('C', "Tree Test", false, FindNodeByPath(start));
    screens_.clear();
    for (const std::string& s : shots_) screens_ += s;
    return n ? NodePathUnchecked(n) : std::string();
  }
  bool OnDisk(const std::string& relative) { return fs::exists(fs::symlink_status(drive().Host(relative))); }
  std::string screens_;
};

TEST_F(DirCommandsTest, MakeDirectory) {
  struct Case {
    const char* what;
    bool longNames;
    std::string start;
    std::vector<uint16_t> keys;
    std::string made;      // relative host path that must exist afterwards ("" none)
    std::string node;      // its node's path
    std::string longName;  // its node's long name
    std::string message;
  };
  const Case cases[] = {
      {"a long name under a subdirectory", true, "C:\\ONE\\",
       Keys({{'m'}, Type("New Folder"), {13, 13}}), "ONE/New Folder", "C:\\ONE\\NEWFOL~1\\",
       "New Folder\\", ""},
      {"F12 on plain DOS makes the 8.3 name upper-cased", false, "C:\\",
       Keys({{Ext(kF12)}, Type("abc"), {13, 13}}), "ABC", "C:\\ABC\\", "", ""},
      {"Esc makes nothing", true, "C:\\", Keys({{'m'}, Type("xyz"), {27, 13}}), "", "", "", ""},
      {"an existing name", true, "C:\\", Keys({{'m'}, Type("TWO"), {13, 27, 13}}), "", "", "",
       "DOS can't create this directory."},
      {"an 8.3 name that meets the limit (255 with its backslash)", false, kDeepPath,
       Keys({{'m'}, Type("ABCDEFGH"), {13, 13}}), kDeep + "/ABCDEFGH", kDeepPath + "ABCDEFGH\\",
       "", ""},
      {"an 8.3 name one past the limit", false, kDeepPath + "G\\",
       Keys({{'m'}, Type("ABCDEFG"), {13, 27, 13}}), "", "", "", "Path length complete directory path"},
      {"a long name whose short form fits and long form does not", true, kDeepPath,
       Keys({{'m'}, Type("LongerName"), {13, 27, 13}}), "", "", "", "Path length complete directory path"},
      {"a long name that fits in both forms", true, kDeepPath,
       Keys({{'m'}, Type("Longer N"), {13, 13}}), kDeep + "/Longer N", kDeepPath + "LONGER~1\\",
       "Longer N\\", ""},
      // The first 8 characters count for the alias; the long path may take the whole limit.
      {"a long name whose long path is 255", true, kDeepPath,
       Keys({{'m'}, Type("Longer Na"), {13, 13}}), kDeep + "/Longer Na", kDeepPath + "LONGER~1\\",
       "Longer Na\\", ""},
      // Five characters pass the test, but the alias AB~1.C takes six: one past the limit.
      {"an alias longer than its name", true, kDeepPath + "GG\\",
       Keys({{'m'}, Type("a b.c"), {13, 27, 13}}), "", "", "", "Path length complete directory path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout(c.longNames);
    const std::vector<std::string> before = Dump(C().treeRoot);
    const auto entries = [&] {
      return std::distance(fs::recursive_directory_iterator(drive().root()), fs::recursive_directory_iterator());
    };
    const auto entriesBefore = entries();
    // The highlight stays on the parent.
    EXPECT_EQ(Run(c.start, c.keys), c.start);
    if (!c.message.empty()) {
      EXPECT_NE(screens_.find(c.message), std::string::npos);
    }
    if (c.made.empty()) {
      EXPECT_EQ(Dump(C().treeRoot), before);
      EXPECT_EQ(C().treeModified, 0);
      EXPECT_EQ(entries(), entriesBefore) << "nothing made on disk";
      continue;
    }
    EXPECT_TRUE(fs::is_directory(drive().Host(c.made)));
    const TreeNode* n = FindNodeByPath(c.node);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(NodeLongName(n), c.longName);
    EXPECT_EQ(n->depth, n->upper->depth + 1);
    EXPECT_EQ(C().treeModified, 1);
  }
  EXPECT_NE(screens_.find("Enter new directory:"), std::string::npos);
}

TEST_F(DirCommandsTest, EraseDirectory) {
  struct Case {
    const char* what;
    std::string start;
    std::vector<uint16_t> keys;
    std::vector<std::string> gone, kept;  // relative host paths
    std::string chosen;                   // the highlight afterwards
    int walkQuestions;                    // "Deleting ... in directory:" asked
    std::string message;
  };
  const Case cases[] = {
      {"an empty directory goes without a question", "C:\\TWO\\", {'e', 13}, {"TWO"},
       {"THREE", "ONE"}, "C:\\THREE\\", 0, ""},
      {"All erases the subtree without more questions", "C:\\ONE\\", {'e', 'a', 13},
       {"ONE"}, {"TWO", "THREE/T1/d.txt"}, "C:\\THREE\\", 0,
       "The selected directory contains files and/or subdirectories:"},
      {"Yes asks again for every directory with files", "C:\\ONE\\", {Ext(kF6), 'y', 'y', 'y', 13},
       {"ONE"}, {"TWO"}, "C:\\THREE\\", 2, "Deleting 1 files and 2 subdirectories in directory:"},
      {"No keeps everything", "C:\\ONE\\", {'e', 'n', 13}, {}, {"ONE/a.txt", "ONE/ONE1/b.txt"},
       "C:\\ONE\\", 0, "Delete it anyway:  Yes, No, All?"},
      {"No inside the walk stops it; what went stays gone", "C:\\ONE\\", {'e', 'y', 'y', 'n', 13},
       {"ONE/a.txt"}, {"ONE/ONE1/b.txt", "ONE/ONE2"}, "C:\\ONE\\", 2,
       "Deleting 2 files and 0 subdirectories in directory:"},
      {"the root stays", "C:\\", {'e', 27, 13}, {}, {"ONE", "TWO"}, "C:\\", 0,
       "Cannot delete root-directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout();
    SetDeleteAnswer('Y');
    EXPECT_EQ(Run(c.start, c.keys), c.chosen);
    for (const std::string& g : c.gone) EXPECT_FALSE(OnDisk(g)) << g;
    for (const std::string& k : c.kept) EXPECT_TRUE(OnDisk(k)) << k;
    EXPECT_EQ(Count(screens_, "subdirectories in directory:"), c.walkQuestions);
    if (!c.message.empty()) {
      EXPECT_NE(screens_.find(c.message), std::string::npos);
    }
    // The tree shows exactly what is left.
    const std::vector<std::string> tree = Dump(C().treeRoot);
    LoadTree('C', false);
    EXPECT_EQ(tree, Dump(C().treeRoot));
  }
}

// A directory that vanished behind the tree's back, empty or not: "Path not found." and
// its node goes, so the tree shows what is on the disk.
TEST_F(DirCommandsTest, EraseOfAVanishedDirectory) {
  TreeServices svc = TreeServicesInUse();
  svc.errorText = [](int code) { return ErrorText(code); };
  InstallTreeServices(svc);
  struct Case {
    bool longNames;
    std::string start, host, chosen;
  };
  const Case cases[] = {
      {true, "C:\\TWO\\", "TWO", "C:\\THREE\\"},
      {false, "C:\\TWO\\", "TWO", "C:\\THREE\\"},
      {true, "C:\\ONE\\", "ONE", "C:\\THREE\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + (c.longNames ? " with long names" : " on plain DOS"));
    Layout(c.longNames);
    fs::remove_all(drive().Host(c.host));
    EXPECT_EQ(Run(c.start, {'e', 13, 13}), c.chosen);
    EXPECT_NE(screens_.find("Path not found."), std::string::npos);
    EXPECT_EQ(screens_.find("No more files."), std::string::npos);
    EXPECT_EQ(FindNodeByPath(c.start), nullptr);
    EXPECT_EQ(C().treeModified, 1);
    const std::vector<std::string> tree = Dump(C().treeRoot);
    LoadTree('C', false);
    EXPECT_EQ(tree, Dump(C().treeRoot));
  }
}

// Read-only files, hidden files and a hidden subdirectory (which counts as a file in the
// question) are all erased.
TEST_F(DirCommandsTest, EraseTakesSpecialEntries) {
  Layout();
  drive().WriteFile("TWO/ro.txt", "r");
  ASSERT_TRUE(DosSetAttr("C:\\TWO\\RO.TXT", kAttrReadOnly));
  drive().WriteFile("TWO/.hidden", "h");
  drive().WriteFile("TWO/.sub/x.txt", "x");
  LoadTree('C', false);
  Run("C:\\TWO\\", {'e', 'y', 'y', 'y'});
  EXPECT_NE(screens_.find("Deleting 3 files and 0 subdirectories in directory:"), std::string::npos);
  EXPECT_FALSE(OnDisk("TWO"));
  EXPECT_EQ(FindNodeByPath("C:\\TWO\\"), nullptr);
}

// A link to a read-only file and a dangling link go as themselves; the file the link led
// to keeps its data and its protection.
TEST_F(DirCommandsTest, EraseTakesLinksToFilesAsThemselves) {
  Layout();
  const std::string outside = drive().home() + "/outside";
  fs::create_directories(outside);
  std::ofstream(outside + "/ro.txt") << "kept";
  ::chmod((outside + "/ro.txt").c_str(), 0444);
  ASSERT_EQ(::symlink((outside + "/ro.txt").c_str(), drive().Host("TWO/TORO").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/none").c_str(), drive().Host("TWO/DANGLING").c_str()), 0);
  LoadTree('C', false);
  Run("C:\\TWO\\", {'e', 'a', 27, 13});
  EXPECT_FALSE(OnDisk("TWO")) << screens_;
  EXPECT_EQ(screens_.find("Cannot delete"), std::string::npos) << screens_;
  std::ifstream in(outside + "/ro.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  EXPECT_EQ(fs::status(outside + "/ro.txt").permissions() & fs::perms::owner_write, fs::perms::none);
}

// The child: BIG with many files erased with E, All, the fault shim's calls counted in BIG
// from the erase on. It reports what BIG holds after, whether its node is still in the tree,
// and the screens.
TEST_F(DirCommandsTest, DISABLED_EraseOnASickDisk) {
  Layout();
  for (int i = 0; i < 300; ++i) drive().WriteFile("BIG/F" + std::to_string(1000 + i) + ".DAT", "old");
  LoadTree('C', false);
  test::ArmFaults(drive().Host("BIG"));
  Run("C:\\BIG\\", {'e', 'a', 27, 13});
  test::DisarmFaults();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(drive().Host("BIG"), fs::directory_options::none))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  std::string names;
  for (const std::string& n : left) {
    std::ifstream in(drive().Host("BIG/" + n));
    names += n + ":" + std::string(std::istreambuf_iterator<char>(in), {}) + " ";
  }
  test::ChildReport("left=" + names);
  test::ChildReport(std::string("node=") + (FindNodeByPath("C:\\BIG\\") ? "kept" : "gone"));
  test::ChildReport("screens:\n" + screens_);
}

// The unlinks of an erase run on several threads; the first file that stays is named, the
// erase stops there and the directory keeps its node. A file replaced by another program
// between the listing and its unlink is not erased.
TEST(DirCommandsFaults, AnEraseThatFailsNamesTheFileThatStayed) {
  const std::string mark = (fs::temp_directory_path() / "quim-erase-swap-XXXXXX").string();
  std::string dir = mark;
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  struct Case {
    const char* call;
    const char* error;
    int at;
    const char* content;  // of the one file left
    const char* reason;
  };
  const Case cases[] = {
      {"unlinkat", "EIO", 150, "old", "DOS error 31"},
      {"unlinkat", "EIO", 1, "old", "DOS error 31"},
      {"fstatat", "SWAP", 120, "new", "DOS error 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + c.error + " at " + std::to_string(c.at));
    std::ofstream(dir + "/NEW.DAT") << "new";
    const test::ChildRun run = test::RunChild(
        "DirCommandsTest.DISABLED_EraseOnASickDisk",
        {std::string("QUIM_FAULT_CALL=") + c.call, std::string("QUIM_FAULT_ERRNO=") + c.error,
         "QUIM_FAULT_AT=" + std::to_string(c.at), "QUIM_FAULT_TIMES=1", "QUIM_FAULT_MARK=" + dir + "/NEW.DAT"},
        true);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string left = test::ReportValue(run.report, "left");
    ASSERT_EQ(Count(left, ":"), 1) << left;
    EXPECT_NE(left.find(std::string(":") + c.content), std::string::npos) << left;
    EXPECT_EQ(test::ReportValue(run.report, "node"), "kept");
    // The message names the file that stayed, and why.
    const std::string name = left.substr(0, left.find(':'));
    EXPECT_NE(run.report.find("Cannot delete file:"), std::string::npos) << run.report;
    EXPECT_NE(run.report.find("C:\\BIG\\" + name), std::string::npos) << run.report;
    EXPECT_NE(run.report.find(c.reason), std::string::npos) << run.report;
  }
  fs::remove_all(dir);
}

// A link inside the erased tree, or the erased directory itself a link: the link goes, the
// directory it points to keeps every file. A stale tree whose path runs through a link is
// refused.
TEST_F(DirCommandsTest, EraseNeverFollowsLinks) {
  struct Case {
    const char* what;
    std::string linkAt;  // relative host path of the link to the outside directory
    bool staleBelow;     // the tree still has SUB below the link
    std::string start;
    std::vector<uint16_t> keys;
    std::string gone;
    std::string message;
  };
  const Case cases[] = {
      {"a link inside the tree", "TWO/LINK", false, "C:\\TWO\\", {'e', 'a'}, "TWO", ""},
      {"the erased directory is a link", "LINK", false, "C:\\LINK\\", {'e'}, "LINK", ""},
      // The directory the tree knew was replaced by a link behind Quim's back: nothing goes.
      {"a link with a stale subtree", "STALE", true, "C:\\STALE\\", {'e', 'a', 13}, "", "DOS error 3"},
      {"a directory seen through a link", "STALE", true, "C:\\STALE\\SUB\\", {'e', 27}, "",
       "It lies inside a linked or mounted directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout();
    const std::string outside = drive().home() + "/outside";
    fs::create_directories(outside + "/SUB");
    std::ofstream(outside + "/keep.txt") << "k";
    std::ofstream(outside + "/SUB/keep2.txt") << "k";
    if (c.staleBelow) {
      drive().MakeDir(c.linkAt + "/SUB");
      LoadTree('C', false);
      // Moved away rather than removed, so that the link cannot take its inode.
      fs::remove_all(drive().home() + "/replaced");
      fs::rename(drive().Host(c.linkAt), drive().home() + "/replaced");
    }
    ASSERT_EQ(::symlink(outside.c_str(), drive().Host(c.linkAt).c_str()), 0);
    if (!c.staleBelow) LoadTree('C', false);
    ASSERT_NE(FindNodeByPath(c.start), nullptr);
    Run(c.start, c.keys);
    EXPECT_EQ(OnDisk(c.gone.empty() ? c.linkAt : c.gone), c.gone.empty());
    if (!c.message.empty()) {
      EXPECT_NE(screens_.find(c.message), std::string::npos) << screens_;
    }
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
    EXPECT_TRUE(fs::exists(outside + "/SUB/keep2.txt"));
  }
}

// A directory that cannot be removed (the current directory of drive D:) stops the erase
// with its message; the files and directories before it are gone, the tree shows the rest.
TEST_F(DirCommandsTest, EraseStopsAtTheFirstFailure) {
  Layout();
  setenv("QUIM_DRIVES", ("C=" + drive().root() + ";D=" + drive().Host("ONE/ONE2")).c_str(), 1);
  drive().Reinit();
  LoadTree('C', false);
  Run("C:\\ONE\\", {'e', 'a', 27, 13});
  EXPECT_NE(screens_.find("Cannot delete directory:"), std::string::npos);
  EXPECT_NE(screens_.find("DOS error 16"), std::string::npos);
  EXPECT_FALSE(OnDisk("ONE/a.txt"));
  EXPECT_FALSE(OnDisk("ONE/ONE1"));
  EXPECT_TRUE(OnDisk("ONE/ONE2"));
  EXPECT_EQ(FindNodeByPath("C:\\ONE\\ONE1\\"), nullptr);
  EXPECT_NE(FindNodeByPath("C:\\ONE\\ONE2\\"), nullptr);
  EXPECT_EQ(C().treeModified, 1);
}

// The DOS current directory leaves an erased directory for the new highlight, and stays
// where it is when it lies elsewhere.
TEST_F(DirCommandsTest, EraseAndTheCurrentDirectory) {
  struct Case {
    const char* what;
    std::string before, erased, after;
  };
  const Case cases[] = {
      {"inside the erased tree", "C:\\ONE\\ONE1", "C:\\ONE\\", "THREE"},
      {"elsewhere", "C:\\TWO", "C:\\ONE\\", "TWO"},
      {"the erased empty directory", "C:\\TWO", "C:\\TWO\\", "THREE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout();
    ASSERT_TRUE(DosChDir(c.before));
    Run(c.erased, {'e', 'a'});
    EXPECT_EQ(FindNodeByPath(c.erased), nullptr);
    std::string cur;
    DosGetCurDir(CurDirDrive::Letter('C'), cur);
    EXPECT_EQ(cur, c.after);
  }
}

TEST_F(DirCommandsTest, EraseTakesTheDirectoryShownAndNoOther) {
  struct Case {
    const char* what;
    std::vector<std::string> dirs;  // each with a file inside
    std::string made;               // made through Quim after the scan ("" none)
    std::string erased;             // the node erased
    std::string gone;               // the host directory that must go; the rest stay
  };
  const Case cases[] = {
      {"a sibling made after the scan takes no alias of another", {"ERA5/abcdef 1", "ERA5/abcdef 2"},
       "C:\\ERA5\\abcdef 0", "C:\\ERA5\\ABCDEF~2\\", "ERA5/abcdef 2"},
      {"two names that show alike", {"ERA3/\xE6\x97\xA5\xE6\x9C\xAC", "ERA3/\xE4\xB8\xAD\xE5\x9B\xBD"}, "",
       "C:\\ERA3\\__~1\\", "ERA3/\xE4\xB8\xAD\xE5\x9B\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout();
    for (const std::string& d : c.dirs) drive().WriteFile(d + "/a.txt", d);
    LoadTree('C', false);
    if (!c.made.empty()) {
      ASSERT_TRUE(DosMkDir(c.made, true));
    }
    ASSERT_NE(FindNodeByPath(c.erased), nullptr);
    Run(c.erased, {'e', 'a'});
    for (const std::string& d : c.dirs) {
      EXPECT_EQ(OnDisk(d), d != c.gone) << d << screens_;
      if (d != c.gone) {
        EXPECT_TRUE(OnDisk(d + "/a.txt")) << d;
      }
    }
  }
}

// A node read from the log stands for its own directory of this run or for none: never for
// a twin that differs in case, and the question names it as this run does.
TEST_F(DirCommandsTest, ALoggedNodeIsItsOwnDirectoryOrNone) {
  struct Case {
    const char* what;
    std::vector<std::string> dirs;  // each with a file inside
    std::string removed;            // between the two runs
    std::string erased;             // the node erased, by its name in the log
    std::string asked;              // the path the question names ("" no question)
    std::string gone;               // the directory that goes; the others stay
  };
  const Case cases[] = {
      {"the node of a removed twin erases nothing", {"Src", "src"}, "Src", "C:\\SRC\\", "", ""},
      {"aliases given afresh", {"TWIN", "Twin", "twin"}, "TWIN", "C:\\TWIN~1\\", "C:\\TWIN", "Twin"},
      // Both show as ??, and the one left takes the alias __~1 of the one that went.
      {"names that show alike", {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE4\xB8\xAD\xE5\x9B\xBD"},
       "\xE4\xB8\xAD\xE5\x9B\xBD", "C:\\__~1\\", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout();
    for (const std::string& d : c.dirs) drive().WriteFile(d + "/in.txt", d);
    saveTree_ = 1;
    LoadTree('C', false);  // scanned and logged
    FreeAllTrees();
    fs::remove_all(drive().Host(c.removed));
    drive().Reinit();  // the next run gives the aliases afresh
    DosChDir("C:\\");
    LoadTree('C', true);
    ASSERT_EQ(C().treeRoot->verified, 0);
    ASSERT_NE(FindNodeByPath(c.erased), nullptr);
    Run(c.erased, {'e', 'y', 'y', 27});
    saveTree_ = 0;
    for (const std::string& d : c.dirs) {
      if (d == c.removed) continue;
      EXPECT_EQ(OnDisk(d + "/in.txt"), d != c.gone) << d << screens_;
    }
    // The question's second line is the path.
    const std::string question = "The selected directory contains files and/or subdirectories:";
    const std::size_t at = screens_.find(question);
    EXPECT_EQ(at != std::string::npos, !c.asked.empty()) << screens_;
    if (at != std::string::npos) {
      const std::size_t line = screens_.find('\n', screens_.find('\n', at) + 1) + 1;
      const std::string pathLine = screens_.substr(line, screens_.find('\n', line) - line);
      EXPECT_NE(pathLine.find(" " + c.asked + " "), std::string::npos) << pathLine << screens_;
    }
  }
}

TEST_F(DirCommandsTest, RenameDirectory) {
  struct Case {
    const char* what;
    bool longNames;
    std::string start;
    std::vector<uint16_t> keys;
    std::string renamed, gone;  // relative host paths ("" none)
    std::string chosen;
    std::string longName;
    std::string message;
  };
  const Case cases[] = {
      {"a long name", true, "C:\\TWO\\", Keys({{'r', kCtrlY}, Type("Second Folder"), {13, 13}}),
       "Second Folder", "TWO", "C:\\SECOND~1\\", "Second Folder\\", ""},
      {"F7 on plain DOS", false, "C:\\TWO\\", Keys({{Ext(kF7), kCtrlY}, Type("zed"), {13, 13}}),
       "ZED", "TWO", "C:\\ZED\\", "", ""},
      {"Esc keeps the name", true, "C:\\TWO\\", Keys({{'r', kCtrlY}, Type("X"), {27, 13}}), "", "",
       "C:\\TWO\\", "TWO\\", ""},
      {"a change of case only", true, "C:\\TWO\\", Keys({{'r', kCtrlY}, Type("two"), {13, 13}}),
       "two", "TWO", "C:\\TWO\\", "two\\", ""},
      {"an existing name", true, "C:\\TWO\\", Keys({{'r', kCtrlY}, Type("one"), {13, 27, 13}}), "",
       "", "C:\\TWO\\", "TWO\\", "File or directory allready"},
      {"an existing name on plain DOS", false, "C:\\TWO\\",
       Keys({{'r', kCtrlY}, Type("ONE"), {13, 27, 13}}), "", "", "C:\\TWO\\", "",
       "exist with the same name."},
      {"the root", true, "C:\\", {'r', 27, 13}, "", "", "C:\\", "C:\\", "Cannot rename root directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout(c.longNames);
    EXPECT_EQ(Run(c.start, c.keys), c.chosen);
    if (!c.message.empty()) {
      EXPECT_NE(screens_.find(c.message), std::string::npos);
    }
    if (!c.renamed.empty()) {
      EXPECT_TRUE(fs::is_directory(drive().Host(c.renamed)));
      EXPECT_EQ(C().treeModified, 1);
    }
    if (!c.gone.empty()) {
      EXPECT_FALSE(OnDisk(c.gone));
    }
    if (c.longNames) {
      EXPECT_EQ(NodeLongName(FindNodeByPath(c.chosen)), c.longName);
    }
    // Still sorted: the tree is what a fresh scan gives.
    const std::vector<std::string> tree = Dump(C().treeRoot);
    LoadTree('C', false);
    EXPECT_EQ(tree, Dump(C().treeRoot));
  }
}

TEST_F(DirCommandsTest, RenameLengthLimits) {
  struct Case {
    const char* what;
    bool longNames;
    std::string newName;
    std::string message;
  };
  const Case cases[] = {
      {"long names: the long path", true, "ABCDEFGHIJ",
       "Path length of long names 256 is more than 255 characters."},
      // One limit in every message: the short paths count with the directory's backslash.
      {"long names: the short path", true, "ABCDEFGHI",
       "Path length of short names 256 is more than 255 characters."},
      {"plain DOS", false, "ABCDEFGH.I", "Path length 257 is more than 255 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout(c.longNames);
    // G's parent path is 246 long.
    Run(kDeepPath + "G\\", Keys({{'r', kCtrlY}, Type(c.newName), {13, 27}}));
    EXPECT_NE(screens_.find(c.message), std::string::npos);
    EXPECT_NE(screens_.find("Renaming canceled."), std::string::npos);
    EXPECT_TRUE(OnDisk(kDeep + "/G"));
  }
}

// Under long names the directory's long path counts too, where it is longer than the
// short parent with the new name.
TEST_F(DirCommandsTest, RenameKeepsTheLongPathWithinTheLimit) {
  Layout(true);
  std::string rel;
  for (int i = 0; i < 14; ++i) rel += std::string(i ? "/" : "") + "Long Name " + std::to_string(1000 + i);
  MakeDirs({rel + "/X"});
  LoadTree('C', false);
  TreeNode* x = C().treeRoot->down;
  while (x && NodeLongName(x) != "Long Name 1000\\") x = x->next;
  ASSERT_NE(x, nullptr);
  while (x->down) x = x->down;
  ASSERT_EQ(NodeDisplayPath(x->upper).size(), 213u);
  const std::string start = NodePathUnchecked(x);
  // 213 + 43 is one past the limit; the short form (129 + 43) would fit.
  for (std::size_t length : {43, 42}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    Run(start, Keys({{'r', kCtrlY}, Type(name), {13, 27}}));
    const bool fits = length == 42;
    EXPECT_EQ(screens_.find("Path length of long names 256 is more than 255 characters.") == std::string::npos,
              fits);
    EXPECT_EQ(OnDisk(rel + "/" + name), fits);
    EXPECT_EQ(OnDisk(rel + "/X"), !fits);
  }
}

// The child: TWO renamed to ZED while the host refuses every rename, with long names or
// without (QUIM_CHILD_PLAIN). It reports what is on the disk and in the tree after, and the
// screens.
TEST_F(DirCommandsTest, DISABLED_RenameRefusedByTheHost) {
  Layout(::getenv("QUIM_CHILD_PLAIN") == nullptr);
  test::ArmFaults(drive().root());
  Run("C:\\TWO\\", Keys({{'r', kCtrlY}, Type("ZED"), {13, 27, 13}}));
  test::DisarmFaults();
  test::ChildReport(std::string("disk=") + (OnDisk("TWO") ? "TWO" : "") + (OnDisk("ZED") ? "ZED" : ""));
  test::ChildReport(std::string("node=") + (FindNodeByPath("C:\\TWO\\") ? "TWO" : "") +
                    (FindNodeByPath("C:\\ZED\\") ? "ZED" : ""));
  test::ChildReport("screens:\n" + screens_);
}

// Each kind of names says the refusal its own way; the directory and its node keep the
// old name.
TEST(DirCommandsFaults, ARenameTheHostRefusesChangesNothing) {
  struct Case {
    bool longNames;
    std::vector<std::string> lines;  // of the message, in this order
  };
  const Case cases[] = {
      {true, {"Can't rename directory:", "C:\\ZED", "Reason: DOS error 31"}},
      {false, {"DOS cannot rename this Directory.", "DOS error 31"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longNames ? "long names" : "plain DOS");
    std::vector<std::string> env = {"QUIM_FAULT_CALL=renameat2", "QUIM_FAULT_ERRNO=EIO", "QUIM_FAULT_TIMES=0"};
    if (!c.longNames) env.push_back("QUIM_CHILD_PLAIN=1");
    const test::ChildRun run = test::RunChild("DirCommandsTest.DISABLED_RenameRefusedByTheHost", env, true);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(test::ReportValue(run.report, "disk"), "TWO");
    EXPECT_EQ(test::ReportValue(run.report, "node"), "TWO");
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      at = run.report.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n" << run.report;
    }
  }
}

// Renaming the directory the file panel shows: the DOS current directory and the panel's
// path follow, so the panel reads the same directory again.
TEST_F(DirCommandsTest, RenameTheCurrentDirectory) {
  for (bool longNames : {true, false}) {
    SCOPED_TRACE(longNames ? "long names" : "plain DOS");
    Layout(longNames);
    ASSERT_TRUE(DosChDir("C:\\TWO"));
    LoadTree('C', false);
    ASSERT_EQ(NodePathUnchecked(C().currentNode), "C:\\TWO\\");
    CurrentPanel->path = "C:\\TWO";
    Run("C:\\TWO\\", Keys({{'r', kCtrlY}, Type("ZED"), {13}}));
    std::string cur;
    DosGetCurDir(CurDirDrive::Letter('C'), cur);
    EXPECT_EQ(cur, "ZED");
    EXPECT_EQ(CurrentPanel->path.view(), "C:\\ZED");
    EXPECT_EQ(NodePathUnchecked(C().currentNode), "C:\\ZED\\");
  }
}

// The whole program: an erase in the Change Directory Panel, then Esc; the file panel no
// longer lists the erased directory.
TEST(DirCommandsSession, TheFilePanelFollowsAnErase) {
  const uint8_t displayMode = LfnDisplayMode();  // the program's start-up sets its own
  test::QuimSession session;
  session.drive().MakeDir("ONE");
  session.drive().MakeDir("TWO");
  session.drive().WriteFile("ONE/inside.txt", "x");
  ASSERT_TRUE(session.Start());
  std::vector<uint16_t> script = {'d', Ext(kDown), 'e', 'a', 27};
  std::size_t next = 0;
  session.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (next < script.size()) b.PushKey(script[next++]);
  });
  session.Run({});
  EXPECT_FALSE(fs::exists(session.drive().Host("ONE")));
  bool listed = false;
  for (int i = 0; i < CurrentPanel->count; ++i)
    listed |= FileTable[i].name.view() == "ONE";
  EXPECT_FALSE(listed);
  session.keys().SetEmptyQueueHook(nullptr);
  session.RunToEnd();
  SetLfnDisplayMode(displayMode);
}

}  // namespace
}  // namespace quim

namespace quim {
namespace {

// A directory near the path limit is still named by its entry: a directory put in its
// place behind Quim's back is never erased for it, however little room its path leaves.
TEST_F(DirCommandsTest, ADeepDirectoryKeepsItsIdentity) {
  Layout();
  std::string rel;
  while (3 + rel.size() + 9 <= 246) rel += "ABCDEFGH/";
  rel += "LEAFLEAF";  // the path takes all 255 characters
  drive().WriteFile(rel + "/own.txt", "own");
  LoadTree('C', false);
  std::string dos = "C:\\" + rel + "\\";
  std::replace(dos.begin(), dos.end(), '/', '\\');
  ASSERT_EQ(dos.size(), 255u);
  TreeNode* leaf = FindNodeByPath(dos);
  ASSERT_NE(leaf, nullptr);
  ASSERT_TRUE(NodePath(leaf).HasRefs());
  // Replaced: the old directory moves away, a new one of the same name takes its place.
  fs::rename(drive().Host(rel), drive().Host("moved"));
  drive().WriteFile(rel + "/victim.txt", "victim");
  Run(dos, {'e', 'a'});
  EXPECT_TRUE(OnDisk(rel + "/victim.txt")) << screens_;
  EXPECT_TRUE(OnDisk("moved/own.txt"));
}

}  // namespace
}  // namespace quim
