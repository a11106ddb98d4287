#pragma once
// Tree logs: a drive's tree saved in the program directory, one file per drive letter and
// volume label ("QUIM" + letter + three digits + ".LOG"), so that the tree panel need not
// read the whole disk at each start.
//
// The file is a header record and one record per directory (the root has none), 18 bytes
// each, little-endian:
//   header: 0 zero   1 version (16-bit, 603)   3 volume label (counted, 13)   17 zero
//   node:   0 depth  1 row (16-bit signed)     3 name (counted, 13, blank-filled)
//           17 L: length of the long name that follows as a counted string of L + 1
//           bytes, or 0
// The children of a directory are one block in sibling order; the blocks follow in
// pre-order of their parents, starting with the root's children.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/short_str.h"

namespace quim {

struct TreeNode;

inline constexpr std::size_t kTreeLogRecordSize = 18;
inline constexpr uint16_t kTreeLogVersion = 603;
using TreeLogRecord = std::array<uint8_t, kTreeLogRecordSize>;

struct TreeLogHeader {
  uint16_t version = kTreeLogVersion;
  ShortStr<13> label;
};
struct TreeLogNodeRecord {
  uint8_t depth = 0;
  int16_t row = 0;
  ShortStr<13> name;
  uint8_t longLength = 0;
};
void EncodeTreeLogHeader(const TreeLogHeader& header, uint8_t* out);
void DecodeTreeLogHeader(const uint8_t* in, TreeLogHeader& header);
void EncodeTreeLogNode(const TreeLogNodeRecord& record, uint8_t* out);
void DecodeTreeLogNode(const uint8_t* in, TreeLogNodeRecord& record);

// The log of this drive and label: the file headed by the label, else the first free
// number; number 999 takes any further disk.
std::string LogFileName(char drive, std::string_view label);
// The volume label LoadTree looks for ("" when the disk has none).
std::string TreeVolumeLabel(char drive);
// Writes the drive's loaded tree and clears treeModified; false (with the message shown)
// when the file could not be written, and the tree stays modified.
bool SaveTreeLog(char drive);
// Reads a log into the drive's tree, whose root LoadTree has just made.
void LoadTreeLog(char drive, std::string_view fileName);
TreeNode* FindRowEnd(TreeNode* root, int row);
// Shutdown: with save, the logs of C: to Z: whose trees changed; then every tree is freed.
void ShutdownTrees(bool save);

}  // namespace quim
