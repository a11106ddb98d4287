/*
 * Writes a diagnostic block line by line when the process dies of a run-time error.
 * InstallAbendReport runs while the process is healthy, so it may allocate; it stores names, host
 * paths and the DOS version in the shared state. AbendReport runs later through the OnFatal hook
 * and reads that state, the registered sources and Settings. The Add helpers build each line in a
 * fixed buffer and Emit sends it off at once, so lines already written survive if a later step
 * fails.
 */
#include "app/abend.h"

#include <cstring>

#include "app/error_text.h"
#include "app/settings.h"
#include "base/dos_time.h"
#include "dos/lfn.h"
#include "platform/dos_calls.h"
#include "platform/process/fatal_signals.h"

namespace quim {
namespace {

constexpr std::size_t kPathMax = 1024;

// A fixed-size text buffer: the report is built without the heap.
template <std::size_t N>
struct Fixed {
  char data[N];
  std::size_t size = 0;
  void Set(std::string_view s) {
    size = 0;
    Add(s);
  }
  // Copies what still fits and silently drops the rest. size never exceeds N, so the subtraction
  // cannot wrap.
  void Add(std::string_view s) {
    std::size_t n = s.size() < N - size ? s.size() : N - size;
    std::memcpy(data + size, s.data(), n);
    size += n;
  }
  std::string_view view() const { return {data, size}; }
};

// Filled ahead of time, because the fatal path must not work these facts out itself. An empty host
// string means that the path could not be resolved, or that the install has not run yet.
struct AbendState {
  AbendSources sources;
  Fixed<kPathMax> programDir;       // CP437, as the file layer gives it
  Fixed<kPathMax> reportName;       // program directory + QUIMERR.TXT, CP437
  char reportHost[4 * kPathMax] = {};
  char programDirHost[4 * kPathMax] = {};
  Fixed<kPathMax> tempDir;          // used when no swap directory is registered
  uint16_t dosVersion = 0;
};
AbendState state;

using Line = Fixed<1024>;

// Decimal without leading blanks, right-aligned in width when width > 0.
void AddNumber(Line& line, uint64_t value, std::size_t width = 0) {
  // The largest 64-bit value has 20 digits, so 24 are enough.
  char digits[24];
  std::size_t n = 0;
  // Digits come out lowest first and are added in reverse below. Testing at the end makes 0 print
  // as "0" instead of nothing.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // The width is a minimum: 42 in width 5 gets three blanks, while a longer number is not cut.
  for (std::size_t i = n; i < width; ++i) line.Add(" ");
  while (n > 0) line.Add(std::string_view(&digits[--n], 1));
}

// Keeps just the last two decimal digits: 7 gives "07". The year therefore goes through AddNumber
// instead.
void AddTwo(Line& line, int value) {
  char two[2] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
  line.Add(std::string_view(two, 2));
}

void AddHex4(Line& line, uint64_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char four[4];
  // Fills from the right, one nibble per step, so 0x1F gives "001F". Bits above the low 16 are
  // ignored.
  for (int i = 3; i >= 0; --i, value >>= 4) four[i] = kHex[value & 0xF];
  line.Add(std::string_view(four, 4));
}

void AddTime(Line& line, const DosDateTime& t) {
  AddTwo(line, t.hour);
  line.Add(":");
  AddTwo(line, t.minute);
  line.Add(":");
  AddTwo(line, t.second);
}

void AddDate(Line& line, const DosDateTime& t) {
  AddTwo(line, t.day);
  line.Add(".");
  AddTwo(line, t.month);
  line.Add(".");
  AddNumber(line, static_cast<uint64_t>(t.year));
}

void AddFlag(Line& line, uint8_t flag) { line.Add(flag != 0 ? "TRUE" : "FALSE"); }

// The panel's size text in width 12: right-aligned, divided by 1000 with K and M while it
// fills the width, '.' between thousands while leading blanks remain to absorb them, the
// whole cut to 12 (so the suffix falls away). Kept here because the report may not
// allocate.
void AddFormatNumber12(Line& line, uint64_t value) {
  constexpr std::size_t kWidth = 12;
  // Pads to the full width and reports at most 12 characters, though s may hold up to 20 digits.
  // Since the returned length is thus 12, the tests below really depend on s[0]: a non-blank there
  // means 12 digits or more.
  auto numStr = [](uint64_t v, char* s) {
    char digits[24];
    std::size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    std::size_t len = 0;
    for (std::size_t i = n; i < kWidth; ++i) s[len++] = ' ';
    while (n > 0) s[len++] = digits[--n];
    return len < kWidth ? kWidth : (len > 12 ? std::size_t{12} : len);
  };
  char s[32];
  char suffix = ' ';
  std::size_t n = numStr(value, s);
  if (n >= kWidth && s[0] != ' ') {
    value /= 1000;
    n = numStr(value, s);
    suffix = 'K';
    if (n >= kWidth && s[0] != ' ') {
      value /= 1000;
      n = numStr(value, s);
      suffix = 'M';
    }
  }
  // 1-based positions as in the rule: i = n - 3.
  for (std::size_t i = n - 3; i > 1 && s[0] == ' ';) {
    if (s[i - 1] != ' ') {
      std::memmove(s, s + 1, i - 1);
      s[i - 1] = '.';
      i = i >= 4 ? i - 4 : 0;
    } else {
      // A blank here lies left of the number, so no dot is due; 123 passes through unchanged.
      i = i >= 3 ? i - 3 : 0;
    }
  }
  s[n++] = suffix;
  line.Add(std::string_view(s, n < 12 ? n : 12));
}

void Emit(int fd, Line& line) {
  line.Add("\n");
  FatalWrite(fd, line.view());
  // Emptying the buffer lets the caller start the next line with the same object.
  line.size = 0;
}

// Compares the first four characters without regard to ASCII case, by hand and so independent of
// the locale.
bool IsQuimFile(std::string_view name) {
  if (name.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != "QUIM"[i]) return false;
  }
  return true;
}

// Called by FatalListDir for the entries it finds; context points to the report's file descriptor.
// Names are right-aligned to 12 characters, the longest 8.3 form, and longer ones are kept whole.
void ListQuimFile(void* context, std::string_view name, uint64_t size, int64_t mtime) {
  if (!IsQuimFile(name)) return;
  int fd = *static_cast<int*>(context);
  Line line;
  for (std::size_t i = name.size(); i < 12; ++i) line.Add(" ");
  line.Add(name);
  AddNumber(line, size, 12);
  line.Add(" ");
  DosDateTime t = FatalLocalTime(mtime);
  AddTime(line, t);
  line.Add(" ");
  AddDate(line, t);
  Emit(fd, line);
}

void OnFatal(int errorCode, uint64_t address) { AbendReport(errorCode, address); }

}  // namespace

