// Drives mapped to FAT disk images, checked against mkfs.fat, mtools and fsck.fat: what
// they write Quim reads byte for byte, what Quim writes they read, and fsck.fat finds
// nothing after any of Quim's changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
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
#include "platform/dos_calls.h"
#include "support/host_tool.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

using test::Shell;

// n bytes of a fixed pseudo-random run; each start value gives another run.
std::string Bytes(std::size_t n, unsigned start) {
  // The generator is a linear congruential one on unsigned, so overflow just wraps and a start
  // value gives the same run each time. The byte is taken from bits 16 to 23, because the low bits
  // of such a generator repeat after very short cycles.
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    start = start * 1103515245u + 12345u;
    s[i] = static_cast<char>(start >> 16);
  }
  return s;
}

// Reads in binary, so CR LF pairs and zero bytes come through unchanged. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Control passes back and forth: Make and PutWithMtools prepare an image, Attach maps it so that
// the Dos calls work on it, Release unmaps it, then Fsck and GetWithMtools look at the result.
// Between Attach and Release Quim holds the image, so a tool started then would meet its lock.
class FatImage : public ::testing::Test {
 protected:
  test::TempDrive drive;
  // Its initialiser uses drive, so it has to stay declared after it. The path still holds ".."
  // until SetUp replaces it.
  std::string dir = drive.home() + "/../images";

  void SetUp() override {
    std::filesystem::create_directories(dir);
    // canonical throws for a path that does not exist, so the directory is created first.
    dir = std::filesystem::canonical(dir).string();
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ::setenv("MTOOLS_LOWER_CASE", "0", 1);
  }
  // Runs also when an ASSERT has left the test body early, so an image does not stay mapped into
  // the next test.
  void TearDown() override { Release(); }

  std::string Img(const std::string& name) const { return dir + "/" + name; }
  // A fresh image made by mkfs.fat with the given options and size in KB.
  std::string Make(const std::string& name, const std::string& options, int kb) {
    std::string img = Img(name);
    // mkfs.fat -C refuses to write over an existing file, and some loops use one name again and
    // again, such as held.img and type.img.
    std::filesystem::remove(img);
    int rc = 0;
    std::string out = Shell("mkfs.fat -C " + options + " -n QUIMTEST '" + img + "' " + std::to_string(kb), &rc);
    // EXPECT, because an ASSERT can stand only in a function that returns void. After a failed
    // mkfs.fat the path is returned all the same.
    EXPECT_EQ(rc, 0) << out;
    return img;
  }
  // Maps A: (and B:) onto images; C: stays the temporary directory.
  void Attach(const std::string& a, const std::string& b = "") {
    // With two images the map reads "C=dir;A=first;B=second". Reinit has to come after the
    // variable is set, since it puts the new map into force.
    std::string map = "C=" + drive.root() + ";A=" + a;
    if (!b.empty()) map += ";B=" + b;
    ::setenv("QUIM_DRIVES", map.c_str(), 1);
    drive.Reinit();
  }
  // Lets go of every image, so that the peers can take their locks.
  void Release() {
    ::setenv("QUIM_DRIVES", ("C=" + drive.root()).c_str(), 1);
    drive.Reinit();
  }
  void Fsck(const std::string& img, const std::string& when) {
    int rc = 0;
    // With -n fsck.fat checks without asking or repairing, so the image stays as Quim left it.
    // Exit code 0 means that it found no errors.
    std::string out = Shell("fsck.fat -n '" + img + "'", &rc);
    EXPECT_EQ(rc, 0) << when << ":\n" << out;
  }
  void PutWithMtools(const std::string& img, const std::string& dosName, const std::string& content) {
    std::string src = dir + "/mtools-src";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before mcopy reads it.
    std::ofstream(src, std::ios::binary) << content;
    int rc = 0;
    std::string out = Shell("mcopy -o -i '" + img + "' '" + src + "' '::" + dosName + "'", &rc);
    // A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(rc, 0) << out;
  }
  std::string GetWithMtools(const std::string& img, const std::string& dosName) {
    std::string dst = dir + "/mtools-dst";
    // Removed first, so that a failed copy gives an empty string and not the content of an earlier
    // call.
    std::filesystem::remove(dst);
    int rc = 0;
    std::string out = Shell("mcopy -n -i '" + img + "' '::" + dosName + "' '" + dst + "'", &rc);
    EXPECT_EQ(rc, 0) << out;
    return ReadHost(dst);
  }

