#pragma once
// The help compiler: turns the help source (helptext/*.txt) into QUIM.HLP.
//
// Source format, one or more files, read in the order given:
//   # a comment line (a '#' in the first column)
//   @topic N Name     starts topic N (1..65535); Name is its entry in the index
//   @page             ends the page here
//   any other line    one line of help text
// Inside text: {1 ...} {2 ...} {3 ...} emphasis, nestable; {@N ...} a cross reference to
// topic N, {@0 ...} to the index; \{ \} \\ \# \@ and \xHH (a CP437 byte) as escapes.
// Markup closes on the line it opened. Blank lines at the start and end of a topic go.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quim::helpc {

struct SourceFile {
  std::string name;  // for messages
  std::string text;
};

struct CompileOptions {
  int width = 80;         // W: help window columns; text lines hold W - 4 characters
  int nameSize = -1;      // S: -1 picks the longest name + 1; 0 stores no names
  bool index = true;      // list every named topic in the index
  int linesPerPage = 20;  // page height on the smallest screen, for the page limit
};

inline constexpr int kMaxPages = 99;
inline constexpr int kMaxReferences = 50;
inline constexpr int kMaxEmphasisDepth = 6;
inline constexpr std::size_t kHeaderSize = 28;

struct Topic {
  uint16_t number = 0;
  std::string name;
  std::vector<uint8_t> text;  // the decompressed form, ending in byte 0
  std::string where;          // file:line of its @topic
};

using CharTable = std::array<uint8_t, 15>;

// Parses the sources; false with "file:line: message" entries in errors.
bool ParseHelpSources(const std::vector<SourceFile>& sources, const CompileOptions& options,
                      std::vector<Topic>& topics, std::vector<std::string>& errors);
// The 15 most frequent bytes of all topic texts (ties: the lower byte first).
CharTable ChooseCharTable(const std::vector<Topic>& topics);
// The 4-bit code: low half of each byte first, 15 escapes a literal byte (low half first);
// an odd count is padded with a lone 15, which decodes to nothing.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& text, const CharTable& table);
// The whole file; false with errors when a limit of the format is exceeded.
bool BuildHelpFile(const std::vector<Topic>& topics, const CompileOptions& options,
                   std::vector<uint8_t>& file, std::vector<std::string>& errors);
// Both steps.
bool CompileHelp(const std::vector<SourceFile>& sources, const CompileOptions& options,
                 std::vector<uint8_t>& file, std::vector<std::string>& errors);

}  // namespace quim::helpc
