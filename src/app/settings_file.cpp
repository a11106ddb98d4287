// The configuration file: the settings record read and written through the host's DOS
// file services.
#include <string>

#include "app/error_text.h"
#include "app/settings.h"
#include "dos/lfn.h"
#include "platform/dos_calls.h"

namespace quim {
namespace {

constexpr int kDiskReadError = 100;   // a record read short, as the run time reports it
constexpr int kDiskWriteError = 101;

struct ConfigFileState {
  std::string name;  // empty: the program directory's QUIM.CFG
};
ConfigFileState state;

// The record written by create, write and close; the DOS error, or 0.
int WriteThroughCalls(const std::string& name, const SettingsBytes& raw) {
  uint16_t handle = 0;
  if (!DosCreate(name, 0, handle, LfnActive != 0)) return LastDosError;
  int code = 0;
  uint32_t done = 0;
  if (!DosWrite(handle, raw, kSettingsSize, done)) code = LastDosError;
  else if (done < kSettingsSize) code = kDiskWriteError;
  // A failed close can lose the data as well.
  if (!DosClose(handle) && code == 0) code = LastDosError;
  return code;
}

}  // namespace

void SetConfigFileName(std::string_view name) { state.name = std::string(name); }

std::string ConfigFileName() {
  return state.name.empty() ? ProgramDir() + "QUIM.CFG" : state.name;
}

SettingsLoadResult LoadSettings(std::string_view fileName) {
  SettingsBytes raw;
  uint32_t done = 0;
  std::string errorText;
  uint16_t handle = 0;
  if (!DosOpen(fileName, kOpenRead, handle)) {
    errorText = ErrorText(LastDosError);
  } else {
    bool ok = DosRead(handle, raw, kSettingsSize, done);
    if (!ok) errorText = ErrorText(LastDosError);
    else if (done < kSettingsSize) errorText = ErrorText(kDiskReadError);
    DosClose(handle);
    if (!ok) done = 0;
  }
  return LoadSettingsFromBytes(raw, done, errorText, Settings);
}

SettingsLoadResult LoadSettings() { return LoadSettings(ConfigFileName()); }

SettingsSaveResult SaveSettings() {
  Settings.version = kSettingsVersion;
  SettingsBytes raw;
  EncodeSettings(Settings, raw);  // the reserved bytes go out as zeros
  const std::string name = ConfigFileName();
  SettingsSaveResult result;
  int code = 0;
  uint8_t attr = 0;
  bool writing = false;
  if (DosGetAttr(name, attr) && (attr & kAttrReadOnly)) {
    code = kErrAccessDenied;  // a read-only file is not written over, as DOS refuses it
  } else if (!HostSaveFile(name, std::string_view(reinterpret_cast<const char*>(raw), kSettingsSize), false,
                           writing)) {
    // The file is complete before it takes the name; a link, the owner, mode and attributes
    // stay. A disk image is written as it always was.
    code = LastDosError == kErrInvalidFunction ? WriteThroughCalls(name, raw) : LastDosError;
  }
  if (code != 0) {
    result.ok = false;
    result.message = {"Error writing configuration file.", name, ErrorText(code)};
  }
  return result;
}

SettingsLoadResult LoadOrCreateSettings() {
  const std::string name = ConfigFileName();
  uint8_t attr = 0;
  if (DosGetAttr(name, attr) || (LastDosError != kErrFileNotFound && LastDosError != kErrPathNotFound))
    return LoadSettings(name);
  SettingsDefaults();
  SettingsLoadResult result;
  result.outcome = SettingsLoadOutcome::kCreated;
  result.helpContext = 23;
  result.message = {"Configuration file not found: " + name,
                    "Standard settings assumed. Press CTRL-F10 at ",
                    "the Main Panel to modify options."};
  result.saveFailure = SaveSettings();
  return result;
}

}  // namespace quim
