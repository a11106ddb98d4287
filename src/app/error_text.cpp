/*
 * Turns a numeric error code into a text for the user. ErrorText first decides which code counts,
 * the caller's or the one in LastDosError, then searches the table through ErrorTableText and
 * builds a numbered fallback if there is no entry. ErrorTableText on its own ignores LastDosError
 * and returns null for a code it does not know, so its result must be tested before use.
 */
#include "app/error_text.h"

#include "platform/dos_calls.h"

namespace quim {
namespace {

// The text points to a string literal, so a pointer to it stays valid for the whole run and must
// not be freed.
struct ErrorEntry {
  int code;
  const char* text;
};

// The codes have gaps, for example from 39 to 50 and from 162 to 176, so an entry's position is
// not its code and the lookup has to compare codes. Each code should occur once, because the
// search stops at the first match.
constexpr ErrorEntry kErrors[] = {
    {1, "Invalid DOS function value (INT21)."},
    {2, "File not found."},
    {3, "Path not found."},
    {4, "Too many open files."},
    {5, "Access denied."},
    {6, "Invalid file handle."},
    {7, "Memory control block destroyed."},
    {8, "Out of memory."},
    {9, "Memory block adress invalid."},
    {10, "Invalid enviroment."},
    {11, "Invalid data format."},
    {12, "Invalid file access mode."},
    {13, "Data invalid."},
    {14, "reserved error code."},
    {15, "Invalid drive."},
    {16, "Cannot remove current directory."},
    {17, "Cannot rename across drives."},
    {18, "No more files."},
    {19, "Disk is write-protected."},
    {20, "Unknown unit."},
    {21, "Drive not ready."},
    {22, "Unknown command."},
    {23, "Data error (CRC)."},
    {24, "Bad request structure length."},
    {25, "Seek error."},
    {26, "Unknown media type (non-DOS disk)."},
    {27, "Sector not found."},
    {28, "Printer out of paper."},
    {29, "Write fault."},
    {30, "Read fault."},
    {31, "General failure."},
    {32, "Sharing violation."},
    {33, "Lock violation."},
    {34, "Disk change invalid."},
    {35, "FCB unavailable."},
    {36, "Sharing buffer overflow."},
    {37, "Code page mismatch."},
    {38, "Cannot complete file operation (out of input)."},
    {39, "Insufficient disk space."},
    {50, "Network request not supported."},
    {51, "Remote computer not listening."},
    {52, "Duplicate name on network."},
    {53, "Network name not found."},
    {54, "Network busy."},
    {55, "Network device no longer exists."},
    {56, "Network BIOS command limit exceeded."},
    {57, "Network adapter hardware error."},
    {58, "Incorrect response from network."},
    {59, "Unexpected network error."},
    {60, "Incompatible remote adapter."},
    {61, "Print queue full."},
    {62, "Queue not full."},
    {63, "Not enough space to print file."},
    {64, "Network name was deleted."},
    {65, "Network: Access denied."},
    {66, "Network device type incorrect."},
    {67, "Network name not found."},
    {68, "Network name limit exceeded."},
    {69, "Network BIOS session limit exceeded."},
    {70, "Temporarily paused."},
    {71, "Network request not accepted."},
    {72, "Network print/disk redirection paused."},
    {80, "File exists."},
    {82, "Cannot make directory."},
    {83, "Fail on INT 24h."},
    {84, "Too many redirections."},
    {85, "Duplicate redirection."},
    {86, "Invalid password."},
    {87, "Invalid parameter."},
    {88, "Network write fault."},
    {89, "Function not supported on network."},
    {90, "Required system component not installed."},
    {100, "Disk read error."},
    {101, "Disk write error."},
    {102, "File not assigned."},
    {103, "File not open."},
    {104, "File not open for input."},
    {105, "File not open for output."},
    {106, "Invalid numeric format of input."},
    {150, "Disk is write-protected."},
    {151, "Unknown Unit."},
    {152, "Drive not ready."},
    {153, "Unknown DOS-command."},
    {154, "CRC-error on disk."},
    {155, "Bad drive request structure length."},
    {156, "Disk seek error."},
    {157, "Unknown media type."},
    {158, "Sector not found."},
    {159, "Printer out of paper."},
    {160, "Device write fault."},
    {161, "Device read fault."},
    {162, "Unknown hardware failure."},
    {176, "(MS-DOS 7.0) volume is not locked."},
    {177, "(MS-DOS 7.0) volume is locked in drive."},
    {178, "(MS-DOS 7.0) volume is not removable."},
    {180, "(MS-DOS 7.0) lock count has been exceeded."},
    {181, "(MS-DOS 7.0) a valid eject request failed."},
    {200, "Division by zero."},
    {201, "Range check error."},
    {202, "Stack overflow error."},
    {203, "Heap overflow error."},
    {204, "Invalid pointer operation."},
    {205, "Floating point overflow."},
    {206, "Floating point underflow."},
    {207, "Invalid floating point operation."},
    {208, "Overlay manager not installed."},
    {209, "Overlay file read error."},
    {210, "Object not initialized."},
    {211, "Call to abstract method."},
    {212, "Stream registration error."},
    {213, "Collection index out of range."},
    {214, "Collection overflow error."},
    {215, "Arithmetic overflow error."},
    {216, "General Protection fault."},
    {255, "Quim internal error."},
};

}  // namespace

// Searches from the front; codes without an entry, such as 0 or 40, give null.
const char* ErrorTableText(int code) {
  for (const ErrorEntry& e : kErrors)
    if (e.code == code) return e.text;
  return nullptr;
}

// The result depends on LastDosError at the time of the call, so ask for the text before another
// DOS call can change it. Unlike ErrorTableText, this always returns a text.
std::string ErrorText(int code) {
  // What DOS itself reports for the last call wins over the caller's guess, except
  // "no error" and the normal end of a search.
  int extended = LastDosError;
  // With code 5 and LastDosError 32 the text becomes "Sharing violation."; with LastDosError 0 it
  // stays "Access denied.".
  if (extended != code && extended != 0 && extended != kErrNoMoreFiles) code = extended;
  if (const char* text = ErrorTableText(code)) return text;
  std::string number = std::to_string(code);
  // Pads the number on the left to three places, so 40 becomes " 40". The size test is needed
  // because the subtraction is unsigned: a number of four digits would otherwise ask for a huge
  // count of spaces.
  if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
  return "Unknown error: " + number;
}

}  // namespace quim
