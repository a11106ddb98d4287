// Drives mapped to archive files, checked against the archives bsdtar, tar, zip and python
// make: every format lists its long names and reads its members byte for byte, a tree
// copied out matches what bsdtar extracts, and nothing on the drive can be changed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/archive/archive_stream.h"
#include "platform/dos_calls.h"
#include "support/host_tool.h"
#include "support/test_bytes.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

using test::Shell;

using test::Bytes;

// One directory entry, copied out of the search record because the next find overwrites that
// record. The names are in CP437; ref leads back to the entry's full host name through
// HostNameOfRef.
struct Listed {
  std::string name, shortName;
  uint8_t attr = 0;
  uint64_t size = 0;
  HostRef ref = 0;
};

// C: stays the temporary drive, while the archives and the tree they are packed from lie in a host
// directory outside it. A test fills the tree with Put, packs it with Run, maps the result to Z:
// with Attach and then works through the DOS calls.
class ArchiveDrive : public ::testing::Test {
 protected:
  test::TempDrive drive;
  std::string dir, tree;

  void SetUp() override {
    // canonical resolves the "..", so paths built on dir can be compared as text with what
    // HostPathBytes returns.
    dir = std::filesystem::canonical(drive.home() + "/..").string() + "/arcs";
    tree = dir + "/tree";
    std::filesystem::create_directories(tree);
  }
  // Takes Z: out of the map again; this runs before the drive member is destroyed.
  void TearDown() override {
    ::setenv("QUIM_DRIVES", ("C=" + drive.root()).c_str(), 1);
    drive.Reinit();
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  void Put(const std::string& relative, const std::string& content) const {
    const std::string p = tree + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // The tree every format is made of: long names, names CP437 lacks, a deep path, a file
  // larger than any one read.
  void MakeTree() const {
    Put("readme.txt", "read me\n");
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows it. The expected CP437 names further down are split for the same reason.
    Put("Long Directory Name/gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC.txt", "greetings\n");
    Put("a/b/c/deep.txt", "deep down\n");
    Put("a/big.bin", Bytes(300000, 7));
    Put("a/b/second.txt", "two\n");
  }
  // A failed ASSERT here leaves only Run, not the test that called it; the test goes on with the
  // failure recorded, so later failures may merely follow from this one.
  void Run(const std::string& cmd) const {
    int rc = 0;
    const std::string out = Shell(cmd, &rc);
    ASSERT_EQ(rc, 0) << cmd << "\n" << out;
  }
  // Replaces the whole map, so a second Attach drops the archive that was on Z: before. The new
  // map is set before Reinit, which has to come after it to pick it up.
  void Attach(const std::string& archive) const {
    ::setenv("QUIM_DRIVES", ("C=" + drive.root() + ";Z=" + archive).c_str(), 1);
    drive.Reinit();
  }
  // Keeps the order in which the search returns the entries, with "." and ".." where a directory
  // has them. An empty result may mean no match or a failed search; only LastDosError tells them
  // apart.
  static std::vector<Listed> List(const std::string& pattern, uint8_t attr = 0x37) {
    std::vector<Listed> out;
    DosSearchRec rec;
    for (bool ok = LfnHostFindFirst(pattern, attr, 0, rec); ok; ok = LfnHostFindNext(rec))
      out.push_back({rec.name.str(), rec.shortName.str(), rec.attr, rec.size, rec.ref});
    return out;
  }
  // The set loses order and duplicates, so tests that care about either use List and check the
  // size.
  static std::set<std::string> Names(const std::string& pattern) {
    std::set<std::string> s;
    for (const Listed& l : List(pattern)) s.insert(l.name);
    return s;
  }
  // Reads in blocks until a read succeeds with 0 bytes, which marks the end. If every read fills
  // the buffer, big.bin with its 300000 bytes takes seven reads of 40000, one of 20000 and the
  // empty one. On failure, data holds whatever arrived before it.
  static bool ReadAll(const std::string& path, std::string& data) {
    data.clear();
    uint16_t h = 0;
    if (!DosOpen(path, kOpenRead, h)) return false;
    char buf[40000];
    uint32_t done = 0;
    bool ok = true;
    while ((ok = DosRead(h, buf, sizeof buf, done)) && done) data.append(buf, done);
    // Saved across DosClose, so that the caller finds the error of the failed read in LastDosError
    // and not one left by closing.
    const uint16_t err = LastDosError;
    DosClose(h);
    LastDosError = err;
    return ok;
  }
  // Copies a directory of the archive drive out to a host directory through the DOS
  // calls, as the copy commands do: every file under the exact name of its entry.
  static void CopyOut(const DosPath& from, const DosPath& to) {
    // The listing is finished before any file is opened or a subdirectory entered, so the searches
    // of the recursion do not run inside this one.
    std::vector<Listed> all = List(from.shown() + "\\*");
    for (const Listed& l : all) {
      if (l.name == "." || l.name == "..") continue;
      // The source goes by its short name if it has one, since a CP437 long name can hold "?" for
      // characters the code page lacks, and several entries could then look alike. The ref pins
      // down the entry, and on the target side it brings back the exact name.
      const DosPath src = from + "\\" + IdentifiedName(l.shortName.empty() ? l.name : l.shortName, l.ref);
      const DosPath dst = to + "\\" + NamedLikeName(l.name, l.ref);
      // Links in an archive are listed without the directory attribute, so a link to a directory
      // is not entered here but reaches the HostNoDescend check below.
      if (l.attr & kAttrDirectory) {
        ASSERT_TRUE(DosMkDir(dst, true)) << dst;
        CopyOut(src, dst);
        continue;
      }
      if (HostNoDescend(src)) continue;  // links stay out
      uint16_t in = 0, out = 0;
      ASSERT_TRUE(DosOpen(src, kOpenRead, in)) << src << " " << LastDosError;
      ASSERT_TRUE(DosCreate(dst, 0, out, true)) << dst;
      uint64_t done = 0;
      bool readFailed = false;
      // EXPECT and not ASSERT, so that a failed copy still gets to the two DosClose calls.
      // Comparing done with the listed size also catches a copy that ends early without an error.
      EXPECT_TRUE(DosCopyRange(in, out, l.size, done, readFailed)) << src;
      EXPECT_EQ(done, l.size);
      DosClose(in);
      DosClose(out);
    }
  }
};

// ---- Formats --------------------------------------------------------------------------------

struct Format {
  const char* file;
  const char* make;  // shell command run in the tree; $A is the archive
};

TEST_F(ArchiveDrive, EveryFormatListsLongNamesAndReadsItsMembers) {
  MakeTree();
  const Format formats[] = {
      {"t.zip", "python3 -c \"import zipfile,os\nz=zipfile.ZipFile('$A','w',zipfile.ZIP_DEFLATED)\n"
                "for r,d,f in os.walk('.'):\n  for n in f: z.write(os.path.join(r,n))\nz.close()\""},
      {"t64.zip", "python3 -c \"import zipfile,os\nz=zipfile.ZipFile('$A','w',zipfile.ZIP_DEFLATED)\n"
                  "for r,d,f in os.walk('.'):\n  for n in f:\n"
                  "    with open(os.path.join(r,n),'rb') as i, z.open(os.path.join(r,n),'w',force_zip64=True) as o:"
                  " o.write(i.read())\nz.close()\""},
      {"t.7z", "bsdtar --format 7zip -cf $A ."},
      {"t.tar", "tar -cf $A ."},
      {"t.tar.gz", "bsdtar -czf $A ."},
      {"t.tar.bz2", "bsdtar -cjf $A ."},
      {"t.tar.xz", "bsdtar -cJf $A ."},
      {"t.tar.zst", "bsdtar --zstd -cf $A ."},
      {"t.tar.lz4", "bsdtar --lz4 -cf $A ."},
      {"t.cpio", "find . | bsdtar --format newc -cf $A -T -"},
      {"t.iso", "bsdtar --format iso9660 -cf $A ."},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.file);
    std::string make = f.make;
    // Each search starts again at the beginning, so the loop ends only because the inserted path
    // contains no "$A" itself.
    for (std::size_t at; (at = make.find("$A")) != std::string::npos;) make.replace(at, 2, Path(f.file));
    Run("cd '" + tree + "' && " + make);
    Attach(Path(f.file));
    // The two Python zips store files only, so "a" and "Long Directory Name" have to be derived
    // from the members' paths. The root shows neither "." nor "..", unlike the directory listed
    // next.
    EXPECT_EQ(Names("Z:\\*"), (std::set<std::string>{"readme.txt", "Long Directory Name", "a"}));
    const std::vector<Listed> inLong = List("Z:\\Long Directory Name\\*");
    ASSERT_EQ(inLong.size(), 3u);  // '.', '..' and the file
    // The u umlaut is 0x81 and the sharp s 0xE1 in CP437; the two Japanese characters have no
    // place there and become "?".
    EXPECT_EQ(inLong[2].name, "gr\x81\xE1" "e ??.txt");  // CP437 long name
    // Six characters remain before "~1": the space is dropped, the umlaut becomes its capital
    // 0x9A, the sharp s stays and the first "?" turns into "_".
    EXPECT_EQ(inLong[2].shortName, "GR\x9A\xE1" "E_~1.TXT");
    // The ref gives back the UTF-8 name in full, including the two characters that the listed name
    // lost.
    EXPECT_EQ(HostNameOfRef(inLong[2].ref), "gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC.txt");
    std::string data;
    EXPECT_TRUE(ReadAll("Z:\\LONGDI~1\\GR\x9A\xE1" "E_~1.TXT", data));
    EXPECT_EQ(data, "greetings\n");
    EXPECT_TRUE(ReadAll("Z:\\a\\b\\c\\deep.txt", data));
    EXPECT_EQ(data, "deep down\n");
    // What a command line is given for a member: where it lies inside the archive file.
    std::string bytes;
    EXPECT_TRUE(HostPathBytes("Z:\\a\\b\\c\\deep.txt", bytes));
    EXPECT_EQ(bytes, Path(f.file) + "/a/b/c/deep.txt");
    // Stored as a/big.bin, so the lookup has to ignore case.
    EXPECT_TRUE(ReadAll("Z:\\A\\BIG.BIN", data));
    EXPECT_EQ(data, Bytes(300000, 7));
    uint8_t attr = 0;
    EXPECT_TRUE(DosGetAttr("Z:\\readme.txt", attr));
    EXPECT_EQ(attr, kAttrReadOnly | kAttrArchive);
    EXPECT_TRUE(DosGetAttr("Z:\\a\\b", attr));
    EXPECT_EQ(attr, kAttrDirectory);
    // Starts at 1 so that the 0 expected below must come from the call. Drive 25 is Z:, counted
    // from A: as 0.
    uint64_t freeBytes = 1, total = 0;
    EXPECT_TRUE(DosDiskSpace(25, freeBytes, total));
    EXPECT_EQ(freeBytes, 0u);
    int reported = 0;
    EXPECT_EQ(HostDriveType(25, reported), 6);
  }
}

TEST_F(ArchiveDrive, ZipNamesInTheCodePageAndWithTheUtf8Flag) {
  // Python sets the UTF-8 flag for names outside ASCII; the code-page zip is written as DOS
  // tools write it, the names in CP437 and no flag.
  Run("cd '" + dir + "' && python3 -c \"import zipfile\n"
      "class CP(zipfile.ZipInfo):\n  def _encodeFilenameFlags(self): return self.filename.encode('cp437'), self.flag_bits\n"
      "z=zipfile.ZipFile('cp.zip','w'); z.writestr(CP('Gr\\u00fc\\u00dfe/\\u00c4rger.txt'),'cp'); z.close()\n"
      "z=zipfile.ZipFile('u8.zip','w'); z.writestr('Gr\\u00fc\\u00dfe/\\u65e5\\u672c.txt','u8'); z.close()\"");
  for (const char* zip : {"cp.zip", "u8.zip"}) {
    SCOPED_TRACE(zip);
    Attach(Path(zip));
    const std::vector<Listed> root = List("Z:\\*");
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].name, "Gr\x81\xE1" "e");
    EXPECT_EQ(HostNameOfRef(root[0].ref), "Gr\xC3\xBC\xC3\x9F" "e");
    const std::vector<Listed> inner = List("Z:\\Gr\x81\xE1" "e\\*.txt");
    ASSERT_EQ(inner.size(), 1u);
    std::string data;
    EXPECT_TRUE(ReadAll("Z:\\Gr\x81\xE1" "e\\" + (inner[0].shortName.empty() ? inner[0].name : inner[0].shortName), data));
    // Each member's text is the first two letters of its zip's name, "cp" or "u8", which proves
    // that the right archive is on Z:.
    EXPECT_EQ(data, std::string(zip).substr(0, 2));
  }
  Attach(Path("cp.zip"));
  // The directory is asked for with the capital umlaut 0x9A but listed with 0x81, so ignoring case
  // has to reach beyond ASCII.
  EXPECT_EQ(Names("Z:\\GR\x9A\xE1" "E\\*"), (std::set<std::string>{".", "..", "\x8Erger.txt"}));
}

