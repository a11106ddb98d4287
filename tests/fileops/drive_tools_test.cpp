// Check space (F10), VolID (Ctrl-F4), FindDp (Ctrl-F7) and Dskcpy (Ctrl-F8) through the
// whole program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/strings.h"
#include "dos/drives.h"
#include "dos/temp_names.h"
#include "fileops/check_space.h"
#include "fileops/disk_copy.h"
#include "fileops_fixture.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"

namespace quim {
namespace {

using test::Keys;
using test::Stage;
using test::TwoDrives;

// Checks four drive tools by typing keys into the running program and reading back screens, file
// table and host files. A test lays out two temporary drives, gives Run its stages and counts how
// many kept screens showed a text. The space report is also called directly with made-up sizes.
// The sector services fail on a directory drive, so the main disk copy test installs four fake
// ones that share a global floppy in memory.
constexpr uint16_t kEnter = 13, kEsc = 27, kClear = 25;
const uint16_t kDown = ExtKey(test::kScanDown);
const uint16_t kF10 = ExtKey(0x44), kCtrlF4 = ExtKey(0x61), kCtrlF7 = ExtKey(0x64), kCtrlF8 = ExtKey(0x65);

using test::FlagsOf;

// ---- Check space ----------------------------------------------------------------------------

TEST(CheckSpace, FiguresBeyondFourGigabytes) {
  struct Case {
    uint64_t total, freeBytes;
    const char* label;
    SpaceLines want;
  };
  // 32-bit fields would show 705.032.704 for the 5 GB.
  const Case cases[] = {
      {250'000'000'000ull, 5'000'000'000ull, "DATA.VOL",
       {"250.000.000K Bytes on Vol. C:DATAVOL     ", "245.000.000K Bytes used                   ",
        "5000.000.000 Bytes available =  2.0%      "}},
      {8'000'000'000ull, 0, "", {"8000.000.000 Bytes on Vol. C:<NoName>    ",
                                 "8000.000.000 Bytes used                   ",
                                 "           0 Bytes available =    0%      "}},
      {1'000'000, 250'000, "LONGERLABEL.XYZ", {"   1.000.000 Bytes on Vol. C:LONGERLABELX",
                                               "     750.000 Bytes used                   ",
                                               "     250.000 Bytes available = 25.0%      "}},
  };
  // 250'000'000'000 bytes appear as 250.000.000K, while 5'000'000'000 still appear in bytes; 5 of
  // 250 gives 2.0%. The label loses its dot and fills 12 places, so LONGERLABEL.XYZ becomes
  // LONGERLABELX.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want.size);
    const SpaceLines got = SpaceReport('C', c.total, c.freeBytes, c.label);
    EXPECT_EQ(got.size, c.want.size);
    EXPECT_EQ(got.used, c.want.used);
    EXPECT_EQ(got.free, c.want.free);
  }
}

TEST(CheckSpace, OnTheChosenDriveWithItsLabel) {
  TwoDrives t;
  // The label is set once the program has started but before F10 is pushed. Down moves the pick
  // from C: to D:, which is drive number 3.
  t.Run({{{kF10}, [] { DosSetVolumeLabel(3, "BACKUPS"); }}, {{kDown, kEnter}}, {{kEsc}}});
  uint64_t freeBytes = 0, total = 0;
  ASSERT_TRUE(DosDiskSpace(3, freeBytes, total));
  EXPECT_GT(t.Shown(" Check space on drive: "), 0) << t.AllShots();
  EXPECT_EQ(t.Shown(" Bytes on Vol. D:BACKUPS     "), 1);
  EXPECT_EQ(t.Shown(" Bytes used"), 1);
  EXPECT_EQ(t.Shown(" Bytes available ="), 1);
}

// ---- Volume label ---------------------------------------------------------------------------

std::string Store(const TwoDrives& t) { return TwoDrives::Read(const_cast<TwoDrives&>(t).session().drive().home() + "/QUIM.VOL"); }

