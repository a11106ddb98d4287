// Drives mapped to FAT disk images, checked against mkfs.fat, mtools and fsck.fat: what
// they write Quim reads byte for byte, what Quim writes they read, and fsck.fat finds
// nothing after any of Quim's changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "platform/cp437.h"
#include "platform/dos_calls.h"
#include "platform/image/fat_drive.h"
#include "support/host_tool.h"
#include "support/test_bytes.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

using test::Shell;

using test::Bytes;

// A file that cannot be opened gives an empty string, so a comparison with expected bytes fails
// there.
std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Most tests follow one cycle: Make an image, fill it with mtools, Attach it, change it through
// the DOS calls, Release it, then let fsck.fat and mtools judge the result. A few leave out the
// Release on purpose, to have a tool write to an image that Quim has mapped.
class FatImage : public ::testing::Test {
 protected:
  test::TempDrive drive;
  std::string dir = drive.home() + "/../images";

  void SetUp() override {
    // Comes first because canonical throws on a path that does not exist.
    std::filesystem::create_directories(dir);
    dir = std::filesystem::canonical(dir).string();
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ::setenv("MTOOLS_LOWER_CASE", "0", 1);
  }
  // Unmaps the images also after a test that stopped early at an ASSERT.
  void TearDown() override { Release(); }

  std::string Img(const std::string& name) const { return dir + "/" + name; }
  // A fresh image made by mkfs.fat with the given options and size in KB.
  std::string Make(const std::string& name, const std::string& options, int kb) {
    std::string img = Img(name);
    // Loops use the same name again, and mkfs.fat -C does not overwrite a file.
    std::filesystem::remove(img);
    int rc = 0;
    std::string out = Shell("mkfs.fat -C " + options + " -n QUIMTEST '" + img + "' " + std::to_string(kb), &rc);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
    // functions.
    EXPECT_EQ(rc, 0) << out;
    return img;
  }
  // Maps A: (and B:) onto images; C: stays the temporary directory.
  void Attach(const std::string& a, const std::string& b = "") {
    std::string map = "C=" + drive.root() + ";A=" + a;
    if (!b.empty()) map += ";B=" + b;
    ::setenv("QUIM_DRIVES", map.c_str(), 1);
    // The image is opened and examined here, and complaints go to stderr, which is why tests of
    // bad images capture around Attach.
    drive.Reinit();
  }
  // Lets go of every image, so that the peers can take their locks.
  void Release() {
    ::setenv("QUIM_DRIVES", ("C=" + drive.root()).c_str(), 1);
    drive.Reinit();
  }
  // With -n fsck.fat only looks and writes nothing, so the image can still be compared afterwards.
  // Any status but 0 fails the test and shows the report.
  void Fsck(const std::string& img, const std::string& when) {
    int rc = 0;
    std::string out = Shell("fsck.fat -n '" + img + "'", &rc);
    EXPECT_EQ(rc, 0) << when << ":\n" << out;
  }
  // mcopy copies files, so the content passes through a scratch file; -o overwrites an existing
  // target without asking. A failed ASSERT here leaves only this helper, and the test goes on.
  void PutWithMtools(const std::string& img, const std::string& dosName, const std::string& content) {
    std::string src = dir + "/mtools-src";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before mcopy reads it.
    std::ofstream(src, std::ios::binary) << content;
    int rc = 0;
    std::string out = Shell("mcopy -o -i '" + img + "' '" + src + "' '::" + dosName + "'", &rc);
    ASSERT_EQ(rc, 0) << out;
  }
  std::string GetWithMtools(const std::string& img, const std::string& dosName) {
    std::string dst = dir + "/mtools-dst";
    // Without this, a failed mcopy would leave the previous result in place, to be taken for the
    // new one.
    std::filesystem::remove(dst);
    int rc = 0;
    std::string out = Shell("mcopy -n -i '" + img + "' '::" + dosName + "' '" + dst + "'", &rc);
    EXPECT_EQ(rc, 0) << out;
    return ReadHost(dst);
  }

  // True only if the file was created, every byte was taken and the handle closed. An existing
  // file is overwritten. With longNames false the plain 8.3 create is used, which writes no long
  // name.
  static bool WriteFile(const DosPath& path, const std::string& content, bool longNames = true) {
    uint16_t h = 0;
    if (!DosCreate(path, 0, h, longNames)) return false;
    uint32_t done = 0;
    bool ok = DosWrite(h, content.data(), static_cast<uint32_t>(content.size()), done) && done == content.size();
    return DosClose(h) && ok;
  }
  static std::string ReadFile(const std::string& path) {
    uint16_t h = 0;
    // The error becomes the returned text, so a failed comparison prints the DOS code.
    if (!DosOpen(path, kOpenRead, h)) return "<open failed " + std::to_string(LastDosError) + ">";
    std::string out;
    // With clusters of 512 bytes, the second read starts 440 bytes into the sixth cluster, so
    // reads begin and end inside clusters.
    char buf[3000];  // not a multiple of any cluster size
    uint32_t done = 0;
    while (DosRead(h, buf, sizeof buf, done) && done > 0) out.append(buf, done);
    DosClose(h);
    return out;
  }
  // "LONG NAME|ALIAS" of every entry of a directory, from the long-name search.
  static std::set<std::string> Listing(const std::string& pattern) {
    // A set, so the order of the entries on the disk does not matter to the comparisons.
    std::set<std::string> names;
    DosSearchRec rec;
    bool ok = LfnHostFindFirst(pattern, kAttrAny, 0, rec);
    while (ok) {
      // shortName is empty for a name that is its own alias, so SHORT.TXT is listed as
      // "SHORT.TXT|".
      names.insert(rec.name.str() + "|" + rec.shortName.str());
      ok = LfnHostFindNext(rec);
    }
    LfnHostFindClose(rec);
    return names;
  }
};

// One row for each width of FAT, with the mkfs.fat options, the size in KB and the name the volume
// call must report.
struct Kind {
  const char* name;
  const char* options;
  int kb;
  const char* fsName;
};
// The number of clusters decides the width, and FAT32 needs at least 65525. With one sector to a
// cluster, 40 MB has 81920 sectors, enough even after the FATs are taken off.
constexpr Kind kKinds[] = {
    {"fat12.img", "-F 12", 1440, "FAT12"},
    {"fat16.img", "-F 16", 16 * 1024, "FAT16"},
    {"fat32.img", "-F 32 -s 1", 40 * 1024, "FAT32"},
};

TEST_F(FatImage, ReadsWhatMtoolsWrote) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    std::string img = Make(k.name, k.options, k.kb);
    // One file that runs over many clusters and one that fits into a single one.
    const std::string big = Bytes(70000, 1), small = "hello\r\n";
    PutWithMtools(img, "Long File Name.txt", big);
    PutWithMtools(img, "SHORT.TXT", small);
    ASSERT_EQ(Shell("mmd -i '" + img + "' '::Sub Dir'"), "");
    PutWithMtools(img, "Sub Dir/inner.bin", Bytes(5000, 2));
    Attach(img);
    EXPECT_EQ(Listing("A:\\*"), (std::set<std::string>{"Long File Name.txt|LONGFI~1.TXT", "SHORT.TXT|",
                                                      "Sub Dir|SUBDIR~1"}));
    // A name in lower case is not its own alias: it is stored as a long name beside INNER.BIN. The
    // two dot entries have no long name.
    EXPECT_EQ(Listing("A:\\Sub Dir\\*"), (std::set<std::string>{".|", "..|", "inner.bin|INNER.BIN"}));
    EXPECT_EQ(ReadFile("A:\\Long File Name.txt"), big);
    // The alias and the long name lead to the same entry, and a lower-case path finds it too.
    EXPECT_EQ(ReadFile("A:\\LONGFI~1.TXT"), big);
    EXPECT_EQ(ReadFile("a:\\short.txt"), small);
    EXPECT_EQ(ReadFile("A:\\SUBDIR~1\\INNER.BIN"), Bytes(5000, 2));
    // The plain search gives the aliases, the label first when asked for.
    DosSearchRec rec;
    ASSERT_TRUE(DosFindFirst("A:\\*.*", kAttrAny, rec));
    EXPECT_EQ(rec.attr, kAttrVolume);
    // The label that Make gave with -n.
    EXPECT_EQ(rec.name.str(), "QUIMTEST");
    std::string fs;
    uint16_t flags = 0;
    ASSERT_TRUE(LfnHostVolumeInfo("A:\\", fs, flags));
    EXPECT_EQ(fs, k.fsName);
    uint64_t freeBytes = 0, total = 0;
    ASSERT_TRUE(DosDiskSpace(0, freeBytes, total));
    // The FATs and the root directory are not counted as space, so a tenth is allowed for them:
    // for 1440 KB the total has to be above 1327104 bytes.
    EXPECT_GT(total, uint64_t(k.kb) * 1024 * 9 / 10);
    // 75000 is the sum of the two larger files, 70000 and 5000 bytes.
    EXPECT_LT(freeBytes, total - 75000);
    Release();
  }
}

