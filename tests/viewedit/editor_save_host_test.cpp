// The editor's save as a Linux editor makes it: hard links, extended attributes and the ACL
// kept, the backup found and named by the exact host name, a file the user may not write
// refused and one in a read-only directory written in place; a sick disk (a preloaded shim)
// or a kill -9 never leaves a half-written file, and a hang-up keeps the unsaved text.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/lfn.h"
#include "platform/dos_calls.h"
#include "support/host_tool.h"
#include "support/test_child.h"
#include "viewedit_fixture.h"

namespace quim {
namespace {

using test::ChildReport;
using test::ReportValue;
using test::Shell;

using EditorSaveTest = ViewEditTest;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ",") + n;
  return s;
}

// What a child left on the disk goes when the check ends, however it ends.
struct RemovedAtEnd {
  std::string dir;
  ~RemovedAtEnd() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

struct LongNames {
  LongNames() { DetectLfn(); }
  ~LongNames() {
    LfnActive = 0;
    HostWindowsVersion = 0;
  }
};

// A file with one name is replaced by a complete new one, a file with two is written in
// place; either way the extended attributes (DOS attributes and others) and the ACL are the
// old file's, as getfattr and getfacl show them, and both names see the new text.
TEST_F(EditorSaveTest, LinksExtendedAttributesAndTheAclStay) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "two names" : "one name");
    const std::string file = linked ? "LINKED.TXT" : "ALONE.TXT";
    screen_->drive().WriteFile(file, "old");
    const std::string host = Host(file), other = Host("OTHER.TXT");
    std::filesystem::remove(other);
    if (linked) {
      ASSERT_EQ(::link(host.c_str(), other.c_str()), 0);
    }
    int status = 0;
    Shell("setfattr -n user.DOSATTRIB -v \\\"0x26\\\" " + Quoted(host) + " && setfattr -n user.origin -v camera " +
              Quoted(host) + " && setfacl -m u:nobody:rw,g:nogroup:r " + Quoted(host),
          &status);
    if (status != 0) GTEST_SKIP() << "no extended attributes or ACLs here";
    const std::string attrsBefore = Shell("getfattr --absolute-names -d -m - " + Quoted(host));
    const std::string aclBefore = Shell("getfacl --omit-header --absolute-names " + Quoted(host));
    ASSERT_NE(aclBefore.find("user:nobody:rw-"), std::string::npos) << aclBefore;
    const ino_t inode = Inode(host);

    Script({Cat({Text("new "), {kF2, kEsc}})});
    EditFile("C:\\" + file);
    EXPECT_EQ(ReadHost(host), "new old");
    EXPECT_EQ(Shell("getfattr --absolute-names -d -m - " + Quoted(host)), attrsBefore);
    EXPECT_EQ(Shell("getfacl --omit-header --absolute-names " + Quoted(host)), aclBefore);
    const std::string backup = Host(linked ? "LINKED.BAK" : "ALONE.BAK");
    EXPECT_EQ(ReadHost(backup), "old");
    if (linked) {
      EXPECT_EQ(Inode(host), inode) << "the file with two names stays one file";
      EXPECT_EQ(ReadHost(other), "new old");
      // The backup copy keeps the attributes too.
      EXPECT_EQ(Shell("getfacl --omit-header --absolute-names " + Quoted(backup)).find("user:nobody:rw-") !=
                    std::string::npos,
                true);
    }
    EXPECT_EQ(Names(screen_->drive().root()).find(".quim-"), std::string::npos);
  }
}