  static bool WriteFile(const std::string& path, const std::string& content, bool longNames = true) {
    uint16_t h = 0;
    if (!DosCreate(path, 0, h, longNames)) return false;
    uint32_t done = 0;
    // Fewer bytes than asked count as a failure here, because DosWrite reports a full disk as
    // success with a short count.
    bool ok = DosWrite(h, content.data(), static_cast<uint32_t>(content.size()), done) && done == content.size();
    // DosClose stands on the left of && so that the handle is closed even after a failed write.
    return DosClose(h) && ok;
  }
  static std::string ReadFile(const std::string& path) {
    uint16_t h = 0;
    // The error goes into the returned text, so a failed comparison shows the DOS error code.
    if (!DosOpen(path, kOpenRead, h)) return "<open failed " + std::to_string(LastDosError) + ">";
    // The loop below ends at the first read that fails or gives zero bytes, so a read error shows
    // up as content that is too short.
    std::string out;
    char buf[3000];  // not a multiple of any cluster size
    uint32_t done = 0;
    while (DosRead(h, buf, sizeof buf, done) && done > 0) out.append(buf, done);
    DosClose(h);
    return out;
  }
  // "LONG NAME|ALIAS" of every entry of a directory, from the long-name search.
  static std::set<std::string> Listing(const std::string& pattern) {
    // A set makes the comparison independent of the order of the entries. When a name is its own
    // alias, the part after the bar is empty, as in "SHORT.TXT|".
    std::set<std::string> names;
    DosSearchRec rec;
    bool ok = LfnHostFindFirst(pattern, kAttrAny, 0, rec);
    while (ok) {
      names.insert(rec.name.str() + "|" + rec.shortName.str());
      ok = LfnHostFindNext(rec);
    }
    LfnHostFindClose(rec);
    return names;
  }
};

// name, options and kb go to Make; fsName is what LfnHostVolumeInfo must report for the image.
struct Kind {
  const char* name;
  const char* options;
  int kb;
  const char* fsName;
};
// The FAT type of a volume follows from its number of clusters, so size and options belong
// together. With -s 1 the third image has 81920 clusters of one sector less the FATs, about 80600,
// well above the 65525 where FAT32 begins.
constexpr Kind kKinds[] = {
    {"fat12.img", "-F 12", 1440, "FAT12"},
    {"fat16.img", "-F 16", 16 * 1024, "FAT16"},
    {"fat32.img", "-F 32 -s 1", 40 * 1024, "FAT32"},
};