TEST_F(FatImage, WhatQuimWritesTheToolsReadAndFsckPasses) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    std::string img = Make(k.name, k.options, k.kb);
    // An entry made by another program, to be renamed by Quim further down.
    PutWithMtools(img, "old.txt", "old");
    Attach(img);
    const std::string big = Bytes(123457, 3);
    ASSERT_TRUE(WriteFile("A:\\Quim Wrote This.dat", big));
    ASSERT_TRUE(WriteFile("A:\\PLAIN.TXT", "plain", false));
    ASSERT_TRUE(DosMkDir("A:\\New Folder", true));
    ASSERT_TRUE(DosChDir("A:\\New Folder"));
    ASSERT_TRUE(WriteFile("A:inside.txt", "inside"));  // relative to A:'s current directory
    std::string cur;
    ASSERT_TRUE(DosGetCurDir(CurDirDrive::Letter('A'), cur));
    // The current directory is reported by its alias, although it was entered by its long name.
    EXPECT_EQ(cur, "NEWFOL~1");
    ASSERT_TRUE(DosChDir("A:\\"));
    ASSERT_TRUE(DosMkDir("A:\\GONE", false));
    // Leaves nothing behind: the name must be missing from mdir's list, and fsck.fat would report
    // a cluster still in use.
    ASSERT_TRUE(DosRmDir("A:\\GONE"));
    // Moves the entry to another directory and gives it a new long name in one call.
    ASSERT_TRUE(DosRename("A:\\old.txt", "A:\\New Folder\\Renamed Old.txt", true));
    // A directory moved into another one: its '..' follows, as fsck.fat checks.
    ASSERT_TRUE(DosMkDir("A:\\Moving Dir", true));
    ASSERT_TRUE(WriteFile("A:\\Moving Dir\\in.txt", "moved along"));
    ASSERT_TRUE(DosRename("A:\\Moving Dir", "A:\\New Folder\\Moved Dir", true));
    ASSERT_TRUE(WriteFile("A:\\erase me.txt", Bytes(9000, 4)));
    // Erased through the alias, but the long-name entries in front of it have to go too, which the
    // search for "erase me" in mdir's list checks.
    ASSERT_TRUE(DosDelete("A:\\ERASEM~1.TXT"));
    // The new value replaces all the bits, and the archive bit is left out, so the A must be gone
    // from mattrib's answer.
    ASSERT_TRUE(DosSetAttr("A:\\PLAIN.TXT", kAttrReadOnly | kAttrHidden));
    ASSERT_TRUE(DosSetVolumeLabel(0, "NEWLABEL"));
    // Overwriting shrinks the file in place.
    ASSERT_TRUE(WriteFile("A:\\Quim Wrote This.dat", big.substr(0, 4000)));
    Release();
    Fsck(img, "after the changes");
    EXPECT_EQ(GetWithMtools(img, "Quim Wrote This.dat"), big.substr(0, 4000));
    EXPECT_EQ(GetWithMtools(img, "PLAIN.TXT"), "plain");
    EXPECT_EQ(GetWithMtools(img, "New Folder/inside.txt"), "inside");
    EXPECT_EQ(GetWithMtools(img, "New Folder/Renamed Old.txt"), "old");
    EXPECT_EQ(GetWithMtools(img, "New Folder/Moved Dir/in.txt"), "moved along");
    // The -a makes mdir list hidden files as well.
    std::string root = Shell("mdir -a -i '" + img + "' ::");
    EXPECT_NE(root.find("NEWLABEL"), std::string::npos) << root;
    EXPECT_NE(root.find("Quim Wrote This.dat"), std::string::npos) << root;
    EXPECT_NE(root.find("New Folder"), std::string::npos) << root;
    EXPECT_EQ(root.find("old.txt"), std::string::npos) << root;
    EXPECT_EQ(root.find("erase me"), std::string::npos) << root;
    EXPECT_EQ(root.find("GONE"), std::string::npos) << root;
    std::string attrs = Shell("mattrib -i '" + img + "' ::PLAIN.TXT");
    // Only the part before "::" holds the attribute letters; the path behind it contains an A of
    // its own, in PLAIN.
    std::string bits = attrs.substr(0, attrs.find("::"));
    EXPECT_NE(bits.find('R'), std::string::npos) << attrs;
    EXPECT_NE(bits.find('H'), std::string::npos) << attrs;
    EXPECT_EQ(bits.find('A'), std::string::npos) << attrs;
  }
}

TEST_F(FatImage, ThePlainHostSeesAndMakesShortNamesOnly) {
  std::string img = Make("plain.img", "-F 12", 1440);
  PutWithMtools(img, "Long File Name.txt", "long");
  ::setenv("QUIM_LFN", "0", 1);
  // QUIM_LFN is read during Attach, so it can be unset right after; the plain host lasts until the
  // next Reinit.
  Attach(img);
  ::unsetenv("QUIM_LFN");
  DosSearchRec rec;
  EXPECT_FALSE(LfnHostFindFirst("A:\\*", kAttrAny, 0, rec));
  EXPECT_EQ(LastDosError, kErrLfnUnsupported);
  // Attribute 0 asks for ordinary files only, so the label does not appear and the one file is the
  // whole result.
  ASSERT_TRUE(DosFindFirst("A:\\*.*", 0, rec));
  EXPECT_EQ(rec.name.str(), "LONGFI~1.TXT");
  EXPECT_FALSE(DosFindNext(rec));
  ASSERT_TRUE(WriteFile("A:\\new.txt", "new", false));
  ASSERT_TRUE(DosFindFirst("A:\\NEW.*", 0, rec));
  EXPECT_EQ(rec.name.str(), "NEW.TXT");
  Release();
  Fsck(img, "plain host");
  std::string list = Shell("mdir -i '" + img + "' ::");
  // mdir prints short names in columns, the base name filled up to eight characters, then the
  // extension and the size.
  EXPECT_NE(list.find("NEW      TXT         3"), std::string::npos) << list;
  EXPECT_EQ(list.find("new.txt"), std::string::npos) << list;  // no long name was written
}

TEST_F(FatImage, LongNamesThatLookAlikeInCp437KeepTheirOwnAliases) {
  std::string img = Make("alike.img", "-F 12", 1440);
  // Both show as "??.txt" in CP437.
  PutWithMtools(img, "\xe6\x97\xa5\xe6\x9c\xac.txt", "first");
  PutWithMtools(img, "\xe4\xb8\xad\xe5\x9b\xbd.txt", "second");
  Attach(img);
  std::set<std::string> names = Listing("A:\\*");
  // The shown names are equal, so two members in the set mean two different aliases.
  ASSERT_EQ(names.size(), 2u);
  std::vector<std::string> aliases;
  for (const std::string& n : names) {
    EXPECT_EQ(n.substr(0, n.find('|')), "??.txt");
    aliases.push_back(n.substr(n.find('|') + 1));
  }
  std::set<std::string> contents;
  // Opens each file by alias, the only name left that tells them apart; reading the same file
  // twice would leave one text in the set.
  for (const std::string& a : aliases) contents.insert(ReadFile("A:\\" + a));
  EXPECT_EQ(contents, (std::set<std::string>{"first", "second"}));
}

TEST_F(FatImage, NewLongNamesGetNumberedAliases) {
  std::string img = Make("alias.img", "-F 12", 1440);
  Attach(img);
  struct Case {
    const char* name;
    const char* alias;  // "" when the name is its own alias
  };
  // Both Program names begin with PROGRA, so the second gets ~2. readme.txt needs only capitals
  // and no number. A leading dot is dropped, and of several dots only the last one counts, so
  // a.b.c.d becomes ABC~1.D. A long extension is cut to three letters.
  const Case cases[] = {
      {"Program Files", "PROGRA~1"}, {"Program Data", "PROGRA~2"}, {"readme.txt", "README.TXT"},
      {"README.DOC", ""},           {".config", "CONFIG~1"},     {"a.b.c.d", "ABC~1.D"},
      {"name with+plus.text", "NAMEWI~1.TEX"},
  };
  std::set<std::string> want;
  for (const Case& c : cases) {
    // Each file holds its own name as content.
    ASSERT_TRUE(WriteFile(std::string("A:\\") + c.name, c.name)) << c.name;
    want.insert(std::string(c.name) + "|" + c.alias);
  }
  EXPECT_EQ(Listing("A:\\*"), want);
  // A name that exists cannot be made again, in any case.
  uint16_t h = 0;
  EXPECT_FALSE(DosCreateNew("A:\\PROGRAM FILES", 0, h, true));
  EXPECT_EQ(LastDosError, kErrFileExists);
  // Only the case changes: the entry keeps its alias.
  ASSERT_TRUE(DosRename("A:\\readme.txt", "A:\\ReadMe.TXT", true));
  // The old and the new name are the same entry to a search that ignores case, so the rename must
  // not refuse the target as existing.
  EXPECT_EQ(Listing("A:\\READ*.TXT"), (std::set<std::string>{"ReadMe.TXT|README.TXT"}));
  Release();
  Fsck(img, "after the names");
  std::string list = Shell("mdir -i '" + img + "' ::");
  // ABC~1 stands without its extension because mdir prints the two in separate columns.
  for (const char* s : {"PROGRA~1", "PROGRA~2", "CONFIG~1", "ABC~1", "NAMEWI~1", "ReadMe.TXT"})
    EXPECT_NE(list.find(s), std::string::npos) << s << " in " << list;
}

