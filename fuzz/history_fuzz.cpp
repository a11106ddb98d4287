// Arbitrary bytes as the command history file. The reader must never give a command with
// a line break in it, more than 25 commands or one longer than a command line holds, and
// what it read must come back the same after the program saves it and reads it again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exec/history.h"
#include "fuzz_files.h"
#include "support/temp_drive.h"

namespace {

using namespace quim;

std::vector<std::string> Commands() {
  std::vector<std::string> out;
  for (int i = 1; i < HistoryNext(); ++i) out.emplace_back(HistorySlot(i));
  return out;
}

void CheckSlots() {
  if (HistoryNext() < 1 || HistoryNext() > kHistorySlots + 1 || HistoryChanged()) __builtin_trap();
  for (int i = 1; i <= kHistorySlots; ++i) {
    const std::string_view s = HistorySlot(i);
    if (s.find('\n') != std::string_view::npos || s.size() > 255) __builtin_trap();
    if (i >= HistoryNext() && !s.empty()) __builtin_trap();
  }
}

void WriteStarts() {
  const std::vector<std::vector<std::string>> sets = {
      {"dir", "cd \\DOS", "copy a.txt b:"},
      {"echo \"it's\" > x;touch PWNED", std::string(255, 'x'), "caf\x82 \xff.txt", "", "a\rb"},
  };
  int n = 0;
  for (const auto& set : sets) {
    ClearHistory();
    for (const std::string& c : set) AddToHistory(c);
    if (!SaveHistory(false)) __builtin_trap();
    fuzz::KeepStart(HistoryFileName(), "history" + std::to_string(n++));
  }
  ClearHistory();
  for (int i = 1; i <= 30; ++i) AddToHistory("command number " + std::to_string(i));
  if (!SaveHistory(false)) __builtin_trap();
  fuzz::KeepStart(HistoryFileName(), "history-wrapped");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static std::unique_ptr<test::TempDrive> drive = std::make_unique<test::TempDrive>();
  WriteStarts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::PutFile(HistoryFileName(), fuzz::AsText(data, size));
  LoadHistory();
  CheckSlots();
  const std::vector<std::string> read = Commands();

  // Saved as the program saves it, the commands read back unchanged; empty lines are not
  // written, so they are not compared.
  ClearHistory();
  std::vector<std::string> kept;
  for (const std::string& c : read)
    if (!c.empty()) {
      AddToHistory(c);
      kept.push_back(c);
    }
  if (!kept.empty() && !SaveHistory(false)) __builtin_trap();
  LoadHistory();
  CheckSlots();
  if (!kept.empty() && Commands() != kept) __builtin_trap();
  return 0;
}
