// The copy engine on its own: its refusals, an empty file, a device-like source, one file
// reached under two names, what a copy keeps of its source (mode, exact times, holes), the
// read-back of verify, and the progress row.
#include "fileops/copy_engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dos/lfn.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "support/host_tool.h"
#include "support/screen_dump.h"
#include "tui/window.h"

namespace quim {
namespace {

// Exercises CopyFileData directly, with no session or key input. A test builds its files on the
// host side of a temporary drive, calls the engine with DOS paths, then checks the outcome twice:
// by the CopyResult returned and by what the host file system holds. The fixture's headless screen
// supplies that drive, so it exists before anything else is initialised and goes away last among
// the test's uses of it. CopyBufferSize, the verify switch and the file table are global state,
// which the tests set by hand and must not leave altered for the next one. A file that cannot be
// opened reads as "<missing>", which keeps it distinct from an empty one.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The screen is rebuilt for each test, and drive() dereferences it, so it is valid only between
// SetUp and TearDown. CopyBufferSize is reset at both ends because a refused copy can leave it
// lowered, which would make later tests fail.
class CopyEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = std::make_unique<test::HeadlessScreen>();
    DetectLfn();
    ResetWindows();
    InitFileTable();
    CopyBufferSize = 65500;
  }
  void TearDown() override {
    screen_.reset();
    CopyBufferSize = 65500;
  }
  const test::TempDrive& drive() const { return screen_->drive(); }
  std::unique_ptr<test::HeadlessScreen> screen_;
};

// A packed DOS time: year since 1980, month, day, hour, minute and two-second units. The fields
// here give 1980 + 45 = 2025, June 15, 10:20, and 4 units = 8 seconds.
constexpr uint32_t kTime = (45u << 25) | (6u << 21) | (15u << 16) | (10u << 11) | (20u << 5) | 4u;