TEST_F(FatImage, TheLabelGoesFromTheRootAndTheBootSector) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    std::string img = Make(k.name, k.options, k.kb);
    Attach(img);
    std::string label;
    ASSERT_TRUE(DosGetVolumeLabel(0, label));
    EXPECT_EQ(label, "QUIMTEST");
    // An empty label means none, on an image as on a host drive.
    ASSERT_TRUE(DosSetVolumeLabel(0, ""));
    EXPECT_FALSE(DosGetVolumeLabel(0, label));
    EXPECT_EQ(LastDosError, kErrNoMoreFiles);
    DosSearchRec rec;
    EXPECT_FALSE(DosFindFirst("A:\\*.*", kAttrVolume, rec));
    Release();
    Fsck(img, "without a label");
    std::string shown = Shell("mlabel -s -i '" + img + "' ::");
    EXPECT_NE(shown.find("has no label"), std::string::npos) << shown;
    // Searches the whole image, which includes the backup boot sector of FAT32. An erased
    // directory entry has its first byte overwritten and is not found by this.
    EXPECT_EQ(ReadHost(img).find("QUIMTEST"), std::string::npos);  // nor in the boot sector
  }
}

TEST_F(FatImage, AFullDiskStopsTheWriteAndLeavesACleanFileSystem) {
  std::string img = Make("full.img", "-F 12", 360);
  Attach(img);
  uint64_t freeBytes = 0, total = 0;
  ASSERT_TRUE(DosDiskSpace(0, freeBytes, total));
  // 5000 bytes more than the disk has free, so the write cannot be completed.
  const std::string data = Bytes(static_cast<std::size_t>(freeBytes) + 5000, 5);
  uint16_t h = 0;
  ASSERT_TRUE(DosCreate("A:\\TOOBIG.BIN", 0, h, false));
  uint32_t done = 0;
  ASSERT_TRUE(DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), done));
  // The entry lies in FAT12's fixed root directory and costs no cluster, so all the free space
  // goes to the data.
  EXPECT_EQ(done, freeBytes);  // a short count, as DOS reports a full disk
  ASSERT_TRUE(DosClose(h));
  ASSERT_TRUE(DosDiskSpace(0, freeBytes, total));
  EXPECT_EQ(freeBytes, 0u);
  Release();
  Fsck(img, "full");
  EXPECT_EQ(GetWithMtools(img, "TOOBIG.BIN"), data.substr(0, done));
  Attach(img);
  // The copy engine then removes the part it wrote.
  ASSERT_TRUE(DosDelete("A:\\TOOBIG.BIN"));
  ASSERT_TRUE(DosDiskSpace(0, freeBytes, total));
  // All clusters of the file come back, and the free space is what it was before the write.
  EXPECT_EQ(freeBytes, done);
  Release();
  Fsck(img, "after the erase");
}

// Writes past a byte offset of the image fail on the host, as a failing disk would.
class ImageWriteLimit {
 public:
  // The limit holds for the whole process, so any other file written past the offset would fail
  // too; keep the object's scope small.
  explicit ImageWriteLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // The signal would end the process by default. Ignored, it lets the write return an error,
    // which is what Quim has to handle.
    old_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit l = saved_;
    // Only the soft limit is lowered, since an ordinary user could not raise the hard one again in
    // the destructor.
    l.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &l);
  }
  ~ImageWriteLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_);
  }

 private:
  rlimit saved_{};
  void (*old_)(int) = nullptr;
};

TEST_F(FatImage, AWriteThatFailsHalfWayChangesNoFatNorEntry) {
  std::string img = Make("failing.img", "-F 12", 1440);
  Attach(img);
  // Smaller than the disk, so only the limit can stop the writing and not a lack of space.
  const std::string data = Bytes(1'000'000, 9);
  uint16_t h = 0;
  ASSERT_TRUE(DosCreate("A:\\Failing Write.bin", 0, h, true));
  uint64_t good = 0;
  uint64_t freeBefore = 0, freeAfter = 0, total = 0;
  {
    // The block ends the limit before the file is closed and the tools run.
    ImageWriteLimit limit(700'000);  // the data area past 700 KB fails
    uint32_t done = 0;
    // Eleven pieces are 720896 bytes, more than fits below offset 700000, so the loop meets the
    // failing write by then at the latest.
    for (std::size_t at = 0; at < data.size(); at += 65536) {
      // Read again before each write, so after the break it holds the free space just before the
      // one that failed.
      ASSERT_TRUE(DosDiskSpace(0, freeBefore, total));
      if (!DosWrite(h, data.data() + at, 65536, done)) break;
      good += done;
    }
    EXPECT_EQ(LastDosError, kErrGeneralFailure);
    ASSERT_TRUE(DosDiskSpace(0, freeAfter, total));
    EXPECT_EQ(freeAfter, freeBefore);  // the failed write gave its clusters back
  }
  ASSERT_TRUE(DosClose(h));
  // good counts the pieces that succeeded. The file has to end exactly there, without any part of
  // the failed piece.
  EXPECT_GT(good, 0u);
  EXPECT_LT(good, 700'000u);
  Release();
  Fsck(img, "after the failed write");
  EXPECT_EQ(GetWithMtools(img, "Failing Write.bin"), data.substr(0, good));
}

TEST_F(FatImage, ATimeSetThroughTheHandleStays) {
  std::string img = Make("time.img", "-F 16", 16 * 1024);
  Attach(img);
  // Year after 1980 from bit 25, month from bit 21, day from bit 16, then hours from bit 11,
  // minutes from bit 5 and seconds halved: 21 is 2001, and 3 stands for 6 seconds.
  const uint32_t when = (21u << 25 | 2u << 21 | 3u << 16) | (4u << 11 | 5u << 5 | 3u);  // 03.02.2001 04:05:06
  // The time set has to outlast a write that follows it, and in both orders the close.
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "set before the write" : "set after the write");
    uint16_t h = 0;
    ASSERT_TRUE(DosCreate("A:\\TIMED.TXT", 0, h, false));
    uint32_t done = 0, got = 0;
    if (before) {
      ASSERT_TRUE(DosSetHandleTime(h, when));
    }
    ASSERT_TRUE(DosWrite(h, "text", 4, done));
    if (!before) {
      ASSERT_TRUE(DosSetHandleTime(h, when));
    }
    ASSERT_TRUE(DosGetHandleTime(h, got));
    EXPECT_EQ(got, when);
    ASSERT_TRUE(DosClose(h));
    // Asked once more by path, to show that closing the file did not replace the time.
    ASSERT_TRUE(DosPathTimes("A:\\TIMED.TXT", 4, got));
    EXPECT_EQ(got, when);
  }
  Release();
  std::string list = Shell("mdir -i '" + img + "' ::TIMED.TXT");
  EXPECT_NE(list.find("2001-02-03   4:05"), std::string::npos) << list;
}

TEST_F(FatImage, SeekPastTheEndAndTruncate) {
  std::string img = Make("seek.img", "-F 16", 16 * 1024);
  Attach(img);
  uint16_t h = 0;
  ASSERT_TRUE(DosCreate("A:\\GAP.BIN", 0, h, false));
  uint64_t pos = 0;
  // Nothing has been written yet, so the three bytes below land behind a gap of 10000 bytes.
  ASSERT_TRUE(DosSeek(h, 10000, 0, pos));
  uint32_t done = 0;
  ASSERT_TRUE(DosWrite(h, "end", 3, done));
  ASSERT_TRUE(DosSeek(h, 5000, 0, pos));
  ASSERT_TRUE(DosWrite(h, "", 0, done));  // cuts the file at 5000
  // Origin 2 counts from the end, so an offset of 0 gives the size of the file.
  ASSERT_TRUE(DosSeek(h, 0, 2, pos));
  EXPECT_EQ(pos, 5000u);
  ASSERT_TRUE(DosClose(h));
  // "end" lay behind the cut, so only the gap is left, and it has to read as zeros whatever its
  // clusters held before.
  EXPECT_EQ(ReadFile("A:\\GAP.BIN"), std::string(5000, '\0'));
  Release();
  Fsck(img, "after the gap");
}

