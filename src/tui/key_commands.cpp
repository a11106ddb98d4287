/*
 * Turns keystrokes into command numbers by walking flat byte tables. ReadCommand gathers key bytes
 * and after each key walks the table to learn whether an entry is complete, still possible or
 * ruled out; it stops at the first entry that fits, so no entry may be the start of another.
 * AddKeyCommand edits a table in place under that rule, and FindKeysOf goes the other way, from a
 * command to its keys. The key source is shared state that SetKeyWordReader swaps.
 */
#include "tui/key_commands.h"

#include <algorithm>

#include "tui/screen.h"

namespace quim {

namespace {

struct KeyCommandState {
  KeyWordReader reader = GetKeyWord;
};
KeyCommandState kc;

// Visits the entries: f(offset of the length byte, key bytes begin, key count, command).
template <typename F>
void ForEachEntry(const std::vector<uint8_t>& b, F f) {
  // f returns false to end the walk early. The length byte counts the command byte but not itself:
  // Up is stored as 3, 0, 0x48, 2, so f gets 2 key bytes and the next entry starts at i + 4.
  std::size_t i = 0;
  while (i < b.size() && b[i] != 0) {
    const std::size_t len = b[i];
    if (i + len >= b.size()) break;  // damaged table: stop at its end
    if (!f(i, i + 1, len - 1, b[i + len])) return;
    i += len + 1;
  }
}

// The last entry's start plus its length byte, n key bytes and command byte, which is where the
// end mark stands; 0 for a table without entries.
std::size_t EndOffset(const std::vector<uint8_t>& b) {
  std::size_t end = 0;
  ForEachEntry(b, [&](std::size_t at, std::size_t, std::size_t n, uint8_t) {
    end = at + n + 2;
    return true;
  });
  return end;
}

// A non-zero low byte wins and the scan code is dropped: 0x1C0D gives just 13, 0x4800 gives 0 and
// 0x48. ReadCommand splits its words the same way, so added entries can match.
void AppendKeyWord(std::vector<uint8_t>& keys, uint16_t word) {
  const uint8_t ch = static_cast<uint8_t>(word & 0xFF);
  if (ch == 0) {
    keys.push_back(0);
    keys.push_back(static_cast<uint8_t>(word >> 8));
  } else {
    keys.push_back(ch);
  }
}

// Upper-cased ASCII, then 65..95 to the control codes 1..31.
uint8_t ControlCode(uint8_t ch) {
  // 'r' is 114, becomes 82 and then 18, the code of Ctrl-R. Digits lie outside both ranges and
  // stay as they are.
  if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 32);
  if (ch >= 65 && ch <= 95) ch = static_cast<uint8_t>(ch - 64);
  return ch;
}

constexpr uint8_t Ext = 0;
KeyCommandEntry E(uint8_t scan, uint8_t cmd) { return {{Ext, scan}, cmd}; }
KeyCommandEntry C(uint8_t ch, uint8_t cmd) { return {{ch}, cmd}; }
KeyCommandEntry C2(uint8_t a, uint8_t b, uint8_t cmd) { return {{a, b}, cmd}; }

// Scan codes.
constexpr uint8_t kUp = 0x48, kDown = 0x50, kPgUp = 0x49, kPgDn = 0x51, kLeft = 0x4B, kRight = 0x4D,
                  kHome = 0x47, kEnd = 0x4F, kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF5 = 0x3F,
                  kAltF1 = 0x68, kShiftTab = 0x0F;

}  // namespace

// Entries go in as given, without a check of the prefix rule.
KeyCommandTable::KeyCommandTable(std::initializer_list<KeyCommandEntry> entries, std::size_t room) {
  for (const auto& e : entries) {
    bytes_.push_back(static_cast<uint8_t>(e.keys.size() + 1));
    bytes_.insert(bytes_.end(), e.keys.begin(), e.keys.end());
    bytes_.push_back(e.command);
  }
  bytes_.push_back(0);
  bytes_.resize(bytes_.size() + room, 0);
}

std::size_t KeyCommandTable::UsedBytes() const { return EndOffset(bytes_); }

// A null reader brings GetKeyWord back.
void SetKeyWordReader(KeyWordReader reader) { kc.reader = reader ? reader : GetKeyWord; }

uint8_t ReadCommand(const KeyCommandTable& table, uint16_t& keyWord) {
  std::vector<uint8_t> keys;
  const auto& b = table.bytes();
  for (;;) {
    keyWord = kc.reader();
    const uint8_t ch = static_cast<uint8_t>(keyWord & 0xFF);
    if (ch == 0) {
      keys.push_back(0);
      keys.push_back(static_cast<uint8_t>(keyWord >> 8));
    } else {
      // The first key stays raw so that a typed letter can still come back as kCmdChar; only later
      // keys are folded.
      keys.push_back(keys.empty() ? ch : ControlCode(ch));
    }
    bool found = false, longer = false;
    uint8_t command = kCmdNone;
    ForEachEntry(b, [&](std::size_t, std::size_t k, std::size_t n, uint8_t cmd) {
      if (cmd == kCmdNone) return true;  // disabled entry
      // Comparing the shorter length covers full and partial matches at once. With 17 typed, the
      // entry 17, 18 only sets longer; an r then makes the keys 17, 18 and command becomes 11.
      const std::size_t m = std::min(n, keys.size());
      if (!std::equal(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(m),
                      b.begin() + static_cast<std::ptrdiff_t>(k)))
        return true;
      found = true;
      if (n == keys.size())
        command = cmd;
      else if (n > keys.size())
        longer = true;
      else
        found = false;  // the entry is a prefix of what was typed: no match
      return !found;
    });
    if (!found) {
      // Extended keys start with byte 0, so they fail this test along with the control codes. A
      // miss after a second key is kCmdNone, and the keys read so far are gone.
      if (keys.size() == 1 && keys[0] >= 32 && keys[0] != 127) return kCmdChar;
      return kCmdNone;
    }
    if (!longer) return command;
    if (keys.size() >= kMaxKeySequence) return kCmdNone;
  }
}

