#pragma once
// The abend report: when Quim dies of a run-time error it appends a diagnostic block to
// QUIMERR.TXT in the program directory and tells the user on standard output.
#include <cstdint>
#include <string_view>

namespace quim {

constexpr std::string_view kAbendFileName = "QUIMERR.TXT";
constexpr std::string_view kQuimRelease = "6.11";

// What the report shows of other modules. Every reader runs on a damaged process: it
// must only look at memory (no heap, no locks) and return a view of static data.
struct AbendSources {
  std::string_view (*panelPath)() = nullptr;  // the file panel's path; unset: no panel yet
  std::string_view (*swapDir)() = nullptr;    // the temporary directory; unset: the host's
  const uint8_t* lastKeyChar = nullptr;       // the main loop's last key
  const uint8_t* lastKeyScan = nullptr;
};
void SetAbendSources(const AbendSources& sources);

// Prepares what the report needs (program directory, host versions, temporary directory)
// and installs the fatal handlers with the report as their hook. Call once the host file
// layer is up; calling again refreshes the prepared facts.
void InstallAbendReport();

// Appends one report for a run-time error and writes the notice; what the fatal path
// runs after the terminal is restored.
void AbendReport(int errorCode, uint64_t address);

}  // namespace quim