TEST_F(FatImage, ReadsWhatMtoolsWrote) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    std::string img = Make(k.name, k.options, k.kb);
    const std::string big = Bytes(70000, 1), small = "hello\r\n";
    PutWithMtools(img, "Long File Name.txt", big);
    PutWithMtools(img, "SHORT.TXT", small);
    // mmd prints nothing when it succeeds.
    ASSERT_EQ(Shell("mmd -i '" + img + "' '::Sub Dir'"), "");
    PutWithMtools(img, "Sub Dir/inner.bin", Bytes(5000, 2));
    Attach(img);
    // These aliases were made by mtools: spaces drop out, letters become capitals and a stem of
    // six letters gets ~1. "Sub Dir" would fit into eight places, but its space still calls for a
    // numbered alias.
    EXPECT_EQ(Listing("A:\\*"), (std::set<std::string>{"Long File Name.txt|LONGFI~1.TXT", "SHORT.TXT|",
                                                      "Sub Dir|SUBDIR~1"}));
    // inner.bin differs from its 8.3 form by case alone, so its alias has no number.
    EXPECT_EQ(Listing("A:\\Sub Dir\\*"), (std::set<std::string>{".|", "..|", "inner.bin|INNER.BIN"}));
    EXPECT_EQ(ReadFile("A:\\Long File Name.txt"), big);
    EXPECT_EQ(ReadFile("A:\\LONGFI~1.TXT"), big);
    EXPECT_EQ(ReadFile("a:\\short.txt"), small);
    // The path goes through aliases at both levels and must reach the bytes stored under the long
    // names.
    EXPECT_EQ(ReadFile("A:\\SUBDIR~1\\INNER.BIN"), Bytes(5000, 2));
    // The plain search gives the aliases, the label first when asked for.
    DosSearchRec rec;
    ASSERT_TRUE(DosFindFirst("A:\\*.*", kAttrAny, rec));
    EXPECT_EQ(rec.attr, kAttrVolume);
    EXPECT_EQ(rec.name.str(), "QUIMTEST");
    std::string fs;
    uint16_t flags = 0;
    ASSERT_TRUE(LfnHostVolumeInfo("A:\\", fs, flags));
    EXPECT_EQ(fs, k.fsName);
    uint64_t freeBytes = 0, total = 0;
    // Drive 0 is A: here, while DosGetCurDir counts A: as 1.
    ASSERT_TRUE(DosDiskSpace(0, freeBytes, total));
    // Boot sector, FATs and root directory may be missing from the total, so it is compared with
    // nine tenths of the image size, which is 1327104 bytes for 1440 KB.
    EXPECT_GT(total, uint64_t(k.kb) * 1024 * 9 / 10);
    // The two larger files alone hold 70000 + 5000 = 75000 bytes. The small file, the directory
    // and the unused ends of clusters come on top, hence strictly less.
    EXPECT_LT(freeBytes, total - 75000);
    Release();
  }
}

