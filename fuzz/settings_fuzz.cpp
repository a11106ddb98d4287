// Arbitrary bytes as a configuration file: the load must never crash, must give either
// the loaded record or the standard one, and a decoded record must encode back stably.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/settings.h"

namespace {

void CheckStable(const quim::SettingsBytes& raw) {
  quim::SettingsRecord a, b;
  quim::DecodeSettings(raw, a);
  quim::SettingsBytes again;
  quim::EncodeSettings(a, again);
  quim::DecodeSettings(again, b);
  if (!(a == b)) __builtin_trap();
}

void CheckLoad(const uint8_t* data, size_t size) {
  quim::SettingsRecord s;
  quim::SettingsLoadResult r = quim::LoadSettingsFromBytes(data, size, "Disk read error.", s);
  if (r.outcome == quim::SettingsLoadOutcome::kReadError ||
      r.outcome == quim::SettingsLoadOutcome::kCorrupt) {
    quim::SettingsRecord standard;
    quim::SettingsDefaults(standard);
    quim::NormaliseLoadedSettings(standard);
    if (!(s == standard) || r.message[0].empty()) __builtin_trap();
  }
  if (s.boxFrame > 1 || s.magic.view() != quim::kSettingsMagic) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckLoad(data, size);
  // The same bytes behind a valid magic, so that the field checks are reached at once.
  quim::SettingsBytes raw = {};
  std::memcpy(raw, data, size < sizeof raw ? size : sizeof raw);
  raw[0] = 7;
  std::memcpy(raw + 1, "QUIMCFG", 7);
  CheckLoad(raw, sizeof raw);
  CheckStable(raw);
  return 0;
}