// All cases share one drive and run in order. The successful copy comes last, so the refusals
// before it meet a target directory that is still empty.
TEST_F(CopyEngineTest, Results) {
  drive().WriteFile("src.txt", "data");
  drive().MakeDir("d");
  // "C:\D\" + name: a name of 251 characters gives a path of 256, one past the limit.
  const std::string dir = "C:\\D\\";
  struct Case {
    const char* name;
    std::string source, target;
    CopyResult result;
  };
  const std::vector<Case> cases = {
      {"a target path of 256 characters", "C:\\SRC.TXT", dir + std::string(248, 'X') + ".TX", kCopyPathTooLong},
      {"a source path of 256 characters", dir + std::string(248, 'X') + ".TX", dir + "X.TXT", kCopyPathTooLong},
      {"the same path", "C:\\SRC.TXT", "C:\\SRC.TXT", kCopySameName},
      {"a missing source", "C:\\NONE.TXT", dir + "NONE.TXT", kCopyNoSource},
      {"a directory as source", "C:\\D", dir + "X.TXT", kCopyNoSource},
      {"a missing target directory", "C:\\SRC.TXT", "C:\\NODIR\\X.TXT", kCopyNoTarget},
      {"a directory as target", "C:\\SRC.TXT", "C:\\D", kCopyNoTarget},
      {"done", "C:\\SRC.TXT", dir + "X.TXT", kCopyDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the table honest: a too-long case must have a path of exactly 256 characters, so that
    // it tests the first length refused and not one far past the limit.
    ASSERT_TRUE(c.result != kCopyPathTooLong || std::max(c.source.size(), c.target.size()) == 256);
    EXPECT_EQ(CopyFileData(c.source, c.target, kAttrArchive, kTime, 4), c.result);
  }
  // The lower-case src.txt was found as SRC.TXT, while the new file carries the upper-case
  // spelling it was asked for, hence the mixed case of the host names here.
  EXPECT_EQ(Read(drive().Host("d/X.TXT")), "data");
  EXPECT_EQ(Read(drive().Host("src.txt")), "data");
}

TEST_F(CopyEngineTest, PathAtTheLimitIsAccepted) {
  drive().WriteFile("src.txt", "data");
  const std::string dir(239, 'D');  // a long directory name, reached as it is
  drive().MakeDir(dir);
  // The length adds up as 3 for the drive and root, 239 for the directory, 1 for the backslash and
  // 12 for the name: 255, one below the shortest path refused in Results.
  const std::string target = "C:\\" + dir + "\\NNNNNNNN.TXT";
  ASSERT_EQ(target.size(), 255u);
  EXPECT_EQ(CopyFileData("C:\\SRC.TXT", target, kAttrArchive, kTime, 4), kCopyDone);
  EXPECT_EQ(Read(drive().Host(dir + "/NNNNNNNN.TXT")), "data");
}

TEST_F(CopyEngineTest, EmptyFileKeepsTimeAndAttributesAndShowsNoPercent) {
  drive().WriteFile("empty.txt", "");
  drive().MakeDir("d");
  // A marker in the cells where the percentage goes. If it is still there after the copy, nothing
  // was drawn over it, so a size of 0 led to no percentage.
  PutText(4, 53, 7, "####");
  EXPECT_EQ(CopyFileData("C:\\EMPTY.TXT", "C:\\D\\EMPTY.TXT", kAttrReadOnly | kAttrArchive, kTime, 0),
            kCopyDone);
  EXPECT_EQ(test::RowText(4, 53, 4), "####");
  uint8_t attr = 0;
  ASSERT_TRUE(DosGetAttr("C:\\D\\EMPTY.TXT", attr));
  EXPECT_EQ(attr, kAttrReadOnly | kAttrArchive);
  DosSearchRec rec;
  ASSERT_TRUE(DosFindFirst("C:\\D\\EMPTY.TXT", kAttrAny & ~kAttrVolume, rec));
  EXPECT_EQ(rec.time, kTime);
  EXPECT_EQ(rec.size, 0u);
}

TEST_F(CopyEngineTest, ShortHeapRefuses) {
  drive().WriteFile("src.txt", "data");
  screen_->SetHeap("1000");
  EXPECT_EQ(CopyFileData("C:\\SRC.TXT", "C:\\X.TXT", kAttrArchive, kTime, 4), kCopyNoBuffer);
  // The shortage is remembered in the global size, not just reported, which is why the next call
  // is refused although the heap limit has been lifted.
  EXPECT_EQ(CopyBufferSize, 1000);
  screen_->SetHeap(nullptr);
  // The size never grows back within the run.
  EXPECT_EQ(CopyFileData("C:\\SRC.TXT", "C:\\X.TXT", kAttrArchive, kTime, 4), kCopyNoBuffer);
  EXPECT_EQ(Read(drive().Host("X.TXT")), "<missing>");
}

// Opening a pipe for reading normally blocks until a writer appears, so an engine that opened it
// would hang this test and not merely fail it.
TEST_F(CopyEngineTest, FifoIsNeverOpened) {
  ASSERT_EQ(::mkfifo(drive().Host("pipe").c_str(), 0644), 0);
  EXPECT_EQ(CopyFileData("C:\\PIPE", "C:\\COPY", kAttrArchive, kTime, 0), kCopyNoSource);
  EXPECT_EQ(Read(drive().Host("COPY")), "<missing>");
}

// D: is a directory of C:, so C:\D\F.TXT and D:\F.TXT are one file. Copying it onto
// itself must leave it whole.
TEST_F(CopyEngineTest, OneFileUnderTwoNamesStaysWhole) {
  drive().WriteFile("d/f.txt", "precious");
  ::setenv("QUIM_DRIVES", ("C=" + drive().root() + ";D=" + drive().Host("d")).c_str(), 1);
  drive().Reinit();
  // The two path strings differ, so comparing names is not enough to get this result; the files
  // themselves have to be recognised as one.
  EXPECT_EQ(CopyFileData("C:\\D\\F.TXT", "D:\\F.TXT", kAttrArchive, kTime, 8), kCopySameName);
  EXPECT_EQ(Read(drive().Host("d/f.txt")), "precious");
  // Exactly one entry means that no temporary file was left beside the original.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive().Host("d")),
                          std::filesystem::directory_iterator()),
            1);
}