// The changes pile up on one image and are checked together after Release, from outside, by
// fsck.fat and mtools. Their order counts, because later steps use the files and directories that
// earlier ones made.
TEST_F(FatImage, WhatQuimWritesTheToolsReadAndFsckPasses) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    std::string img = Make(k.name, k.options, k.kb);
    PutWithMtools(img, "old.txt", "old");
    Attach(img);
    // An odd size, so the chain runs over many clusters and the last one is filled only in part.
    const std::string big = Bytes(123457, 3);
    ASSERT_TRUE(WriteFile("A:\\Quim Wrote This.dat", big));
    ASSERT_TRUE(WriteFile("A:\\PLAIN.TXT", "plain", false));
    ASSERT_TRUE(DosMkDir("A:\\New Folder", true));
    ASSERT_TRUE(DosChDir("A:\\New Folder"));
    ASSERT_TRUE(WriteFile("A:inside.txt", "inside"));  // relative to A:'s current directory
    std::string cur;
    ASSERT_TRUE(DosGetCurDir(1, cur));
    // The current directory comes back in aliases, without drive letter or leading backslash,
    // although DosChDir got the long name.
    EXPECT_EQ(cur, "NEWFOL~1");
    ASSERT_TRUE(DosChDir("A:\\"));
    ASSERT_TRUE(DosMkDir("A:\\GONE", false));
    ASSERT_TRUE(DosRmDir("A:\\GONE"));
    ASSERT_TRUE(DosRename("A:\\old.txt", "A:\\New Folder\\Renamed Old.txt", true));
    // A directory moved into another one: its '..' follows, as fsck.fat checks.
    ASSERT_TRUE(DosMkDir("A:\\Moving Dir", true));
    ASSERT_TRUE(WriteFile("A:\\Moving Dir\\in.txt", "moved along"));
    ASSERT_TRUE(DosRename("A:\\Moving Dir", "A:\\New Folder\\Moved Dir", true));
    ASSERT_TRUE(WriteFile("A:\\erase me.txt", Bytes(9000, 4)));
    // Erasing through the alias must take the long name away too; the search for "erase me" below
    // checks that.
    ASSERT_TRUE(DosDelete("A:\\ERASEM~1.TXT"));
    // The attributes are replaced, not added to: archive is not among them, and the mattrib check
    // below expects it to be gone.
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
    // -a lists hidden entries too. The output covers the root alone, so "old.txt" must be missing
    // from it although the file lives on in New Folder.
    std::string root = Shell("mdir -a -i '" + img + "' ::");
    EXPECT_NE(root.find("NEWLABEL"), std::string::npos) << root;
    EXPECT_NE(root.find("Quim Wrote This.dat"), std::string::npos) << root;
    EXPECT_NE(root.find("New Folder"), std::string::npos) << root;
    EXPECT_EQ(root.find("old.txt"), std::string::npos) << root;
    EXPECT_EQ(root.find("erase me"), std::string::npos) << root;
    EXPECT_EQ(root.find("GONE"), std::string::npos) << root;
    std::string attrs = Shell("mattrib -i '" + img + "' ::PLAIN.TXT");
    // mattrib prints the letters in front of the path. The path is cut off, because the A in
    // PLAIN.TXT would otherwise pass for the archive attribute.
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
  // The drives are set up here while QUIM_LFN is 0, and that mode lasts until the next set-up, so
  // the variable can be removed right after.
  Attach(img);
  ::unsetenv("QUIM_LFN");
  DosSearchRec rec;
  EXPECT_FALSE(LfnHostFindFirst("A:\\*", kAttrAny, 0, rec));
  EXPECT_EQ(LastDosError, kErrLfnUnsupported);
  // Attribute 0 leaves the volume label out, so the one file is the first match and DosFindNext
  // finds nothing more.
  ASSERT_TRUE(DosFindFirst("A:\\*.*", 0, rec));
  EXPECT_EQ(rec.name.str(), "LONGFI~1.TXT");
  EXPECT_FALSE(DosFindNext(rec));
  ASSERT_TRUE(WriteFile("A:\\new.txt", "new", false));
  ASSERT_TRUE(DosFindFirst("A:\\NEW.*", 0, rec));
  EXPECT_EQ(rec.name.str(), "NEW.TXT");
  Release();
  Fsck(img, "plain host");
  std::string list = Shell("mdir -i '" + img + "' ::");
  // mdir pads the name to eight places and puts the extension and the size after it, here the 3
  // bytes of "new".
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
  // The long names look the same in CP437, so the set holds two strings only if the aliases
  // differ; equal aliases would fall together into one.
  ASSERT_EQ(names.size(), 2u);
  std::vector<std::string> aliases;
  for (const std::string& n : names) {
    EXPECT_EQ(n.substr(0, n.find('|')), "??.txt");
    aliases.push_back(n.substr(n.find('|') + 1));
  }
  std::set<std::string> contents;
  // Each alias must lead to its own file. The comparison leaves open which alias belongs to which
  // text.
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
  // The order matters: both "Program" names shorten to PROGRA, and the one made second gets ~2.
  // readme.txt fits 8.3 once it is in capitals and needs no number. In ".config" the leading dot
  // drops out, in "a.b.c.d" the last dot alone starts the extension, and ".text" is cut to TEX.
  const Case cases[] = {
      {"Program Files", "PROGRA~1"}, {"Program Data", "PROGRA~2"}, {"readme.txt", "README.TXT"},
      {"README.DOC", ""},           {".config", "CONFIG~1"},     {"a.b.c.d", "ABC~1.D"},
      {"name with+plus.text", "NAMEWI~1.TEX"},
  };
  std::set<std::string> want;
  for (const Case& c : cases) {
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
  // README.DOC does not match the pattern. The alias is still listed, because the stored name
  // differs from it by case.
  EXPECT_EQ(Listing("A:\\READ*.TXT"), (std::set<std::string>{"ReadMe.TXT|README.TXT"}));
  Release();
  Fsck(img, "after the names");
  std::string list = Shell("mdir -i '" + img + "' ::");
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
    ASSERT_TRUE(DosSetVolumeLabel(0, ""));
    // A missing label is reported like a search that finds nothing.
    EXPECT_FALSE(DosGetVolumeLabel(0, label));
    EXPECT_EQ(LastDosError, kErrNoMoreFiles);
    DosSearchRec rec;
    EXPECT_FALSE(DosFindFirst("A:\\*.*", kAttrVolume, rec));
    Release();
    Fsck(img, "without a label");
    std::string shown = Shell("mlabel -s -i '" + img + "' ::");
    EXPECT_NE(shown.find("has no label"), std::string::npos) << shown;
    // mkfs.fat puts the label into the boot sector as well as into a root entry. The search runs
    // over the whole image, so on FAT32 it covers the backup boot sector too.
    EXPECT_EQ(ReadHost(img).find("QUIMTEST"), std::string::npos);  // nor in the boot sector
  }
}

