/*
 * Keeps the frame's pointers in one shared state through which the file commands set help topics,
 * word DOS errors and choose the verify flag, with a fallback for each pointer not installed.
 */
#include "fileops/fileops_services.h"

#include "base/strings.h"
#include "dos/drives.h"
#include "platform/dos_calls.h"

namespace quim {
namespace {

struct ServicesState {
  FileOpsServices services;
} g;

}  // namespace

void InstallFileOps(const FileOpsServices& services) { g.services = services; }

void SetFileOpsHelp(uint8_t topic) {
  if (g.services.helpContext) *g.services.helpContext = topic;
}

std::string FileOpsErrorText(int code) {
  LastDosError = static_cast<uint16_t>(code);
  if (g.services.errorText) return g.services.errorText(code);
  return "DOS error " + std::to_string(code);
}

bool VerifyWanted(char driveLetter) {
  // Without an installed setting 1 applies: 'a' gives true, 'C' false.
  const uint8_t setting = g.services.verifyWrite ? *g.services.verifyWrite : 1;
  const char d = UpcaseChar(driveLetter);
  return setting == 2 || (setting == 1 && (d == 'A' || d == 'B'));
}

void VerifyScope::Set(char driveLetter) {
  // Saves on the first Set only, so a second drive cannot overwrite the user's original flag.
  if (!active_) saved_ = DosGetVerify();
  active_ = true;
  SetVerifyFlag(VerifyWanted(driveLetter));
}

void VerifyScope::Restore() {
  if (!active_) return;
  SetVerifyFlag(saved_);
  active_ = false;
}

}  // namespace quim
