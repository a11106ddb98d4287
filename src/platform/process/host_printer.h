#pragma once
// The printer devices PRN, LPT1, LPT2 and LPT3: on this host a pipe into the spooler,
// lpr or else lp, found along PATH and started directly (no shell), so that nothing of a
// printed file or of a setting can become a command. One print job is open at a time.
#include <cstdint>
#include <string_view>

namespace quim {

// Whether a print device name means the printer: PRN, LPT1, LPT2 or LPT3 in any case,
// with or without a colon, blanks around it ignored. Any other name is a file.
bool IsPrinterDevice(std::string_view name);

// Starts the spooler with a pipe to its standard input (its output goes to /dev/null).
// False with error 5 when neither lpr nor lp is on PATH or it cannot be started, and
// with error 4 when a job is already open.
bool PrinterOpen();
// Writes into the open job; false with error 31 when the spooler went away.
bool PrinterWrite(const void* data, uint32_t count, uint32_t& done);
// Ends the job and waits for the spooler; false with error 31 when it did not accept the
// job (it ended with a failure or a signal). Nothing happens without an open job.
bool PrinterClose();
// Whether a job is open.
bool PrinterIsOpen();

}  // namespace quim
