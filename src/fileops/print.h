#pragma once
// Print: the tagged files, or the highlighted one, sent to the configured print device.
#include <cstdint>
#include <string_view>

#include "base/short_str.h"
#include "platform/dos_path.h"

namespace quim {

// The printer settings; the program frame points at its configuration fields once.
struct PrinterSetup {
  const PathStr* device = nullptr;        // device or file name ("PRN")
  const PathStr* header = nullptr;        // written before each file
  const ShortStr<80>* trailer = nullptr;  // written after each file
};
void SetPrinterSetup(const PrinterSetup& setup);

// Per-file results.
enum : uint8_t { kPrintDone = 0, kPrintFailed = 1, kPrintStopped = 27 };

// The command of the main panel (Ctrl-F3).
void PrintFiles();
// Sends one file (entry index for the percentage) with the header and trailer.
uint8_t PrintFile(int index, const DosPath& path);

}  // namespace quim
