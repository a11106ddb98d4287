// The File Find panel (Ctrl-F2) through the whole program: masks and the filter over a
// small tree with long names, the hit list, and what F2, F8, F9 and F10 do on a hit.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <filesystem>
#include <string>

#include "base/strings.h"
#include "fileops/find_files.h"
#include "fileops_fixture.h"
#include "panel/file_filter.h"
#include "panel/file_table.h"
#include "support/screen_dump.h"
#include "support/test_child.h"
#include "tree/tree_log.h"
#include "tree/tree_model.h"

namespace quim {
namespace {

using test::Keys;
using test::Stage;
using test::TwoDrives;

constexpr uint16_t kEnter = 13, kEsc = 27, kClear = 25;  // Ctrl-Y empties the name field
const uint16_t kCtrlF2 = ExtKey(0x5F);
const uint16_t kF2 = ExtKey(0x3C), kF5 = ExtKey(0x3F), kF8 = ExtKey(0x42), kF10 = ExtKey(0x44);
const uint16_t kDown = ExtKey(test::kScanDown);

// Ctrl-F2 and the mask typed into the filter dialog (the rest of the filter as it is).
std::vector<uint16_t> FindKeys(std::string_view masks) {
  std::vector<uint16_t> k = {kCtrlF2, kClear};
  for (uint16_t c : Keys(masks)) k.push_back(c);
  k.push_back(kEnter);
  return k;
}

void MakeTree(TwoDrives& t) {
  t.WriteC("notes.txt", "n");
  t.WriteC("old.bak", "o");
  t.WriteC("Sub Dir/Report Final.txt", "report");
  t.WriteC("Sub Dir/Deeper Level/Old Draft.bak", "draft");
  t.WriteC("Sub Dir/Deeper Level/scratch.tmp", "scratch scratch");
  t.WriteC("other/keep.bak", "k");
  t.WriteC("other/big.dat", std::string(5000, 'b'));
}

// The hits in the order they were offered: each highlighted hit line's name column.
std::vector<std::string> Offered(const TwoDrives& t) {
  std::vector<std::string> hits;
  for (const std::string& shot : t.shots()) {
    if (shot.find("2JmpDir") == std::string::npos) continue;
    std::size_t begin = 0;
    // The bar is the hit whose key bar is up: the last written line of the list.
    std::string last;
    for (std::size_t end; (end = shot.find('\n', begin)) != std::string::npos; begin = end + 1) {
      std::string line = shot.substr(begin, end - begin);
      if (line.size() >= 50 && line.rfind("C:\\", 0) == 0) last = TrimRight(line.substr(0, 50));
    }
    hits.push_back(last);
  }
  return hits;
}

TEST(FindSession, MasksAndFilterOverTheTree) {
  struct Case {
    const char* name;
    const char* masks;
    std::vector<uint16_t> filterKeys;  // further keys in the dialog before Enter
    std::vector<std::string> hits;
  };
  const std::vector<Case> cases = {
      {"a long-name mask finds a file two levels down", "REPORT*", {},
       {"C:\\Sub Dir\\Report Final.txt"}},
      // The tree is in short-name order: OTHER before SUBDIR~1.
      {"each mask searches the whole tree in turn", "*.BAK;*.TMP", {},
       {"C:\\old.bak", "C:\\other\\keep.bak", "C:\\Sub Dir\\Deeper Level\\Old Draft.bak",
        "C:\\Sub Dir\\Deeper Level\\scratch.tmp"}},
      {"the size bounds count", "*.*", {kDown, kDown, kDown, kClear, '1', '0', '0', '0'},
       {"C:\\other\\big.dat"}},
      {"nothing found", "NONE*.*", {}, {}},
      // Deeper Level has no subdirectory: the scan passed its names by without aliases.
      {"a mask that only an alias matches", "*~1.BAK", {}, {"C:\\Sub Dir\\Deeper Level\\Old Draft.bak"}},
      // The standard to-date, the largest the filter holds, has no upper bound.
      {"a file dated after 2040", "*.DAT", {}, {"C:\\other\\big.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    MakeTree(t);
    using namespace std::chrono;
    const system_clock::time_point in2050(sys_days{year{2050} / 3 / 1}.time_since_epoch());
    std::filesystem::last_write_time(t.C("other/big.dat"), file_clock::from_sys(in2050));
    std::vector<uint16_t> start = FindKeys(c.masks);
    start.insert(start.end() - 1, c.filterKeys.begin(), c.filterKeys.end());
    std::vector<Stage> stages = {{start}};
    for (std::size_t i = 0; i < c.hits.size(); ++i) stages.push_back({{kEnter}});
    stages.push_back({{' '}});  // the closing message
    t.Run(stages);
    SetFindFilter(StandardFileFilter());
    EXPECT_EQ(Offered(t), c.hits) << t.AllShots();
    EXPECT_EQ(t.Shown("No more files found matching"), 1);
    EXPECT_EQ(t.Shown("Press any key to return..."), 1);
    EXPECT_GT(t.Shown("File                                                     Bytes Attr     Date"), 0);
  }
}

TEST(FindSession, TheHitLineAndItsKeyBar) {
  TwoDrives t;
  MakeTree(t);
  t.Run({{FindKeys("*.DAT")}, {{kEnter}}, {{' '}}});
  SetFindFilter(StandardFileFilter());
  ASSERT_GE(t.shots().size(), 1u);
  const std::string& shot = t.shots()[0];
  EXPECT_NE(shot.find(PadRight("C:\\other\\big.dat", 50) + "       5.000 --a- "), std::string::npos) << shot;
  EXPECT_NE(shot.find("1Help  2JmpDir3Exit  4      5Next  6      7      8View  9Edit  0Delete"), std::string::npos);
  EXPECT_NE(shot.find("File Find Panel"), std::string::npos);
}

TEST(FindSession, ShortNamesOnAPlainHost) {
  TwoDrives t({"QUIM_LFN=0"});
  MakeTree(t);
  t.Run({{FindKeys("REPORT*.TXT")}, {{kEnter}}, {{' '}}});
  SetFindFilter(StandardFileFilter());
  EXPECT_EQ(Offered(t), std::vector<std::string>{"C:\\SUBDIR~1\\REPORT~1.TXT"}) << t.AllShots();
  EXPECT_GT(t.Shown("Scanning C:\\SUBDIR~1 "), 0);
}

TEST(FindSession, JumpToTheHitsDirectory) {
  TwoDrives t;
  MakeTree(t);
  t.Run({{FindKeys("OLD*.BAK")}, {{kEnter}}, {{kF2}}});
  SetFindFilter(StandardFileFilter());
  EXPECT_EQ(CurrentPanel->longPath.view(), "C:\\Sub Dir\\Deeper Level") << t.AllShots();
  const FileEntry& e = FileTable[CurrentIndex()];
  EXPECT_EQ(e.longName.view(), "Old Draft");
  EXPECT_EQ(t.Shown("No more files found matching"), 0);
}

TEST(FindSession, JumpToAFileThePanelFilterHides) {
  TwoDrives t;
  MakeTree(t);
  // F7: the panel shows only *.TXT; then the search for the .bak in other.
  std::vector<uint16_t> keys = {ExtKey(0x41), kClear};
  for (uint16_t c : Keys("*.TXT")) keys.push_back(c);
  keys.push_back(kEnter);
  t.Run({{keys}, {FindKeys("KEEP.BAK")}, {{kF2}}, {{' '}}});
  SetFindFilter(StandardFileFilter());
  EXPECT_EQ(t.Shown("The current file filter *.TXT does not"), 1) << t.AllShots();
  EXPECT_EQ(t.Shown("contain the located File."), 1);
  EXPECT_EQ(t.Shown("Cannot focus on the located file."), 1);
  EXPECT_EQ(CurrentPanel->longPath.view(), "C:\\other");
}

TEST(FindSession, ViewAndEditAHit) {
  TwoDrives t;
  MakeTree(t);
  t.Run({{FindKeys("REPORT*")}, {{kF8}}, {{kEsc}}, {{ExtKey(0x43)}}, {{kEsc}}, {{kF5}}, {{' '}}});
  SetFindFilter(StandardFileFilter());
  EXPECT_GT(t.Shown("File View Panel"), 0) << t.AllShots();
  EXPECT_GT(t.Shown("report"), 0);
  EXPECT_GT(t.Shown("File Edit Panel"), 0);
  // Back on the hit after each, then the search ends normally.
  EXPECT_EQ(t.Shown("2JmpDir"), 3);
  EXPECT_EQ(t.Shown("No more files found matching"), 1);
}

TEST(FindSession, AReadOnlyHitIsNotEdited) {
  TwoDrives t;
  MakeTree(t);
  TwoDrives::MakeReadOnly(t.C("Sub Dir/Report Final.txt"));
  t.Run({{FindKeys("REPORT*")}, {{ExtKey(0x43)}}, {{kEsc}}, {{kF5}}, {{' '}}});
  SetFindFilter(StandardFileFilter());
  EXPECT_GT(t.Shown("it is marked as readonly."), 0) << t.AllShots();
  EXPECT_EQ(t.Shown("File Edit Panel"), 0);
  EXPECT_TRUE(TwoDrives::ReadOnly(t.C("Sub Dir/Report Final.txt")));
}

TEST(FindSession, EraseAHitOfTheCurrentDirectory) {
  TwoDrives t;
  MakeTree(t);
  t.Run({{FindKeys("*.BAK")}, {{kF10}}, {{'e'}}, {{kEsc}}});
  SetFindFilter(StandardFileFilter());
  EXPECT_FALSE(TwoDrives::Exists(t.C("old.bak"))) << t.AllShots();
  EXPECT_TRUE(TwoDrives::Exists(t.C("Sub Dir/Deeper Level/Old Draft.bak")));
  EXPECT_GT(t.Shown("Press (E) to start erasing ..."), 0);
  EXPECT_GT(t.Shown("C:\\old.bak" + std::string(38, ' ') + "           1 --a- "), 0) << t.AllShots();  // the mark fits
  EXPECT_GT(t.Shown(" del\n"), 0) << t.AllShots();
  // The panel was read again without the erased file.
  for (int i = 1; i <= CurrentPanel->count; ++i) EXPECT_NE(FileTable[i].longName.view(), "old");
  EXPECT_EQ(CurrentPanel->count, 1);  // notes.txt
}

// A link to a directory outside the drive is shown in the tree but never searched: no hit
// below it, so F10 can never reach the outside file.
TEST(FindSession, ALinkToADirectoryIsNotSearched) {
  TwoDrives t;
  MakeTree(t);
  const std::string outside = std::filesystem::path(t.D("")).parent_path().string() + "/outside";
  TwoDrives::Write(outside + "/p1.txt", "outside");
  std::filesystem::create_directories(t.C("X"));
  std::filesystem::create_directory_symlink(outside, t.C("X/L"));
  t.Run({{FindKeys("P1.TXT")}, {{kF10}}, {{'e'}}, {{' '}}, {{' '}}});
  SetFindFilter(StandardFileFilter());
  EXPECT_EQ(Offered(t), std::vector<std::string>{}) << t.AllShots();
  EXPECT_EQ(t.Shown("No more files found matching"), 1);
  EXPECT_EQ(TwoDrives::Read(outside + "/p1.txt"), "outside");
}

// A tree read from its log whose node lost its directory (Src went, src stays): the search
// passes the node by instead of finding src's files a second time under it.
TEST(FindSession, ANodeOfTheLogWithoutItsDirectoryIsPassedBy) {
  TwoDrives t;
  std::filesystem::create_directories(t.C("Src"));
  t.WriteC("src/only.txt", "o");
  auto fromLog = [&t] {
    FreeAllTrees();
    LoadTree('C', false);
    SaveTreeLog('C');
    FreeAllTrees();
    std::filesystem::remove_all(t.C("Src"));
    LoadTree('C', true);
  };
  t.Run({{{}, fromLog}, {FindKeys("ONLY.TXT")}, {{kEnter}}, {{kEnter}}, {{' '}}});
  SetFindFilter(StandardFileFilter());
  EXPECT_EQ(Offered(t), std::vector<std::string>{"C:\\src\\only.txt"}) << t.AllShots();
}

// A deep directory: "Scanning " and its path fit on the subtitle row, the title row keeps
// only the title, and the end of the path (the directory searched) is shown.
TEST(FindSession, TheScanningLineFitsTheScreen) {
  TwoDrives t;
  const std::string deep = "Level One Directory/Second Level Directory/Third Dir/The Fourth Level Directory Name Here";
  t.WriteC(deep + "/found.dat", "f");
  t.Run({{FindKeys("FOUND.DAT")}, {{kEnter}}, {{' '}}});
  SetFindFilter(StandardFileFilter());
  ASSERT_GE(t.shots().size(), 1u);
  const std::string& shot = t.shots()[0];
  const std::string title = shot.substr(0, shot.find('\n'));
  const std::string subtitle = shot.substr(title.size() + 1, shot.find('\n', title.size() + 1) - title.size() - 1);
  EXPECT_EQ(title, std::string(32, ' ') + "File Find Panel" + std::string(33, ' ')) << shot;
  const std::size_t at = subtitle.find("Scanning C:\\Level One Directory\\...\\");
  ASSERT_NE(at, std::string::npos) << shot;
  EXPECT_EQ(subtitle.substr(0, at), std::string(at, ' ')) << shot;
  const std::string end = "\\The Fourth Level Directory Name Here";
  EXPECT_EQ(TrimRight(subtitle).substr(TrimRight(subtitle).size() - end.size()), end) << shot;
}

// A find that reads the tree itself tries the masks on the names of each directory as the
// scan lists it, and searches only where a name may match: the same hits, in the same order,
// as a find over a tree read before. Links (to a directory outside, to a file, to nothing),
// several masks and masks that only aliases match, with long names and on a plain host.
TEST(FindSession, ReadingTheTreeForTheFindFindsWhatALoadedTreeDoes) {
  struct Case {
    const char* masks;
    std::size_t hits;
  };
  const Case cases[] = {{"*.TXT;*.BAK", 8}, {"??????~1.*", 2}, {"REPORT~1.TXT;OLDDRA~?.BAK;NONE~1.*", 2}};
  for (const char* lfn : {"QUIM_LFN=1", "QUIM_LFN=0"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(lfn) + " " + c.masks);
      std::vector<std::vector<std::string>> offered;
      for (bool loaded : {false, true}) {
        TwoDrives t({lfn});
        MakeTree(t);
        const std::string outside = std::filesystem::path(t.D("")).parent_path().string() + "/outside";
        TwoDrives::Write(outside + "/p1.txt", "outside");
        TwoDrives::Write(outside + "/deep/p2.bak", "outside");
        std::filesystem::create_directory_symlink(outside, t.C("other/ln"));
        std::filesystem::create_symlink(t.C("notes.txt"), t.C("other/link.txt"));
        std::filesystem::create_symlink(t.C("nowhere.txt"), t.C("Sub Dir/dangle.txt"));
        t.WriteC("empty/none/last.txt", "l");
        auto tree = [loaded] {
          FreeAllTrees();
          if (loaded) LoadTree('C', false);
        };
        std::vector<Stage> stages = {{{}, tree}, {FindKeys(c.masks)}};
        for (int i = 0; i < 12; ++i) stages.push_back({{kEnter}});
        t.Run(stages);
        SetFindFilter(StandardFileFilter());
        offered.push_back(Offered(t));
        EXPECT_EQ(t.Shown("No more files found matching"), 1) << t.AllShots();
      }
      EXPECT_EQ(offered[0], offered[1]);
      EXPECT_EQ(offered[0].size(), c.hits) << ::testing::PrintToString(offered[0]);
      for (const std::string& hit : offered[0]) EXPECT_EQ(hit.find("\\ln\\"), std::string::npos) << hit;
    }
  }
}

// More directories than the listings kept at once: a find that reads the tree lists each
// directory once, as find(1) does, and not once for the tree and again for the mask.
constexpr int kManyDirs = 150;

TEST(FindChild, DISABLED_FindOverAFreshTree) {
  TwoDrives t;
  for (int d = 0; d < kManyDirs; ++d) t.WriteC("D" + std::to_string(d) + "/SUB/f.txt", "f");
  // Settled directories: their listings may be reused.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  t.Run({{{}, [&] {
           FreeAllTrees();
           test::ArmFaults(t.C(""));
         }},
         {FindKeys("*.NOPE")},
         {{' '}}});
  test::DisarmFaults();
  test::ChildReport(std::string("done=") + (t.Shown("No more files found matching") == 1 ? "1" : "0"));
}