// ---- A tree copied out ---------------------------------------------------------------------

TEST_F(ArchiveDrive, TreeCopiedOutMatchesWhatBsdtarExtracts) {
  MakeTree();
  // Sizes run from 1000 to 2443 bytes and each file has its own seed, so members that get mixed up
  // differ in length or content.
  for (int i = 0; i < 40; ++i) Put("many/file" + std::to_string(i) + ".txt", Bytes(1000 + i * 37, i));
  for (const char* name : {"c.tar.zst", "c.zip", "c.7z"}) {
    SCOPED_TRACE(name);
    // With -a bsdtar picks the format from the file name, so the three names yield a zstd tar, a
    // zip and a 7z archive.
    Run("cd '" + tree + "' && bsdtar -a -cf '" + Path(name) + "' .");
    Attach(Path(name));
    const std::string out = drive.Host(std::string("out-") + name);
    ASSERT_TRUE(DosMkDir(std::string("C:\\out-") + name, true));
    CopyOut("Z:", std::string("C:\\out-") + name);
    const std::string ref = Path(std::string("ref-") + name);
    Run("mkdir -p '" + ref + "' && bsdtar -xf '" + Path(name) + "' -C '" + ref + "'");
    int rc = 0;
    // diff -r also reports names found on one side only, so the long names must come out exactly
    // as bsdtar writes them, not just the bytes.
    const std::string diff = Shell("diff -r '" + ref + "' '" + out + "'", &rc);
    EXPECT_EQ(rc, 0) << diff;
  }
}

