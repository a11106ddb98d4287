// Copy and Move through the whole program: C and M in the main panel, the drive picker, the
// tree as the directory chooser, the questions, and what the disk and the panel show after.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "cross_device.h"
#include "fileops/copy_engine.h"
#include "fileops_fixture.h"
#include "support/kept_file.h"
#include "panel/file_table.h"

namespace quim {
namespace {

using test::ExpectKept;
using test::FlagsOf;
using test::Kept;
using test::KeptOf;
using test::IndexOf;
using test::Keys;
using test::Stage;
using test::TwoDrives;

constexpr uint16_t kEnter = 13;
constexpr uint16_t kEsc = 27;
const uint16_t kDown = ExtKey(test::kScanDown);

std::vector<uint16_t> Cat(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Space on a (moves to b), Down to c, Space: a and c tagged.
std::vector<uint16_t> TagAandC() { return {' ', kDown, ' '}; }

// Space tags the entry and moves on; c starts the copy, d picks the drive, and Enter in the second
// stage takes the directory highlighted in the tree, the root of D:. The untagged b.txt must stay
// behind.
TEST(CopySession, TaggedFilesGoToTheRootOfD) {
  TwoDrives t;
  t.WriteC("a.txt", "alpha");
  t.WriteC("b.txt", "beta");
  t.WriteC("c.txt", "gamma");
  TwoDrives::SetMTime(t.C("a.txt"), 1'000'000'000);
  TwoDrives::MakeReadOnly(t.C("c.txt"));
  auto keys = TagAandC();
  for (uint16_t k : Keys("cd")) keys.push_back(k);
  t.Run({{keys}, {{kEnter}}});
  EXPECT_EQ(TwoDrives::Read(t.D("a.txt")), "alpha") << t.AllShots();
  EXPECT_EQ(TwoDrives::Read(t.D("c.txt")), "gamma");
  EXPECT_FALSE(TwoDrives::Exists(t.D("b.txt")));
  EXPECT_EQ(TwoDrives::MTime(t.D("a.txt")), 1'000'000'000);  // even seconds survive
  EXPECT_TRUE(TwoDrives::ReadOnly(t.D("c.txt")));             // the source's attributes
  EXPECT_FALSE(TwoDrives::ReadOnly(t.D("a.txt")));
  EXPECT_EQ(TwoDrives::List(t.D("")), (std::vector<std::string>{"a.txt", "c.txt"}));
  // A copied file changes from tagged to was-tagged, and the panel's count and byte total of
  // tagged files go back to zero with it.
  EXPECT_EQ(FlagsOf("a.txt"), kFlagWasTagged);
  EXPECT_EQ(FlagsOf("b.txt"), 0);
  EXPECT_EQ(FlagsOf("c.txt"), kFlagWasTagged);
  EXPECT_EQ(CurrentPanel->taggedCount, 0);
  EXPECT_EQ(CurrentPanel->taggedBytes, 0u);
  EXPECT_GT(t.Shown("Select the targetdirectory where to copy"), 0);
}

// Down moves the highlight to b.txt and nothing is tagged, so the command takes that one file and
// leaves a.txt alone.
TEST(CopySession, WithoutTagsTheHighlightedFileIsCopied) {
  TwoDrives t;
  t.WriteC("a.txt", "alpha");
  t.WriteC("b.txt", "beta");
  t.Run({{{kDown, 'c', 'd'}}, {{kEnter}}});
  EXPECT_EQ(TwoDrives::List(t.D("")), (std::vector<std::string>{"b.txt"})) << t.AllShots();
  EXPECT_EQ(FlagsOf("b.txt"), 0);  // only tagged entries get the was-tagged mark
}

TEST(CopySession, ToTheSameDirectoryIsRefused) {
  TwoDrives t;
  t.WriteC("a.txt", "alpha");
  // The first c is the command and the second the drive. Enter takes the root, where the panel
  // already is, and the last Enter closes the message.
  t.Run({{{'c', 'c'}}, {{kEnter}}, {{kEnter}}});
  EXPECT_GT(t.Shown("Cannot copy to the same directory."), 0) << t.AllShots();
  EXPECT_EQ(TwoDrives::Read(t.C("a.txt")), "alpha");
  EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{"a.txt"}));
}

// a.txt and b.txt exist on D: too; both are tagged and copied, with these answers.
TEST(CopySession, ReplaceQuestionAnswers) {
  // questions is the exact number of times the question must appear: once for each existing
  // target, unless an answer stops the copy or settles the rest.
  struct Case {
    const char* name;
    std::vector<Stage> answers;
    const char* aOnD;
    const char* bOnD;
    int questions;
    uint16_t aFlags, bFlags;
  };
  // A file that was skipped or never reached keeps its tag, and only a copied one becomes
  // was-tagged. With S then O, a.txt stays tagged with its old contents on D: while b.txt is
  // replaced. Letters work in both cases.
  const std::vector<Case> cases = {
      {"O twice", {{{'o'}}, {{'O'}}}, "new a", "new b", 2, kFlagWasTagged, kFlagWasTagged},
      {"S then O", {{{'s'}}, {{'o'}}}, "old a", "new b", 2, kFlagTagged, kFlagWasTagged},
      {"C stops", {{{'c'}}}, "old a", "old b", 1, kFlagTagged, kFlagTagged},
      {"Esc stops", {{{kEsc}}}, "old a", "old b", 1, kFlagTagged, kFlagTagged},
      {"A replaces all", {{{'a'}}}, "new a", "new b", 1, kFlagWasTagged, kFlagWasTagged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    t.WriteC("a.txt", "new a");
    t.WriteC("b.txt", "new b");
    t.WriteD("a.txt", "old a");
    t.WriteD("b.txt", "old b");
    std::vector<Stage> stages = {{{' ', ' ', 'c', 'd'}}, {{kEnter}}};
    // Each answer is a stage of its own after the Enter that picks the directory, so it goes to
    // its own question.
    stages.insert(stages.end(), c.answers.begin(), c.answers.end());
    t.Run(stages);
    EXPECT_EQ(TwoDrives::Read(t.D("a.txt")), c.aOnD) << t.AllShots();
    EXPECT_EQ(TwoDrives::Read(t.D("b.txt")), c.bOnD);
    EXPECT_EQ(t.Shown("File allready exist."), c.questions);
    EXPECT_GT(t.Shown("Replace this (O)nly, (S)kip, (C)ancel, replace (A)ll."), 0);
    EXPECT_EQ(FlagsOf("a.txt"), c.aFlags);
    EXPECT_EQ(FlagsOf("b.txt"), c.bFlags);
    // Nothing but the two files: no temporary copy is left behind.
    EXPECT_EQ(TwoDrives::List(t.D("")), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
}

// Two commands run on the same drives. The A given in the first must not carry over, so the second
// has to ask again.
TEST(CopySession, ReplaceAllLastsOneCommand) {
  TwoDrives t;
  t.WriteC("a.txt", "new a");
  t.WriteD("a.txt", "old a");
  t.Run({{{'c', 'd'}}, {{kEnter}}, {{'a'}}});
  EXPECT_EQ(TwoDrives::Read(t.D("a.txt")), "new a");
  t.WriteC("a.txt", "newer");
  t.Run({{{'c', 'd'}}, {{kEnter}}, {{'s'}}});
  EXPECT_EQ(t.Shown("File allready exist."), 1);
  // "new a" and not "newer": the question came and the s was obeyed.
  EXPECT_EQ(TwoDrives::Read(t.D("a.txt")), "new a");
}

// A read-only target does not stop the replacement, and its read-only mark goes with the old file.
// The copy is writable because the source is.
TEST(CopySession, ReadOnlyTargetIsReplacedAndGetsTheSourceAttributes) {
  TwoDrives t;
  t.WriteC("a.txt", "new a");
  t.WriteD("a.txt", "old a");
  TwoDrives::MakeReadOnly(t.D("a.txt"));
  t.Run({{{'c', 'd'}}, {{kEnter}}, {{'o'}}});
  EXPECT_EQ(TwoDrives::Read(t.D("a.txt")), "new a") << t.AllShots();
  EXPECT_FALSE(TwoDrives::ReadOnly(t.D("a.txt")));
}

// Esc waiting while files are copied stops before the next file; the one done keeps its
// copy and its mark.
TEST(CopySession, EscBetweenFilesStops) {
  // All three files are tagged. Enter, x and Esc are handed over in one stage, so the last two
  // keys are already waiting when copying begins.
  TwoDrives t;
  t.WriteC("a.txt", "a");
  t.WriteC("b.txt", "b");
  t.WriteC("c.txt", "c");
  // The x is taken by the check before the first file, the Esc by the one before the second.
  t.Run({{{' ', ' ', ' ', 'c', 'd'}}, {{kEnter, 'x', kEsc}}});
  EXPECT_EQ(TwoDrives::List(t.D("")), (std::vector<std::string>{"a.txt"})) << t.AllShots();
  EXPECT_EQ(FlagsOf("a.txt"), kFlagWasTagged);
  EXPECT_EQ(FlagsOf("b.txt"), kFlagTagged);
  EXPECT_EQ(FlagsOf("c.txt"), kFlagTagged);
}

// ---- Failing writes ---------------------------------------------------------------------
// A file-size limit on the process makes every write beyond it fail, as a full disk does.
class WriteLimit {
 public:
  // The old limits are saved first because Set builds on them. SIGXFSZ must be ignored before the
  // limit holds, since by default that signal ends the process; when it is ignored, the write just
  // returns an error.
  explicit WriteLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_ = ::signal(SIGXFSZ, SIG_IGN);
    Set(bytes);
  }
  // The limit goes back before the signal handler, so at no moment can a long write meet the limit
  // with the default handler in place.
  ~WriteLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_);
  }
  // Only the soft limit changes. The hard limit stays as saved, which is what lets the process
  // raise the soft one again later.
  void Set(rlim_t bytes) {
    rlimit l = saved_;
    l.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &l);
  }
  // Ends the limit early while SIGXFSZ stays ignored. The destructor then sets the same limits
  // once more, which changes nothing.
  void Lift() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
  void (*old_)(int) = nullptr;
};

// Reports 1000 free bytes for any drive, far less than a.txt needs. This makes a failed write look
// like a full disk; without it, the same failure counts as a damaged one, as in
// FailingWriteKeepsTheOldTarget.
bool NoFreeSpace(int, uint64_t& freeBytes) {
  freeBytes = 1000;
  return true;
}

// The hook is global, so it is taken out when the scope ends, even if a check leaves the test
// early.
struct FreeSpaceScope {
  explicit FreeSpaceScope(FreeSpaceFn fn) { SetFreeSpaceHook(fn); }
  ~FreeSpaceScope() { SetFreeSpaceHook(nullptr); }
};

// Twice the limit of 100'000 used below, so a write fails partway through the file, while "small"
// fits easily.
const std::string kBig(200'000, 'x');

TEST(CopySession, FullDiskQuestion) {
  struct Case {
    const char* name;
    uint16_t answer;
    bool copied;
    uint16_t aFlags, bFlags;
  };
  // Esc leaves both files tagged because b.txt is never reached. S leaves only a.txt tagged. R
  // must finish a.txt and then go on to b.txt.
  const std::vector<Case> cases = {
      {"Esc cancels the copy", kEsc, false, kFlagTagged, kFlagTagged},
      {"S skips the file and goes on", 's', false, kFlagTagged, kFlagWasTagged},
      {"R after a new disk copies it again", 'r', true, kFlagWasTagged, kFlagWasTagged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    t.WriteC("a.txt", kBig);
    t.WriteC("b.txt", "small");
    FreeSpaceScope full(NoFreeSpace);
    WriteLimit limit(100'000);
    t.Run({{{' ', ' ', 'c', 'd'}},
           {{kEnter}},
           {{c.answer},
            [&] {
              // This function runs while the question is on the screen, before the answer takes
              // effect, so it can look at the disk at that moment.
              EXPECT_NE(test::ScreenText().find("Targetdisk is full."), std::string::npos);
              // The partial copy is gone before the question.
              EXPECT_FALSE(TwoDrives::Exists(t.D("a.txt")));
              // Stands for the change of disk: from here on writes succeed and the free space is
              // no longer faked, so the second try after R can complete.
              limit.Lift();
              SetFreeSpaceHook(nullptr);
            }}});
    // Exactly one question in each case: after R the file must go through without being asked
    // about again.
    EXPECT_EQ(t.Shown("Press ESC to cancel copy, (S)kip file"), 1) << t.AllShots();
    EXPECT_EQ(TwoDrives::Read(t.D("a.txt")), c.copied ? kBig : "<missing>");
    EXPECT_EQ(TwoDrives::Read(t.C("a.txt")), kBig);
    EXPECT_EQ(FlagsOf("a.txt"), c.aFlags);
    EXPECT_EQ(FlagsOf("b.txt"), c.bFlags);
  }
}

// A write that fails with room left on the disk is a damaged disk: reported, the partial
// file removed, and an existing target is still there as it was.
TEST(CopySession, FailingWriteKeepsTheOldTarget) {
  // No free-space hook is set here, so the engine sees the real room on the disk and has to blame
  // the disk itself for the failed write.
  struct Case {
    const char* name;
    bool targetExists;
  };
  for (const Case& c : {Case{"new target", false}, Case{"existing target", true}}) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    t.WriteC("a.txt", kBig);
    if (c.targetExists) t.WriteD("a.txt", "old a");
    WriteLimit limit(100'000);
    std::vector<Stage> stages = {{{'c', 'd'}}, {{kEnter}}};
    // The replace question comes only if the target exists. An o sent without it would go to the
    // report instead.
    if (c.targetExists) stages.push_back({{'o'}});
    stages.push_back({{kEnter}});  // the report
    t.Run(stages);
    // The limit holds for every file the process writes, so it ends as soon as the run is over.
    limit.Lift();
    EXPECT_GT(t.Shown("Failure while copying: Target disk is damaged"), 0) << t.AllShots();
    EXPECT_GT(t.Shown("D:\\a.txt"), 0);
    EXPECT_EQ(TwoDrives::Read(t.D("a.txt")), c.targetExists ? "old a" : "<missing>");
    // Counts the entries as well, so a partial copy left under some other name would be noticed.
    EXPECT_EQ(TwoDrives::List(t.D("")).size(), c.targetExists ? 1u : 0u);
    EXPECT_EQ(TwoDrives::Read(t.C("a.txt")), kBig);
  }
}

// ---- Move ---------------------------------------------------------------------------------

// Between two drives of one file system a move renames (the files keep their inodes, so
// nothing is copied); between two file systems it copies and removes the source.
TEST(MoveSession, AcrossDrivesRenamesOnOneFileSystemAndCopiesBetweenTwo) {
  for (bool otherFs : {false, true}) {
    SCOPED_TRACE(otherFs ? "two file systems" : "one file system");
    std::optional<test::OtherFileSystems> xdev;
    if (otherFs) xdev.emplace();
    TwoDrives t;
    t.WriteC("a.txt", "alpha");
    t.WriteC("b.txt", "beta");
    t.WriteC("c.txt", "gamma");
    TwoDrives::MakeReadOnly(t.C("a.txt"));
    TwoDrives::SetMTime(t.C("c.txt"), 1'000'000'001);
    const ino_t inoA = Inode(t.C("a.txt")), inoC = Inode(t.C("c.txt"));
    auto keys = TagAandC();
    for (uint16_t k : Keys("md")) keys.push_back(k);
    t.Run({{keys}, {{kEnter}}});
    EXPECT_EQ(TwoDrives::List(t.D("")), (std::vector<std::string>{"a.txt", "c.txt"})) << t.AllShots();
    EXPECT_EQ(TwoDrives::Read(t.D("a.txt")), "alpha");
    EXPECT_TRUE(TwoDrives::ReadOnly(t.D("a.txt")));
    EXPECT_EQ(TwoDrives::MTime(t.D("c.txt")), 1'000'000'001);
    EXPECT_EQ(Inode(t.D("a.txt")) == inoA, !otherFs);
    EXPECT_EQ(Inode(t.D("c.txt")) == inoC, !otherFs);
    EXPECT_EQ(TwoDrives::List(t.C("")), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(CurrentPanel->count, 1);
    EXPECT_EQ(IndexOf("b.txt"), 1);
    EXPECT_EQ(CurrentPanel->taggedCount, 0);
    EXPECT_EQ(CurrentPanel->totalBytes, 4u);
  }
}

// Onto an existing file of another drive: the question, and O replaces it (S keeps both).
TEST(MoveSession, AcrossDrivesOntoAnExistingFile) {
  for (uint16_t answer : {uint16_t{'o'}, uint16_t{'s'}}) {
    SCOPED_TRACE(static_cast<char>(answer));
    TwoDrives t;
    t.WriteC("a.txt", "alpha");
    t.WriteD("a.txt", "old");
    t.Run({{Cat({'m'}, Keys("d"))}, {{kEnter}}, {{answer}}});
    EXPECT_EQ(t.Shown("File allready exist."), 1) << t.AllShots();
    EXPECT_EQ(TwoDrives::Read(t.D("a.txt")), answer == 'o' ? "alpha" : "old");
    EXPECT_EQ(TwoDrives::Exists(t.C("a.txt")), answer == 's');
    EXPECT_EQ(TwoDrives::List(t.D("")), (std::vector<std::string>{"a.txt"}));
  }
}

TEST(MoveSession, WithinOneDriveRenames) {
  TwoDrives t;
  t.WriteC("a.txt", "alpha");
  // This file is here to bring the directory SUB into being, so that the tree has a second entry
  // to move to.
  t.WriteC("sub/keep.txt", "k");
  TwoDrives::SetMTime(t.C("a.txt"), 1'000'000'001);
  // The tree highlights C:\ first; Down goes to SUB.
  t.Run({{{'m', 'c'}}, {{kDown}}, {{kEnter}}});
  EXPECT_EQ(TwoDrives::Read(t.C("sub/a.txt")), "alpha") << t.AllShots();
  EXPECT_FALSE(TwoDrives::Exists(t.C("a.txt")));
  EXPECT_EQ(TwoDrives::MTime(t.C("sub/a.txt")), 1'000'000'001);  // the same file, not a copy
  // IndexOf gives 0 for a name that is not in the table, whose entries start at 1.
  EXPECT_EQ(IndexOf("a.txt"), 0);
}

// A move on one drive asks before it replaces, just as a copy does. Skip and cancel must leave
// both files as they were; O removes the source and puts its contents in place of the read-only
// target.
TEST(MoveSession, WithinOneDriveOntoAnExistingFile) {
  struct Case {
    const char* name;
    uint16_t answer;
    const char* inSub;
    bool sourceLeft;
  };
  const std::vector<Case> cases = {
      {"O replaces the read-only target", 'o', "alpha", false},
      {"S skips", 's', "old", true},
      {"C cancels", 'c', "old", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    t.WriteC("a.txt", "alpha");
    t.WriteC("sub/a.txt", "old");
    TwoDrives::MakeReadOnly(t.C("sub/a.txt"));
    t.Run({{{'m', 'c'}}, {{kDown}}, {{kEnter}}, {{c.answer}}});
    EXPECT_EQ(t.Shown("File allready exist."), 1) << t.AllShots();
    EXPECT_EQ(TwoDrives::Read(t.C("sub/a.txt")), c.inSub);
    EXPECT_EQ(TwoDrives::Exists(t.C("a.txt")), c.sourceLeft);
    // The panel must agree with the disk: the entry stays if the source was left and goes if it
    // was moved.
    EXPECT_EQ(IndexOf("a.txt") != 0, c.sourceLeft);
    EXPECT_EQ(TwoDrives::List(t.C("sub")), (std::vector<std::string>{"a.txt"}));
  }
}

std::string ManyName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "File %03d.Txt", i);
  return name;
}

// Three hundred tagged files, enough to go many at once, among them files a batch must
// leave to the ordinary copy (a link, an empty and a large file) and two whose names D:
// holds: every file arrives whole under its own host name with its mode, exact times and
// extended attributes; the two questions come in the order of the files, each before
// anything after its file is copied; the answers hold.
TEST(CopySession, ManyTaggedFilesKeepAllAndAskInOrder) {
  constexpr int kFiles = 300;
  TwoDrives t;
  for (int i = 0; i < kFiles; ++i) t.WriteC(ManyName(i), "content of " + std::to_string(i));
  struct Special {
    int file;
    std::function<void(const std::string& path)> make;
  };
  const std::string elsewhere = t.D("") + "/../linked.txt";
  TwoDrives::Write(elsewhere, "what the link leads to");
  const std::vector<Special> specials = {
      {110, [](const std::string& p) { ::chmod(p.c_str(), 0640); }},
      {120, [](const std::string& p) { ::chmod(p.c_str(), 0444); }},
      {130, [](const std::string& p) { ::setxattr(p.c_str(), "user.note", "kept", 4, 0); }},
      {140, [&](const std::string& p) { std::filesystem::remove(p); ::symlink(elsewhere.c_str(), p.c_str()); }},
      {150, [](const std::string& p) { TwoDrives::Write(p, ""); }},
      {290, [](const std::string& p) { TwoDrives::Write(p, std::string(3 << 20, 'L')); }},
  };
  for (const Special& sp : specials) sp.make(t.C(ManyName(sp.file)));
  for (int i = 0; i < kFiles; ++i) {
    // Times with nanoseconds, the access time older than the write time.
    const struct timespec ts[2] = {{1'500'000'000 + i, 123}, {1'600'000'000 + i, 456'789'000}};
    ::utimensat(AT_FDCWD, t.C(ManyName(i)).c_str(), ts, 0);
  }
  std::vector<Kept> before;
  for (int i = 0; i < kFiles; ++i) before.push_back(KeptOf(t.C(ManyName(i))));
  const Kept before140 = KeptOf(elsewhere);
  t.WriteD(ManyName(100), "old 100");
  t.WriteD(ManyName(200), "old 200");

  // At each question: what is on D: of the files just before and just after the one asked about.
  std::vector<std::string> seen;
  auto look = [&](int asked) {
    return [&, asked] {
      seen.push_back(std::to_string(TwoDrives::Exists(t.D(ManyName(asked - 1)))) +
                     std::to_string(TwoDrives::Exists(t.D(ManyName(asked + 1)))));
    };
  };
  std::vector<uint16_t> tagAll(kFiles, ' ');
  for (uint16_t k : Keys("cd")) tagAll.push_back(k);
  t.Run({{tagAll}, {{kEnter}}, {{'o'}, look(100)}, {{'s'}, look(200)}});

  EXPECT_EQ(t.Shown("File allready exist."), 2) << t.AllShots();
  EXPECT_EQ(seen, (std::vector<std::string>{"10", "10"}));
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(ManyName(i));
    if (i == 200) {
      EXPECT_EQ(TwoDrives::Read(t.D(ManyName(i))), "old 200");
      continue;
    }
    Kept want = before[static_cast<std::size_t>(i)];
    if (i == 140) want = before140;  // a link is copied as what it leads to
    if (i == 100) want.atimeNs = KeptOf(t.D(ManyName(i))).atimeNs;  // an old file replaced keeps its own
    ExpectKept(KeptOf(t.D(ManyName(i))), want, ManyName(i));
  }
  // The one skipped stays tagged, every other file is marked as copied.
  int tagged = 0, wasTagged = 0;
  for (int i = 1; i <= CurrentPanel->count; ++i) {
    tagged += (FileTable[i].flags & kFlagTagged) != 0;
    wasTagged += (FileTable[i].flags & kFlagWasTagged) != 0;
  }
  EXPECT_EQ(tagged, 1);
  EXPECT_EQ(wasTagged, kFiles - 1);
  // No temporary or other name is left beside them.
  EXPECT_EQ(TwoDrives::List(t.D("")).size(), static_cast<std::size_t>(kFiles));
}

// Many tagged files of which D: holds every third, and a long stretch of new ones at the
// end: one question, answered with A, replaces all of them; the new ones are copied too.
TEST(CopySession, ManyFilesWithReplaceAll) {
  constexpr int kFiles = 600;
  TwoDrives t;
  for (int i = 0; i < kFiles; ++i) {
    t.WriteC(ManyName(i), "new " + std::to_string(i));
    if (i % 3 == 0 && i < 300) t.WriteD(ManyName(i), "old");
  }
  std::vector<uint16_t> tagAll(kFiles, ' ');
  for (uint16_t k : Keys("cd")) tagAll.push_back(k);
  t.Run({{tagAll}, {{kEnter}}, {{'a'}}});
  EXPECT_EQ(t.Shown("File allready exist."), 1) << t.AllShots();
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(TwoDrives::Read(t.D(ManyName(i))), "new " + std::to_string(i));
  EXPECT_EQ(TwoDrives::List(t.D("")).size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(CurrentPanel->taggedCount, 0);
}

// An Esc typed while many files go many at once stops the copy between two runs of them:
// the files before it are copied, in their order, the others stay tagged. (The x is taken
// by the check before the first run, the Esc by the one before the second.)
TEST(CopySession, EscStopsManyFilesBetweenRuns) {
  constexpr int kFiles = 400;
  TwoDrives t;
  for (int i = 0; i < kFiles; ++i) t.WriteC(ManyName(i), std::string(100'000, static_cast<char>('a' + i % 26)));
  std::vector<uint16_t> tagAll(kFiles, ' ');
  for (uint16_t k : Keys("cd")) tagAll.push_back(k);
  t.Run({{tagAll}, {{kEnter, 'x', kEsc}}});
  // In the order of the panel: copied ones first, then only tagged ones.
  int copied = 0;
  while (copied < CurrentPanel->count && (FileTable[copied + 1].flags & kFlagWasTagged)) ++copied;
  EXPECT_GT(copied, 0) << t.AllShots();
  EXPECT_LT(copied, kFiles);
  for (int i = copied + 1; i <= CurrentPanel->count; ++i) EXPECT_EQ(FileTable[i].flags & kFlagTagged, kFlagTagged) << i;
  EXPECT_EQ(TwoDrives::List(t.D("")).size(), static_cast<std::size_t>(copied));
}

TEST(MoveSession, ToTheSameDirectoryIsRefused) {
  TwoDrives t;
  t.WriteC("a.txt", "alpha");
  // The tree starts on the root, which is the panel's own directory, so the first Enter picks it
  // at once and the second closes the message.
  t.Run({{{'m', 'c'}}, {{kEnter}}, {{kEnter}}});
  EXPECT_GT(t.Shown("Cannot move a file to the same directory."), 0) << t.AllShots();
  EXPECT_EQ(TwoDrives::Read(t.C("a.txt")), "alpha");
  EXPECT_EQ(IndexOf("a.txt"), 1);
}

}  // namespace
}  // namespace quim