TEST_F(FatImage, AFullDiskStopsTheWriteAndLeavesACleanFileSystem) {
  std::string img = Make("full.img", "-F 12", 360);
  Attach(img);
  uint64_t freeBytes = 0, total = 0;
  ASSERT_TRUE(DosDiskSpace(0, freeBytes, total));
  // 5000 bytes more than fit, so the write has to run out of clusters.
  const std::string data = Bytes(static_cast<std::size_t>(freeBytes) + 5000, 5);
  uint16_t h = 0;
  ASSERT_TRUE(DosCreate("A:\\TOOBIG.BIN", 0, h, false));
  uint32_t done = 0;
  ASSERT_TRUE(DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), done));
  // The root directory of a FAT12 volume has a fixed size, so the new entry takes nothing from the
  // free space and the file can fill it to the last byte.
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
  EXPECT_EQ(freeBytes, done);
  Release();
  Fsck(img, "after the erase");
}

// Writes past a byte offset of the image fail on the host, as a failing disk would.
class ImageWriteLimit {
 public:
  // The limit holds for the whole process while the object lives, so its scope should stay small.
  // A write beyond it raises SIGXFSZ, which ends the process by default; with the signal ignored
  // the write fails with EFBIG and Quim meets an ordinary error.
  explicit ImageWriteLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit l = saved_;
    // The soft limit alone is lowered. The hard one stays, so the destructor can raise the soft
    // limit again without special rights.
    l.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &l);
  }
  // The limit goes back before the signal action, so no write can meet the limit with the default
  // action in force.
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
  // This much fits on a 1440 KB disk, so the loop cannot stop because the disk is full.
  const std::string data = Bytes(1'000'000, 9);
  uint16_t h = 0;
  ASSERT_TRUE(DosCreate("A:\\Failing Write.bin", 0, h, true));
  uint64_t good = 0;
  uint64_t freeBefore = 0, freeAfter = 0, total = 0;
  {
    // Ten blocks of 65536 bytes, 655360 in all, plus the system area in front stay below the limit
    // if clusters are taken from the front; the eleventh block crosses it. The scope ends before
    // fsck.fat and mcopy start, because child processes would inherit the limit and the ignored
    // signal.
    ImageWriteLimit limit(700'000);  // the data area past 700 KB fails
    uint32_t done = 0;
    for (std::size_t at = 0; at < data.size(); at += 65536) {
      // Taken anew before each block, so after the break it is the figure from just before the
      // failed write.
      ASSERT_TRUE(DosDiskSpace(0, freeBefore, total));
      if (!DosWrite(h, data.data() + at, 65536, done)) break;
      good += done;
    }
    // Read right after the loop, before another Dos call can change it.
    EXPECT_EQ(LastDosError, kErrGeneralFailure);
    ASSERT_TRUE(DosDiskSpace(0, freeAfter, total));
    EXPECT_EQ(freeAfter, freeBefore);  // the failed write gave its clusters back
  }
  ASSERT_TRUE(DosClose(h));
  EXPECT_GT(good, 0u);
  EXPECT_LT(good, 700'000u);
  Release();
  Fsck(img, "after the failed write");
  // The file holds just the blocks that were reported as written.
  EXPECT_EQ(GetWithMtools(img, "Failing Write.bin"), data.substr(0, good));
}

TEST_F(FatImage, ATimeSetThroughTheHandleStays) {
  std::string img = Make("time.img", "-F 16", 16 * 1024);
  Attach(img);
  // The high word is the DOS date with years counted from 1980, so 21 is 2001. The low word is the
  // time with seconds in steps of two, so 3 is 6 seconds.
  const uint32_t when = (21u << 25 | 2u << 21 | 3u << 16) | (4u << 11 | 5u << 5 | 3u);  // 03.02.2001 04:05:06
  // A write normally stamps the file with the current time. A time set through the handle must win
  // in both orders and outlast the close. The second round creates the file anew over the first.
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
    ASSERT_TRUE(DosPathTimes("A:\\TIMED.TXT", 4, got));
    EXPECT_EQ(got, when);
  }
  Release();
  std::string list = Shell("mdir -i '" + img + "' ::TIMED.TXT");
  // mdir shows no seconds, so they are left out of the comparison.
  EXPECT_NE(list.find("2001-02-03   4:05"), std::string::npos) << list;
}