// Files of one directory in the order a directory copy takes them, then its directories:
// the compressed archive is decompressed about once, whatever lies between them.
TEST_F(ArchiveDrive, WalkingACompressedTarDecompressesItOnce) {
  for (int d = 0; d < 6; ++d)
    for (int f = 0; f < 6; ++f) Put("d" + std::to_string(d) + "/s/f" + std::to_string(f), Bytes(20000, d * 10 + f));
  for (int f = 0; f < 6; ++f) Put("top" + std::to_string(f), Bytes(20000, 100 + f));
  Run("cd '" + tree + "' && bsdtar --zstd -cf '" + Path("w.tar.zst") + "' .");
  Attach(Path("w.tar.zst"));
  // DataPasses is a running count, so only the difference matters.
  const uint64_t before = arc::DataPasses();
  std::string data;
  // Reads the files of a directory in listing order and holds its subdirectories back until they
  // are done. An ASSERT in here leaves just the current call of walk.
  std::function<void(const std::string&)> walk = [&](const std::string& at) {
    std::vector<std::string> dirs;
    for (const Listed& l : List(at + "\\*")) {
      if (l.name == "." || l.name == "..") continue;
      if (l.attr & kAttrDirectory) {
        dirs.push_back(at + "\\" + l.name);
        continue;
      }
      ASSERT_TRUE(ReadAll(at + "\\" + l.name, data)) << l.name;
      EXPECT_EQ(data.size(), 20000u);
    }
    for (const std::string& d : dirs) walk(d);
  };
  walk("Z:");
  // 42 files of 20000 bytes are read: 36 below the d directories and 6 at the top. Starting the
  // stream afresh for each file would push the count far beyond one.
  EXPECT_LE(arc::DataPasses() - before, 1u);
}