// The source's packed time, as the file table holds it.
uint32_t TableTime(const std::string& dosPath) {
  DosSearchRec rec;
  EXPECT_TRUE(DosFindFirst(dosPath, kAttrAny & ~kAttrVolume, rec));
  return rec.time;
}

TEST_F(CopyEngineTest, TargetTakesTheSourcesModeAndExactTimes) {
  struct Case {
    const char* what;
    mode_t mode;
    bool existingTarget;
  };
  const Case cases[] = {
      {"private file", 0600, false},
      {"script of a group", 0750, false},
      {"world-readable file onto an existing one", 0644, true},
      {"private file onto an existing empty one", 0600, true},
  };
  ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive().WriteFile("src.dat", "payload");
    drive().MakeDir("d");
    if (c.existingTarget) {
      // The two replacement cases start from different contents: the private one from an empty
      // file, the other from one with data.
      drive().WriteFile("d/SRC.DAT", c.mode == 0600 ? "" : "old contents");
      // Mode 0666 matches none of the modes in the table, so a copy that kept the old target's
      // mode would be caught.
      ASSERT_EQ(::chmod(drive().Host("d/SRC.DAT").c_str(), 0666), 0);
    }
    ASSERT_EQ(::chmod(drive().Host("src.dat").c_str(), c.mode), 0);
    // Access time first, then modification time. The odd second and the nanoseconds cannot be held
    // in a packed DOS time, which counts in steps of two seconds, so they reach the target only if
    // taken from the source file itself.
    const struct timespec times[2] = {{1'600'000'000, 111'222'333}, {1'700'000'001, 987'654'321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, drive().Host("src.dat").c_str(), times, 0), 0);
    // The time passed is the source's own in packed form. AnotherTimeThanTheSourcesIsTakenAsGiven
    // covers the opposite case, where the packed value is what the target must show.
    ASSERT_EQ(CopyFileData("C:\\SRC.DAT", "C:\\D\\SRC.DAT", kAttrArchive, TableTime("C:\\SRC.DAT"), 7), kCopyDone);
    struct stat st;
    ASSERT_EQ(::stat(drive().Host("d/SRC.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
    // The access time the source had before the copy read it.
    EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(st.st_atim.tv_nsec, times[0].tv_nsec);
    EXPECT_EQ(Read(drive().Host("d/SRC.DAT")), "payload");
  }
}

// Every extended attribute and the ACL go along, as cp -a keeps them (getfattr and getfacl
// tell); a move by root keeps the owner and the set-id bits, as mv does, a copy does not.
TEST_F(CopyEngineTest, AttributesAclOwnerAndSetIdBits) {
  auto quoted = [](const std::string& p) { return "'" + p + "'"; };
  drive().WriteFile("src.dat", "payload");
  const std::string src = drive().Host("src.dat");
  int status = 0;
  // The escaped quotes reach setfattr, which then stores the four characters 0x24 as text; without
  // them it would decode the value as hex into a single byte. As DOS attributes, 0x24 is archive
  // (0x20) plus system (0x04), the same pair that is passed to the copy below, so the attribute
  // should come out unchanged.
  test::Shell("setfattr -n user.origin -v camera " + quoted(src) + " && setfattr -n user.DOSATTRIB -v \\\"0x24\\\" " +
                  quoted(src) + " && setfacl -m u:nobody:rw " + quoted(src),
              &status);
  if (status != 0) GTEST_SKIP() << "no extended attributes or ACLs here";
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(src.c_str(), 4321, 4322), 0);
  }
  // Has to follow the chown, since changing the owner can clear the set-id bits.
  ASSERT_EQ(::chmod(src.c_str(), 02770), 0);
  // The mode's group bits are the ACL's mask.
  test::Shell("setfacl -m u:nobody:rw " + quoted(src));
  // The first line of getfattr's output names the file, so it is cut off; otherwise source and
  // copy could never compare equal. The header of getfacl is left out for the same reason.
  const std::string attrs = test::Shell("getfattr -d -m - " + quoted(src) + " | tail -n +2");
  const std::string acl = test::Shell("getfacl --omit-header " + quoted(src) + " 2>/dev/null");
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    const std::string name = move ? "MOVED.DAT" : "COPIED.DAT";
    CopyHow how;
    how.keepOwner = move;
    ASSERT_EQ(CopyFileData("C:\\SRC.DAT", "C:\\" + name, kAttrArchive | kAttrSystem, TableTime("C:\\SRC.DAT"), 7, how),
              kCopyDone);
    const std::string made = drive().Host(name);
    EXPECT_EQ(test::Shell("getfattr -d -m - " + quoted(made) + " | tail -n +2"), attrs);
    EXPECT_EQ(test::Shell("getfacl --omit-header " + quoted(made) + " 2>/dev/null"), acl);
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    // Without root the source was not given another owner, so the checks below would have nothing
    // to tell apart.
    if (!root) continue;
    EXPECT_EQ(st.st_uid, move ? 4321u : 0u);
    EXPECT_EQ(st.st_gid, move ? 4322u : 0u);
    EXPECT_EQ(st.st_mode & 07000, move ? 02000u : 0u) << "set-id bits only with the owner";
  }
}

