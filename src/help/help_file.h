#pragma once
// The help file QUIM.HLP: its header, the topic table, the names and index order, and the
// 4-bit compressed topic texts. One help file is open at a time, only while the viewer
// runs; nothing of it stays in memory afterwards.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_str.h"

namespace quim {

inline constexpr std::string_view kHelpFileName = "QUIM.HLP";

// Bytes of topic text (after decompression).
enum : uint8_t {
  kHelpEnd = 0,
  kHelpEmphasis1 = 1,
  kHelpEmphasis2 = 2,
  kHelpEmphasis3 = 3,
  kHelpRefStart = 4,  // then the 16-bit target (0: the index)
  kHelpRefText = 5,   // starts and ends the visible text of a reference
  kHelpPageBreak = 12,
  kHelpLineBreak = 13,
};

// The 28-byte header, little-endian.
struct HelpHeader {
  std::array<uint8_t, 4> magic{};
  uint16_t topicCount = 0;   // N: topics 1..N
  uint16_t bufferSize = 0;   // room for the largest topic, decompressed in place
  uint16_t indexCount = 0;   // entries of the index (0: none)
  uint8_t nameSize = 0;      // S: bytes of one topic-name entry (0: no names)
  uint8_t width = 0;         // W: columns of the help window
  std::array<uint8_t, 15> charTable{};  // what the nibbles 0..14 stand for
  uint8_t unused = 0;
};
inline constexpr std::size_t kHelpHeaderSize = 4 + 2 + 2 + 2 + 1 + 1 + 15 + 1;
static_assert(kHelpHeaderSize == 28, "the stored header is 28 bytes");
inline constexpr uint32_t kHelpTopicAbsent = 0xFFFFFFFFu;

void DecodeHelpHeader(const uint8_t* bytes, HelpHeader& header);
void EncodeHelpHeader(const HelpHeader& header, uint8_t* bytes);

// Decompresses packed (the nibbles, low half first) into out, at most outRoom bytes;
// returns the bytes written. A 15 without its two literal nibbles decodes to nothing.
std::size_t DecompressHelpText(const uint8_t* packed, std::size_t packedSize,
                               const std::array<uint8_t, 15>& table, uint8_t* out,
                               std::size_t outRoom);

// Result codes of OpenHelpFile.
enum : int {
  kHelpOk = 0,
  kHelpNotFound = 2,
  kHelpCorrupt = 100,   // header shorter than 28 bytes
  kHelpNotValid = 106,  // wrong magic
  kHelpNoMemory = 203,
};

// Looks for the help file: as named, in the program directory, beside the executable
// (exeDir; empty: the running one's), along PATH, then in share/quim beside the
// executable's directory (an installed P/bin/quim finds P/share/quim/QUIM.HLP). found is
// the path that exists.
bool FindHelpFile(std::string_view name, LongStr& found, std::string_view exeDir = {});

// Opens the file read-only, reads and checks the header and allocates the topic buffer.
// The help window spans rows top..bottom from column left, W columns wide (at most to the
// screen's right edge); the index gets (W - 4) / (S - 1) columns, at most maxIndexColumns.
// Returns kHelpOk or an error code (a DOS error of opening or reading passes through).
int OpenHelpFile(std::string_view name, int top, int left, int bottom, int maxIndexColumns);
void CloseHelpFile();
bool HelpFileOpen();
const HelpHeader& OpenHelpHeader();

struct HelpWindow {
  int top = 0, left = 0, bottom = 0, right = 0;
  int indexColumns = 0;
};
const HelpWindow& HelpWindowArea();

// Reads topic 1..N into the topic buffer; false when it is absent or cannot be read.
bool LoadTopic(int topic);
// The loaded topic's text as decompressed; it ends at its first end byte (a 0 that is not
// part of a reference target) or where the buffer ends.
std::string_view HelpTopicText();

// Names and index order (read on first use); false when they cannot be read.
bool ReadHelpIndex(std::vector<std::string>& names, std::vector<uint16_t>& order);

// "Helpfile QUIM.HLP not found." and its companions.
std::string HelpErrorText(int code);

}  // namespace quim
