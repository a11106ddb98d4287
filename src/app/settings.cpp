/*
 * Converts the settings record to and from its 3000-byte file image, supplies standard values and
 * corrects loaded ones. One walk over the fields, run with a writer or a reader, serves both
 * directions. A load decodes the bytes, takes the standard values on too few bytes or a wrong
 * magic, otherwise repairs single fields, then hands the colour scheme to a hook and normalises
 * the record. File-local state links the steps: host facts must be set before standard values are
 * built, and start-up values are copied from the shared record, so that copy belongs after the
 * load.
 */
#include "app/settings.h"

#include <cstring>

#include "base/dos_time.h"

namespace quim {

// Until a load or SettingsDefaults runs, this holds just the member initialisers: empty magic,
// zero dates, no drives.
SettingsRecord Settings;

namespace {

namespace off = settings_offset;

// The table leaves no gap: each field starts where the one before ends.
static_assert(off::kEditorFile == off::kMagic + 8);
// A counted string takes a length byte plus its maximum, so a ShortStr<79> spans 80 bytes: 8 + 80
// = 88.
static_assert(off::kNameFilter == off::kEditorFile + 80);
static_assert(off::kSortOrder == off::kNameFilter + 80);
static_assert(off::kDirectory == off::kVerifyWrite + 1);
static_assert(off::kCondensedDisplay == off::kDirectory + 80);
static_assert(off::kAltLabels == off::kExplodingMenus + 1);
// Twelve labels of 1 + 6 bytes each: 257 + 84 = 341.
static_assert(off::kAltCommands == off::kAltLabels + kUserKeys * 7);
static_assert(off::kShiftLabels == off::kAltCommands + kUserKeys * 80);
static_assert(off::kShiftCommands == off::kShiftLabels + kUserKeys * 7);
static_assert(off::kReserved2345 == off::kShiftCommands + kUserKeys * 80);
static_assert(off::kPrintDevice == off::kUseIdleTime + 1);
static_assert(off::kPrintHeader == off::kPrintDevice + 80);
static_assert(off::kReserved2507 == off::kPrintHeader + 80);
static_assert(off::kBoxFrame == off::kPrintTrailer + 81);
static_assert(off::kDateFrom == off::kBoxFrame + 1);
static_assert(off::kWaitAfterExec == off::kSizeTo + 4);
static_assert(off::kAltWait == off::kWaitAfterExec + 1);
static_assert(off::kShiftWait == off::kAltWait + kUserKeys);
static_assert(off::kDisplayLongNames == off::kShiftWait + kUserKeys);
static_assert(off::kUseXms == off::kVerifyDrives + 27);
static_assert(off::kAltUseLfn == off::kReserved2664 + 1);
static_assert(off::kShiftUseLfn == off::kAltUseLfn + kUserKeys);
static_assert(off::kReservedFlags1 == off::kShiftUseLfn + kUserKeys);
static_assert(off::kReservedFlags2 == off::kReservedFlags1 + kUserKeys);
static_assert(off::kReserved == off::kReservedFlags2 + kUserKeys);
static_assert(off::kVersion == off::kReserved + off::kReservedSize);
static_assert(off::kVersion + 2 == kSettingsSize);

// Puts values at fixed offsets without bounds checks. Bytes behind a short string stay untouched,
// so the buffer must be cleared beforehand.
struct Writer {
  SettingsBytes& b;
  template <std::size_t N>
  void Str(std::size_t at, const ShortStr<N>& s) {
    b[at] = static_cast<uint8_t>(s.size());
    std::memcpy(b + at + 1, s.data(), s.size());
  }
  void U8(std::size_t at, uint8_t v) { b[at] = v; }
  // Low byte first whatever the host's byte order: 610 (0x0262) is stored as 62 02.
  void U16(std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void U32(std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void Chars(std::size_t at, const std::array<char, 4>& a) { std::memcpy(b + at, a.data(), 4); }
};

// Mirrors Writer's method names so that Walk compiles with either. It cuts bad strings but takes
// numbers as they come; their ranges are checked after decoding.
struct Reader {
  const SettingsBytes& b;
  bool repaired = false;  // a string was longer than its maximum or held a NUL
  template <std::size_t N>
  void Str(std::size_t at, ShortStr<N>& s) {
    // The cut keeps a damaged length byte from pulling in the following fields: 200 in a
    // 79-character field reads 79.
    std::size_t len = b[at] <= N ? b[at] : N;
    repaired = repaired || b[at] > N;
    std::string_view text(reinterpret_cast<const char*>(b + at + 1), len);
    // Searched after the cut, so only within the field. A length of 5 over "AB", NUL, "CD" yields
    // "AB" and counts as a repair.
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
      text = text.substr(0, nul);
      repaired = true;
    }
    s.Assign(text);
  }
  void U8(std::size_t at, uint8_t& v) { v = b[at]; }
  void U16(std::size_t at, uint16_t& v) { v = static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
  void U32(std::size_t at, uint32_t& v) {
    v = 0;
    // The cast comes before the shift because a byte promotes to signed int, where a top byte of
    // 0x80 or more would run into the sign bit.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  }
  void Chars(std::size_t at, std::array<char, 4>& a) { std::memcpy(a.data(), b + at, 4); }
};

// One walk over the fields serves both directions.
template <typename Io, typename Rec>
void Walk(Io& io, Rec& s) {
  // Rec is deduced as const when writing and plain when reading. Offsets, not call order, decide
  // the position; a field left out here would be neither saved nor loaded.
  io.Str(off::kMagic, s.magic);
  io.Str(off::kEditorFile, s.editorFile);
  io.Str(off::kNameFilter, s.nameFilter);
  io.U8(off::kSortOrder, s.sortOrder);
  io.U8(off::kColorScheme, s.colorScheme);
  io.U8(off::kSwapCode, s.swapCode);
  io.U8(off::kSaveTree, s.saveTree);
  io.U8(off::kVerifyWrite, s.verifyWrite);
  io.Str(off::kDirectory, s.directory);
  io.U8(off::kCondensedDisplay, s.condensedDisplay);
  io.U8(off::kUseExternalEditor, s.useExternalEditor);
  io.U8(off::kInsertMode, s.insertMode);
  io.U8(off::kExplodingMenus, s.explodingMenus);
  // Strides match the stored string sizes, 7 and 80: for k = 1 the Alt label is at 264 and its
  // command at 421.
  for (int k = 0; k < kUserKeys; ++k) {
    io.Str(off::kAltLabels + 7 * k, s.altLabels[k]);
    io.Str(off::kAltCommands + 80 * k, s.altCommands[k]);
    io.Str(off::kShiftLabels + 7 * k, s.shiftLabels[k]);
    io.Str(off::kShiftCommands + 80 * k, s.shiftCommands[k]);
    io.U8(off::kAltWait + k, s.altWait[k]);
    io.U8(off::kShiftWait + k, s.shiftWait[k]);
    io.U8(off::kAltUseLfn + k, s.altUseLfn[k]);
    io.U8(off::kShiftUseLfn + k, s.shiftUseLfn[k]);
    io.U8(off::kReservedFlags1 + k, s.reservedFlags1[k]);
    io.U8(off::kReservedFlags2 + k, s.reservedFlags2[k]);
  }
  io.U8(off::kReserved2345, s.reserved2345);
  io.U8(off::kUseIdleTime, s.useIdleTime);
  io.Str(off::kPrintDevice, s.printDevice);
  io.Str(off::kPrintHeader, s.printHeader);
  io.U8(off::kReserved2507, s.reserved2507);
  io.Str(off::kPrintTrailer, s.printTrailer);
  io.U8(off::kBoxFrame, s.boxFrame);
  io.U32(off::kDateFrom, s.dateFrom);
  io.U32(off::kDateTo, s.dateTo);
  io.Chars(off::kAttrSelect, s.attrSelect);
  io.U32(off::kSizeFrom, s.sizeFrom);
  io.U32(off::kSizeTo, s.sizeTo);
  io.U8(off::kWaitAfterExec, s.waitAfterExec);
  io.U8(off::kDisplayLongNames, s.displayLongNames);
  io.Str(off::kVerifyDrives, s.verifyDrives);
  io.U8(off::kUseXms, s.useXms);
  io.U8(off::kReserved2664, s.reserved2664);
  // The 285 reserved bytes are not kept: written as zeros, skipped when read.
  io.U16(off::kVersion, s.version);
}

struct SettingsState {
  SettingsHostFacts facts;
  void (*applyColorScheme)(uint8_t) = nullptr;
  StartupSettingValues startup;
};
SettingsState state;

}  // namespace

void EncodeSettings(const SettingsRecord& s, SettingsBytes& out) {
  // Needed because Writer skips the reserved bytes and string tails, and SaveSettings passes an
  // uninitialised buffer.
  std::memset(out, 0, kSettingsSize);
  Writer w{out};
  Walk(w, s);
}

// Overwrites each field that Walk visits even when it returns false; neither the magic nor any
// numeric range is checked here.
bool DecodeSettings(const SettingsBytes& in, SettingsRecord& s) {
  Reader r{in};
  Walk(r, s);
  return !r.repaired;
}

void SetSettingsHostFacts(const SettingsHostFacts& facts) { state.facts = facts; }
const SettingsHostFacts& GetSettingsHostFacts() { return state.facts; }

uint32_t StandardDateFrom() { return PackDosTime({1980, 1, 1, 0, 0, 0}); }
uint32_t StandardDateTo() { return PackDosTime({2040, 12, 31, 0, 0, 0}); }

void SettingsDefaults(SettingsRecord& s) {
  const SettingsHostFacts& f = state.facts;
  // Fields not set below keep their member initialisers, such as sort order 1 and an upper size of
  // 999,999,999.
  s = SettingsRecord{};
  s.magic = kSettingsMagic;
  s.nameFilter = "*.*";
  s.colorScheme = f.monochrome ? 3 : 1;
  s.directory = f.programDir;
  s.condensedDisplay = f.font8x8 ? 1 : 0;
  for (int k = 0; k < kUserKeys; ++k) {
    // Six blanks fill a label to its maximum width.
    s.altLabels[k] = "      ";
    s.shiftLabels[k] = "      ";
    s.altWait[k] = 1;
    s.shiftWait[k] = 1;
  }
  s.printDevice = "PRN";
  // A single form feed character.
  s.printTrailer = "\x0C";
  s.dateFrom = StandardDateFrom();
  s.dateTo = StandardDateTo();
  s.attrSelect = {' ', ' ', ' ', ' '};
  s.displayLongNames = f.longNames ? 1 : 0;
  s.verifyDrives.clear();
  for (char c = 'C'; c <= 'Z'; ++c) s.verifyDrives += c;
  s.useXms = f.xmsOver128k ? 1 : 0;
}

void SettingsDefaults() { SettingsDefaults(Settings); }

void SetApplyColorSchemeHook(void (*hook)(uint8_t)) { state.applyColorScheme = hook; }

namespace {

// The packed form can hold impossible dates, such as month 0 or 15, so the parts are checked
// singly. A packed 0 fails on day and month; 31 February passes.
bool DateAsTheDialogTakesIt(uint32_t packed) {
  const DosDateTime t = UnpackDosTime(packed);
  return t.day >= 1 && t.day <= 31 && t.month >= 1 && t.month <= 12 && t.year <= 2040;
}

// A value outside its choices takes the standard one; true when it had to.
template <typename T>
bool Within(T& v, T lo, T hi, T standard) {
  if (v >= lo && v <= hi) return false;
  v = standard;
  return true;
}

}  // namespace

// Expects a record whose magic already matched. Fields that depend on each other, such as a
// from/to pair, are reset together; others singly. The box frame is left to
// NormaliseLoadedSettings.
bool RepairLoadedSettings(SettingsRecord& s) {
  SettingsRecord standard;
  SettingsDefaults(standard);
  bool repaired = false;
  // With |= the call to Within runs even when repaired is already true; a short-circuiting ||
  // would leave later fields uncorrected.
  auto flag = [&repaired](uint8_t& v, uint8_t standardValue) { repaired |= Within<uint8_t>(v, 0, 1, standardValue); };
  repaired |= Within<uint8_t>(s.sortOrder, 1, 10, standard.sortOrder);
  repaired |= Within<uint8_t>(s.colorScheme, 1, 5, standard.colorScheme);
  repaired |= Within<uint8_t>(s.verifyWrite, 0, 2, standard.verifyWrite);
  repaired |= Within<uint8_t>(s.displayLongNames, 0, 2, standard.displayLongNames);
  for (uint8_t SettingsRecord::*f :
       {&SettingsRecord::swapCode, &SettingsRecord::saveTree, &SettingsRecord::condensedDisplay,
        &SettingsRecord::useExternalEditor, &SettingsRecord::insertMode, &SettingsRecord::explodingMenus,
        &SettingsRecord::useIdleTime, &SettingsRecord::waitAfterExec, &SettingsRecord::useXms})
    flag(s.*f, standard.*f);
  for (int k = 0; k < kUserKeys; ++k) {
    flag(s.altWait[k], 1);
    flag(s.shiftWait[k], 1);
    flag(s.altUseLfn[k], 0);
    flag(s.shiftUseLfn[k], 0);
  }
  // The filter dialog's own checks: dates it can enter, in order; sizes in order.
  if (!DateAsTheDialogTakesIt(s.dateFrom) || !DateAsTheDialogTakesIt(s.dateTo) || s.dateTo < s.dateFrom) {
    // Both ends go back, since replacing one could still leave the range reversed.
    s.dateFrom = standard.dateFrom;
    s.dateTo = standard.dateTo;
    repaired = true;
  }
  // Equal bounds pass, so a filter for one exact size survives.
  if (s.sizeTo < s.sizeFrom) {
    s.sizeFrom = standard.sizeFrom;
    s.sizeTo = standard.sizeTo;
    repaired = true;
  }
  for (char& c : s.attrSelect)
    if (c != 'Y' && c != 'N' && c != ' ') c = ' ', repaired = true;
  if (s.nameFilter.empty()) s.nameFilter = standard.nameFilter, repaired = true;
  // One bad character, even a lower-case letter, replaces the whole list, which is why the loop
  // stops there. An empty list is kept.
  for (std::size_t i = 0; i < s.verifyDrives.size(); ++i)
    if (s.verifyDrives[i] < 'A' || s.verifyDrives[i] > 'Z') {
      s.verifyDrives = standard.verifyDrives;
      repaired = true;
      break;
    }
  return repaired;
}

void NormaliseLoadedSettings(SettingsRecord& s) {
  // The standard value 2 becomes 0 here; both mean a single frame.
  if (s.boxFrame > 1) s.boxFrame = 0;
  // RepairLoadedSettings tests only the year's upper end, so 31.12.2040 at 12:00 passes there but
  // exceeds midnight here. Both dates are then reset without changing the load outcome.
  if (s.dateFrom < StandardDateFrom() || s.dateTo > StandardDateTo()) {
    s.dateFrom = StandardDateFrom();
    s.dateTo = StandardDateTo();
  }
  // A record of version 600 gets 1 even if it stored 2. Its version stays as loaded until
  // SaveSettings stamps the current one.
  if (s.version < kSettingsVersion) s.displayLongNames = 1;
  // Values that select among fixed choices come from a damaged file only; they fall back
  // to the standard choice so that no menu or table is indexed out of range.
  if (s.sortOrder < 1 || s.sortOrder > 10) s.sortOrder = 1;
  if (s.verifyWrite > 2) s.verifyWrite = 1;
  if (s.displayLongNames > 2) s.displayLongNames = 1;
}

SettingsLoadResult LoadSettingsFromBytes(const uint8_t* data, std::size_t size,
                                         std::string_view dosErrorText, SettingsRecord& s) {
  SettingsLoadResult result;
  // LoadSettings passes an uninitialised buffer with the count read, so this size test must
  // precede any look at the data.
  if (data == nullptr || size < kSettingsSize) {
    SettingsDefaults(s);
    result.outcome = SettingsLoadOutcome::kReadError;
    result.message = {"Error reading configuration file.", std::string(dosErrorText),
                      "Standard settings assumed."};
    result.helpContext = 23;
  } else {
    const bool stringsWhole = DecodeSettings(*reinterpret_cast<const SettingsBytes*>(data), s);
    // Decoding has already overwritten the record, so a foreign file's values must be replaced
    // completely.
    if (s.magic.view() != kSettingsMagic) {
      SettingsDefaults(s);
      result.outcome = SettingsLoadOutcome::kCorrupt;
    } else if (RepairLoadedSettings(s) || !stringsWhole) {
      // The repair stands first in the condition so that it also runs when a string was cut.
      result.outcome = SettingsLoadOutcome::kRepaired;
    }
    // A field out of its range in a file of ours is put right alone, and quietly: the
    // message is for a file that is no configuration at all.
    if (result.outcome == SettingsLoadOutcome::kCorrupt) {
      result.message = {"Configuration file is corrupt.", "Standard settings assumed.", ""};
      result.helpContext = 23;
    }
  }
  // Runs for each outcome, and after the repair, so the hook gets a scheme from 1 to 5.
  if (state.applyColorScheme != nullptr) state.applyColorScheme(s.colorScheme);
  NormaliseLoadedSettings(s);
  return result;
}

// Copies from the shared record, so later changes to Settings show only after another call. The
// returned reference points at the kept values, which that call overwrites.
const StartupSettingValues& ApplyStartupSettings(bool lfnActive) {
  const SettingsRecord& s = Settings;
  StartupSettingValues& v = state.startup;
  v.sortOrder = s.sortOrder;
  v.nameFilter = s.nameFilter;
  v.dateFrom = s.dateFrom;
  v.dateTo = s.dateTo;
  v.sizeFrom = s.sizeFrom;
  v.sizeTo = s.sizeTo;
  v.attrSelect = s.attrSelect;
  v.insertMode = s.insertMode != 0;
  // Display needs both long-name support and a nonzero setting, while the mode is passed on as
  // set: without support, setting 2 gives display off and mode 2.
  v.longNameDisplay = lfnActive && s.displayLongNames != 0;
  v.longNameMode = s.displayLongNames;
  v.doubleFrame = s.boxFrame == 1;
  return v;
}

// Before the first ApplyStartupSettings this returns the bare initialisers, with both dates 0.
const StartupSettingValues& StartupSettings() { return state.startup; }

}  // namespace quim