// The backup is the file's own host name with .BAK: an unrelated README.BAK beside
// Readme.txt stays, and a name that CP437 cannot show keeps its bytes in its backup's name
// instead of taking the alias of this run.
TEST_F(EditorSaveTest, TheBackupGoesByTheExactHostName) {
  LongNames lfn;
  screen_->drive().WriteFile("Readme.txt", "readme");
  screen_->drive().WriteFile("README.BAK", "unrelated");
  Script({Cat({Text("1"), {kF2, kEsc}})});
  EditFile("C:\\Readme.txt");
  EXPECT_EQ(ReadHost(Host("Readme.txt")), "1readme");
  EXPECT_EQ(ReadHost(Host("README.BAK")), "unrelated");
  EXPECT_EQ(ReadHost(Host("Readme.BAK")), "readme");
  EXPECT_EQ(screens_.size(), 1u) << "nothing asked";

  screen_->drive().WriteFile("\xE2\x82\xAC" "uro.txt", "euro");  // the euro sign
  DosSearchRec rec;
  ASSERT_TRUE(DosFindFirst("C:\\?URO*.TXT", 0x27, rec));
  Script({Cat({Text("2"), {kF2, kEsc}})});
  EditFile("C:\\" + rec.name.str());
  EXPECT_EQ(ReadHost(Host("\xE2\x82\xAC" "uro.txt")), "2euro");
  EXPECT_EQ(ReadHost(Host("\xE2\x82\xAC" "uro.BAK")), "euro");
}

// ---- As another user ---------------------------------------------------------------------

constexpr uid_t kNobody = 65534;

// The child, root at first: makes the files, then becomes nobody and edits.
TEST_F(EditorSaveTest, DISABLED_ChildSavesAsNobody) {
  const std::string base = std::filesystem::path(screen_->drive().root()).parent_path().string();
  ChildReport("base=" + base);
  ::chmod(base.c_str(), 0755);
  const std::string root = screen_->drive().root();
  const std::string which = std::getenv("QUIM_CHILD_OP");
  std::string file;
  if (which == "rootfile") {
    // Root's file in a directory nobody may write to: the owner bits say nothing of nobody.
    ::chown(root.c_str(), kNobody, kNobody);
    screen_->drive().WriteFile("ROOT.TXT", "root's");
    ::chmod(Host("ROOT.TXT").c_str(), 0644);
    file = "ROOT.TXT";
  } else {
    // Nobody's file in root's directory that nobody may not write to.
    screen_->drive().WriteFile("MINE.TXT", "mine");
    ::chown(Host("MINE.TXT").c_str(), kNobody, kNobody);
    ::chmod(root.c_str(), 0755);
    file = "MINE.TXT";
  }
  ChildReport("inode=" + std::to_string(Inode(Host(file))));
  ASSERT_EQ(::setgroups(0, nullptr), 0);
  ASSERT_EQ(::setresgid(kNobody, kNobody, kNobody), 0);
  ASSERT_EQ(::setresuid(kNobody, kNobody, kNobody), 0);
  Script({Cat({Text("X"), {kF2}}), {kEsc}, {kEsc}, {'Y'}});
  EditFile("C:\\" + file);
  struct stat st {};
  ::stat(Host(file).c_str(), &st);
  ChildReport("after=" + ReadHost(Host(file)));
  ChildReport("inodeafter=" + std::to_string(st.st_ino));
  ChildReport("uid=" + std::to_string(st.st_uid));
  ChildReport("names=" + Names(root));
  for (const std::string& s : screens_) ChildReport("screen:\n" + s);
}

TEST(EditorSaveAsAnotherUser, RootsFileIsRefusedAndAReadOnlyDirectoryIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  struct Case {
    const char* op;
    const char* file;
    const char* textAfter;
    bool refused;
  };
  for (const Case& c : {Case{"rootfile", "ROOT.TXT", "root's", true}, Case{"rodir", "MINE.TXT", "Xmine", false}}) {
    SCOPED_TRACE(c.op);
    const test::ChildRun run =
        test::RunChild("EditorSaveTest.DISABLED_ChildSavesAsNobody", {std::string("QUIM_CHILD_OP=") + c.op}, false);
    const std::string base = ReportValue(run.report, "base");
    const RemovedAtEnd cleanup{base};
    ASSERT_FALSE(base.empty()) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string& r = run.report;
    EXPECT_EQ(ReportValue(r, "after"), c.textAfter) << r;
    if (c.refused) {
      EXPECT_NE(r.find("it is marked as readonly."), std::string::npos) << r;
      EXPECT_EQ(ReportValue(r, "uid"), "0") << "the file stays root's";
      EXPECT_EQ(ReportValue(r, "names"), "ROOT.TXT") << r;
    } else {
      EXPECT_EQ(ReportValue(r, "inodeafter"), ReportValue(r, "inode")) << "written in place";
      EXPECT_EQ(ReportValue(r, "uid"), std::to_string(kNobody));
      EXPECT_EQ(ReportValue(r, "names"), "MINE.TXT") << "no backup where none can be made";
    }
  }
}

