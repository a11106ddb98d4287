#include "dos/temp_names.h"

#include <chrono>
#include <random>
#include <string>

#include "platform/dos_calls.h"

namespace quim {

namespace {

struct TempNamesState {
  bool made = false;
  bool created[4] = {};  // which of the four files this run has made itself
  LongStr dir;
  ShortStr<5> digits;
};
TempNamesState g;

void EnsureMade() {
  if (!g.made) MakeTempNames();
}

}  // namespace

void MakeTempNamesWith(uint16_t number) {
  // A host path can be long; cutting it would name another directory, so it keeps 255.
  g.dir = TempDir();
  std::string d = std::to_string(number % 65535);
  g.digits = std::string(5 - d.size(), '0') + d;
  g.made = true;
  for (bool& c : g.created) c = false;
}

void MakeTempNames() {
  std::mt19937 gen(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> dist(0, 65534);
  MakeTempNamesWith(static_cast<uint16_t>(dist(gen)));
}

const LongStr& TempDirectory() {
  EnsureMade();
  return g.dir;
}

NameStr TempFileName(char letter) {
  EnsureMade();
  std::string name = "$T";
  name += letter;
  name += g.digits.view();
  name += ".TMP";
  return name;
}

LongStr TempFilePath(char letter) {
  LongStr p = TempDirectory();
  p += TempFileName(letter).view();
  return p;
}

void NoteTempFileMade(char letter) {
  if (letter >= 'A' && letter <= 'D') g.created[letter - 'A'] = true;
}

void DeleteTempFiles() {
  const uint16_t keep = LastDosError;
  for (char letter : {'A', 'B', 'C', 'D'}) {
    // What someone else put under one of the names is theirs: never changed or removed.
    if (!g.created[letter - 'A']) continue;
    const LongStr path = TempFilePath(letter);
    uint8_t attr = 0;
    if (!DosGetAttr(path, attr)) continue;
    DosSetAttr(path, 0);
    DosDelete(path);
  }
  // Files that were never made are no error of the caller's.
  LastDosError = keep;
}

}  // namespace quim
