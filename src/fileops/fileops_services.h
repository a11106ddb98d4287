#pragma once
// What the file commands need from the program frame above them: the help topic of the
// running command, the verify setting and the text of a DOS error. Start-up hands them
// over once; tests install their own.
#include <cstdint>
#include <string>

namespace quim {

struct FileOpsServices {
  uint8_t* helpContext = nullptr;          // the frame's HelpContext
  const uint8_t* verifyWrite = nullptr;    // 0 NONE, 1 FLOPPYs, 2 ALLWAYS
  std::string (*errorText)(int code) = nullptr;
};

void InstallFileOps(const FileOpsServices& services);

// The running command's help topic (nothing before InstallFileOps).
void SetFileOpsHelp(uint8_t topic);
// The text of a DOS error code; the code is made the pending extended error first, so
// that a later unrelated failure cannot take its place.
std::string FileOpsErrorText(int code);
// Whether writes to the drive are verified under the setting.
bool VerifyWanted(char driveLetter);

// Remembers the DOS verify flag and sets it for the drive; Restore puts it back.
class VerifyScope {
 public:
  VerifyScope() = default;
  explicit VerifyScope(char driveLetter) { Set(driveLetter); }
  ~VerifyScope() { Restore(); }
  VerifyScope(const VerifyScope&) = delete;
  VerifyScope& operator=(const VerifyScope&) = delete;
  void Set(char driveLetter);
  void Restore();

 private:
  bool active_ = false;
  bool saved_ = false;
};

}  // namespace quim