// ---- A sick disk, a kill, a hang-up --------------------------------------------------------

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The child: KEEP.TXT (with a second name LINK.TXT when asked) or the new NEW.TXT edited and
// saved with F2, the shim armed for the drive just before; then the error is closed and the
// edit left.
TEST_F(EditorSaveTest, DISABLED_ChildSavesOnASickDisk) {
  const std::string base = std::filesystem::path(screen_->drive().root()).parent_path().string();
  ChildReport("base=" + base);
  const bool fresh = Env("QUIM_CHILD_OP") == "new";
  if (!fresh) screen_->drive().WriteFile("KEEP.TXT", "original");
  if (Env("QUIM_CHILD_OP") == "linked") ::link(Host("KEEP.TXT").c_str(), Host("LINK.TXT").c_str());
  Script({Text("new "), {kF2}, {kEsc}, {kEsc}, {'Y'}}, [&](std::size_t step) {
    if (step == 1) test::ArmFaults(screen_->drive().root());
  });
  EditFile(fresh ? "C:\\NEW.TXT" : "C:\\KEEP.TXT");
  test::DisarmFaults();
  ChildReport("file=" + ReadHost(Host(fresh ? "NEW.TXT" : "KEEP.TXT")));
  ChildReport("names=" + Names(screen_->drive().root()));
  for (const std::string& s : screens_) ChildReport("screen:\n" + s);
}

struct SaveFault {
  const char* call;
  const char* error;
  const char* op;       // "", "linked" (written in place), "new"
  const char* message;  // nullptr: saved
};

TEST(EditorSaveOnASickDisk, EveryFailureEndsWithTheMessageAndTheFileAsItWas) {
  const std::vector<SaveFault> faults = {
      {"write", "ENOSPC", "", "Error writing to C:\\KEEP.TXT"},
      {"write", "EIO", "", "Error writing to C:\\KEEP.TXT"},
      {"write", "EINTR", "", nullptr},
      {"write", "SHORT", "", nullptr},
      {"fsync", "EIO", "", "Error writing to C:\\KEEP.TXT"},
      {"openat", "EIO", "", "Error creating C:\\KEEP.TXT"},
      {"linkat", "EIO", "", "Error creating C:\\KEEP.TXT"},
      {"rename", "EIO", "", "Error creating C:\\KEEP.TXT"},
      {"write", "EIO", "linked", "Error writing to C:\\KEEP.TXT"},
      {"fsync", "ENOSPC", "linked", "Error writing to C:\\KEEP.TXT"},
      {"write", "ENOSPC", "new", "Error writing to C:\\NEW.TXT"},
      {"linkat", "EIO", "new", "Error creating C:\\NEW.TXT"},
  };
  for (const SaveFault& f : faults) {
    SCOPED_TRACE(std::string(f.op) + " " + f.call + " " + f.error);
    std::vector<std::string> env = {std::string("QUIM_FAULT_CALL=") + f.call,
                                    std::string("QUIM_FAULT_ERRNO=") + f.error, std::string("QUIM_CHILD_OP=") + f.op};
    // A failure lasts; EINTR comes once.
    env.push_back(std::string(f.error) == "EINTR" ? "QUIM_FAULT_TIMES=1" : "QUIM_FAULT_TIMES=0");
    const test::ChildRun run = test::RunChild("EditorSaveTest.DISABLED_ChildSavesOnASickDisk", env, true);
    const std::string& r = run.report;
    EXPECT_EQ(run.status, 0) << run.output;
    const bool fresh = std::string(f.op) == "new";
    const bool linked = std::string(f.op) == "linked";
    if (f.message) {
      EXPECT_NE(r.find(f.message), std::string::npos) << r;
      EXPECT_EQ(ReportValue(r, "file"), fresh ? "" : "original") << r;
      // Nothing half-written under the name, no temporary beside it; a backup made before
      // the failure holds the old text.
      const std::string names = ReportValue(r, "names");
      EXPECT_EQ(names.find(".quim-"), std::string::npos) << r;
      if (fresh) {
        EXPECT_EQ(names, "") << r;
      } else if (!linked) {
        EXPECT_TRUE(names == "KEEP.TXT" || names == "KEEP.BAK,KEEP.TXT") << r;
      }
    } else {
      EXPECT_EQ(ReportValue(r, "file"), "new original") << r;
      EXPECT_EQ(ReportValue(r, "names"), "KEEP.BAK,KEEP.TXT") << r;
    }
  }
}

