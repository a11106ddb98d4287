/*
 * Exercises loading and saving of the settings through a real file on a temporary drive. The
 * fixture points the program at that drive and keeps a copy of the global Settings record, which
 * the loads and saves work on and TearDown puts back. Tests plant or inspect the raw bytes by host
 * path, while the code under test reaches the same file by its DOS name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/error_text.h"
#include "app/settings.h"
#include "platform/dos_calls.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is flushed and closed at the end of the statement, so a load that follows
// sees all the bytes. An existing file is replaced, which lets a loop reuse one path.
void WriteHost(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
}

Bytes Encode(const SettingsRecord& s) {
  SettingsBytes raw;
  EncodeSettings(s, raw);
  return Bytes(raw, raw + 3000);
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings;
    // The facts must be set before any defaults are built, because SettingsDefaults takes the
    // directory and several flags from them.
    SettingsHostFacts facts;
    facts.programDir = ProgramDir();
    SetSettingsHostFacts(facts);
    SetConfigFileName("");
    cfg_ = drive_.home() + "/QUIM.CFG";
  }
  void TearDown() override {
    SetConfigFileName("");
    SetSettingsHostFacts({});
    Settings = saved_;
  }
  SettingsRecord Standard() {
    SettingsRecord s;
    SettingsDefaults(s);
    return s;
  }
  test::TempDrive drive_;
  SettingsRecord saved_;
  std::string cfg_;
};

TEST_F(SettingsFileTest, FirstStartWritesTheStandardFile) {
  EXPECT_EQ(ConfigFileName(), ProgramDir() + "QUIM.CFG");
  SettingsLoadResult r = LoadOrCreateSettings();
  EXPECT_EQ(r.outcome, SettingsLoadOutcome::kCreated);
  EXPECT_EQ(r.helpContext, 23);
  EXPECT_EQ(r.message, (std::array<std::string, 3>{"Configuration file not found: " + ConfigFileName(),
                                                    "Standard settings assumed. Press CTRL-F10 at ",
                                                    "the Main Panel to modify options."}));
  EXPECT_TRUE(r.saveFailure.ok);
  // The new file holds the defaults as SettingsDefaults builds them, including the frame value 2
  // that a later load turns into 0.
  EXPECT_EQ(ReadHost(cfg_), Encode(Standard()));
  // The next start loads it without a word.
  SettingsLoadResult again = LoadOrCreateSettings();
  EXPECT_EQ(again.outcome, SettingsLoadOutcome::kLoaded);
  EXPECT_EQ(again.message, (std::array<std::string, 3>{}));
}

TEST_F(SettingsFileTest, BadFilesFallBackToTheStandardSettings) {
  Bytes good = Encode(Standard());
  Bytes shortFile(good.begin(), good.end() - 1);
  Bytes wrongMagic = good;
  wrongMagic[2] = 'Q';  // "QQIMCFG" (byte 0 is the length)
  struct Case {
    const char* name;
    Bytes bytes;
    SettingsLoadOutcome outcome;
    std::array<std::string, 3> message;
  };
  const Case cases[] = {
      {"2999 bytes", shortFile, SettingsLoadOutcome::kReadError,
       {"Error reading configuration file.", "Disk read error.", "Standard settings assumed."}},
      {"wrong magic", wrongMagic, SettingsLoadOutcome::kCorrupt,
       {"Configuration file is corrupt.", "Standard settings assumed.", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHost(cfg_, c.bytes);
    // 7 is neither the standard value 1 nor the value in the file, so a failed load that left the
    // old record in place would be caught below.
    Settings.sortOrder = 7;
    SettingsLoadResult r = LoadSettings();
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.helpContext, 23);
    EXPECT_EQ(Settings.sortOrder, 1);
    EXPECT_EQ(Settings.magic.view(), "QUIMCFG");
  }
}

TEST_F(SettingsFileTest, UnreadableFileNamesTheDosError) {
  // The name exists, so this must end as a read error and not as kCreated.
  std::filesystem::create_directories(cfg_);  // a directory in place of the file
  SettingsLoadResult r = LoadOrCreateSettings();
  EXPECT_EQ(r.outcome, SettingsLoadOutcome::kReadError);
  EXPECT_EQ(r.message[1], "Access denied.");
  // LoadSettings reports a missing file as a read error, where LoadOrCreateSettings would answer
  // with kCreated.
  SettingsLoadResult missing = LoadSettings(ProgramDir() + "NOSUCH.CFG");
  EXPECT_EQ(missing.outcome, SettingsLoadOutcome::kReadError);
  EXPECT_EQ(missing.message[1], "File not found.");
}

TEST_F(SettingsFileTest, SaveWritesTheLoadedRecordWithoutItsReservedBytes) {
  SettingsRecord old = Standard();
  old.version = 603;
  old.sortOrder = 5;
  old.altCommands[11] = "DIR /W";
  Bytes b = Encode(old);
  for (int i = 2713; i < 2998; ++i) b[i] = 0xAA;
  WriteHost(cfg_, b);
  ASSERT_EQ(LoadSettings().outcome, SettingsLoadOutcome::kLoaded);
  // The host facts give a standard value of 0 here; loading a version 603 record sets it to 1.
  EXPECT_EQ(Settings.displayLongNames, 1);
  ASSERT_TRUE(SaveSettings().ok);
  Bytes saved = ReadHost(cfg_);
  ASSERT_EQ(saved.size(), 3000u);
  for (int i = 2713; i < 2998; ++i) ASSERT_EQ(saved[i], 0) << i;
  // The version is stored low byte first: 98 + (2 << 8) = 610, no longer the 603 set in the record
  // above.
  EXPECT_EQ(saved[2998] | (saved[2999] << 8), 610);
  EXPECT_EQ(saved[168], 5);
  EXPECT_EQ(saved[2589], 0);  // the frame value 2 was loaded as 0
  EXPECT_EQ(saved[2635], 1);
}

TEST_F(SettingsFileTest, NamedFileIsUsedAndAFailedSaveIsReported) {
  const std::string named = ProgramDir() + "OTHER.CFG";
  SetConfigFileName(named);
  EXPECT_EQ(ConfigFileName(), named);
  ASSERT_TRUE(SaveSettings().ok);
  EXPECT_TRUE(std::filesystem::exists(drive_.home() + "/OTHER.CFG"));
  EXPECT_FALSE(std::filesystem::exists(cfg_));

  // NODIR is never created, so the save fails on the path, and the message repeats the name
  // exactly as it was set.
  const std::string nowhere = ProgramDir() + "NODIR/X.CFG";
  SetConfigFileName(nowhere);
  Settings.sortOrder = 9;
  SettingsSaveResult r = SaveSettings();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, (std::array<std::string, 3>{"Error writing configuration file.", nowhere,
                                                    "Path not found."}));
  EXPECT_EQ(Settings.sortOrder, 9);
}

TEST_F(SettingsFileTest, ErrorTextAfterDosCalls) {
  uint16_t handle = 0;
  ASSERT_FALSE(DosOpen("C:\\MISSING.TXT", kOpenRead, handle));
  EXPECT_EQ(ErrorText(2), "File not found.");
  DosSearchRec rec;
  ASSERT_FALSE(DosFindFirst("C:\\*.NONE", kAttrAny & ~kAttrVolume, rec));
  // With "no more files" as the last error, the next check shows that ErrorText(5) goes by its
  // argument.
  ASSERT_EQ(LastDosError, kErrNoMoreFiles);
  EXPECT_EQ(ErrorText(5), "Access denied.");
}

}  // namespace
}  // namespace quim
