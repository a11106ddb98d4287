// Handles, searches and the directory calls on a temporary drive.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_calls.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

// Runs the DOS calls for files, searches and directories against a temporary drive seen as C:.
// Tests mostly prepare and inspect the drive with host calls and act through the DOS layer, so the
// two views are checked against each other. Read fetches the contents of a host file, and Find
// runs a whole search and turns its matches into comparable text. A search lives in its
// DosSearchRec, which the find-first call fills and the find-next calls carry on from.
class DosFiles : public ::testing::Test {
 protected:
  test::TempDrive drive;

  // A file that cannot be opened gives an empty string, so a comparison with expected text fails
  // instead of the test crashing.
  std::string Read(const std::string& relative) {
    std::ifstream in(drive.Host(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // name:attr of every match of a search.
  std::vector<std::string> Find(std::string_view path, uint8_t attr, bool lfn = false) {
    std::vector<std::string> out;
    DosSearchRec rec;
    // lfn picks the same family for the first call and the following ones; the long-name form also
    // puts the alias after a bar, as in "plain.txt|PLAIN.TXT:32".
    bool ok = lfn ? LfnHostFindFirst(path, attr, 0, rec) : DosFindFirst(path, attr, rec);
    for (; ok; ok = lfn ? LfnHostFindNext(rec) : DosFindNext(rec))
      out.push_back(rec.name.str() + (lfn ? "|" + rec.shortName.str() : "") + ":" + std::to_string(rec.attr));
    // Even a search without matches has to end this way, so a wrong path shows up here and is not
    // taken for an empty directory.
    EXPECT_EQ(LastDosError, kErrNoMoreFiles);
    return out;
  }
};

TEST_F(DosFiles, CreateWriteSeekReadClose) {
  uint16_t h = 0;
  ASSERT_TRUE(DosCreate("C:\\new.txt", 0, h, false));
  // DOS keeps handles 0 to 4 for the standard devices, so a file gets 5 or higher.
  EXPECT_GE(h, 5);
  EXPECT_TRUE(DosHandleInUse(h));
  uint32_t done = 0;
  ASSERT_TRUE(DosWrite(h, "hello world", 11, done));
  EXPECT_EQ(done, 11u);
  uint64_t pos = 0;
  ASSERT_TRUE(DosSeek(h, 5, 0, pos));
  EXPECT_EQ(pos, 5u);
  ASSERT_TRUE(DosWrite(h, "", 0, done));  // a write of nothing cuts the file here
  // Origin 2 counts from the end. The empty write cut "hello world" to 5 bytes, so -2 lands on 3
  // and the read of up to 8 bytes returns only "lo".
  ASSERT_TRUE(DosSeek(h, -2, 2, pos));
  EXPECT_EQ(pos, 3u);
  char buf[8] = {};
  ASSERT_TRUE(DosRead(h, buf, sizeof buf, done));
  EXPECT_EQ(std::string(buf, done), "lo");
  EXPECT_TRUE(DosClose(h));
  EXPECT_FALSE(DosHandleInUse(h));
  EXPECT_FALSE(DosClose(h));
  EXPECT_EQ(LastDosError, kErrBadHandle);
  // Plain names are made upper case; a name that is no 8.3 name is refused.
  EXPECT_TRUE(std::filesystem::exists(drive.Host("NEW.TXT")));
  // The last argument chooses the naming rules: false holds the name to 8.3, true keeps a long
  // name as written.
  EXPECT_FALSE(DosCreate("C:\\Long Name.txt", 0, h, false));
  EXPECT_EQ(LastDosError, kErrPathNotFound);
  ASSERT_TRUE(DosCreate("C:\\Long Name.txt", 0, h, true));
  DosClose(h);
  EXPECT_TRUE(std::filesystem::exists(drive.Host("Long Name.txt")));
}

TEST_F(DosFiles, CreateNewRefusesAnExistingFileAndKeepsIt) {
  drive.WriteFile("keep.txt", "data");
  uint16_t h = 0;
  EXPECT_FALSE(DosCreateNew("C:\\KEEP.TXT", 0, h, false));
  EXPECT_EQ(LastDosError, kErrFileExists);
  EXPECT_EQ(Read("keep.txt"), "data");
  std::string full;
  ASSERT_TRUE(DosCreateUnique("C:\\", 0, h, full));
  DosClose(h);
  // A name that says what it is, should a crash leave the file behind.
  EXPECT_EQ(full.substr(0, 9), "C:\\.quim-");
  // 3 characters for the root, 6 for the prefix and 6 more that make the name unique.
  EXPECT_EQ(full.size(), 15u);
  uint8_t attr = 0;
  EXPECT_TRUE(DosGetAttr(full, attr));
}

TEST_F(DosFiles, PrivateFilesAreNewOwnerOnlyAndNeverThroughALink) {
  drive.WriteFile("victim", "keep");
  ASSERT_EQ(::symlink(drive.Host("victim").c_str(), drive.Host("planted").c_str()), 0);
  // The target does not exist, so a create that followed this link would bring it into being; its
  // absence is checked after the loop.
  ASSERT_EQ(::symlink(drive.Host("made-through-link").c_str(), drive.Host("dangling").c_str()), 0);
  uint16_t h = 0;
  // The link itself counts as a taken name, whether or not its target exists, so both cases report
  // an existing file.
  for (const char* link : {"C:\\planted", "C:\\dangling"}) {
    EXPECT_FALSE(DosCreatePrivate(link, 0, h)) << link;
    EXPECT_EQ(LastDosError, kErrFileExists) << link;
  }
  EXPECT_FALSE(std::filesystem::exists(drive.Host("made-through-link")));
  EXPECT_FALSE(DosCreatePrivate("C:\\victim", 0, h));
  EXPECT_EQ(LastDosError, kErrFileExists);
  EXPECT_EQ(Read("victim"), "keep");
  // With a umask of 0 the host takes nothing away, so 0600 can only come from the mode the call
  // asks for.
  const mode_t old = ::umask(0);  // the mode must not depend on a lax umask
  ASSERT_TRUE(DosCreatePrivate("C:\\own.tmp", 0, h));
  ::umask(old);
  EXPECT_TRUE(DosClose(h));
  struct stat st {};
  ASSERT_EQ(::stat(drive.Host("own.tmp").c_str(), &st), 0);
  // 07777 takes in the setuid, setgid and sticky bits, which must be clear too.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(DosFiles, TableFillsUpAtItsSize) {
  drive.WriteFile("f.txt", "x");
  std::vector<uint16_t> open;
  uint16_t h = 0;
  while (DosOpen("C:\\F.TXT", kOpenRead, h)) open.push_back(h);
  // The loop stops at the first failure of whatever kind, so the reason must be a full table.
  EXPECT_EQ(LastDosError, kErrTooManyOpen);
  // The five device handles take up their slots from the start, which leaves the size less 5 for
  // files.
  EXPECT_EQ(static_cast<int>(open.size()), DosHandleTableSize() - 5);
  for (uint16_t o : open) EXPECT_TRUE(DosClose(o));
  // The null device in any directory, with or without extension.
  for (const char* nul : {"NUL", "C:\\NODIR\\nul.txt", "C:\\Nul"}) {
    ASSERT_TRUE(DosOpen(nul, kOpenReadWrite, h)) << nul;
    // Starts at 1 so that the 0 checked below must have been written by the read.
    uint32_t done = 1;
    char c;
    EXPECT_TRUE(DosRead(h, &c, 1, done));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(DosWrite(h, "abc", 3, done));
    EXPECT_EQ(done, 3u);
    DosClose(h);
  }
}

TEST_F(DosFiles, NonRegularFilesAreListedButNeverOpened) {
  // Opening a pipe for reading would normally block until a writer came, so the layer must refuse
  // it without such an open.
  ASSERT_EQ(::mkfifo(drive.Host("pipe").c_str(), 0644), 0);
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock = drive.Host("sock");
  // sun_path is a short fixed array, and a temporary path can be longer. The strict comparison
  // leaves room for the closing NUL, which the zeroed struct supplies.
  if (sock.size() < sizeof addr.sun_path) {
    std::copy(sock.begin(), sock.end(), addr.sun_path);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ::close(s);
  ::symlink("nowhere", drive.Host("dangling").c_str());
  auto found = Find("C:\\*.*", kAttrAny);
  std::set<std::string> got(found.begin(), found.end());
  // Such entries carry the system bit alone, without archive, so the number after the name is 4.
  EXPECT_TRUE(got.count("PIPE:" + std::to_string(kAttrSystem))) << ::testing::PrintToString(found);
  EXPECT_TRUE(got.count("DANGLING:" + std::to_string(kAttrSystem)));
  // Without the system bit in the mask they stay out.
  EXPECT_TRUE(Find("C:\\*.*", 0).empty());
  uint16_t h = 0;
  EXPECT_FALSE(DosOpen("C:\\PIPE", kOpenRead, h));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  // Creating over the pipe must be refused as well; it may be neither opened nor replaced.
  EXPECT_FALSE(DosCreate("C:\\PIPE", 0, h, false));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
}

TEST_F(DosFiles, AttributeMasksAsDosHasThem) {
  drive.WriteFile("plain.txt");
  drive.WriteFile(".hidden");
  drive.MakeDir("sub");
  drive.WriteFile("sub/inner.txt");
  struct Case {
    uint8_t mask;
    std::set<std::string> want;
  };
  // Hidden entries and directories appear only if the mask holds their bit, while ordinary files
  // match even a mask of 0. 0x27 lacks 0x10, so SUB stays out, and its read-only and archive bits
  // filter nothing. The 34 of HIDDEN~1 is archive 32 plus hidden 2.
  const Case cases[] = {
      {0x00, {"PLAIN.TXT:32"}},
      {0x02, {"PLAIN.TXT:32", "HIDDEN~1:34"}},
      {0x10, {"PLAIN.TXT:32", "SUB:16"}},
      {0x16, {"PLAIN.TXT:32", "HIDDEN~1:34", "SUB:16"}},
      {0x27, {"PLAIN.TXT:32", "HIDDEN~1:34"}},
      {0x3F, {"PLAIN.TXT:32", "HIDDEN~1:34", "SUB:16"}},
  };
  for (const Case& c : cases) {
    auto found = Find("C:\\*.*", c.mask);
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), c.want) << int(c.mask);
  }
  // Below the root '.' and '..' come first.
  auto sub = Find("C:\\SUB\\*.*", 0x10);
  // The two dot entries and INNER.TXT.
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_EQ(sub[0], ".:16");
  EXPECT_EQ(sub[1], "..:16");
  // Long-name searches give the long name and the alias beside it; "required" filters.
  auto lfn = Find("C:\\*", 0x16, true);
  std::set<std::string> got(lfn.begin(), lfn.end());
  EXPECT_TRUE(got.count(".hidden|HIDDEN~1:34"));
  EXPECT_TRUE(got.count("plain.txt|PLAIN.TXT:32"));
  DosSearchRec rec;
  // The third argument lists bits an entry must have. Mask 0x16 alone would let the files through
  // too, but with the directory bit required only sub is left, since the root has no dot entries.
  ASSERT_TRUE(LfnHostFindFirst("C:\\*", 0x16, kAttrDirectory, rec));
  EXPECT_EQ(rec.name.str(), "sub");
  EXPECT_FALSE(LfnHostFindNext(rec));
  EXPECT_EQ(LastDosError, kErrNoMoreFiles);
  // A directory without a match ends the search, while a missing directory is a path error;
  // callers can tell the two apart.
  EXPECT_FALSE(DosFindFirst("C:\\*.XYZ", kAttrAny, rec));
  EXPECT_EQ(LastDosError, kErrNoMoreFiles);
  EXPECT_FALSE(DosFindFirst("C:\\NODIR\\*.*", kAttrAny, rec));
  EXPECT_EQ(LastDosError, kErrPathNotFound);
}

TEST_F(DosFiles, LargeSizesAreWhole) {
  int fd = ::open(drive.Host("big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // Sets the length without writing data, so the file takes up next to no disk space. The size is
  // above 2^32; cut to 32 bits it would read as 705,032,704.
  ASSERT_EQ(::ftruncate(fd, 5'000'000'000LL), 0);
  ::close(fd);
  DosSearchRec rec;
  ASSERT_TRUE(DosFindFirst("C:\\BIG.BIN", kAttrAny, rec));
  EXPECT_EQ(rec.size, 5'000'000'000ULL);
  uint16_t h = 0;
  uint64_t pos = 0;
  ASSERT_TRUE(DosOpen("C:\\BIG.BIN", kOpenRead, h));
  ASSERT_TRUE(DosSeek(h, 0, 2, pos));
  EXPECT_EQ(pos, 5'000'000'000ULL);
  DosClose(h);
}

TEST_F(DosFiles, VanishedEntriesAreSkipped) {
  for (int i = 0; i < 20; ++i) drive.WriteFile("f" + std::to_string(i));
  DosSearchRec rec;
  // One entry is returned before the files are deleted. The rest may already have been read from
  // the directory, so the search must notice that they are gone instead of handing out stale
  // names.
  ASSERT_TRUE(DosFindFirst("C:\\*.*", kAttrAny, rec));
  for (int i = 0; i < 20; ++i) std::filesystem::remove(drive.Host("f" + std::to_string(i)));
  int more = 0;
  while (DosFindNext(rec)) ++more;
  EXPECT_EQ(more, 0);
  EXPECT_EQ(LastDosError, kErrNoMoreFiles);
  uint16_t h;
  // Whatever name rec still holds, its file has been removed.
  EXPECT_FALSE(DosOpen(std::string("C:\\") + rec.name.str(), kOpenRead, h));
}

// A directory large enough that its entries are looked at in long runs on several threads:
// every entry comes once, with its own size and attributes, as a short search finds it.
TEST_F(DosFiles, LargeDirectoriesListEveryEntryWithItsOwnData) {
  constexpr int kFiles = 3000;
  // Without user xattrs no hidden attributes can be stored, so the expected values below are built
  // without them.
  const bool xattrs = ::setxattr(drive.root().c_str(), "user.probe", "1", 1, 0) == 0;
  std::map<std::string, std::pair<uint64_t, uint8_t>> want;  // long name -> size, attributes
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "entry " + std::to_string(i) + (i % 3 ? ".txt" : ".dat");
    // Sizes run from 0 to 96 and neighbours always differ, so an entry given the data of the one
    // beside it is noticed.
    drive.WriteFile(name, std::string(static_cast<std::size_t>(i % 97), 'x'));
    uint8_t attr = kAttrArchive;
    if (i % 7 == 0) {
      ::chmod(drive.Host(name).c_str(), 0444);
      attr |= kAttrReadOnly;
    }
    if (xattrs && i % 11 == 0) {
      ::setxattr(drive.Host(name).c_str(), "user.DOSATTRIB", "0x2", 3, 0);
      // The stored text replaces the archive default, so i = 11 expects 0x02 alone; read-only
      // comes from the mode and is kept.
      attr = static_cast<uint8_t>((attr & kAttrReadOnly) | kAttrHidden);
    }
    want[name] = {static_cast<uint64_t>(i % 97), attr};
  }
  for (int d = 0; d < 5; ++d) {
    drive.MakeDir("dir " + std::to_string(d));
    want["dir " + std::to_string(d)] = {0, kAttrDirectory};
  }
  std::map<std::string, std::pair<uint64_t, uint8_t>> got;
  DosSearchRec rec;
  // emplace reports false for a name already present, so an entry listed twice fails here, and the
  // comparison below finds missing or wrong ones.
  for (bool ok = LfnHostFindFirst("C:\\*", kAttrAny, 0, rec); ok; ok = LfnHostFindNext(rec))
    EXPECT_TRUE(got.emplace(rec.name.str(), std::make_pair(rec.size, rec.attr)).second) << rec.name.str();
  EXPECT_EQ(got, want);
  // A pattern takes its matches only; without hidden ones in the mask those stay out.
  std::size_t dat = 0;
  // A mask of 0 shuts out hidden files but still lets read-only ones through.
  for (bool ok = LfnHostFindFirst("C:\\*.dat", 0, 0, rec); ok; ok = LfnHostFindNext(rec)) {
    ++dat;
    EXPECT_FALSE(rec.attr & kAttrHidden) << rec.name.str();
    EXPECT_EQ(rec.name.str().substr(rec.name.size() - 4), ".dat");
  }
  // Counted from the expected map, so it holds with and without xattrs; without them it is the
  // 1000 names for which i divides by 3.
  std::size_t wantDat = 0;
  for (const auto& [name, data] : want)
    if (name.ends_with(".dat") && !(data.second & kAttrHidden)) ++wantDat;
  EXPECT_EQ(dat, wantDat);
}

// The files of one directory go for a recursive erase, read-only and hidden ones and links
// as themselves, on several threads; what a link leads to and every directory stay.
TEST_F(DosFiles, EraseFilesTakesTheFilesOfOneDirectoryAndNothingElse) {
  namespace fs = std::filesystem;
  const std::string outside = drive.home() + "/outside";
  fs::create_directories(outside + "/dir");
  std::ofstream(outside + "/ro.txt") << "kept";
  ::chmod((outside + "/ro.txt").c_str(), 0444);
  struct Entry {
    const char* name;
    enum { kFile, kReadOnly, kDir, kLinkToFile, kLinkToDir, kDangling } kind;
    // Whether the entry must still be in the directory after the erase.
    bool stays;
  };
  const Entry entries[] = {
      {"PLAIN.TXT", Entry::kFile, false},
      {"READONLY.TXT", Entry::kReadOnly, false},
      {".hidden", Entry::kFile, false},
      {"long name.text", Entry::kFile, false},
      {"SUB", Entry::kDir, true},
      {".hiddendir", Entry::kDir, true},
      {"TOFILE", Entry::kLinkToFile, false},  // to a read-only file
      {"TODIR", Entry::kLinkToDir, true},     // a walk removes it as the link it is
      {"DANGLING", Entry::kDangling, false},
  };
  for (bool longNames : {true, false}) {
    SCOPED_TRACE(longNames ? "long names" : "plain DOS");
    // Set before Reinit, so that the layer starts up with long names off.
    if (!longNames) setenv("QUIM_LFN", "0", 1);
    drive.Reinit();
    // Clears what the first pass left, so both passes begin with the same entries. remove_all
    // deletes links without following them.
    fs::remove_all(drive.Host("E"));
    drive.MakeDir("E");
    std::set<std::string> want;
    for (const Entry& e : entries) {
      const std::string host = drive.Host("E/") + e.name;
      switch (e.kind) {
        case Entry::kFile: drive.WriteFile(std::string("E/") + e.name, "x"); break;
        case Entry::kReadOnly:
          drive.WriteFile(std::string("E/") + e.name, "x");
          ::chmod(host.c_str(), 0444);
          break;
        // The file inside lets the test check later that the erase did not go down into the
        // directory.
        case Entry::kDir: drive.WriteFile(std::string("E/") + e.name + "/in.txt", "x"); break;
        case Entry::kLinkToFile: ASSERT_EQ(::symlink((outside + "/ro.txt").c_str(), host.c_str()), 0); break;
        case Entry::kLinkToDir: ASSERT_EQ(::symlink((outside + "/dir").c_str(), host.c_str()), 0); break;
        case Entry::kDangling: ASSERT_EQ(::symlink((outside + "/none").c_str(), host.c_str()), 0); break;
      }
      if (e.stays) want.insert(e.name);
    }
    // Enough files that the unlinks are shared out.
    for (int i = 0; i < 500; ++i) drive.WriteFile("E/F" + std::to_string(i) + ".DAT", "x");
    // A non-empty start value shows that a successful call clears the string itself.
    std::string failed = "untouched";
    ASSERT_TRUE(HostEraseFiles("C:\\E\\", failed)) << LastDosError << " " << failed;
    EXPECT_EQ(failed, "");
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(drive.Host("E"))) left.insert(e.path().filename().string());
    // The names are compared as the host lists them, so a directory lost and a file left behind
    // both show up.
    EXPECT_EQ(left, want);
    EXPECT_TRUE(fs::exists(drive.Host("E/SUB/in.txt")));
    std::ifstream in(outside + "/ro.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    // The link was erased, but the file it led to must keep both its text and its missing write
    // bit.
    EXPECT_EQ(fs::status(outside + "/ro.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    // The layer knows at once: the erased names are not found again.
    uint8_t attr = 0;
    EXPECT_FALSE(DosGetAttr("C:\\E\\PLAIN.TXT", attr));
    EXPECT_TRUE(Find("C:\\E\\*.*", kAttrFiles).empty());
    // The variable belongs to the whole process and would otherwise reach later tests.
    unsetenv("QUIM_LFN");
  }
}

TEST_F(DosFiles, DirectoriesMakeRemoveRename) {
  ASSERT_TRUE(DosMkDir("C:\\newdir", false));
  // With the flag false the name is made upper case on the host, as it is for files.
  EXPECT_TRUE(std::filesystem::is_directory(drive.Host("NEWDIR")));
  EXPECT_FALSE(DosMkDir("C:\\NEWDIR", false));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  ASSERT_TRUE(DosMkDir("C:\\My Documents", true));
  drive.WriteFile("My Documents/a.txt", "a");
  // The directory still holds a.txt. The alias leaves out the space and keeps the first six
  // letters.
  EXPECT_FALSE(DosRmDir("C:\\MYDOCU~1"));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  // Rename within the drive, into another directory, and a change of case only.
  ASSERT_TRUE(DosRename("C:\\MYDOCU~1\\A.TXT", "C:\\NEWDIR\\b.txt", false));
  EXPECT_EQ(Read("NEWDIR/B.TXT"), "a");
  // Without regard to case the new name already exists, but it is the source itself, so this must
  // not count as a collision.
  ASSERT_TRUE(DosRename("C:\\NEWDIR\\B.TXT", "C:\\NEWDIR\\b.txt", true));
  EXPECT_TRUE(std::filesystem::exists(drive.Host("NEWDIR/b.txt")));
  drive.WriteFile("other.txt", "o");
  // A rename on the host would replace the target silently; the DOS call has to refuse, and the
  // old contents are checked after it.
  EXPECT_FALSE(DosRename("C:\\OTHER.TXT", "C:\\NEWDIR\\B.TXT", false));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  EXPECT_EQ(Read("NEWDIR/b.txt"), "a");
  // The current directory cannot go; the others can.
  ASSERT_TRUE(DosChDir("C:\\NEWDIR"));
  // Refused for being the current directory, with a code of its own, although it also still holds
  // a file.
  EXPECT_FALSE(DosRmDir("C:\\NEWDIR"));
  EXPECT_EQ(LastDosError, kErrCurrentDir);
  ASSERT_TRUE(DosRmDir("C:\\MYDOCU~1"));
  // A name without drive or directory is looked up in the current directory, NEWDIR, and finds
  // b.txt whatever its case.
  ASSERT_TRUE(DosDelete("B.TXT"));
  EXPECT_FALSE(DosDelete("B.TXT"));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
}

// A write that the disk cannot take whole fails as a full disk, with the count that went.
TEST_F(DosFiles, AShortWriteIsAFullDisk) {
  drive.MakeDir("full");
  const std::string dir = drive.Host("full");
  // Mounting needs privileges that an ordinary user lacks, so the test is skipped where it is not
  // allowed.
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  uint16_t handle = 0;
  ASSERT_TRUE(DosCreate("C:\\FULL\\BIG.DAT", 0, handle, true));
  // Four times the size of the file system, so the write can begin but cannot finish.
  const std::vector<char> block(256 * 1024, 'x');
  uint32_t done = 0;
  // The host reports a partly finished write as a success with a smaller count, so the layer has
  // to turn that into a failure and still pass the count on.
  EXPECT_FALSE(DosWrite(handle, block.data(), static_cast<uint32_t>(block.size()), done));
  EXPECT_EQ(LastDosError, kErrDiskFull);
  EXPECT_GT(done, 0u);
  EXPECT_LT(done, block.size());
  // Must come before the unmount, which fails as busy while a file there is open.
  DosClose(handle);
  ::umount(dir.c_str());
}

}  // namespace
}  // namespace quim