TEST_F(FatImage, SeekPastTheEndAndTruncate) {
  std::string img = Make("seek.img", "-F 16", 16 * 1024);
  Attach(img);
  uint16_t h = 0;
  ASSERT_TRUE(DosCreate("A:\\GAP.BIN", 0, h, false));
  uint64_t pos = 0;
  // Moves beyond the end of the empty file. The write that follows makes it 10003 bytes long.
  ASSERT_TRUE(DosSeek(h, 10000, 0, pos));
  uint32_t done = 0;
  ASSERT_TRUE(DosWrite(h, "end", 3, done));
  ASSERT_TRUE(DosSeek(h, 5000, 0, pos));
  ASSERT_TRUE(DosWrite(h, "", 0, done));  // cuts the file at 5000
  // Origin 2 is the end of the file, so pos becomes its size.
  ASSERT_TRUE(DosSeek(h, 0, 2, pos));
  EXPECT_EQ(pos, 5000u);
  ASSERT_TRUE(DosClose(h));
  // The bytes skipped by the seek were not written by the test and must read as zeros, not as
  // whatever the clusters held before.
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
  // With A: as the current drive, the paths below that name no drive start from the directory
  // entered above.
  ASSERT_TRUE(DosSetDrive(0));
  // Kind 1 gives the path in aliases and kind 2 in long names. Kind 0 does not need the file:
  // new.txt does not exist and still gets a full path in capitals, while kind 1 fails for
  // missing.txt below.
  struct Case {
    const char* path;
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
  EXPECT_FALSE(DosTruename("missing.txt", 1, full));
  EXPECT_EQ(LastDosError, kErrFileNotFound);
  // True when the first directory lies below the second. A long name and an alias of one directory
  // must count as equal, so comparing the strings would not do.
  EXPECT_TRUE(HostDirWithin("A:\\Outer Dir\\INNER", "A:\\OUTERD~1"));
  EXPECT_FALSE(HostDirWithin("A:\\OUTERD~1", "A:\\Outer Dir\\INNER"));
  EXPECT_FALSE(HostDirWithin("A:\\OUTERD~1", "C:\\"));
  // Renaming the directory that holds the current one takes it along.
  ASSERT_TRUE(DosRename("A:\\Outer Dir", "A:\\Renamed", true));
  std::string cur;
  ASSERT_TRUE(DosGetCurDir(1, cur));
  EXPECT_EQ(cur, "RENAMED\\INNER");
  // Back to C: before TearDown takes A: away.
  ASSERT_TRUE(DosSetDrive(2));
}

TEST_F(FatImage, AnOpenFileIsNeitherErasedNorRenamedNorCut) {
  std::string img = Make("open.img", "-F 12", 1440);
  Attach(img);
  ASSERT_TRUE(WriteFile("A:\\OPEN.TXT", Bytes(3000, 7)));
  uint16_t h = 0, other = 0;
  ASSERT_TRUE(DosOpen("A:\\OPEN.TXT", kOpenReadWrite, h));
  EXPECT_FALSE(DosDelete("A:\\OPEN.TXT"));
  EXPECT_EQ(LastDosError, kErrSharing);
  EXPECT_FALSE(DosRename("A:\\OPEN.TXT", "A:\\MOVED.TXT", true));
  EXPECT_EQ(LastDosError, kErrSharing);
  // DosCreate would cut the existing file to nothing, so it gets the same sharing error.
  EXPECT_FALSE(DosCreate("A:\\OPEN.TXT", 0, other, false));
  EXPECT_EQ(LastDosError, kErrSharing);
  // The handle goes on writing into its own clusters only.
  uint32_t done = 0;
  // The handle is still at the start, so this overwrites the first four bytes.
  ASSERT_TRUE(DosWrite(h, "more", 4, done));
  ASSERT_TRUE(WriteFile("A:\\OTHER.TXT", Bytes(3000, 8)));
  ASSERT_TRUE(DosClose(h));
  // With the handle closed the erase is allowed. It must free the clusters of OPEN.TXT alone, so
  // that OTHER.TXT, made while the handle was open, stays whole.
  ASSERT_TRUE(DosDelete("A:\\OPEN.TXT"));
  EXPECT_EQ(ReadFile("A:\\OTHER.TXT"), Bytes(3000, 8));
  Release();
  Fsck(img, "after the open file");
}

TEST_F(FatImage, ErrorsOfTheCalls) {
  std::string img = Make("errors.img", "-F 12", 1440);
  Attach(img);
  ASSERT_TRUE(WriteFile("A:\\FILE.TXT", "x"));
  ASSERT_TRUE(DosMkDir("A:\\DIR", false));
  ASSERT_TRUE(WriteFile("A:\\DIR\\IN.TXT", "y"));
  // Comes after the content is written, since a read-only file cannot be opened for writing.
  ASSERT_TRUE(DosSetAttr("A:\\FILE.TXT", kAttrReadOnly));
  uint16_t h = 0;
  struct Case {
    const char* what;
    std::function<bool()> call;
    uint16_t error;
  };
  // Each call has to fail, so the disk stays as it is and the cases do not depend on one another.
  // A missing file and a missing directory give different codes, and so do a name that is not
  // allowed and one that is taken.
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
  // DIR still holds IN.TXT, which gave kErrAccessDenied above. Now that it is the current
  // directory, that reason comes first.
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
    good = ReadHost(img);
  }
  std::string noSig = good;
  // Byte 0 begins the jump instruction and byte 510 the 55 AA signature. Both are cleared, so
  // neither mark is left to tell a boot sector by.
  noSig[0] = 0;
  noSig[510] = 0;
  std::string badSpc = good;
  // Byte 13 is the number of sectors per cluster, which must be a power of two; 3 is not.
  badSpc[13] = 3;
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
    // The reason is printed while the drives are set up, so the capture has to enclose Attach.
    Attach(img);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
    EXPECT_NE(err.find("not ready"), std::string::npos) << err;
    EXPECT_FALSE(DriveReady('A'));
    DosSearchRec rec;
    EXPECT_FALSE(DosFindFirst("A:\\*.*", kAttrAny, rec));
    EXPECT_EQ(LastDosError, kErrNotReady);
    // One bad image must not take the other drives with it.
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
         // "struct" is needed because flock is also the name of a function. The braces zero the
         // structure, and F_OFD_SETLK requires l_pid to be 0.
         struct flock fl {};
         fl.l_type = F_WRLCK;
         fl.l_whence = SEEK_SET;
         fl.l_start = 100;
         fl.l_len = 1;
         // A lock of this kind belongs to the open file description and conflicts even within one
         // process. An ordinary F_SETLK lock belongs to the process, and since Quim runs in the
         // same process as the test, it would see no conflict.
         return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    std::string img = Make("held.img", "-F 12", 1440);
    PutWithMtools(img, "KEEP.TXT", "keep");
    // Opened after mcopy has finished, which would otherwise meet the lock taken next.
    int fd = ::open(img.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(c.take(fd));
    ::testing::internal::CaptureStderr();
    Attach(img);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("in use by another program; the drive is read-only"), std::string::npos) << err;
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
  // flock locks conflict between two opens of one file, even in the same process. Without LOCK_NB
  // the test would wait for ever on the lock it holds itself.
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

TEST_F(FatImage, FloppyTypesComeFromTheBootSector) {
  struct Case {
    int kb;
    const char* options;
    int type;
  };
  const Case cases[] = {
      {360, "", kDrive360K},   {720, "", kDrive720K},       {1200, "", kDrive12M},
      {1440, "", kDrive14M},   {2880, "", kDriveOtherFloppy}, {16 * 1024, "-F 16", kDriveHardDisk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kb);
    std::string img = Make("type.img", c.options, c.kb);
    Attach(img);
    EXPECT_EQ(ClassifyDrive('A'), c.type);
    // The next round removes and remakes the same file, so the old image is let go first.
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
    // The partition table starts at byte 446 with 16 bytes for each slot. The first slot stays
    // zero, so the search has to go past an empty one.
    unsigned char* e = reinterpret_cast<unsigned char*>(&mbr[446 + 16]);  // the second slot
    e[4] = 0x06;
    // Start and length are stored with the low byte first.
    for (int i = 0; i < 4; ++i) {
      e[8 + i] = static_cast<unsigned char>(start >> (8 * i));
      e[12 + i] = static_cast<unsigned char>(count >> (8 * i));
    }
    mbr[510] = 0x55;
    mbr[511] = static_cast<char>(0xAA);
    out << mbr;
    // Writing the last byte alone gives the file its full length of 17825792 bytes; the gap reads
    // as zeros.
    out.seekp((start + count) * 512ull - 1);
    out.put('\0');
  }
  int rc = 0;
  // No -C here, because the file with its partition table exists already and has to stay.
  std::string out = Shell("mkfs.fat -F 16 --offset 2048 '" + img + "' 16384", &rc);
  ASSERT_EQ(rc, 0) << out;
  Attach(img);
  ASSERT_TRUE(WriteFile("A:\\On The Partition.txt", "part"));
  EXPECT_EQ(ClassifyDrive('A'), kDriveHardDisk);
  Release();
  // mtools takes the start as a byte offset: 2048 x 512 is 1 MB.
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
  EXPECT_EQ(sectors, 1440u);
  EXPECT_FALSE(HostDiskSectors(2, bps, sectors));  // a directory drive has none
  // 1440 / 18 gives 80 rounds with nothing left over, so no transfer runs past the end.
  std::vector<char> buf(18 * 512);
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
  EXPECT_EQ(ReadHost(a), ReadHost(b));
}

}  // namespace
}  // namespace quim
