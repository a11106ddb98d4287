/*
 * Checks the settings record against its 3000-byte file form: the standard values, encoding and
 * decoding, and what a load accepts, repairs or rejects. One reference image is laid out by hand,
 * so the encoder is measured against something other than itself. A second record full of
 * non-standard values is encoded, damaged at chosen offsets and loaded again, and the whole result
 * is compared. The standard values depend on host facts held outside the record, so the fixture
 * sets them before each test and clears them afterwards. The last tests follow loaded values into
 * the colour scheme hook and the startup values.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/dos_time.h"

namespace quim {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes a counted string the way the file holds it.
void PutStr(Bytes& b, std::size_t at, std::string_view s) {
  // The count byte comes first and the text follows at at + 1. Nothing behind the text is written,
  // so the caller must leave room and the old bytes there stay.
  b[at] = static_cast<uint8_t>(s.size());
  std::memcpy(b.data() + at + 1, s.data(), s.size());
}
void PutU32(Bytes& b, std::size_t at, uint32_t v) {
  // Low byte first: 0x00210000 at offset 2590 is stored as 00 00 21 00.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// These facts show up in the reference image: the directory at 173, the long-name byte at 2635 and
// the XMS byte at 2663.
SettingsHostFacts Facts() {
  SettingsHostFacts f;
  f.programDir = "C:\\QUIM\\";
  f.longNames = true;
  f.xmsOver128k = true;
  return f;
}

// The standard record for Facts(), laid out from the table's offsets by hand.
Bytes ReferenceDefaults() {
  // Starting from zeros matters, because the comparison covers all 3000 bytes, including the gaps
  // and the space behind short strings.
  Bytes b(3000, 0);
  PutStr(b, 0, "QUIMCFG");
  PutStr(b, 8, "");
  PutStr(b, 88, "*.*");
  b[168] = 1;                 // sort by name
  b[169] = 1;                 // Standard1
  b[170] = 0;
  b[171] = 1;                 // save tree
  b[172] = 1;                 // FLOPPYs
  PutStr(b, 173, "C:\\QUIM\\");
  b[253] = 0;
  // A label takes seven bytes, a count and six blanks. The Alt labels end at 340, and twelve
  // 80-byte commands, left empty here, fill 341 to 1300, just before the Shift labels at 1301.
  for (int k = 0; k < 12; ++k) {
    PutStr(b, 257 + 7 * k, "      ");
    PutStr(b, 1301 + 7 * k, "      ");
    b[2611 + k] = 1;
    b[2623 + k] = 1;
  }
  b[2346] = 1;                // idle time
  PutStr(b, 2347, "PRN");
  PutStr(b, 2508, "\x0C");
  b[2589] = 2;
  // In the high half, 0x0021 is year 0 after 1980, month 1, day 1. In the same way 0x799F is year
  // 60, month 12, day 31.
  PutU32(b, 2590, 0x00210000);  // 01.01.1980 00:00:00
  PutU32(b, 2594, 0x799F0000);  // 31.12.2040 00:00:00
  std::memcpy(b.data() + 2598, "    ", 4);
  PutU32(b, 2602, 0);
  PutU32(b, 2606, 999999999);
  b[2610] = 1;
  b[2635] = 1;                // long names in use
  PutStr(b, 2636, "CDEFGHIJKLMNOPQRSTUVWXYZ");
  b[2663] = 1;
  // The version goes in low byte first: 610 is 0x0262, so 0x62 lands at 2998 and 0x02 at 2999.
  b[2998] = 610 & 0xFF;
  b[2999] = 610 >> 8;
  return b;
}

// The buffer is not cleared before the call, so comparing the result byte for byte relies on
// EncodeSettings writing all 3000 bytes. A vector lets the tests damage, shorten and compare the
// image.
Bytes Encode(const SettingsRecord& s) {
  SettingsBytes raw;
  EncodeSettings(s, raw);
  return Bytes(raw, raw + 3000);
}

// A record in which every field differs from the standard.
SettingsRecord Unusual() {
  // Starting from the standard keeps the magic and version valid, so the encoded record loads
  // without complaint. It also means the host facts must be set before this is called. The values
  // themselves have to be acceptable to the load: boxFrame is 1, for example, because a 2 would
  // come back as 0.
  SettingsRecord s;
  SettingsDefaults(s);
  s.editorFile = "C:\\BIN\\ED.EXE";
  s.nameFilter = "*.TXT *.DOC";
  s.sortOrder = 4;
  s.colorScheme = 5;
  s.swapCode = 1;
  s.saveTree = 0;
  s.verifyWrite = 2;
  s.directory = "D:\\X\\";
  s.condensedDisplay = 1;
  s.useExternalEditor = 1;
  s.insertMode = 1;
  s.explodingMenus = 1;
  for (int k = 0; k < kUserKeys; ++k) {
    s.altLabels[k] = "Alt" + std::to_string(k);
    s.altCommands[k] = "ECHO ALT " + std::to_string(k);
    s.shiftLabels[k] = "Sh" + std::to_string(k);
    // 79 characters plus the count byte fill an 80-byte command slot completely, and a different
    // letter for each key shows up a wrong stride.
    s.shiftCommands[k] = std::string(79, static_cast<char>('A' + k));
    s.altWait[k] = static_cast<uint8_t>(k & 1);
    s.shiftWait[k] = 0;
    s.altUseLfn[k] = 1;
    // Keys 0, 3, 6 and 9 are set, a pattern unlike the neighbouring flag arrays, so swapped arrays
    // cannot compare equal.
    s.shiftUseLfn[k] = static_cast<uint8_t>(k % 3 == 0);
    s.reservedFlags1[k] = static_cast<uint8_t>(k);
    s.reservedFlags2[k] = static_cast<uint8_t>(100 + k);
  }
  s.reserved2345 = 7;
  s.useIdleTime = 0;
  s.printDevice = "LPT2";
  s.printHeader = "Header";
  s.reserved2507 = 9;
  // 80 characters is the longest trailer the field holds.
  s.printTrailer = std::string(80, '\x0C');
  s.boxFrame = 1;
  s.dateFrom = PackDosTime({1995, 6, 15, 0, 0, 0});
  s.dateTo = PackDosTime({2001, 2, 3, 0, 0, 0});
  s.attrSelect = {'Y', 'N', ' ', 'Y'};
  s.sizeFrom = 1000;
  // Above INT32_MAX, so a signed step anywhere on the way would change it.
  s.sizeTo = 4'000'000'000u;
  s.waitAfterExec = 0;
  s.displayLongNames = 2;
  s.verifyDrives = "CDQ";
  s.useXms = 0;
  s.reserved2664 = 3;
  return s;
}

// The host facts are global to the settings code. Setting them for each test keeps the tests
// independent of the order they run in.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSettingsHostFacts(Facts()); }
  void TearDown() override { SetSettingsHostFacts({}); }
};

// A round trip would still pass if the encoder and decoder shifted a field together. This
// comparison with the hand-laid image would not.
TEST_F(SettingsTest, StandardRecordMatchesTheTableByteForByte) {
  SettingsRecord s;
  SettingsDefaults(s);
  EXPECT_EQ(Encode(s), ReferenceDefaults());
}

// Replaces the fixture's facts with a monochrome host that names no program directory and claims
// neither long names nor XMS. TearDown clears them again.
TEST_F(SettingsTest, DefaultsFollowTheHost) {
  SettingsHostFacts f;
  f.monochrome = true;
  f.font8x8 = true;
  SetSettingsHostFacts(f);
  SettingsRecord s;
  SettingsDefaults(s);
  EXPECT_EQ(s.colorScheme, 3);
  EXPECT_EQ(s.condensedDisplay, 1);
  EXPECT_EQ(s.displayLongNames, 0);
  EXPECT_EQ(s.useXms, 0);
  EXPECT_EQ(s.directory.view(), "");
}

TEST_F(SettingsTest, EveryFieldSurvivesEncodeAndDecode) {
  SettingsRecord in = Unusual(), out;
  SettingsBytes raw;
  EncodeSettings(in, raw);
  DecodeSettings(raw, out);
  EXPECT_EQ(out, in);
}

// A count byte above its field's maximum must not pull in the next field. The label keeps its six
// blanks, while the trailer is first limited to 80 and then ends at the zero after its single form
// feed. The decoder returns false even though the magic still reads correctly.
TEST_F(SettingsTest, OverlongLengthBytesAreCutToTheirMaximum) {
  Bytes b = ReferenceDefaults();
  b[0] = 255;     // magic, max 7
  b[257] = 200;   // Alt-F1 label, max 6
  b[2508] = 255;  // trailer, max 80
  SettingsRecord s;
  EXPECT_FALSE(DecodeSettings(*reinterpret_cast<const SettingsBytes*>(b.data()), s));
  EXPECT_EQ(s.magic.view(), "QUIMCFG");
  EXPECT_EQ(s.altLabels[0].size(), 6u);
  EXPECT_EQ(s.printTrailer.view(), "\x0C") << "cut at the first NUL behind it as well";
}

// A file with the right magic but damaged fields: each damaged field takes its standard
// value, the rest is kept, and nothing is said of a corrupt file.
TEST_F(SettingsTest, DamagedFieldsAreRepairedOnLoad) {
  SettingsRecord standard;
  SettingsDefaults(standard);
  const SettingsRecord good = Unusual();
  // Each case damages the encoded bytes and states the effect on the good record. Offset 341 + 1 +
  // 4 is the fifth character of the first Alt command, so "ECHO ALT 0" shrinks to "ECHO". Ranges
  // are repaired as pairs: a bad or reversed end resets both ends. The drive list likewise goes
  // back to the standard as a whole when one letter is wrong.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::function<void(SettingsRecord&)> expect;  // applied to the good record
  } cases[] = {
      {"filter length 255 over NULs", [](Bytes& b) { b[88] = 255; std::fill(b.begin() + 89 + 11, b.begin() + 168, 0); },
       [](SettingsRecord& s) { s.nameFilter = "*.TXT *.DOC"; }},
      {"a NUL inside a command", [](Bytes& b) { b[341 + 1 + 4] = 0; },
       [](SettingsRecord& s) { s.altCommands[0] = "ECHO"; }},
      {"day 0 of month 15", [](Bytes& b) { PutU32(b, 2590, (5u << 25) | (15u << 21)); },
       [&](SettingsRecord& s) { s.dateFrom = standard.dateFrom, s.dateTo = standard.dateTo; }},
      {"from date after to date",
       [](Bytes& b) { PutU32(b, 2590, PackDosTime({2030, 1, 1, 0, 0, 0})); },
       [&](SettingsRecord& s) { s.dateFrom = standard.dateFrom, s.dateTo = standard.dateTo; }},
      {"size range 5000..4000", [](Bytes& b) { PutU32(b, 2602, 5000), PutU32(b, 2606, 4000); },
       [&](SettingsRecord& s) { s.sizeFrom = standard.sizeFrom, s.sizeTo = standard.sizeTo; }},
      {"attribute selector 'x'", [](Bytes& b) { b[2598] = 'x'; }, [](SettingsRecord& s) { s.attrSelect[0] = ' '; }},
      {"sort order 11", [](Bytes& b) { b[168] = 11; }, [&](SettingsRecord& s) { s.sortOrder = standard.sortOrder; }},
      {"colour scheme 0", [](Bytes& b) { b[169] = 0; }, [&](SettingsRecord& s) { s.colorScheme = standard.colorScheme; }},
      {"flag 7", [](Bytes& b) { b[170] = 7; }, [](SettingsRecord& s) { s.swapCode = 0; }},
      {"a wait flag 9", [](Bytes& b) { b[2611] = 9; }, [](SettingsRecord& s) { s.altWait[0] = 1; }},
      {"a drive '*'", [](Bytes& b) { b[2637] = '*'; }, [&](SettingsRecord& s) { s.verifyDrives = standard.verifyDrives; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Encoding anew for each case keeps one case's damage out of the next.
    Bytes b = Encode(good);
    c.damage(b);
    SettingsRecord s;
    SettingsLoadResult r = LoadSettingsFromBytes(b.data(), b.size(), "", s);
    EXPECT_EQ(r.outcome, SettingsLoadOutcome::kRepaired);
    // Only that field is put right, with no word of a corrupt file.
    EXPECT_EQ(r.message, (std::array<std::string, 3>{}));
    EXPECT_EQ(r.helpContext, 0);
    SettingsRecord expected = good;
    c.expect(expected);
    // Comparing whole records also proves that the fields around the damaged one kept their
    // non-standard values.
    EXPECT_EQ(s, expected);
  }
}

struct LoadCase {
  const char* name;
  Bytes bytes;
  SettingsLoadOutcome outcome;
  std::array<std::string, 3> message;
};

// Covers the four ways a load can end here. The caller's error text appears as the second message
// line for a file that is too short, and is left out for a corrupt or good one.
TEST_F(SettingsTest, LoadOutcomesAndTheirMessages) {
  Bytes wrongMagic = ReferenceDefaults();
  // Byte 0 is the count, so index 5 is the fifth letter, the C.
  wrongMagic[5] = 'X';  // QUIMXFG
  Bytes loaded = Encode(Unusual());
  Bytes shortFile = ReferenceDefaults();
  // One byte less than a full record already counts as a read error.
  shortFile.resize(2999);
  const LoadCase cases[] = {
      {"short file", shortFile,
       SettingsLoadOutcome::kReadError,
       {"Error reading configuration file.", "Disk read error.", "Standard settings assumed."}},
      {"empty file", Bytes(), SettingsLoadOutcome::kReadError,
       {"Error reading configuration file.", "Disk read error.", "Standard settings assumed."}},
      {"one wrong magic letter", wrongMagic, SettingsLoadOutcome::kCorrupt,
       {"Configuration file is corrupt.", "Standard settings assumed.", ""}},
      {"good file", loaded, SettingsLoadOutcome::kLoaded, {"", "", ""}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRecord s = Unusual();
    // The target starts with old contents, so a failed load must overwrite them with the standard
    // values instead of leaving them.
    s.editorFile = "stale";
    // For the empty file data() may be null, so the loader has to judge by the size.
    SettingsLoadResult r = LoadSettingsFromBytes(c.bytes.data(), c.bytes.size(), "Disk read error.", s);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.helpContext, c.outcome == SettingsLoadOutcome::kLoaded ? 0 : 23);
    SettingsRecord expected;
    if (c.outcome == SettingsLoadOutcome::kLoaded) {
      expected = Unusual();
    } else {
      SettingsDefaults(expected);
      expected.boxFrame = 0;  // the load turns the standard 2 into 0
    }
    EXPECT_EQ(s, expected);
  }
}

// An older version number changes one setting during the load: a long-name display of 2 becomes 1.
// The other fields are taken as stored, and the record keeps 603 as its version.
TEST_F(SettingsTest, Version603LoadsEveryFieldAndTakesTheShortLongNameDisplay) {
  SettingsRecord old = Unusual();
  old.displayLongNames = 2;
  Bytes b = Encode(old);
  b[2998] = 603 & 0xFF;
  b[2999] = 603 >> 8;
  SettingsRecord s;
  LoadSettingsFromBytes(b.data(), b.size(), "", s);
  SettingsRecord expected = old;
  expected.version = 603;
  expected.displayLongNames = 1;
  EXPECT_EQ(s, expected);
}

TEST_F(SettingsTest, LoadNormalisesFrameAndDates) {
  struct Case {
    uint8_t frame;
    uint32_t from, to;
    uint8_t wantFrame;
    uint32_t wantFrom, wantTo;
  };
  const uint32_t d1990 = PackDosTime({1990, 1, 1, 0, 0, 0});
  const uint32_t d2000 = PackDosTime({2000, 1, 1, 0, 0, 0});
  const uint32_t d2041 = PackDosTime({2041, 1, 1, 0, 0, 0});
  // The last two rows each have one acceptable date, yet both dates are reset. The row with frame
  // 9 also shows an unknown frame turning into 0.
  const Case cases[] = {
      {2, d1990, d2000, 0, d1990, d2000},  // single frame stored as 2 loads as 0
      {1, d1990, d2000, 1, d1990, d2000},
      {0, d1990, d2000, 0, d1990, d2000},
      {9, 0, d2000, 0, StandardDateFrom(), StandardDateTo()},   // before 1980: both reset
      {1, d1990, d2041, 1, StandardDateFrom(), StandardDateTo()},  // after 2040: both reset
  };
  for (const Case& c : cases) {
    SettingsRecord in;
    SettingsDefaults(in);
    in.boxFrame = c.frame;
    in.dateFrom = c.from;
    in.dateTo = c.to;
    // The encoder has to write frame 9 and the out-of-range dates as they are, or these rows would
    // never reach the load's own checks.
    Bytes b = Encode(in);
    SettingsRecord s;
    LoadSettingsFromBytes(b.data(), b.size(), "", s);
    // The cast makes a failure print the frame as a number, since a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(s.boxFrame, c.wantFrame) << int(c.frame);
    EXPECT_EQ(s.dateFrom, c.wantFrom) << int(c.frame);
    EXPECT_EQ(s.dateTo, c.wantTo) << int(c.frame);
  }
}

// Bytes 2713 to 2997 are filled with a running pattern, stopping short of the version at 2998 so
// that the load still accepts the file. They must come out as zeros, unlike the named reserved
// fields, which a load keeps.
TEST_F(SettingsTest, ReservedBytesDoNotSurviveTheNextSave) {
  Bytes b = ReferenceDefaults();
  for (int i = 2713; i < 2998; ++i) b[i] = static_cast<uint8_t>(i);
  SettingsRecord s;
  LoadSettingsFromBytes(b.data(), b.size(), "", s);
  Bytes saved = Encode(s);
  for (int i = 2713; i < 2998; ++i) ASSERT_EQ(saved[i], 0) << i;
}

TEST_F(SettingsTest, ColourSchemeHookSeesTheLoadedScheme) {
  // Static, so that the lambda can reach it without a capture. The hook passes a uint8_t, so -1
  // can only mean it was not called.
  static int seen = -1;
  SetApplyColorSchemeHook([](uint8_t scheme) { seen = scheme; });
  SettingsRecord in = Unusual();
  Bytes b = Encode(in);
  SettingsRecord s;
  LoadSettingsFromBytes(b.data(), b.size(), "", s);
  // Removed before the check so that loads in later tests do not call it.
  SetApplyColorSchemeHook(nullptr);
  EXPECT_EQ(seen, 5);
}

TEST_F(SettingsTest, StartupValuesComeFromTheSettings) {
  // Settings is global, so it is put back at the end. The checks between are EXPECTs, which do not
  // leave the test early.
  SettingsRecord saved = Settings;
  Settings = Unusual();
  Settings.displayLongNames = 2;
  // The result is a reference, so these values are checked before the next call, which may reuse
  // the same object.
  const StartupSettingValues& on = ApplyStartupSettings(true);
  EXPECT_EQ(on.sortOrder, 4);
  EXPECT_EQ(on.nameFilter.view(), "*.TXT *.DOC");
  EXPECT_EQ(on.sizeTo, 4'000'000'000u);
  EXPECT_EQ(on.attrSelect, (std::array<char, 4>{'Y', 'N', ' ', 'Y'}));
  EXPECT_TRUE(on.insertMode);
  EXPECT_TRUE(on.longNameDisplay);
  EXPECT_EQ(on.longNameMode, 2);
  EXPECT_TRUE(on.doubleFrame);
  const StartupSettingValues& off = ApplyStartupSettings(false);
  // The argument switches the display off but leaves the stored mode at 2. The display needs both
  // a true argument and a setting other than 0, as the last check shows.
  EXPECT_FALSE(off.longNameDisplay);
  EXPECT_EQ(off.longNameMode, 2);
  Settings.displayLongNames = 0;
  EXPECT_FALSE(ApplyStartupSettings(true).longNameDisplay);
  Settings = saved;
}

}  // namespace
}  // namespace quim
