#pragma once
// The settings record: every user setting in one 3000-byte record that is also the
// configuration file, byte for byte. Every module reads its settings from `Settings`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/short_str.h"

namespace quim {

constexpr std::size_t kSettingsSize = 3000;
constexpr uint16_t kSettingsVersion = 610;
constexpr std::string_view kSettingsMagic = "QUIMCFG";
constexpr int kUserKeys = 12;  // index k-1 belongs to F-k

// The largest upper size bound the filter holds (nine digits). It is the standard value
// and it means "no upper bound": host files pass 4 GB, so the filter must not read it as
// a 999,999,999-byte limit.
constexpr uint32_t kSizeNoUpperBound = 999'999'999;

// The record's type; the shared instance is `Settings`.
struct SettingsRecord {
  ShortStr<7> magic;
  ShortStr<79> editorFile;         // external editor file
  ShortStr<79> nameFilter;         // default name filter
  uint8_t sortOrder = 1;           // 1..10
  uint8_t colorScheme = 1;         // 1..5
  uint8_t swapCode = 0;            // swap code to disk/EMS
  uint8_t saveTree = 1;            // save directory tree
  uint8_t verifyWrite = 1;         // 0 NONE, 1 FLOPPYs, 2 ALLWAYS
  ShortStr<79> directory;          // not read by the program
  uint8_t condensedDisplay = 0;
  uint8_t useExternalEditor = 0;
  uint8_t insertMode = 0;          // insert mode at start-up
  uint8_t explodingMenus = 0;
  std::array<ShortStr<6>, kUserKeys> altLabels;
  std::array<ShortStr<79>, kUserKeys> altCommands;
  std::array<ShortStr<6>, kUserKeys> shiftLabels;
  std::array<ShortStr<79>, kUserKeys> shiftCommands;
  uint8_t reserved2345 = 0;
  uint8_t useIdleTime = 1;
  ShortStr<79> printDevice;
  ShortStr<79> printHeader;
  uint8_t reserved2507 = 0;
  ShortStr<80> printTrailer;
  uint8_t boxFrame = 2;            // 1 double, any other value single
  uint32_t dateFrom = 0;           // packed DOS date/time
  uint32_t dateTo = 0;
  std::array<char, 4> attrSelect{};  // read-only, system, archive, hidden: 'Y', 'N' or blank
  uint32_t sizeFrom = 0;
  uint32_t sizeTo = kSizeNoUpperBound;  // kSizeNoUpperBound: no upper bound
  uint8_t waitAfterExec = 1;
  std::array<uint8_t, kUserKeys> altWait{};
  std::array<uint8_t, kUserKeys> shiftWait{};
  uint8_t displayLongNames = 0;    // 0 NO, 1 SHORT, 2 LONG
  ShortStr<26> verifyDrives;       // drives to verify the tree on
  uint8_t useXms = 0;
  uint8_t reserved2664 = 0;
  std::array<uint8_t, kUserKeys> altUseLfn{};
  std::array<uint8_t, kUserKeys> shiftUseLfn{};
  std::array<uint8_t, kUserKeys> reservedFlags1{};  // kept with the record, read by nobody
  std::array<uint8_t, kUserKeys> reservedFlags2{};
  uint16_t version = kSettingsVersion;