bool AddKeyCommand(KeyCommandTable& table, uint8_t command, int keyCount, uint16_t key1,
                   uint16_t key2) {
  // key2 is stored unfolded, while ReadCommand folds later keys, so a letter there has to come as
  // its control code, 18 for R.
  std::vector<uint8_t> keys;
  AppendKeyWord(keys, key1);
  if (keyCount >= 2) AppendKeyWord(keys, key2);
  auto& b = table.bytes();
  bool replaced = false, clash = false;
  ForEachEntry(b, [&](std::size_t, std::size_t k, std::size_t n, uint8_t cmd) {
    // Disabled entries have 0xFF in each key byte and are passed over, so they neither clash nor
    // get reused.
    if (cmd == kCmdNone && std::all_of(b.begin() + static_cast<std::ptrdiff_t>(k),
                                       b.begin() + static_cast<std::ptrdiff_t>(k + n),
                                       [](uint8_t x) { return x == 0xFF; }))
      return true;
    const std::size_t m = std::min(n, keys.size());
    if (!std::equal(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(m),
                    b.begin() + static_cast<std::ptrdiff_t>(k)))
      return true;
    if (n == keys.size()) {
      b[k + n] = command;
      // The length byte stays, because the walk needs it to reach the entries behind this one.
      if (command == kCmdNone) std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(k), n, 0xFF);
      replaced = true;
    } else {
      clash = true;
    }
    return false;
  });
  if (replaced) return true;
  // A clash always fails; disabling keys that no entry has counts as done.
  if (clash || command == kCmdNone) return command == kCmdNone && !clash;
  const std::size_t end = EndOffset(b);
  const std::size_t need = keys.size() + 2;
  // An extended key needs 4 bytes. In MenuKeyTable as built, 64 of 81 bytes are used, so the sum
  // is 69 and it fits.
  if (end + need + 1 > b.size()) return false;  // keep the end mark
  b[end] = static_cast<uint8_t>(keys.size() + 1);
  std::copy(keys.begin(), keys.end(), b.begin() + static_cast<std::ptrdiff_t>(end + 1));
  b[end + 1 + keys.size()] = command;
  b[end + need] = 0;
  return true;
}

std::vector<KeySequence> FindKeysOf(const KeyCommandTable& table, uint8_t command) {
  std::vector<KeySequence> out;
  const auto& b = table.bytes();
  ForEachEntry(b, [&](std::size_t, std::size_t k, std::size_t n, uint8_t cmd) {
    if (cmd != command) return true;
    KeySequence seq;
    for (std::size_t i = 0; i < n && seq.count < kMaxKeySequence; ++i) {
      // The bytes 0, 0x48 become the word 0x4800, and the extra step skips the scan code.
      if (b[k + i] == 0 && i + 1 < n) {
        seq.words[seq.count++] = static_cast<uint16_t>(b[k + i + 1] << 8);
        ++i;
      } else {
        seq.words[seq.count++] = b[k + i];
      }
    }
    out.push_back(seq);
    return out.size() < 2;
  });
  return out;
}

KeyCommandTable MenuKeyTable({E(kUp, 2), E(kDown, 3), E(kLeft, 6), E(kRight, 7), E(kF1, 10),
                              E(kF3, 8), E(kHome, 11), E(kEnd, 12), C(5, 2), C(23, 2), C(24, 3),
                              C(26, 3), C(19, 6), C(4, 7), C(27, 8), C(13, 9), C2(17, 18, 11),
                              C2(17, 3, 12)},
                             16);

// 111 bytes of entries in all, counting the room for added ones.
KeyCommandTable PickKeyTable({E(kUp, 2),    E(kDown, 3), E(kPgUp, 4),  E(kPgDn, 5), E(kLeft, 6),
                              E(kRight, 7), E(kF1, 10),  E(kHome, 11), E(kEnd, 12), C(5, 2),
                              C(23, 2),     C(24, 3),    C(26, 3),     C(18, 4),    C(3, 5),
                              C(19, 6),     C(4, 7),     C(27, 8),     C(13, 9),    C2(17, 18, 11),
                              C2(17, 3, 12)},
                             111 - 74);

KeyCommandTable HelpKeyTable({E(kUp, 2),       E(kDown, 3),    E(kPgUp, 4),   E(kPgDn, 5),
                              E(kLeft, 6),     E(kRight, 7),   E(kF1, 13),    E(kF2, 9),
                              E(kF3, 8),       E(kF5, 10),     E(kAltF1, 10), C(9, 7),
                              E(kShiftTab, 6), E(kHome, 11),   E(kEnd, 12),   C(5, 2),
                              C(23, 2),        C(24, 3),       C(26, 3),      C(18, 4),
                              C(3, 5),         C(19, 6),       C(4, 7),       C(27, 8),
                              C(13, 9),        C2(17, 18, 11), C2(17, 3, 12)},
                             16);

}  // namespace quim