void SetAbendSources(const AbendSources& sources) { state.sources = sources; }

// The heap strings used here are copied into the fixed buffers before the function returns, so the
// report does not depend on them.
void InstallAbendReport() {
  std::string dir = ProgramDir();
  state.programDir.Set(dir);
  state.reportName.Set(dir);
  state.reportName.Add(kAbendFileName);
  state.tempDir.Set(TempDir());
  state.dosVersion = HostDosVersion();
  InstallFatalHandlers(OnFatal);
  // Host paths come from the drive roots the install has just taken.
  if (!FatalHostPath(state.reportName.view(), state.reportHost, sizeof state.reportHost))
    state.reportHost[0] = '\0';
  // An empty string makes the report skip the directory listing.
  if (!FatalHostPath(state.programDir.view(), state.programDirHost, sizeof state.programDirHost))
    state.programDirHost[0] = '\0';
}

void AbendReport(int errorCode, uint64_t address) {
  // Unresolvable program directory: the report goes where the process stands.
  const char* host = state.reportHost[0] != '\0' ? state.reportHost : "QUIMERR.TXT";
  int fd = FatalOpenAppend(host);
  const bool toFile = fd >= 0;
  if (!toFile) fd = 2;  // not lost: standard error gets it
  const SettingsRecord& s = Settings;
  Line line;

  for (int i = 0; i < 80; ++i) line.Add("=");
  Emit(fd, line);

  DosDateTime now = FatalNow();
  line.Add("Abend occurs at ");
  AddTime(line, now);
  line.Add(" on ");
  AddDate(line, now);
  Emit(fd, line);

  line.Add("Runtime error: ");
  AddNumber(line, static_cast<uint64_t>(errorCode));
  line.Add(" = ");
  // The table's text itself: the last DOS call has nothing to do with the fault.
  if (const char* text = ErrorTableText(errorCode)) {
    line.Add(text);
  } else {
    line.Add("Unknown error: ");
    AddNumber(line, static_cast<uint64_t>(errorCode), 3);
  }
  line.Add(" at address ");
  // Shows the low 32 bits as two hexadecimal halves: 0x12345678 becomes "1234:5678".
  AddHex4(line, (address >> 16) & 0xFFFF);
  line.Add(":");
  AddHex4(line, address & 0xFFFF);
  Emit(fd, line);

  int64_t mem = FatalMemAvail();
  line.Add("MemAvail: ");
  // One figure serves both labels.
  AddNumber(line, static_cast<uint64_t>(mem));
  line.Add(", MaxAvail: ");
  AddNumber(line, static_cast<uint64_t>(mem));
  Emit(fd, line);

  line.Add("OvrBufSize: 0, OvrLoadCount: 0");
  Emit(fd, line);

  line.Add("DosVersion: ");
  // The major version is in the high byte here, so 0x0616 prints as 6.22. The Windows version
  // below has it in the low byte: 0x0A03 prints as 3.10.
  AddNumber(line, state.dosVersion >> 8);
  line.Add(".");
  AddNumber(line, state.dosVersion & 0xFF);
  Emit(fd, line);

  line.Add("WinVersion: ");
  AddNumber(line, HostWindowsVersion & 0xFF);
  line.Add(".");
  AddNumber(line, HostWindowsVersion >> 8);
  Emit(fd, line);

  // A source that was never registered reads as 0. The key is written both as a raw byte and as a
  // number, since a control character would not be readable.
  uint8_t ch = state.sources.lastKeyChar ? *state.sources.lastKeyChar : 0;
  uint8_t scan = state.sources.lastKeyScan ? *state.sources.lastKeyScan : 0;
  line.Add("Last action was ");
  line.Add(std::string_view(reinterpret_cast<const char*>(&ch), 1));
  line.Add("/");
  line.Add(std::string_view(reinterpret_cast<const char*>(&scan), 1));
  line.Add(", numeric ");
  AddNumber(line, ch);
  line.Add("/");
  AddNumber(line, scan);
  Emit(fd, line);

  // Without a panel source both directory lines are left out; if the current directory cannot be
  // read, just its own line is.
  if (state.sources.panelPath != nullptr) {
    char cur[kPathMax];
    std::size_t n = FatalCurrentDir(cur, sizeof cur);
    if (n > 0) {
      line.Add("Current dir is ");
      line.Add(std::string_view(cur, n));
      Emit(fd, line);
    }
    line.Add("DirStatus path is ");
    line.Add(state.sources.panelPath());
    Emit(fd, line);
  }

  line.Add("QUIM release is ");
  line.Add(kQuimRelease);
  Emit(fd, line);

  line.Add("QUIM was loaded from ");
  line.Add(state.programDir.view());
  Emit(fd, line);

  line.Add("Existing Quim file are:");
  Emit(fd, line);
  if (state.programDirHost[0] != '\0') FatalListDir(state.programDirHost, ListQuimFile, &fd);
  Emit(fd, line);

  line.Add("Configuration section is: ");
  Emit(fd, line);
  // Used twice: as the Swapdir field and for the free space at the end.
  std::string_view swapDir =
      state.sources.swapDir != nullptr ? state.sources.swapDir() : state.tempDir.view();
  // A row fills one of text, flag and number. The loop tests flag, then number, against -1 and
  // falls back to text, so a flag of 0 still counts as present and prints FALSE.
  struct Field {
    const char* label;
    std::string_view text;
    int flag;     // -1: none
    int number;   // -1: none
  };
  const Field fields[] = {
      {"Editfile: ", s.editorFile.view(), -1, -1},
      {"Filter:   ", s.nameFilter.view(), -1, -1},
      {"Swapmem:  ", {}, s.swapCode, -1},
      {"SortOrd:  ", {}, -1, s.sortOrder},
      {"Treelog:  ", {}, s.saveTree, -1},
      {"Dosverfy: ", {}, -1, s.verifyWrite},
      {"Swapdir:  ", swapDir, -1, -1},
      {"CondDisp: ", {}, s.condensedDisplay, -1},
      {"ExtEdit:  ", {}, s.useExternalEditor, -1},
      {"IdleTime: ", {}, s.useIdleTime, -1},
      {"PrtDev:   ", s.printDevice.view(), -1, -1},
  };
  for (const Field& f : fields) {
    line.Add(f.label);
    if (f.flag >= 0) AddFlag(line, static_cast<uint8_t>(f.flag));
    else if (f.number >= 0) AddNumber(line, static_cast<uint64_t>(f.number));
    else line.Add(f.text);
    Emit(fd, line);
  }

  if (!swapDir.empty()) {
    char swapHost[4 * kPathMax];
    uint64_t freeBytes = 0;
    // If either the path or the free space cannot be found, the line is left out and the report
    // goes on.
    if (FatalHostPath(swapDir, swapHost, sizeof swapHost) && FatalDiskFree(swapHost, freeBytes)) {
      line.Add("Free space on swapdrive is ");
      AddFormatNumber12(line, freeBytes);
      Emit(fd, line);
    }
  }
  // With standard error as the target there is no file to announce, and descriptor 2 stays open.
  if (!toFile) return;
  FatalClose(fd);

  line.Add("Abend diagnostic data has been written to file ");
  line.Add(state.reportHost[0] != '\0' ? state.reportName.view() : kAbendFileName);
  Emit(1, line);
}

}  // namespace quim