// Killed while the text is on its way to the disk: the old file stays whole under its name,
// and a new one has no name yet.
TEST(EditorSaveOnASickDisk, KillInTheMiddleOfASaveLeavesNoHalfWrittenFile) {
  for (const std::string op : {"", "new"}) {
    SCOPED_TRACE(op.empty() ? "existing file" : "new file");
    const std::string mark = std::filesystem::temp_directory_path() / ("quim-save-stopped-" + std::to_string(::getpid()));
    std::filesystem::remove(mark);
    bool stopped = false;
    const test::ChildRun run = test::RunChild(
        "EditorSaveTest.DISABLED_ChildSavesOnASickDisk",
        {"QUIM_FAULT_CALL=write", "QUIM_FAULT_ERRNO=STOP", "QUIM_FAULT_MARK=" + mark, "QUIM_CHILD_OP=" + op}, true,
        [&](int pid) {
          stopped = test::WaitForFile(mark, 60);
          ::kill(pid, SIGKILL);
        });
    std::filesystem::remove(mark);
    const std::string base = ReportValue(run.report, "base");
    const RemovedAtEnd cleanup{base};
    ASSERT_TRUE(stopped) << run.output;
    ASSERT_FALSE(base.empty());
    const std::string names = Names(base + "/drive");
    if (op.empty()) {
      EXPECT_EQ(ReadHost(base + "/drive/KEEP.TXT"), "original");
      EXPECT_EQ(names, "KEEP.TXT");
    } else {
      EXPECT_EQ(names, "") << "no file under the new name";
    }
  }
}

// The child: the whole program, F9 on KEEP.TXT, text typed, then a hang-up.
TEST(EditorHangUp, DISABLED_Child) {
  test::QuimSession session;
  session.drive().WriteFile("KEEP.TXT", "original text");
  ChildReport("base=" + std::filesystem::path(session.drive().root()).parent_path().string());
  ASSERT_TRUE(session.Start());
  bool sent = false;
  session.keys().SetEmptyQueueHook([&](HeadlessBackend& b) {
    if (sent) return;
    sent = true;
    ::kill(::getpid(), Env("QUIM_CHILD_OP") == "term" ? SIGTERM : SIGHUP);
    b.PushKey(kHome);
  });
  session.Run(Cat({{Ext(0x43)}, Text("unsaved ")}));
  ChildReport("ended=normally");  // not reached: the signal ends the program
}

TEST(EditorHangUp, UnsavedTextIsWrittenBesideTheFile) {
  for (const char* op : {"hup", "term"}) {
    SCOPED_TRACE(op);
    const test::ChildRun run = test::RunChild("EditorHangUp.DISABLED_Child", {std::string("QUIM_CHILD_OP=") + op}, false);
    const std::string base = ReportValue(run.report, "base");
    const RemovedAtEnd cleanup{base};
    ASSERT_FALSE(base.empty()) << run.output;
    EXPECT_EQ(ReportValue(run.report, "ended"), "");
    const std::string drive = base + "/drive";
    EXPECT_EQ(ReadHost(drive + "/KEEP.TXT"), "original text");
    // Typed over the start of the line (the editor starts in overwrite mode here).
    EXPECT_EQ(ReadHost(drive + "/KEEP.TXT" + kRecoverySuffix), "unsaved  text") << Names(drive) << run.output;
    struct stat st {};
    ASSERT_EQ(::stat((drive + "/KEEP.TXT" + kRecoverySuffix).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the user's text for the user alone";
  }
}

}  // namespace
}  // namespace quim