  bool operator==(const SettingsRecord&) const = default;
};

// The shared settings of the running program.
extern SettingsRecord Settings;

// Byte offsets of the record's fields in the file.
namespace settings_offset {
constexpr std::size_t kMagic = 0, kEditorFile = 8, kNameFilter = 88, kSortOrder = 168,
                      kColorScheme = 169, kSwapCode = 170, kSaveTree = 171, kVerifyWrite = 172,
                      kDirectory = 173, kCondensedDisplay = 253, kUseExternalEditor = 254,
                      kInsertMode = 255, kExplodingMenus = 256, kAltLabels = 257,
                      kAltCommands = 341, kShiftLabels = 1301, kShiftCommands = 1385,
                      kReserved2345 = 2345, kUseIdleTime = 2346, kPrintDevice = 2347,
                      kPrintHeader = 2427, kReserved2507 = 2507, kPrintTrailer = 2508,
                      kBoxFrame = 2589, kDateFrom = 2590, kDateTo = 2594, kAttrSelect = 2598,
                      kSizeFrom = 2602, kSizeTo = 2606, kWaitAfterExec = 2610, kAltWait = 2611,
                      kShiftWait = 2623, kDisplayLongNames = 2635, kVerifyDrives = 2636,
                      kUseXms = 2663, kReserved2664 = 2664, kAltUseLfn = 2665,
                      kShiftUseLfn = 2677, kReservedFlags1 = 2689, kReservedFlags2 = 2701,
                      kReserved = 2713, kReservedSize = 285, kVersion = 2998;
}  // namespace settings_offset

using SettingsBytes = uint8_t[kSettingsSize];

// Field by field, little-endian; the 285 reserved bytes and the unused bytes behind each
// counted string are written as zeros.
void EncodeSettings(const SettingsRecord& s, SettingsBytes& out);
// Any 3000 bytes decode: a length byte above a string's maximum is cut to the maximum.
// False when a counted string had to be cut (longer than its maximum, or at a NUL).
bool DecodeSettings(const SettingsBytes& in, SettingsRecord& s);

// What the standard values depend on; Startup fills it in before the first load.
struct SettingsHostFacts {
  bool monochrome = false;       // scheme 3 instead of 1
  bool font8x8 = false;          // condensed display on
  bool longNames = false;        // long-name display 1 instead of 0
  bool xmsOver128k = false;      // use XMS memory
  std::string programDir;        // the directory field
};
void SetSettingsHostFacts(const SettingsHostFacts& facts);
const SettingsHostFacts& GetSettingsHostFacts();

// Fills a record (by default the shared one) with the standard values.
void SettingsDefaults(SettingsRecord& s);
void SettingsDefaults();

// The packed standard dates, 01.01.1980 and 31.12.2040 at 00:00:00.
uint32_t StandardDateFrom();
uint32_t StandardDateTo();

// kCreated: there was no file; the standard settings were taken and written.
enum class SettingsLoadOutcome { kLoaded, kReadError, kCorrupt, kRepaired, kCreated };

struct SettingsSaveResult {
  bool ok = true;
  std::array<std::string, 3> message;  // the failure's message window
};

// The outcome of a load and the three lines of its message window (all empty when
// there is nothing to say). The caller shows them; helpContext is the topic to set
// first (0: leave it).
struct SettingsLoadResult {
  SettingsLoadOutcome outcome = SettingsLoadOutcome::kLoaded;
  std::array<std::string, 3> message;
  uint8_t helpContext = 0;
  SettingsSaveResult saveFailure;  // LoadOrCreateSettings: how writing the new file went
};

// The load steps after the file was read: data holds what was read (fewer than 3000
// bytes is a read error with dosErrorText as its second line). Checks the magic, falls
// back to the standard settings with the message, and normalises the loaded values.
SettingsLoadResult LoadSettingsFromBytes(const uint8_t* data, std::size_t size,
                                         std::string_view dosErrorText, SettingsRecord& s);

// The load-time corrections that also run on the standard settings: box frame above 1
// becomes 0, out-of-range default dates go back to the standard, records older than 610
// get the short long-name display.
// A loaded record whose magic is right but whose fields a damaged file left out of their
// ranges: each such field takes its standard value; true when any did.
bool RepairLoadedSettings(SettingsRecord& s);
void NormaliseLoadedSettings(SettingsRecord& s);

// Called after every load with the loaded colour scheme (the colour roles live with the
// configuration menu); nothing when unset.
void SetApplyColorSchemeHook(void (*hook)(uint8_t scheme));

// ---- The configuration file ------------------------------------------------------------

// The file named with /CFG= (already completed with the program directory by the command
// line parser). Unset: the program directory followed by "QUIM.CFG".
void SetConfigFileName(std::string_view name);
std::string ConfigFileName();

// Reads the named file into the shared record.
SettingsLoadResult LoadSettings(std::string_view fileName);
SettingsLoadResult LoadSettings();

// Writes the shared record to the configuration file (reserved bytes cleared, version
// 610). On failure ok is false and message holds the three lines to show; the settings
// stay in memory.
SettingsSaveResult SaveSettings();

// Start-up: loads the configuration file when it exists; otherwise takes the standard
// settings, writes the file at once and returns the "not found" message (help topic 23),
// with saveFailure telling whether that write failed (a second message to show).
SettingsLoadResult LoadOrCreateSettings();

// ---- Values the panel and the other layers take from the settings at start-up --------

struct StartupSettingValues {
  uint8_t sortOrder = 1;
  ShortStr<79> nameFilter;
  uint32_t dateFrom = 0, dateTo = 0;
  uint32_t sizeFrom = 0, sizeTo = kSizeNoUpperBound;
  std::array<char, 4> attrSelect{};
  bool insertMode = false;        // line editor
  bool longNameDisplay = false;   // on when long names are in use and the setting is not 0
  uint8_t longNameMode = 0;       // the setting's value
  bool doubleFrame = false;       // box frame 1
};
// Computes the start-up values from the shared record and keeps them as the current
// ones (StartupSettings) for the modules that take them over.
const StartupSettingValues& ApplyStartupSettings(bool lfnActive);
const StartupSettingValues& StartupSettings();

}  // namespace quim