// ---- Nothing changes -----------------------------------------------------------------------

TEST_F(ArchiveDrive, EveryChangeIsRefusedAsWriteProtected) {
  MakeTree();
  Run("cd '" + tree + "' && bsdtar -czf '" + Path("r.tgz") + "' .");
  Attach(Path("r.tgz"));
  uint16_t h = 0;
  uint32_t value = 0;
  std::string label;
  // Each entry returns the plain result of its DOS call. As every one must fail, none alters the
  // drive for the next, and a single archive serves them all.
  const std::pair<const char*, std::function<bool()>> changes[] = {
      {"create", [&] { return DosCreate("Z:\\new.txt", 0, h, true); }},
      {"create over", [&] { return DosCreate("Z:\\readme.txt", 0, h, true); }},
      {"open for writing", [&] { return DosOpen("Z:\\readme.txt", kOpenReadWrite, h); }},
      {"erase", [&] { return DosDelete("Z:\\readme.txt"); }},
      {"rename", [&] { return DosRename("Z:\\readme.txt", "Z:\\other.txt", true); }},
      {"make directory", [&] { return DosMkDir("Z:\\new", true); }},
      {"remove directory", [&] { return DosRmDir("Z:\\a\\b\\c"); }},
      {"attributes", [&] { return DosSetAttr("Z:\\readme.txt", 0); }},
      {"time", [&] { return DosPathTimes("Z:\\readme.txt", 3, value); }},
      {"label", [&] { return DosSetVolumeLabel(25, "NEW"); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(change());
    EXPECT_EQ(LastDosError, kErrWriteProtect);
  }
  // Opening for reading works, so the refusals below come from calls on a valid handle and not
  // from a failed open.
  ASSERT_TRUE(DosOpen("Z:\\readme.txt", kOpenRead, h));
  EXPECT_FALSE(DosSetHandleTime(h, 0));
  EXPECT_EQ(LastDosError, kErrWriteProtect);
  uint32_t done = 0;
  EXPECT_FALSE(DosWrite(h, "x", 1, done));
  DosClose(h);
  // Missing things are missing, as on any drive.
  EXPECT_FALSE(DosDelete("Z:\\nothing.txt"));
  // A missing name is reported before write protection comes into play, unlike the erase of
  // readme.txt above.
  EXPECT_EQ(LastDosError, kErrFileNotFound);
  EXPECT_FALSE(DosGetVolumeLabel(25, label));
  EXPECT_EQ(LastDosError, kErrNoMoreFiles);
}

// ---- Safety ---------------------------------------------------------------------------------

TEST_F(ArchiveDrive, EntriesThatClimbOutStayInside) {
  // Each tar member holds its own entry name as text, so reading it back shows which entry landed
  // at a path.
  Run("cd '" + dir + "' && python3 -c \"import tarfile,io,zipfile\n"
      "t=tarfile.open('up.tar','w')\n"
      "for n in ['../escaped.txt','/etc/passwd-quim','a/../../b.txt','./ok.txt']:\n"
      "  i=tarfile.TarInfo(n); d=n.encode(); i.size=len(d); t.addfile(i,io.BytesIO(d))\n"
      "t.close()\n"
      "z=zipfile.ZipFile('up.zip','w')\n"
      "z.writestr(r'C:\\windows\\x.txt','drive'); z.writestr(r'..\\..\\up.txt','up'); z.close()\"");
  Attach(Path("up.tar"));
  // ".." turns into a directory named "__", while a leading "/" or "./" is dropped. Nothing is
  // collapsed: a/../../b.txt is found as a\__\__\b.txt and not as b.txt in the root.
  EXPECT_EQ(Names("Z:\\*"), (std::set<std::string>{"__", "etc", "a", "ok.txt"}));
  EXPECT_EQ(Names("Z:\\__\\*"), (std::set<std::string>{".", "..", "escaped.txt"}));
  std::string data;
  EXPECT_TRUE(ReadAll("Z:\\etc\\passwd-quim", data));
  EXPECT_EQ(data, "/etc/passwd-quim");
  EXPECT_TRUE(ReadAll("Z:\\a\\__\\__\\b.txt", data));
  EXPECT_EQ(data, "a/../../b.txt");
  ASSERT_TRUE(DosMkDir("C:\\target", true));
  CopyOut("Z:", "C:\\target");
  // Nothing but the target directory was written.
  int rc = 0;
  EXPECT_EQ(Shell("cd '" + drive.root() + "' && find . -type f | sort", &rc),
            "./target/__/escaped.txt\n./target/a/__/__/b.txt\n./target/etc/passwd-quim\n./target/ok.txt\n");
  EXPECT_FALSE(std::filesystem::exists(drive.root() + "/escaped.txt"));

  Attach(Path("up.zip"));
  EXPECT_EQ(Names("Z:\\*"), (std::set<std::string>{"windows", "__"}));
  EXPECT_TRUE(ReadAll("Z:\\windows\\x.txt", data));
  EXPECT_EQ(data, "drive");
  EXPECT_TRUE(ReadAll("Z:\\__\\__\\up.txt", data));
}

TEST_F(ArchiveDrive, LinksAreListedAndNeverFollowed) {
  Put("sub/file.txt", "inside\n");
  // sub is packed before hard.txt, so tar stores the text with sub/file.txt and hard.txt only as a
  // link to it.
  Run("cd '" + tree + "' && ln -s /etc/passwd outside && ln -s sub dirlink && ln sub/file.txt hard.txt && "
      "tar -cf '" + Path("l.tar") + "' sub outside dirlink hard.txt");
  Attach(Path("l.tar"));
  std::map<std::string, Listed> byName;
  for (const Listed& l : List("Z:\\*")) byName[l.name] = l;
  // Checked before the lookups because byName[...] adds a blank entry for a missing name, and its
  // attribute 0 would pass the directory checks.
  ASSERT_EQ(byName.size(), 4u);
  EXPECT_FALSE(byName["outside"].attr & kAttrDirectory);
  EXPECT_FALSE(byName["dirlink"].attr & kAttrDirectory);
  EXPECT_TRUE(HostNoDescend("Z:\\outside"));
  EXPECT_TRUE(HostNoDescend("Z:\\dirlink"));
  EXPECT_FALSE(HostNoDescend("Z:\\sub"));
  EXPECT_FALSE(HostNoDescend("Z:\\hard.txt"));
  std::string data;
  EXPECT_FALSE(ReadAll("Z:\\outside", data));
  EXPECT_EQ(LastDosError, kErrAccessDenied);
  // Refused although its target, sub, is a directory in the same archive.
  EXPECT_FALSE(DosChDir("Z:\\dirlink"));
  // A hard link reads as the file it names.
  EXPECT_TRUE(ReadAll("Z:\\hard.txt", data));
  EXPECT_EQ(data, "inside\n");
  // The size of "inside\n", taken from the linked file, as the entry of a hard link has no data of
  // its own.
  EXPECT_EQ(byName["hard.txt"].size, 7u);
}

// ---- Damage ---------------------------------------------------------------------------------

TEST_F(ArchiveDrive, ATruncatedArchiveIsNotReady) {
  MakeTree();
  for (const char* name : {"cut.tar.gz", "cut.zip", "cut.tar"}) {
    SCOPED_TRACE(name);
    Run("cd '" + tree + "' && bsdtar -a -cf '" + Path(name) + "' . && truncate -s 150000 '" + Path(name) + "'");
    Attach(Path(name));
    DosSearchRec rec;
    // The drive as a whole is refused, even where entries ahead of the cut could still be read. A
    // zip cut short has lost the central directory at its end; a tar breaks off amid its data.
    EXPECT_FALSE(LfnHostFindFirst("Z:\\*", 0x37, 0, rec));
    EXPECT_EQ(LastDosError, kErrNotReady);
    uint64_t freeBytes = 0, total = 0;
    EXPECT_FALSE(DosDiskSpace(25, freeBytes, total));
  }
}

TEST_F(ArchiveDrive, ADamagedMemberFailsWithReadFaultAndTheRestReads) {
  Put("good.txt", "good\n");
  Put("bad.bin", Bytes(200000, 3));
  Put("later.txt", "later\n");
  // Members are stored in the order named, so bad.bin lies between two that stay whole.
  Run("cd '" + tree + "' && zip -q -X '" + Path("d.zip") + "' good.txt bad.bin later.txt");
  // Garbage in the middle of bad.bin's compressed data; the headers stay whole.
  Run("printf 'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX' | dd of='" + Path("d.zip") + "' bs=1 seek=60000 conv=notrunc 2>/dev/null");
  Attach(Path("d.zip"));
  std::string data;
  EXPECT_FALSE(ReadAll("Z:\\bad.bin", data));
  EXPECT_EQ(LastDosError, kErrReadFault);
  // One member behind the damage and then one ahead of it: a failed read must not spoil later ones
  // in either direction.
  EXPECT_TRUE(ReadAll("Z:\\later.txt", data));
  EXPECT_EQ(data, "later\n");
  EXPECT_TRUE(ReadAll("Z:\\good.txt", data));
}

TEST_F(ArchiveDrive, AnEncryptedMemberSaysSo) {
  Put("secret.txt", "secret\n");
  Put("open.txt", "open\n");
  // The second zip call adds open.txt to the same archive without a password, so one archive holds
  // both kinds of member.
  Run("cd '" + tree + "' && zip -q -P password '" + Path("e.zip") + "' secret.txt && zip -q '" + Path("e.zip") +
      "' open.txt");
  Attach(Path("e.zip"));
  // Zip encryption of this kind covers the contents and not the names, so both members are listed.
  EXPECT_EQ(Names("Z:\\*"), (std::set<std::string>{"secret.txt", "open.txt"}));
  std::string data;
  EXPECT_FALSE(ReadAll("Z:\\secret.txt", data));
  EXPECT_EQ(LastDosError, kErrInvalidPassword);
  EXPECT_TRUE(ReadAll("Z:\\open.txt", data));
  EXPECT_EQ(data, "open\n");
}

// ---- Another disk ---------------------------------------------------------------------------

TEST_F(ArchiveDrive, AChangedArchiveFileIsANewDisk) {
  Put("first.txt", "first\n");
  Run("cd '" + tree + "' && bsdtar -czf '" + Path("x.tgz") + "' first.txt");
  Attach(Path("x.tgz"));
  EXPECT_EQ(Names("Z:\\*"), (std::set<std::string>{"first.txt"}));
  uint16_t h = 0;
  ASSERT_TRUE(DosOpen("Z:\\first.txt", kOpenRead, h));
  // Another archive under the same name.
  Put("second.txt", "second\n");
  Run("cd '" + tree + "' && bsdtar -czf '" + Path("y.tgz") + "' second.txt && mv '" + Path("y.tgz") + "' '" +
      Path("x.tgz") + "'");
  // There is no Attach since the file was swapped, so the drive itself has to notice that another
  // archive lies under the name.
  EXPECT_EQ(Names("Z:\\*"), (std::set<std::string>{"second.txt"}));
  // What was open keeps reading the disk it was opened on.
  char buf[16];
  uint32_t done = 0;
  EXPECT_TRUE(DosRead(h, buf, sizeof buf, done));
  // The text of first.txt, although the archive now on Z: no longer contains that file.
  EXPECT_EQ(std::string(buf, done), "first\n");
  DosClose(h);
  // The same file written anew in place, with another time.
  Run("cd '" + tree + "' && bsdtar -czf '" + Path("x.tgz") + "' first.txt second.txt && touch -d '2001-01-01' '" +
      Path("x.tgz") + "'");
  // Again without Attach. The 2001 date keeps the file's time distinct even if both archives are
  // written within the same clock tick.
  EXPECT_EQ(Names("Z:\\*"), (std::set<std::string>{"first.txt", "second.txt"}));
}

TEST_F(ArchiveDrive, ViewerReadsStepBackAndForthInALargeMember) {
  Put("big.txt", Bytes(3 << 20, 11));
  Run("cd '" + tree + "' && bsdtar -cJf '" + Path("v.tar.xz") + "' big.txt");
  Attach(Path("v.tar.xz"));
  const std::string want = Bytes(3 << 20, 11);
  uint16_t h = 0;
  ASSERT_TRUE(DosOpen("Z:\\big.txt", kOpenRead, h));
  uint64_t at = 0;
  // Seeking 0 bytes from the end (origin 2) returns the size, 3145728.
  ASSERT_TRUE(DosSeek(h, 0, 2, at));
  EXPECT_EQ(at, want.size());
  // Forward, a step back within what was read, far back to the start.
  for (uint64_t pos : {uint64_t{2000000}, uint64_t{1999000}, uint64_t{1500000}, uint64_t{10}, uint64_t{3145000}}) {
    SCOPED_TRACE(pos);
    ASSERT_TRUE(DosSeek(h, static_cast<int64_t>(pos), 0, at));
    char buf[1760];
    uint32_t done = 0;
    ASSERT_TRUE(DosRead(h, buf, sizeof buf, done));
    // At 3145000 only 728 bytes are left, so the read comes back short; substr clips at the end in
    // the same way, and the comparison covers the length too.
    EXPECT_EQ(std::string(buf, done), want.substr(pos, sizeof buf));
  }
  DosClose(h);
}

}  // namespace
}  // namespace quim