TEST_F(FatImage, PathsRelativeToTheCurrentDirectoryAndFullNames) {
  std::string img = Make("paths.img", "-F 12", 1440);
  Attach(img);
  ASSERT_TRUE(DosMkDir("A:\\Outer Dir", true));
  ASSERT_TRUE(DosMkDir("A:\\Outer Dir\\INNER", true));
  ASSERT_TRUE(WriteFile("A:\\Outer Dir\\INNER\\Some File.txt", "x"));
  ASSERT_TRUE(DosChDir("A:\\OUTERD~1\\INNER"));
  // Several paths below have no drive letter and are taken from the current drive.
  ASSERT_TRUE(DosSetDrive(0));
  struct Case {
    const char* path;
    // 0 gives an upper-case path and accepts a name that does not exist, 1 gives aliases, 2 gives
    // long names.
    int kind;
    const char* full;
  };
  const Case cases[] = {
      {"Some File.txt", 1, "A:\\OUTERD~1\\INNER\\SOMEFI~1.TXT"},
      {"SOMEFI~1.TXT", 2, "A:\\Outer Dir\\INNER\\Some File.txt"},
      {"..\\INNER\\.\\Some File.txt", 2, "A:\\Outer Dir\\INNER\\Some File.txt"},
      {"A:..", 2, "A:\\Outer Dir"},
      {"\\", 1, "A:\\"},
      {"A:new.txt", 0, "A:\\OUTERD~1\\INNER\\NEW.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string full;
    ASSERT_TRUE(DosTruename(c.path, c.kind, full)) << LastDosError;
    EXPECT_EQ(full, c.full);
  }
  std::string full;
  // Unlike kind 0, kind 1 has to find the entry, because its alias stands on the disk.
  EXPECT_FALSE(DosTruename("missing.txt", 1, full));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
  // True when the first directory lies below the second. One is given by long name and the other
  // by alias, so a comparison of the texts would not do.
  EXPECT_TRUE(HostDirWithin("A:\\Outer Dir\\INNER", "A:\\OUTERD~1"));
  EXPECT_FALSE(HostDirWithin("A:\\OUTERD~1", "A:\\Outer Dir\\INNER"));
  EXPECT_FALSE(HostDirWithin("A:\\OUTERD~1", "C:\\"));
  // Renaming the directory that holds the current one takes it along.
  ASSERT_TRUE(DosRename("A:\\Outer Dir", "A:\\Renamed", true));
  std::string cur;
  ASSERT_TRUE(DosGetCurDir(CurDirDrive::Letter('A'), cur));
  // Renamed fits the 8.3 form, so its alias is just the name in capitals and replaces OUTERD~1 in
  // the path.
  EXPECT_EQ(cur, "RENAMED\\INNER");
  // Back to C: before TearDown takes A: out of the map.
  ASSERT_TRUE(DosSetDrive(2));
}

TEST_F(FatImage, AnOpenFileIsNeitherErasedNorRenamedNorCut) {
  std::string img = Make("open.img", "-F 12", 1440);
  Attach(img);
  ASSERT_TRUE(WriteFile("A:\\OPEN.TXT", Bytes(3000, 7)));
  // other receives a handle only if the create below wrongly succeeds.
  uint16_t h = 0, other = 0;
  ASSERT_TRUE(DosOpen("A:\\OPEN.TXT", kOpenReadWrite, h));
  EXPECT_FALSE(DosDelete("A:\\OPEN.TXT"));
  EXPECT_EQ(LastDosError, kErrSharing);
  EXPECT_FALSE(DosRename("A:\\OPEN.TXT", "A:\\MOVED.TXT", true));
  EXPECT_EQ(LastDosError, kErrSharing);
  // Creating over an existing file would cut it to nothing and free the clusters that h still
  // uses.
  EXPECT_FALSE(DosCreate("A:\\OPEN.TXT", 0, other, false));
  EXPECT_EQ(LastDosError, kErrSharing);
  // The handle goes on writing into its own clusters only.
  uint32_t done = 0;
  ASSERT_TRUE(DosWrite(h, "more", 4, done));
  // Takes new clusters while h is open. Had one of the refused calls freed those of OPEN.TXT, the
  // two files would now overlap.
  ASSERT_TRUE(WriteFile("A:\\OTHER.TXT", Bytes(3000, 8)));
  ASSERT_TRUE(DosClose(h));
  // Erasing works as soon as the handle is closed.
  ASSERT_TRUE(DosDelete("A:\\OPEN.TXT"));
  EXPECT_EQ(ReadFile("A:\\OTHER.TXT"), Bytes(3000, 8));
  Release();
  Fsck(img, "after the open file");
}

// The files of one directory of an image go for a recursive erase, read-only and hidden
// ones too, its subdirectory stays; an open file stops the erase and is named.
TEST_F(FatImage, EraseFilesTakesTheFilesOfOneDirectory) {
  std::string img = Make("erase.img", "-F 12", 1440);
  Attach(img);
  ASSERT_TRUE(DosMkDir("A:\\DIR", false));
  ASSERT_TRUE(DosMkDir("A:\\DIR\\SUB", false));
  // A file below the subdirectory, read again at the end to show that the erase did not go down
  // into it.
  ASSERT_TRUE(WriteFile("A:\\DIR\\SUB\\IN.TXT", "in"));
  for (const char* name : {"A:\\DIR\\PLAIN.TXT", "A:\\DIR\\RO.TXT", "A:\\DIR\\HIDDEN.TXT", "A:\\DIR\\Long name.text"})
    ASSERT_TRUE(WriteFile(name, "x"));
  ASSERT_TRUE(DosSetAttr("A:\\DIR\\RO.TXT", kAttrReadOnly));
  ASSERT_TRUE(DosSetAttr("A:\\DIR\\HIDDEN.TXT", kAttrHidden | kAttrSystem));
  // A value that no call returns, so the check for "" proves that a successful erase clears it.
  std::string failed = "untouched";
  // DosDelete refuses a read-only file, but this call takes it with the others, without its
  // attribute being cleared first.
  ASSERT_TRUE(HostEraseFiles("A:\\DIR\\", failed)) << LastDosError << " " << failed;
  EXPECT_EQ(failed, "");
  EXPECT_EQ(Listing("A:\\DIR\\*"), (std::set<std::string>{".|", "..|", "SUB|"}));
  ASSERT_TRUE(WriteFile("A:\\DIR\\OPEN.TXT", "o"));
  uint16_t h = 0;
  ASSERT_TRUE(DosOpen("A:\\DIR\\OPEN.TXT", kOpenRead, h));
  EXPECT_FALSE(HostEraseFiles("A:\\DIR\\", failed));
  EXPECT_EQ(LastDosError, kErrSharing);
  // The full path of the file that stopped the erase, so that the caller can show it.
  EXPECT_EQ(failed, "A:\\DIR\\OPEN.TXT");
  ASSERT_TRUE(DosClose(h));
  EXPECT_EQ(ReadFile("A:\\DIR\\SUB\\IN.TXT"), "in");
  Release();
  Fsck(img, "after the erase");
}

TEST_F(FatImage, ErrorsOfTheCalls) {
  std::string img = Make("errors.img", "-F 12", 1440);
  Attach(img);
  ASSERT_TRUE(WriteFile("A:\\FILE.TXT", "x"));
  ASSERT_TRUE(DosMkDir("A:\\DIR", false));
  // Keeps DIR from being empty, for the rmdir case.
  ASSERT_TRUE(WriteFile("A:\\DIR\\IN.TXT", "y"));
  // Set only after the content is written, since a read-only file cannot be opened for writing.
  ASSERT_TRUE(DosSetAttr("A:\\FILE.TXT", kAttrReadOnly));
  uint16_t h = 0;
  struct Case {
    const char* what;
    // std::function, because some of the calls capture h by reference and a plain function pointer
    // cannot hold them.
    std::function<bool()> call;
    uint16_t error;
  };
  // The cases share the same few files. Every call has to be refused, so none changes what the
  // next one finds.
  const Case cases[] = {
      {"open missing", [&] { return DosOpen("A:\\NONE.TXT", kOpenRead, h); }, kErrFileNotFound},
      {"open in missing dir", [&] { return DosOpen("A:\\NODIR\\X.TXT", kOpenRead, h); }, kErrPathNotFound},
      {"write read-only", [&] { return DosOpen("A:\\FILE.TXT", kOpenWrite, h); }, kErrAccessDenied},
      {"erase read-only", [] { return DosDelete("A:\\FILE.TXT"); }, kErrAccessDenied},
      {"erase a directory", [] { return DosDelete("A:\\DIR"); }, kErrAccessDenied},
      {"rmdir not empty", [] { return DosRmDir("A:\\DIR"); }, kErrAccessDenied},
      {"mkdir existing", [] { return DosMkDir("A:\\DIR", false); }, kErrAccessDenied},
      {"bad 8.3 name", [] { return DosMkDir("A:\\TOO LONG NAME", false); }, kErrPathNotFound},
      {"bad long name", [] { return DosMkDir("A:\\a<b", true); }, kErrPathNotFound},
      {"rename onto existing", [] { return DosRename("A:\\DIR\\IN.TXT", "A:\\FILE.TXT", true); }, kErrAccessDenied},
      {"rename to another drive", [] { return DosRename("A:\\DIR\\IN.TXT", "C:\\IN.TXT", true); },
       kErrNotSameDevice},
      {"directory below itself", [] { return DosRename("A:\\DIR", "A:\\DIR\\SUB", true); }, kErrAccessDenied},
      {"open a directory", [&] { return DosOpen("A:\\DIR", kOpenRead, h); }, kErrAccessDenied},
      {"search in a file", [] {
         DosSearchRec rec;
         return DosFindFirst("A:\\FILE.TXT\\*.*", kAttrAny, rec);
       }, kErrPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(LastDosError, c.error);
  }
  ASSERT_TRUE(DosChDir("A:\\DIR"));
  // DIR also holds a file, which gave kErrAccessDenied in the case above: the test for the current
  // directory comes first.
  EXPECT_FALSE(DosRmDir("A:\\DIR"));
  EXPECT_EQ(LastDosError, kErrCurrentDir);
}

TEST_F(FatImage, DamagedImagesAreNotReady) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  std::string good;
  {
    std::string img = Make("good.img", "-F 12", 1440);
    // The bad images are made from this good one, each with a single kind of damage.
    good = ReadHost(img);
  }
  std::string noSig = good;
  // Byte 0 begins the boot sector's jump instruction and byte 510 its 55 AA signature. Both are
  // cleared, so neither marks it as a boot sector.
  noSig[0] = 0;
  noSig[510] = 0;
  std::string badSpc = good;
  // Byte 13 holds the sectors in a cluster, which must be a power of two.
  badSpc[13] = 3;
  // The zeros fill the size of a 1.44 MB floppy, 1440 * 1024 bytes. short.img keeps a whole boot
  // sector that speaks of more sectors than the file has.
  const Case cases[] = {
      {"zeros.img", std::string(1474560, '\0'), "no boot sector"},
      {"short.img", good.substr(0, 100000), "shorter than its file system"},
      {"nosig.img", noSig, "no boot sector"},
      {"spc.img", badSpc, "bad boot sector figures"},
      {"tiny.img", "x", "too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string img = Img(c.name);
    std::ofstream(img, std::ios::binary) << c.bytes;
    ::testing::internal::CaptureStderr();
    Attach(img);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
    EXPECT_NE(err.find("not ready"), std::string::npos) << err;
    EXPECT_FALSE(DriveReady('A'));
    DosSearchRec rec;
    EXPECT_FALSE(DosFindFirst("A:\\*.*", kAttrAny, rec));
    // The drive stays in the map, so the error is that of a drive without a usable disk and not of
    // an unknown letter.
    EXPECT_EQ(LastDosError, kErrNotReady);
    // One bad image leaves the other drives of the map usable.
    EXPECT_TRUE(DriveReady('C'));
  }
}

TEST_F(FatImage, AnImageHeldElsewhereIsReadOnly) {
  struct Case {
    const char* holder;
    bool (*take)(int fd);
  };
  const Case cases[] = {
      {"another Quim (flock)", [](int fd) { return ::flock(fd, LOCK_EX) == 0; }},
      {"an emulator (a byte-range lock)",
       [](int fd) {
         // The braces clear l_pid as well, which must be 0 for this kind of lock.
         struct flock fl {};
         fl.l_type = F_WRLCK;
         fl.l_whence = SEEK_SET;
         fl.l_start = 100;
         fl.l_len = 1;
         // An F_OFD_SETLK lock belongs to the open file and not to the process. An ordinary
         // F_SETLK lock would not conflict here, because the test and Quim's drive code share one
         // process.
         return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    std::string img = Make("held.img", "-F 12", 1440);
    // Has to happen before the lock is taken, since mcopy writes to the image.
    PutWithMtools(img, "KEEP.TXT", "keep");
    // Open for writing too, which an exclusive byte-range lock requires.
    int fd = ::open(img.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(c.take(fd));
    ::testing::internal::CaptureStderr();
    Attach(img);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("in use by another program; the drive is read-only"), std::string::npos) << err;
    // Reading goes on as usual; only changes are refused.
    EXPECT_EQ(ReadFile("A:\\KEEP.TXT"), "keep");
    uint16_t h = 0;
    EXPECT_FALSE(DosCreate("A:\\NEW.TXT", 0, h, false));
    EXPECT_EQ(LastDosError, kErrWriteProtect);
    EXPECT_FALSE(DosDelete("A:\\KEEP.TXT"));
    EXPECT_EQ(LastDosError, kErrWriteProtect);
    ::close(fd);
    Release();
  }
  // Quim's own lock keeps a second holder out in turn.
  std::string img = Img("held.img");
  Attach(img);
  int fd = ::open(img.c_str(), O_RDWR);
  // LOCK_NB makes the call fail at once. Without it the test would wait for a lock that its own
  // process holds.
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

TEST_F(FatImage, FloppyTypesComeFromTheBootSector) {
  struct Case {
    int kb;
    const char* options;
    int type;
  };
  // The common floppy sizes have types of their own, 2880 KB falls to the type for other floppies,
  // and 16 MB counts as a hard disk.
  const Case cases[] = {
      {360, "", kDrive360K},   {720, "", kDrive720K},       {1200, "", kDrive12M},
      {1440, "", kDrive14M},   {2880, "", kDriveOtherFloppy}, {16 * 1024, "-F 16", kDriveHardDisk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kb);
    std::string img = Make("type.img", c.options, c.kb);
    Attach(img);
    EXPECT_EQ(ClassifyDrive('A'), c.type);
    Release();
  }
}

TEST_F(FatImage, APartitionedImageMapsItsFirstFatPartition) {
  std::string img = Img("disk.img");
  std::filesystem::remove(img);
  {
    std::ofstream out(img, std::ios::binary);
    std::string mbr(512, '\0');
    // Counted in sectors of 512 bytes: the partition starts at 1 MB and is 16 MB long, the 16384
    // KB given to mkfs.fat below.
    const uint32_t start = 2048, count = 16 * 2048;
    // The table starts at byte 446 with 16 bytes to a slot. The first slot stays empty, so Quim
    // has to look past it.
    unsigned char* e = reinterpret_cast<unsigned char*>(&mbr[446 + 16]);  // the second slot
    // The type byte, here one of those for FAT16.
    e[4] = 0x06;
    // Start and length are stored with the lowest byte first: 2048 becomes 00 08 00 00.
    for (int i = 0; i < 4; ++i) {
      e[8 + i] = static_cast<unsigned char>(start >> (8 * i));
      e[12 + i] = static_cast<unsigned char>(count >> (8 * i));
    }
    mbr[510] = 0x55;
    mbr[511] = static_cast<char>(0xAA);
    out << mbr;
    // Writing the last byte gives the file its full size, (2048 + 32768) * 512 = 17825792 bytes,
    // and leaves zeros in between.
    out.seekp((start + count) * 512ull - 1);
    out.put('\0');
  }
  int rc = 0;
  // The offset is in sectors, so mkfs.fat leaves the partition table at the front alone. Without
  // -C it needs the file to exist already.
  std::string out = Shell("mkfs.fat -F 16 --offset 2048 '" + img + "' 16384", &rc);
  ASSERT_EQ(rc, 0) << out;
  Attach(img);
  ASSERT_TRUE(WriteFile("A:\\On The Partition.txt", "part"));
  EXPECT_EQ(ClassifyDrive('A'), kDriveHardDisk);
  Release();
  // "@@1M" tells mtools where in the file the partition begins, the same 2048 sectors.
  EXPECT_EQ(GetWithMtools(img + "@@1M", "On The Partition.txt"), "part");
}

TEST_F(FatImage, SectorsCopyOneFloppyOntoAnother) {
  std::string a = Make("a.img", "", 720);
  std::string b = Make("b.img", "", 720);
  PutWithMtools(a, "Some File.txt", Bytes(20000, 6));
  Attach(a, b);
  uint16_t bps = 0;
  uint64_t sectors = 0;
  ASSERT_TRUE(HostDiskSectors(0, bps, sectors));
  EXPECT_EQ(bps, 512);
  // 720 KB in sectors of 512 bytes.
  EXPECT_EQ(sectors, 1440u);
  EXPECT_FALSE(HostDiskSectors(2, bps, sectors));  // a directory drive has none
  std::vector<char> buf(18 * 512);
  // 18 sectors at a time divide the 1440 evenly into 80 rounds, so no shorter last piece is
  // needed.
  for (uint32_t s = 0; s < sectors; s += 18) {
    ASSERT_TRUE(AbsoluteRead(0, s, 18, buf.data()));
    ASSERT_TRUE(AbsoluteWrite(1, s, 18, buf.data()));
  }
  // Sectors count from 0, so 1440 is the first one past the end.
  EXPECT_FALSE(AbsoluteRead(0, 1440, 1, buf.data()));
  EXPECT_FALSE(AbsoluteRead(2, 0, 1, buf.data()));
  EXPECT_EQ(LastDosError, kErrNotReady);
  // The copy is a disk of its own at once.
  EXPECT_EQ(ReadFile("B:\\Some File.txt"), Bytes(20000, 6));
  Release();
  // Equal in every byte, boot sector and free clusters included.
  EXPECT_EQ(ReadHost(a), ReadHost(b));
}


// ---- The image as a cache of its file ------------------------------------------------------

ino_t InodeOf(const std::string& path) {
  // Zeroed, so a file that cannot be examined gives 0 and not a chance value.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// Every change another program makes is seen before Quim's next write: nothing stale is
// written back, fsck.fat finds nothing, and the files of both writers are whole.
TEST_F(FatImage, AChangeBehindQuimsBackIsReadBeforeItsNextWrite) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    {
      SCOPED_TRACE("another disk copied over the image in place");
      std::string img = Make(k.name, k.options, k.kb);
      std::string disk2 = Make(std::string("two-") + k.name, k.options, k.kb);
      for (int i = 0; i < 3; ++i) PutWithMtools(img, "DISK1-" + std::to_string(i) + ".TXT", Bytes(20000, 10 + i));
      for (int i = 0; i < 3; ++i) PutWithMtools(disk2, "Disk Two " + std::to_string(i) + ".txt", Bytes(30000, 20 + i));
      Attach(img);
      // Makes Quim read the directory of the first disk, so that it holds something the copy then
      // makes out of date.
      ASSERT_EQ(Listing("A:\\*").size(), 3u);
      ASSERT_TRUE(WriteFile("A:\\FIRST.TXT", Bytes(5000, 30)));
      const ino_t before = InodeOf(img);
      ASSERT_EQ(Shell("cp '" + disk2 + "' '" + img + "'"), "");
      // cp has to write into the same file. With a new file under the old name, this case would
      // test something else.
      ASSERT_EQ(InodeOf(img), before);
      // None of the first disk's files may be left, FIRST.TXT included.
      EXPECT_EQ(Listing("A:\\*"), (std::set<std::string>{"Disk Two 0.txt|DISKTW~1.TXT", "Disk Two 1.txt|DISKTW~2.TXT",
                                                        "Disk Two 2.txt|DISKTW~3.TXT"}));
      // The first write after the exchange has to choose clusters by the new disk's FAT. By the
      // old one it could land on the Disk Two files, which are compared below.
      ASSERT_TRUE(WriteFile("A:\\Quim After.bin", Bytes(20000, 31)));
      Release();
      Fsck(img, "after the write onto the new disk");
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GetWithMtools(img, "Disk Two " + std::to_string(i) + ".txt"), Bytes(30000, 20 + i));
      EXPECT_EQ(GetWithMtools(img, "Quim After.bin"), Bytes(20000, 31));
    }
    {
      SCOPED_TRACE("mcopy while Quim holds the image");
      std::string img = Make(k.name, k.options, k.kb);
      Attach(img);
      // The two writers take turns from here on, and each has to see the clusters that the other
      // took just before.
      ASSERT_TRUE(WriteFile("A:\\Quim One.bin", Bytes(20000, 40)));
      PutWithMtools(img, "H.TXT", Bytes(20000, 41));
      ASSERT_TRUE(WriteFile("A:\\Quim Two.bin", Bytes(20000, 42)));
      PutWithMtools(img, "Other Long Name.txt", Bytes(7000, 43));
      ASSERT_TRUE(WriteFile("A:\\Quim Three.bin", Bytes(9000, 44)));
      EXPECT_EQ(ReadFile("A:\\H.TXT"), Bytes(20000, 41));
      Release();
      Fsck(img, "after both writers");
      EXPECT_EQ(GetWithMtools(img, "Quim One.bin"), Bytes(20000, 40));
      EXPECT_EQ(GetWithMtools(img, "H.TXT"), Bytes(20000, 41));
      EXPECT_EQ(GetWithMtools(img, "Quim Two.bin"), Bytes(20000, 42));
      EXPECT_EQ(GetWithMtools(img, "Other Long Name.txt"), Bytes(7000, 43));
      EXPECT_EQ(GetWithMtools(img, "Quim Three.bin"), Bytes(9000, 44));
    }
    {
      SCOPED_TRACE("mattrib and mlabel while Quim holds the image");
      std::string img = Make(k.name, k.options, k.kb);
      Attach(img);
      ASSERT_TRUE(WriteFile("A:\\MARKED.TXT", "marked"));
      // These tools print nothing when all goes well, so empty output stands for success.
      ASSERT_EQ(Shell("mattrib -i '" + img + "' +r +h ::MARKED.TXT"), "");
      ASSERT_EQ(Shell("mlabel -i '" + img + "' ::OTHERLBL"), "");
      uint8_t attr = 0;
      ASSERT_TRUE(DosGetAttr("A:\\MARKED.TXT", attr));
      EXPECT_EQ(attr & (kAttrReadOnly | kAttrHidden), kAttrReadOnly | kAttrHidden);
      std::string label;
      ASSERT_TRUE(DosGetVolumeLabel(0, label));
      EXPECT_EQ(label, "OTHERLBL");
      // A write after the foreign changes must put back neither the old attributes nor the old
      // label, which the tools check below.
      ASSERT_TRUE(WriteFile("A:\\AFTER.TXT", Bytes(3000, 45)));
      Release();
      Fsck(img, "after the attributes");
      std::string attrs = Shell("mattrib -i '" + img + "' ::MARKED.TXT");
      EXPECT_NE(attrs.substr(0, attrs.find("::")).find('R'), std::string::npos) << attrs;
      EXPECT_NE(Shell("mlabel -s -i '" + img + "' ::").find("OTHERLBL"), std::string::npos);
      EXPECT_EQ(GetWithMtools(img, "AFTER.TXT"), Bytes(3000, 45));
    }
  }
}

// Quim's own writes move the image file's times as well: they are known as its own, while
// the smallest change of another program is seen.
TEST_F(FatImage, QuimKnowsItsOwnWritesAndNoOtherProgramsOnes) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    std::string img = Make(k.name, k.options, k.kb);
    Attach(img);
    ASSERT_TRUE(DosMkDir("A:\\Some Dir", true));
    // Attach has read the image already, so the count is compared with this value and not with 0.
    const uint32_t reads = fat::ImageReads(0);
    ASSERT_GT(reads, 0u);
    for (int i = 0; i < 20; ++i) {
      // Sizes run from 0 bytes for File 0 to 57000 for File 19, so an empty file is covered as
      // well.
      ASSERT_TRUE(WriteFile("A:\\Some Dir\\File " + std::to_string(i) + ".txt", Bytes(3000 * i, 100 + i)));
      ASSERT_TRUE(DosSetAttr("A:\\Some Dir\\File " + std::to_string(i) + ".txt", kAttrReadOnly));
    }
    // File 3 is read-only by now; that stops neither the rename nor survives as a surprise: the
    // bit moves along, and mattrib takes it off below.
    ASSERT_TRUE(DosRename("A:\\Some Dir\\File 3.txt", "A:\\Moved.txt", true));
    ASSERT_TRUE(DosSetVolumeLabel(0, "OWNLABEL"));
    // Files, attributes, a rename and a label were written without one reread of the image.
    EXPECT_EQ(fat::ImageReads(0), reads);
    ASSERT_EQ(Shell("mattrib -i '" + img + "' -r '::Moved.txt'"), "");
    uint8_t attr = 0;
    ASSERT_TRUE(DosGetAttr("A:\\Moved.txt", attr));
    EXPECT_EQ(attr & kAttrReadOnly, 0);
    // Exactly one reread, made by the first call after mattrib's change.
    EXPECT_EQ(fat::ImageReads(0), reads + 1);
  }
}

// Handles, searches and references keep to their entries across a reread; one whose entry
// went fails as on a host drive and touches nothing.
TEST_F(FatImage, WhatPointsIntoTheImageSurvivesARereadOnlyWhileItsEntryIsThere) {
  std::string img = Make("kept.img", "-F 16", 16 * 1024);
  PutWithMtools(img, "KEEP.TXT", Bytes(9000, 50));
  PutWithMtools(img, "GOES.TXT", Bytes(9000, 51));
  for (int i = 0; i < 4; ++i) PutWithMtools(img, "F" + std::to_string(i) + ".TXT", "f");
  Attach(img);
  uint16_t keep = 0, goes = 0;
  ASSERT_TRUE(DosOpen("A:\\KEEP.TXT", kOpenRead, keep));
  ASSERT_TRUE(DosOpen("A:\\GOES.TXT", kOpenRead, goes));
  DosSearchRec rec;
  // Left open after its first result, to be continued once the directory has changed.
  ASSERT_TRUE(DosFindFirst("A:\\F*.TXT", 0, rec));
  ASSERT_EQ(rec.name.str(), "F0.TXT");
  DosSearchRec goesRec;
  ASSERT_TRUE(LfnHostFindFirst("A:\\GOES.TXT", kAttrAny, 0, goesRec));
  // The reference stays usable after its search is closed.
  LfnHostFindClose(goesRec);
  ASSERT_NE(goesRec.ref, 0u);
  // Deletes the file behind a handle and a reference, and one the open search has not reached yet.
  ASSERT_EQ(Shell("mdel -i '" + img + "' ::GOES.TXT ::F1.TXT"), "");
  // The freed slot and clusters go to a new file of another name.
  PutWithMtools(img, "NEWCOMER.TXT", Bytes(9000, 52));
  char buf[9000];
  uint32_t done = 0;
  ASSERT_TRUE(DosRead(keep, buf, sizeof buf, done));
  EXPECT_EQ(std::string(buf, done), Bytes(9000, 50));
  // The clusters may belong to NEWCOMER.TXT now, so the handle has to fail and not deliver another
  // file's bytes.
  EXPECT_FALSE(DosRead(goes, buf, sizeof buf, done));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
  std::vector<std::string> rest;
  while (DosFindNext(rec)) rest.push_back(rec.name.str());
  // F1.TXT is gone, and F0.TXT does not come a second time although the directory was read again.
  EXPECT_EQ(rest, (std::vector<std::string>{"F2.TXT", "F3.TXT"}));
  // The reference may point to a slot in use again, and the delete must not take the new file
  // there.
  EXPECT_FALSE(DosDelete("A:\\" + IdentifiedName("GOES.TXT", goesRec.ref)));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
  DosClose(keep);
  DosClose(goes);
  Release();
  Fsck(img, "after the stale handles");
  // Neither the refused delete nor the closing of the stale handle touched the newcomer.
  EXPECT_EQ(GetWithMtools(img, "NEWCOMER.TXT"), Bytes(9000, 52));
}

// ---- Damaged file systems ------------------------------------------------------------------

// The figures of a FAT16 or FAT32 boot sector, enough to change FAT entries.
struct FatLayout {
  uint32_t bps = 0, reserved = 0, fats = 0, fatSectors = 0;
  bool fat32 = false;
  explicit FatLayout(const std::string& b) {
    // Reads a number stored low byte first. The casts to uint8_t matter because char may be signed
    // and would extend bytes from 0x80 on.
    auto u16 = [&](int at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8; };
    bps = u16(11);
    reserved = u16(14);
    fats = uint8_t(b[16]);
    fatSectors = u16(22);
    // FAT32 leaves the 16-bit FAT size at offset 22 zero and keeps a 32-bit one at 36.
    fat32 = fatSectors == 0;
    if (fat32) fatSectors = u16(36) | u16(38) << 16;
  }
  // Byte offset of the entry for cluster c in the given copy of the FAT: past the reserved sectors
  // and the copies before it, then 2 or 4 bytes for each entry. With 512-byte sectors and 4
  // reserved ones, cluster 5 of the first FAT16 copy is at 2048 + 10 = 2058.
  std::size_t At(uint32_t fat, uint32_t c) const {
    return (std::size_t(reserved) + std::size_t(fat) * fatSectors) * bps + c * (fat32 ? 4 : 2);
  }
  uint32_t Get(const std::string& b, uint32_t c) const {
    std::size_t at = At(0, c);
    uint32_t v = 0;
    // Starts at the highest byte, since the lowest is stored first.
    for (int i = (fat32 ? 3 : 1); i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
    // The top four bits of a FAT32 entry are reserved and do not belong to the cluster number.
    return fat32 ? v & 0x0FFFFFFF : v;
  }
  void Set(std::string& b, uint32_t c, uint32_t v) const {
    // Changes every copy of the FAT alike, so the damage is in the chain and not a difference
    // between copies.
    for (uint32_t f = 0; f < fats; ++f)
      for (int i = 0; i < (fat32 ? 4 : 2); ++i) b[At(f, c) + i] = char(v >> (8 * i));
  }
  // The clusters of the chain from first.
  std::vector<uint32_t> Chain(const std::string& b, uint32_t first) const {
    std::vector<uint32_t> out;
    // Ends at a free entry or an end mark. The bound of 100000 stops it on a chain that loops.
    for (uint32_t c = first; c >= 2 && c < (fat32 ? 0x0FFFFFF8u : 0xFFF8u) && out.size() < 100000; c = Get(b, c))
      out.push_back(c);
    return out;
  }
};

// Replaces the content of the file and closes it before returning, so that Attach reads the new
// bytes.
void WriteHost(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST_F(FatImage, DamagedChainsMakeTheDriveReadOnlyAndStillCopyOut) {
  struct Case {
    const char* what;
    // Gets both chains as they were before the damage, with a belonging to A.TXT and b to B.TXT.
    void (*damage)(const FatLayout&, std::string&, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
    const char* why;  // "" when the image stays writable
  };
  // The disk has somewhat under 32768 clusters, so 20000 is a valid one that no file uses, while
  // 0xFFF0 lies past the last cluster and still below the end marks. The last case marks 20000 as
  // used without any file that owns it.
  const Case cases[] = {
      {"B joins A's chain",
       [](const FatLayout& l, std::string& bytes, const auto& a, const auto& b) { l.Set(bytes, b.back(), a[12]); },
       "shares clusters with another file"},
      {"B loops", [](const FatLayout& l, std::string& bytes, const auto&, const auto& b) { l.Set(bytes, b.back(), b[0]); },
       "loops on itself"},
      {"B runs into a free cluster",
       [](const FatLayout& l, std::string& bytes, const auto&, const auto& b) { l.Set(bytes, b[5], 20000); },
       "runs into a free cluster"},
      {"B leaves the disk",
       [](const FatLayout& l, std::string& bytes, const auto&, const auto& b) { l.Set(bytes, b[5], 0xFFF0); },
       "runs outside the disk"},
      {"a lost cluster, as fsck.fat passes it",
       [](const FatLayout& l, std::string& bytes, const auto&, const auto&) { l.Set(bytes, 20000, 0xFFFF); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One sector to a cluster makes the chains long enough to be damaged in the middle.
    std::string img = Make("damaged.img", "-F 16 -s 1", 16 * 1024);
    PutWithMtools(img, "A.TXT", Bytes(19500, 60));
    PutWithMtools(img, "B.TXT", Bytes(9000, 61));
    std::string bytes = ReadHost(img);
    const FatLayout l(bytes);
    // A FAT16 root lies outside the clusters, so the first file on a fresh image begins at cluster
    // 2 and the next one right behind it. The two sizes confirm this: 19500 bytes need 39 clusters
    // of 512 and 9000 need 18.
    const std::vector<uint32_t> a = l.Chain(bytes, 2);
    ASSERT_EQ(a.size(), 39u);
    const std::vector<uint32_t> b = l.Chain(bytes, a.back() + 1);
    ASSERT_EQ(b.size(), 18u);
    c.damage(l, bytes, a, b);
    WriteHost(img, bytes);
    ::testing::internal::CaptureStderr();
    Attach(img);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Listing("A:\\*"), (std::set<std::string>{"A.TXT|", "B.TXT|"}));
    // A.TXT is read whole in every case, even where B.TXT runs into its clusters.
    EXPECT_EQ(ReadFile("A:\\A.TXT"), Bytes(19500, 60));
    if (*c.why) {
      EXPECT_NE(err.find(c.why), std::string::npos) << err;
      // B.TXT is the one named, also where the two files share clusters.
      EXPECT_NE(err.find("\\B.TXT"), std::string::npos) << err;
      EXPECT_NE(err.find("the drive is read-only"), std::string::npos) << err;
      EXPECT_FALSE(DosDelete("A:\\B.TXT"));
      EXPECT_EQ(LastDosError, kErrWriteProtect);
      EXPECT_FALSE(WriteFile("A:\\NEW.TXT", "new"));
      EXPECT_EQ(LastDosError, kErrWriteProtect);
      Release();
      EXPECT_EQ(ReadHost(img), bytes);  // nothing spread the damage
    } else {
      // No file is affected by a lost cluster, so there is no message and the drive stays
      // writable.
      EXPECT_EQ(err, "");
      EXPECT_TRUE(DosDelete("A:\\B.TXT"));
      EXPECT_TRUE(WriteFile("A:\\NEW.TXT", "new"));
      Release();
      EXPECT_EQ(GetWithMtools(img, "NEW.TXT"), "new");
    }
  }
}

TEST_F(FatImage, AFat32RootThatLoopsStillListsItsEntries) {
  std::string img = Make("loop32.img", "-F 32 -s 1", 40 * 1024);
  for (int i = 0; i < 3; ++i) PutWithMtools(img, "FILE" + std::to_string(i) + ".TXT", Bytes(2000, 70 + i));
  std::string bytes = ReadHost(img);
  const FatLayout l(bytes);
  // Only on FAT32 is the root directory a chain of clusters, starting at 2 here, and so able to
  // loop.
  ASSERT_TRUE(l.fat32);
  l.Set(bytes, 2, 2);  // the root's one cluster points at itself
  WriteHost(img, bytes);
  ::testing::internal::CaptureStderr();
  Attach(img);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the root directory loops on itself"), std::string::npos) << err;
  EXPECT_NE(err.find("the drive is read-only"), std::string::npos) << err;
  // Each entry once, although following the chain would never come to an end.
  EXPECT_EQ(Listing("A:\\*"), (std::set<std::string>{"FILE0.TXT|", "FILE1.TXT|", "FILE2.TXT|"}));
  EXPECT_EQ(ReadFile("A:\\FILE1.TXT"), Bytes(2000, 71));
  EXPECT_FALSE(DosDelete("A:\\FILE1.TXT"));
  EXPECT_EQ(LastDosError, kErrWriteProtect);
}

TEST_F(FatImage, AFileWhoseChainBreaksOpensAndFailsWhereItBreaks) {
  std::string img = Make("broken.img", "-F 16 -s 1", 16 * 1024);
  PutWithMtools(img, "BROKEN.TXT", Bytes(9000, 80));
  std::string bytes = ReadHost(img);
  const FatLayout l(bytes);
  // Clusters 2 to 5 can still be reached, so 2048 bytes of the file are good.
  l.Set(bytes, 5, 0);  // the fourth cluster is free: the chain stops there
  WriteHost(img, bytes);
  ::testing::internal::CaptureStderr();
  Attach(img);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("\\BROKEN.TXT runs into a free cluster"), std::string::npos);
  uint16_t h = 0;
  ASSERT_TRUE(DosOpen("A:\\BROKEN.TXT", kOpenRead, h));
  char buf[9000];
  uint32_t done = 0;
  // Stays within the good part.
  ASSERT_TRUE(DosRead(h, buf, 1500, done));
  EXPECT_EQ(std::string(buf, done), Bytes(9000, 80).substr(0, 1500));
  // Goes on from 1500 across the break at 2048. The read fails as a whole; a short count would
  // look like the end of the file.
  EXPECT_FALSE(DosRead(h, buf, sizeof buf, done));
  EXPECT_EQ(LastDosError, kErrGeneralFailure);
  DosClose(h);
}

// ---- Names ---------------------------------------------------------------------------------

TEST_F(FatImage, LongNamesAreUtf16BothWays) {
  const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.txt";
  const std::string mixed = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e file.txt";
  // The last character is U+1F600, in UTF-16 the pair D83D DE00, stored low bytes first as 3D D8
  // 00 DE. The search at the end gives the length 4 because the third byte is zero and would end a
  // C string.
  const std::string emoji = "emoji \xf0\x9f\x98\x80.txt";
  std::string img = Make("utf16.img", "-F 12", 1440);
  PutWithMtools(img, japanese, "from mtools");
  Attach(img);
  // Out: the search's reference carries the exact name to the host.
  DosSearchRec rec;
  ASSERT_TRUE(LfnHostFindFirst("A:\\*.txt", kAttrAny, 0, rec));
  // Each character that CP437 lacks shows as one question mark, so the shown name cannot be used
  // to name the file on the host.
  EXPECT_EQ(rec.name.str(), "??? ????.txt");
  EXPECT_EQ(HostNameOfRef(rec.ref), japanese);
  LfnHostFindClose(rec);
  uint16_t in = 0, out = 0;
  // IdentifiedName leads to the very entry the reference stands for, while NamedLikeName gives a
  // new file the exact name behind the reference.
  ASSERT_TRUE(DosOpen("A:\\" + IdentifiedName(rec.shortName.str(), rec.ref), kOpenRead, in));
  ASSERT_TRUE(DosCreate("C:\\" + NamedLikeName(rec.name.str(), rec.ref), 0, out, true));
  char buf[100];
  uint32_t done = 0, put = 0;
  ASSERT_TRUE(DosRead(in, buf, sizeof buf, done));
  ASSERT_TRUE(DosWrite(out, buf, done, put));
  DosClose(in);
  DosClose(out);
  EXPECT_EQ(ReadHost(drive.root() + "/" + japanese), "from mtools");
  // In: names CP437 lacks, from host files of those names.
  for (const std::string& name : {mixed, emoji}) {
    std::ofstream(drive.root() + "/" + name) << name;
    DosSearchRec host;
    // The converted name has question marks for what CP437 lacks, and the search takes them as
    // wildcards that match the real characters.
    ASSERT_TRUE(LfnHostFindFirst("C:\\" + Utf8ToCp437(name), kAttrAny, 0, host)) << name;
    LfnHostFindClose(host);
    ASSERT_TRUE(WriteFile("A:\\" + NamedLikeName(host.name.str(), host.ref), name)) << name << " " << LastDosError;
  }
  std::set<std::string> exact;
  bool ok = LfnHostFindFirst("A:\\*", kAttrAny, 0, rec);
  // Collects the exact names behind the references, since the shown ones would hide a wrong
  // character.
  for (; ok; ok = LfnHostFindNext(rec)) exact.insert(HostNameOfRef(rec.ref));
  EXPECT_EQ(exact, (std::set<std::string>{japanese, mixed, emoji}));
  Release();
  Fsck(img, "after the UTF-16 names");
  std::string list = Shell("mdir -i '" + img + "' ::");
  EXPECT_NE(list.find(mixed), std::string::npos) << list;
  EXPECT_EQ(GetWithMtools(img, mixed), mixed);
  // mtools knows no characters beyond the BMP: the emoji is looked for as its surrogate pair.
  EXPECT_NE(ReadHost(img).find(std::string("\x3d\xd8\x00\xde", 4)), std::string::npos);
}

// A copy over an existing file writes beside it and then takes its place: the name stays
// exactly as it was, even one that CP437 cannot show.
TEST_F(FatImage, AFileTakesThePlaceOfAnotherUnderItsExactName) {
  const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt";
  std::string img = Make("replace.img", "-F 16", 16 * 1024);
  PutWithMtools(img, japanese, Bytes(30000, 110));
  Attach(img);
  uint64_t before = 0, total = 0, after = 0;
  ASSERT_TRUE(DosDiskSpace(0, before, total));
  ASSERT_TRUE(WriteFile("A:\\QUIM0001.TMP", Bytes(5000, 111)));
  std::string alias;
  ASSERT_TRUE(DosTruename("A:\\QUIM0001.TMP", 1, alias));
  DosSearchRec rec;
  // The pattern finds the Japanese file alone, as the other one ends in .TMP.
  ASSERT_TRUE(LfnHostFindFirst("A:\\*.txt", kAttrAny, 0, rec));
  LfnHostFindClose(rec);
  // The alias is the only plain path to a name that CP437 cannot spell.
  const std::string target = "A:\\" + rec.shortName.str();
  // A missing target is refused, and the source has to be left in place for the next call.
  EXPECT_FALSE(ImageDrives().ReplaceFile(0, "A:\\QUIM0001.TMP", "A:\\NONE.TXT"));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
  ASSERT_TRUE(ImageDrives().ReplaceFile(0, "A:\\QUIM0001.TMP", target)) << LastDosError;
  EXPECT_EQ(ReadFile(target), Bytes(5000, 111));
  ASSERT_TRUE(DosDiskSpace(0, after, total));
  // The replacement gives back 30000 bytes and keeps 5000; 4096 allows for files taking whole
  // clusters. before was read ahead of the temporary file.
  EXPECT_GT(after, before - 30000 + 5000 - 4096);  // the old clusters were freed
  Release();
  Fsck(img, "after the replacement");
  // The new content stands under the old file's long name, which Quim was never given as text.
  EXPECT_EQ(GetWithMtools(img, japanese), Bytes(5000, 111));
  EXPECT_EQ(Shell("mdir -b -i '" + img + "' ::").find("QUIM0001"), std::string::npos);
}

TEST_F(FatImage, NewNamesAsWindowsMakesThem) {
  std::string img = Make("newnames.img", "-F 12", 1440);
  Attach(img);
  struct Case {
    const char* typed;
    const char* shown;  // "LONG|ALIAS" as listed
  };
  // Dots and blanks at the end of a name are dropped. Names of DOS devices stay as long names, but
  // their aliases get a number even where the name would fit, so that no alias is a device name:
  // nul.txt becomes NUL~1.TXT.
  const Case cases[] = {
      {"trailing dot.", "trailing dot|TRAILI~1"}, {"blanks and dots . .", "blanks and dots|BLANKS~1"},
      {"con", "con|CON~1"},                       {"aux.c", "aux.c|AUX~1.C"},
      {"com1.dat", "com1.dat|COM1~1.DAT"},        {"clock$", "clock$|CLOCK$~1"},
      {"nul.txt", "nul.txt|NUL~1.TXT"},           {"LPT1.TXT", "LPT1.TXT|LPT1~1.TXT"},
  };
  std::set<std::string> want;
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(std::string("A:\\") + c.typed, c.typed)) << c.typed << " " << LastDosError;
    want.insert(c.shown);
  }
  EXPECT_EQ(Listing("A:\\*"), want);
  Release();
  Fsck(img, "after the new names");
  // The content is the name as typed, dot included, while mtools finds the file under the
  // shortened name.
  EXPECT_EQ(GetWithMtools(img, "trailing dot"), "trailing dot.");
  EXPECT_EQ(GetWithMtools(img, "nul.txt"), "nul.txt");
}

TEST_F(FatImage, AZeroDateShowsAsTheFirstDayOf1980) {
  std::string img = Make("zero.img", "-F 12", 1440);
  PutWithMtools(img, "FSCK0000.REC", "recovered");
  std::string bytes = ReadHost(img);
  // The root follows one boot sector and two FATs of nine sectors each, so it starts at 19 * 512 =
  // 9728.
  const std::size_t root = 512 * (1 + 2 * 9);  // mkfs.fat's 1.44 MB layout
  // A directory entry holds the name as eight and three characters without the dot.
  std::size_t at = bytes.find("FSCK0000REC", root);
  ASSERT_NE(at, std::string::npos);
  // Offsets within the entry: 14 to 19 are the creation time, creation date and last access date,
  // 22 to 25 the time and date of the last write.
  for (int i : {14, 15, 16, 17, 18, 19, 22, 23, 24, 25}) bytes[at + i] = 0;
  WriteHost(img, bytes);
  Attach(img);
  DosSearchRec rec;
  ASSERT_TRUE(DosFindFirst("A:\\FSCK*.REC", 0, rec));
  // A stored date of 0 has month 0 and day 0, which is no day at all. 0x0021 is month 1 in bits 5
  // to 8 and day 1 below it.
  EXPECT_EQ(rec.time, 0x00210000u);  // 01.01.1980 00:00:00
}

// A Quim killed in the middle of a copy leaves no file under the target's name: its
// clusters are lost ones, for fsck.fat to reclaim.
TEST_F(FatImage, AKillInTheMiddleOfACopyLeavesNoTruncatedFile) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    std::string img = Make(k.name, k.options, k.kb);
    PutWithMtools(img, "EARLIER.TXT", "earlier");
    Attach(img);
    ASSERT_TRUE(DosMkDir("A:\\Target Dir", true));
    // Empties the output buffers before the fork, so that the child does not start with a copy of
    // unprinted text.
    std::fflush(nullptr);
    pid_t child = ::fork();
    // The child uses neither assertions nor a normal exit, which would run the test program's
    // cleanup a second time. Its exit codes tell which step failed.
    if (child == 0) {
      uint16_t h = 0;
      if (!DosCreateNew("A:\\Target Dir\\Half Copied.bin", 0, h, true)) ::_exit(2);
      const std::string data = Bytes(65536, 90);
      uint32_t done = 0;
      // Writes 327680 bytes, which fit on the smallest of the images, so a full disk plays no
      // part.
      for (int i = 0; i < 5; ++i)
        if (!DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), done)) ::_exit(3);
      ::kill(::getpid(), SIGKILL);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only the death by the signal counts; a code of 2 or 3 would mean that a call failed before
    // it.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    Release();
    int rc = 0;
    std::string out = Shell("fsck.fat -n '" + img + "'", &rc);
    // The wording of the report is judged here and not the status. The fragments searched for next
    // leave off first letters, so that they match with a capital as well as without.
    EXPECT_NE(out.find("Reclaimed"), std::string::npos) << out;
    // What the lost clusters bring along: FAT32 counts them as free once they are reclaimed.
    for (const char* fault : {"runcat", "File size", "rphan", "ross", "contains", "Deleting", "differ"})
      EXPECT_EQ(out.find(fault), std::string::npos) << fault << " in\n" << out;
    std::string list = Shell("mdir -a -i '" + img + "' '::Target Dir'");
    EXPECT_EQ(list.find("Half"), std::string::npos) << list;
    // A file from before the copy is still whole.
    EXPECT_EQ(GetWithMtools(img, "EARLIER.TXT"), "earlier");
  }
}

}  // namespace
}  // namespace quim
