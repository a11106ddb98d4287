#include "panel/drive_change.h"

#include <string>
#include <string_view>

#include "dos/pick_drive.h"
#include "panel/dir_read.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/window.h"

namespace quim {
namespace {

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// The current directory becomes path; a path with a drive ("D:", "D:\DIR") also makes
// that drive current, so "D:" alone moves to D: and its own current directory.
bool SetCurrentDirectory(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = UpperLetter(path[0]);
    if (letter < 'A' || letter > 'Z') {
      LastDosError = kErrInvalidDrive;
      return false;
    }
    // The directory is checked first, so a drive that does not answer is not made current.
    if (!DosChDir(path)) return false;
    return DosSetDrive(letter - 'A');
  }
  return DosChDir(path);
}

bool ChangeDrive(char letter) {
  if (SetCurrentDirectory(std::string{letter, ':'})) return true;
  ShowMessage(MessageColors, "", std::string("Drive ") + letter + " is not ready.", "");
  SetCurrentDirectory(CurrentPanel->path.view());
  return false;
}

void SelectDrive() {
  const uint8_t letter = PickDrive("Select new drive: ", 'A', 'Z');
  if (letter == 27) return;
  ChangeDrive(static_cast<char>(letter));
  RereadDirectory();
}

}  // namespace quim