TEST_F(CopyEngineTest, AnotherTimeThanTheSourcesIsTakenAsGiven) {
  drive().WriteFile("src.dat", "x");
  ASSERT_EQ(CopyFileData("C:\\SRC.DAT", "C:\\X.DAT", kAttrArchive, kTime, 1), kCopyDone);
  EXPECT_EQ(TableTime("C:\\X.DAT"), kTime);
}

TEST_F(CopyEngineTest, ReadOnlySourceGivesAReadOnlyCopy) {
  drive().WriteFile("src.dat", "x");
  ASSERT_EQ(::chmod(drive().Host("src.dat").c_str(), 0444), 0);
  ASSERT_EQ(CopyFileData("C:\\SRC.DAT", "C:\\X.DAT", kAttrReadOnly | kAttrArchive, TableTime("C:\\SRC.DAT"), 1),
            kCopyDone);
  uint8_t attr = 0;
  ASSERT_TRUE(DosGetAttr("C:\\X.DAT", attr));
  EXPECT_EQ(attr, kAttrReadOnly | kAttrArchive);
}

TEST_F(CopyEngineTest, SparseSourceStaysSparse) {
  struct Case {
    const char* what;
    off_t dataAt;  // where the one stretch of data lies; the rest are holes
  };
  constexpr off_t kSize = 48 << 20;
  const Case cases[] = {
      {"data in the middle", 20 << 20},
      {"data at the start, a hole at the end", 0},
      {"a hole at the start, data at the end", kSize - 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = drive().Host("sparse.img");
    std::filesystem::remove(src);
    std::filesystem::remove(drive().Host("COPY.IMG"));
    const int fd = ::open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string data(8192, 'D');
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), c.dataAt), static_cast<ssize_t>(data.size()));
    // Extends the file to its full size without writing, which makes the hole at the end. When the
    // data already ends at kSize it changes nothing.
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ::close(fd);
    struct stat st;
    ASSERT_EQ(::stat(src.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes, so this compares the space allocated with the 48 MiB
    // length.
    if (st.st_blocks * 512 >= kSize) GTEST_SKIP() << "the file system keeps no holes";
    ASSERT_EQ(CopyFileData("C:\\SPARSE.IMG", "C:\\COPY.IMG", kAttrArchive, kTime, kSize), kCopyDone);
    ASSERT_EQ(::stat(drive().Host("COPY.IMG").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kSize);
    // Only 8 KiB is data; the bound of 1 MiB leaves room for the file system's own block sizes
    // while still ruling out a copy with its holes filled in.
    EXPECT_LT(st.st_blocks * 512, 1 << 20);
    EXPECT_EQ(Read(drive().Host("COPY.IMG")), Read(src));
  }
}

// A file of the kernel's that reads differently each time (its read count grows with every
// read) stands for a disk that gives back other data than it was given.
TEST_F(CopyEngineTest, VerifyReadsTheCopyBackAndRemovesOneThatDiffers) {
  if (!std::filesystem::exists("/proc/self/io")) GTEST_SKIP() << "no /proc/self/io";
  struct Case {
    bool verify;
    CopyResult result;
  };
  for (const Case& c : {Case{false, kCopyDone}, Case{true, kCopyWriteError}}) {
    SCOPED_TRACE(c.verify ? "verify on" : "verify off");
    std::filesystem::remove(drive().Host("IO.TXT"));
    DosSetVerify(c.verify);
    EXPECT_EQ(CopyFileData("/proc/self/io", "C:\\IO.TXT", kAttrArchive, kTime, 0), c.result);
    // The switch is global, so it goes off right after the call, before any check.
    DosSetVerify(false);
    EXPECT_EQ(std::filesystem::exists(drive().Host("IO.TXT")), !c.verify);
  }
  // The counterpart with a steady source: verify must pass a good copy. At 200,000 bytes the file
  // is more than three times CopyBufferSize (3 × 65,500 = 196,500), so it does not fit in one
  // buffer.
  drive().WriteFile("src.txt", std::string(200'000, 'v'));
  DosSetVerify(true);
  EXPECT_EQ(CopyFileData("C:\\SRC.TXT", "C:\\OK.TXT", kAttrArchive, kTime, 200'000), kCopyDone);
  DosSetVerify(false);
  EXPECT_EQ(Read(drive().Host("OK.TXT")), std::string(200'000, 'v'));
}

// An existing target stays as it was until the copy is complete, and an empty one that a
// failed copy was written into is empty again.
TEST_F(CopyEngineTest, FailedCopyLeavesTheOldTargetAsItWas) {
  if (!std::filesystem::exists("/proc/self/io")) GTEST_SKIP() << "no /proc/self/io";
  for (const std::string old : {"old contents", ""}) {
    SCOPED_TRACE(old.empty() ? "empty target" : "target with data");
    drive().WriteFile("IO.TXT", old);
    DosSetVerify(true);
    EXPECT_EQ(CopyFileData("/proc/self/io", "C:\\IO.TXT", kAttrArchive, kTime, 0), kCopyWriteError);
    DosSetVerify(false);
    EXPECT_EQ(Read(drive().Host("IO.TXT")), old);
    // The source lies outside the drive, so the old target must be the only entry; a second one
    // would be a leftover of the failed copy.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive().root()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST_F(CopyEngineTest, ProgressRow) {
  CurrentPanel->count = 4;
  const char* names[] = {"A", "B", "C", "D"};
  for (int i = 1; i <= 4; ++i) {
    // Entries are counted from 1, so names[0] goes to FileTable[1].
    FileTable[i].name = names[i - 1];
    FileTable[i].ext = ".TXT";
  }
  FileTable[2].flags = kFlagTagged;
  FileTable[4].flags = kFlagTagged;
  // The flags were set directly, so the count has to be brought into line by hand.
  CurrentPanel->taggedCount = 2;
  PutText(6, 40, 7, "LEFTOVER");
  // Starts at entry 2 and lists tagged files only: B goes on row 4, the untagged C is passed over,
  // and D follows on row 5.
  ShowPendingFiles("Copying", 2);
  // The verb, the arrow and their spaces take 12 cells, so the name starts at column 40. It is
  // padded to 13 cells, which ends just before the percentage at column 53.
  EXPECT_EQ(test::RowText(4, 28, 25), "Copying \xCD\xCD\x10 B.TXT        ");
  EXPECT_EQ(test::RowText(5, 40, 13), "D.TXT        ");
  EXPECT_EQ(test::RowText(6, 40, 13), std::string(13, ' '));  // the row below the last name
  ShowPercent(1, 3);
  EXPECT_EQ(test::RowText(4, 53, 4), " 33%");
  ShowPercent(2, 3);
  // Two thirds is 66.7, so the figure is rounded to the nearest percent and not cut off.
  EXPECT_EQ(test::RowText(4, 53, 4), " 67%");
  // Five billion does not fit in 32 bits, so this catches sizes being narrowed on the way to the
  // percentage.
  ShowPercent(5'000'000'000ull, 5'000'000'000ull);
  EXPECT_EQ(test::RowText(4, 53, 4), "100%");
}

}  // namespace
}  // namespace quim
