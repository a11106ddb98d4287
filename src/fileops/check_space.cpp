// Check space: the drive's figures from DOS, its label from a volume search.
#include "fileops/check_space.h"

#include <cstdio>
#include <string>

#include "base/strings.h"
#include "dos/number_format.h"
#include "dos/pick_drive.h"
#include "fileops/fileops_services.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/window.h"

namespace quim {
namespace {

// Asks for a drive, reads its total and free bytes from DOS and shows them in three lines.
// CheckSpace does the asking and the DOS calls, while SpaceReport only formats the figures it is
// given, with FreeShare supplying the percentage.
constexpr uint8_t kHelpCheckSpace = 18;

std::string FreeShare(uint64_t total, uint64_t freeBytes) {
  // A total of zero must not reach the division below.
  if (freeBytes == 0 || total == 0) return NumStr(0, 5).str();
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f",
                static_cast<double>(freeBytes) / static_cast<double>(total) * 100.0);
  return text;
}

}  // namespace

SpaceLines SpaceReport(char drive, uint64_t total, uint64_t freeBytes, std::string label) {
  // DOS gives a label in file-name form, with a dot after the eighth character, so the dot goes
  // before the test for an empty label.
  RemoveAll('.', label);
  if (label.empty()) label = "<NoName>";
  // Padding and then cutting makes the label exactly 12 characters, which keeps the line's width
  // constant.
  label = PadRight(label, 12).substr(0, 12);
  // Guards the unsigned subtraction: free above total would wrap to a huge number. Total 1000 and
  // free 250 give 750 used and 25.0 percent.
  const uint64_t used = total >= freeBytes ? total - freeBytes : 0;
  SpaceLines lines;
  lines.size = FormatNumber(static_cast<int64_t>(total), 12).str() + " Bytes on Vol. " + drive + ":" + label;
  lines.used = FormatNumber(static_cast<int64_t>(used), 12).str() + " Bytes used" + std::string(19, ' ');
  lines.free = FormatNumber(static_cast<int64_t>(freeBytes), 12).str() + " Bytes available =" +
               FreeShare(total, freeBytes) + "%" + std::string(6, ' ');
  return lines;
}

void CheckSpace() {
  SetFileOpsHelp(kHelpCheckSpace);
  const uint8_t letter = PickDrive(" Check space on drive: ", 'A', 'Z');
  if (letter == 27) return;
  const int drive = letter - 'A';
  uint64_t freeBytes = 0, total = 0;
  if (!DosDiskSpace(drive, freeBytes, total)) {
    ShowMessage(MessageColors, "Cannot read the size of drive " + std::string(1, static_cast<char>(letter)) + ":", "",
                FileOpsErrorText(LastDosError));
    return;
  }
  std::string label;
  DosSearchRec rec;
  // A failed search is no error: the label stays empty and SpaceReport puts its substitute there.
  if (DosFindFirst(std::string(1, static_cast<char>(letter)) + ":\\*.*", kAttrVolume, rec)) label = rec.name.str();
  const SpaceLines lines = SpaceReport(static_cast<char>(letter), total, freeBytes, label);
  ShowMessage(DialogColors, lines.size, lines.used, lines.free);
}

}  // namespace quim