TEST(FindSession, AFindThatReadsTheTreeListsEachDirectoryOnce) {
  struct Case {
    const char* call;
    int calls;  // one listing of every directory and a few more
  };
  const int dirs = 2 * kManyDirs + 1;
  // Each listing of a small directory reads it twice (its names, then the end); the mask is
  // tried on the names the scan read, without opening the directory again.
  const Case cases[] = {{"getdents64", 2 * dirs + 20}, {"openat", dirs + 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string hits = std::filesystem::temp_directory_path() / ("quim-find-hits-" + std::to_string(::getpid()));
    // The calls past those fail and are counted.
    const test::ChildRun run = test::RunChild(
        "FindChild.DISABLED_FindOverAFreshTree",
        {std::string("QUIM_FAULT_CALL=") + c.call, "QUIM_FAULT_ERRNO=EIO", "QUIM_FAULT_AT=" + std::to_string(c.calls + 1),
         "QUIM_FAULT_TIMES=0", "QUIM_FAULT_HITS=" + hits},
        true);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(test::ReportValue(run.report, "done"), "1") << run.output;
    long failed = 0;  // the shim writes its file at the first failure
    if (std::ifstream in(hits); in) in >> failed;
    std::filesystem::remove(hits);
    EXPECT_EQ(failed, 0) << "directory reads beyond one listing of each directory";
  }
}

TEST(FindSession, EscInTheFilterDialogSearchesNothing) {
  TwoDrives t;
  MakeTree(t);
  t.Run({{{kCtrlF2, kEsc}}});
  EXPECT_EQ(t.Shown("File Find Panel"), 0) << t.AllShots();
  EXPECT_EQ(t.Shown("No more files found matching"), 0);
}

}  // namespace
}  // namespace quim