TEST(VolumeLabel, SetClearAndReadThroughTheStore) {
  struct Case {
    const char* name;
    const char* before;  // the stored label of C: first, "" for none
    std::vector<uint16_t> keys;
    const char* stored;  // the label store afterwards
    const char* panel;   // the panel's label, nullptr: as the directory read found it
    const char* prompt;  // what the prompt offered first
  };
  // The prompt opens with the old label in it, so the field is emptied first; typed("") thus
  // enters an empty label.
  auto typed = [](std::string_view text) {
    std::vector<uint16_t> k = {kClear};
    for (uint16_t c : Keys(text)) k.push_back(c);
    k.push_back(kEnter);
    return k;
  };
  // my.disk is cut to MY.DIS and stored as MYDIS; LONGLABEL1 has no dot and ends after eight
  // letters. The panel shows the label right-aligned in 12 places. OLDLABELXYZ is offered with a
  // dot after its eighth letter.
  const std::vector<Case> cases = {
      {"a dotted name comes back in 8.3 and loses its dot", "", typed("my.disk"), "C MYDIS\n", "       MYDIS", ""},
      {"without a dot at most eight characters", "OLD", typed("LONGLABEL1"), "C LONGLABE\n", "    LONGLABE",
       "OLD"},
      {"an empty label removes the old one", "OLDLABELXYZ", typed(""), "", "    <NoName>", "OLDLABEL.XYZ"},
      {"Esc leaves it", "KEEP", {kEsc}, "C KEEP\n", nullptr, "KEEP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    t.WriteC("a.txt", "a");
    const std::string before = c.before;
    t.Run({{{kCtrlF4}, [before] {
              if (!before.empty()) DosSetVolumeLabel(2, before);
            }},
           {c.keys}});
    // Read gives "<missing>" for a file it cannot open, so the empty text expected after a removal
    // means the store still exists with nothing in it.
    EXPECT_EQ(Store(t), c.stored) << t.AllShots();
    std::string label;
    EXPECT_EQ(DosGetVolumeLabel(2, label), *c.stored != 0);
    if (c.panel) {
      EXPECT_EQ(CurrentPanel->volumeLabel.view(), c.panel);
    }
    EXPECT_GT(t.Shown(" New volumeID is "), 0);
    if (*c.prompt) {
      EXPECT_GT(t.Shown(std::string(" New volumeID is ") + c.prompt), 0);
    }
  }
}

// ---- Duplicates -------------------------------------------------------------------------------

TEST(Duplicates, NamesFoundInThePickedDirectoryStayTagged) {
  struct Case {
    const char* name;
    std::vector<uint16_t> tagKeys;
    std::vector<uint16_t> flags;  // a.txt, b.txt, c.txt afterwards
    const char* count;
  };
  // Space tags a file and moves down. a.txt and c.txt are found in OTHER and stay tagged; b.txt is
  // not and keeps only the was-tagged bit. In the second case Down puts the bar on b.txt, which is
  // searched for alone, giving 0.
  const std::vector<Case> cases = {
      {"tagged files", {' ', ' ', ' '}, {kFlagTagged | kFlagWasTagged, kFlagWasTagged, kFlagTagged | kFlagWasTagged},
       "There are    2 files with matching"},
      {"nothing tagged: only the file under the bar", {kDown}, {0, kFlagWasTagged, 0}, "There are    0 files with matching"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoDrives t;
    t.WriteC("a.txt", "alpha");
    t.WriteC("b.txt", "beta");
    t.WriteC("c.txt", "gamma");
    t.WriteC("other/a.txt", "a different size and date");  // names only count
    t.WriteC("other/c.txt", "gamma");
    t.WriteC("other/b.txt/inner", "");                      // a directory of that name is no file
    TwoDrives::SetMTime(t.C("other/a.txt"), 1'000'000'000);
    std::vector<uint16_t> keys = c.tagKeys;
    keys.push_back(kCtrlF7);
    // The keys after Ctrl-F7 get a stage each, since the tree drops keys typed ahead. Down moves
    // its bar from the root to OTHER.
    t.Run({{keys}, {{kEnter}}, {{kDown}}, {{kEnter}}, {{kEsc}}});
    EXPECT_GT(t.Shown("Enter the directory where to "), 0) << t.AllShots();
    EXPECT_GT(t.Shown("Find duplicate files in directory..."), 0);
    EXPECT_EQ(t.Shown(c.count), 1);
    EXPECT_EQ(t.Shown("filenames in the target directory "), 1);
    EXPECT_EQ(t.Shown("C:\\OTHER"), 1);
    EXPECT_EQ(t.Shown("The matching filenames have been tagged."), 1);
    EXPECT_EQ(FlagsOf("a.txt"), c.flags[0]);
    EXPECT_EQ(FlagsOf("b.txt"), c.flags[1]);
    EXPECT_EQ(FlagsOf("c.txt"), c.flags[2]);
  }
}

TEST(Duplicates, ItsOwnDirectoryIsRefused) {
  TwoDrives t;
  t.WriteC("a.txt", "alpha");
  t.WriteC("other/a.txt", "alpha");
  // Without a Down the tree's bar still stands on C:\, the directory a.txt is in.
  t.Run({{{' ', kCtrlF7}}, {{kEnter}}, {{kEnter}}, {{kEsc}}});
  EXPECT_EQ(t.Shown("Do not try to search for"), 1) << t.AllShots();
  EXPECT_EQ(t.Shown("a file in its own directory!"), 1);
  // A refused search leaves the tag as it was, without the was-tagged bit that a finished search
  // sets.
  EXPECT_EQ(FlagsOf("a.txt"), kFlagTagged);
}

// ---- Disk copy --------------------------------------------------------------------------------

// A: mapped to a directory of its own, beside C: and D:.
void MapFloppy(TwoDrives& t) {
  // Call this after t is built, since its constructor sets QUIM_DRIVES to C: and D: alone.
  const std::string a = t.D("") + "/../a";
  std::filesystem::create_directories(a);
  ::setenv("QUIM_DRIVES", ("C=" + t.C("") + ";D=" + t.D("") + ";A=" + a).c_str(), 1);
  t.session().drive().Reinit();
}

TEST(DiskCopy, ADirectoryDriveIsRefused) {
  TwoDrives t;
  MapFloppy(t);
  t.Run({{{kCtrlF8}}, {{kEnter}}, {{kEsc}}});
  EXPECT_GT(t.Shown("Select floppydrive to copy:"), 0) << t.AllShots();
  EXPECT_EQ(t.Shown("Cannot copy this class of disk drives:"), 1);
  EXPECT_EQ(t.Shown(DriveTypeName(ClassifyDrive('A')).str()), 1);
  EXPECT_EQ(t.Shown("Diskcopy Panel"), 0);
}

TEST(DiskCopy, TheSectorServicesOfADirectoryDriveFail) {
  TwoDrives t;
  MapFloppy(t);
  char sector[512];
  EXPECT_FALSE(AbsoluteRead(0, 0, 1, sector));
  EXPECT_EQ(LastDosError, kErrNotReady);
}

// A floppy of 40 sectors of 512 bytes in memory.
struct FakeFloppy {
  // Both hold 40 * 512 = 20480 bytes during a copy, matching the 20 clusters of 2 sectors in
  // FakeGeometry. The fakes index them directly, so a call has to stay inside the 40 sectors.
  std::vector<uint8_t> source, target;
  std::vector<int> types;  // what each classification answers, the last one repeated
  std::size_t asked = 0;
  int readFailures = 0;    // the first reads that fail
} floppy;

bool FakeGeometry(int, DiskGeometry& g) {
  g.bytesPerSector = 512;
  g.sectorsPerCluster = 2;
  g.clusters = 20;
  return true;
}
int FakeClassify(char) {
  // Types {3, 1, 3} answer 3, 1, 3, 3 and so on. The list needs at least one entry, because size()
  // - 1 wraps around on an empty one.
  const int t = floppy.types[std::min(floppy.asked, floppy.types.size() - 1)];
  ++floppy.asked;
  return t;
}
bool FakeRead(int, uint32_t first, uint16_t count, void* buffer) {
  // A failing read uses up one failure and leaves the buffer untouched, so with a count of 1 the
  // retry succeeds.
  if (floppy.readFailures > 0) {
    --floppy.readFailures;
    return false;
  }
  std::memcpy(buffer, floppy.source.data() + first * 512, count * 512u);
  return true;
}
bool FakeWrite(int, uint32_t first, uint16_t count, const void* buffer) {
  std::memcpy(floppy.target.data() + first * 512, buffer, count * 512u);
  return true;
}

TEST(DiskCopy, ThroughTheImageToTheTargetDisk) {
  struct Case {
    const char* name;
    std::vector<int> types;
    int readFailures;
    std::vector<Stage> answers;  // after the drive pick
    bool copied;
    int typeQuestions;
  };
  // The first type answers for the source and the next for the target: {3, 1, 3} disagrees, asks,
  // and agrees once the new disk is in.
  const std::vector<Case> cases = {
      {"same types", {3}, 0, {{{' '}}}, true, 0},
      {"a read error retried", {3}, 1, {{{' '}}, {{' '}}}, true, 0},
      {"a read error given up", {3}, 1, {{{kEsc}}}, false, 0},
      {"Esc instead of the target disk", {3}, 0, {{{kEsc}}}, false, 0},
      {"a 720 KB target, then Y after inserting a 1.4 MB disk", {3, 1, 3}, 0, {{{' '}}, {{'y'}}}, true, 1},
      {"a 720 KB target and N writes anyway", {3, 1}, 0, {{{' '}}, {{'n'}}}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fakes share this global, so the call counter and the data of the previous case have to
    // go first.
    floppy = {};
    floppy.source.resize(40 * 512);
    // i * 7 alone repeats every 256 bytes and would make all sectors alike; adding the sector
    // number i / 512 makes the 40 differ, so a swapped sector is noticed.
    for (std::size_t i = 0; i < floppy.source.size(); ++i) floppy.source[i] = static_cast<uint8_t>(i * 7 + i / 512);
    floppy.target.assign(40 * 512, 0);
    floppy.types = c.types;
    floppy.readFailures = c.readFailures;
    SetDiskCopyHooks({FakeGeometry, FakeClassify, FakeRead, FakeWrite});
    TwoDrives t;
    MapFloppy(t);
    std::vector<Stage> stages = {{{kCtrlF8}}, {{kEnter}}};
    stages.insert(stages.end(), c.answers.begin(), c.answers.end());
    stages.push_back({{kEsc}});
    t.Run(stages);
    // The fakes are taken out before the checks, so they do not stay behind for later tests.
    SetDiskCopyHooks({});
    // The target starts as zeros, so a copy that was given up has to leave it different from the
    // source.
    EXPECT_EQ(floppy.target == floppy.source, c.copied) << t.AllShots();
    EXPECT_EQ(t.Shown(" are different disktypes. Insert a new formatted disk?"), c.typeQuestions);
    // One screen is kept before each answer, and all of them must still show the copy panel.
    EXPECT_EQ(t.Shown("Copy drive A: 1.4 MB"), static_cast<int>(c.answers.size()));
    if (c.readFailures) {
      EXPECT_EQ(t.Shown("Error reading source disk."), 1);
    }
    // The image is gone in every case.
    const std::string image = TempFilePath('A').str();
    ASSERT_EQ(image[0], '/');  // the temporary directory is a host path here
    EXPECT_FALSE(TwoDrives::Exists(image)) << image;
  }
}

}  // namespace
}  // namespace quim
