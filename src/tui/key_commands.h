#pragma once
// Key-command tables: key sequences to command numbers. Stored form, shared by menus, the
// pick list, the help viewer and the editor: entries of one length byte L, L - 1 key bytes
// and a command byte; L = 0 ends the table, followed by zero bytes of room for added
// entries. A plain key is its character, an extended key the two bytes 0 and its scan
// code; sequences are at most 6 bytes and the table is prefix-free.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace quim {

inline constexpr uint8_t kCmdNone = 0;  // no entry knows the keys
inline constexpr uint8_t kCmdChar = 1;  // a single printable key no entry matches
inline constexpr std::size_t kMaxKeySequence = 6;

struct KeyCommandEntry {
  std::vector<uint8_t> keys;  // table bytes: characters, or 0 + scan code
  uint8_t command;
};

class KeyCommandTable {
 public:
  KeyCommandTable() : bytes_(1, 0) {}
  // room: bytes reserved after the end mark for added entries.
  KeyCommandTable(std::initializer_list<KeyCommandEntry> entries, std::size_t room);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  // Bytes the entries use now, without the end mark.
  std::size_t UsedBytes() const;

 private:
  std::vector<uint8_t> bytes_;
};

// Where ReadCommand gets its key words (GetKeyWord unless changed).
using KeyWordReader = uint16_t (*)();
void SetKeyWordReader(KeyWordReader reader);

// Reads keys until an entry matches or none can; returns the command (kCmdNone, kCmdChar
// or the entry's) and leaves the last key word (character low, scan code high) in keyWord.
// Keys after the first of a sequence count as their control character, so Ctrl-Q R,
// Ctrl-Q r and Ctrl-Q Ctrl-R are the same sequence.
uint8_t ReadCommand(const KeyCommandTable& table, uint16_t& keyWord);

// Adds an entry for one or two key words, or replaces the command of the entry with the
// same keys (command 0 disables it). False when the room is full or the keys would break
// the prefix rule against another entry.
bool AddKeyCommand(KeyCommandTable& table, uint8_t command, int keyCount, uint16_t key1,
                   uint16_t key2 = 0);

// The key words of one entry.
struct KeySequence {
  uint8_t count = 0;
  uint16_t words[kMaxKeySequence] = {};
};
// The keys of the first one or two entries bound to command (empty when none).
std::vector<KeySequence> FindKeysOf(const KeyCommandTable& table, uint8_t command);

// The stored tables of menus, pick lists and the help viewer.
extern KeyCommandTable MenuKeyTable;
extern KeyCommandTable PickKeyTable;
extern KeyCommandTable HelpKeyTable;

}  // namespace quim
