#pragma once
// Verify: reads the tagged files, or the highlighted one, completely to prove that they
// can be read.
#include <cstdint>
#include <string_view>

#include "platform/dos_path.h"

namespace quim {

// Bytes of the read buffer; lowered to the largest free heap block, never raised.
extern int32_t VerifyBufferSize;

// Per-file results.
enum : uint8_t { kVerifyDone = 0, kVerifyNotOpened = 2, kVerifyReadError = 12, kVerifyStopped = 13 };

// The command of the main panel (Ctrl-F5).
void VerifyFiles();
// Reads one file (entry index for its size and the percentage); reports its failures.
uint8_t VerifyFile(int index, const DosPath& path);

}  // namespace quim
