/*
 * Reads a help file through one shared state that holds the handle, the decoded header, the window
 * area and the topic buffer. OpenHelpFile has to succeed before LoadTopic and ReadHelpIndex can
 * deliver anything. The file holds the header, the names, the six-byte topic entries and the index
 * order one after another, so their offsets follow from the header's counts. LoadTopic reads
 * packed text into the tail of the buffer and unpacks it towards the front; HelpTopicText is a
 * view into that buffer and is valid only until the next load or close.
 */
#include "help/help_file.h"

#include <algorithm>
#include <cstring>

#include "dos/paths.h"
#include "dos/number_format.h"
#include "platform/dos_calls.h"
#include "tui/screen.h"

namespace quim {
namespace {

// Closing resets open, buffer and textLength but leaves header and window with their last values,
// so those two describe a file only while open is true.
struct HelpFileState {
  bool open = false;
  uint16_t handle = 0;
  HelpHeader header;
  HelpWindow window;
  std::vector<uint8_t> buffer;
  std::size_t textLength = 0;
};
HelpFileState hf;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Reads exactly count bytes at offset; false on a DOS error or a short file.
bool ReadAt(uint64_t offset, void* into, uint32_t count) {
  uint64_t pos = 0;
  uint32_t done = 0;
  if (!DosSeek(hf.handle, static_cast<int64_t>(offset), 0, pos)) return false;
  if (!DosRead(hf.handle, into, count, done)) return false;
  // A read that meets the end of the file can still succeed with fewer bytes, so the count has to
  // be compared as well.
  return done == count;
}

uint64_t NamesOffset() { return kHelpHeaderSize; }
// With 10 topics and a nameSize of 20 the names take 200 bytes: this table starts at 28 + 200 =
// 228 and the index order at 228 + 60 = 288.
uint64_t TopicTableOffset() {
  return kHelpHeaderSize + static_cast<uint64_t>(hf.header.topicCount) * hf.header.nameSize;
}
uint64_t IndexOrderOffset() {
  return TopicTableOffset() + static_cast<uint64_t>(hf.header.topicCount) * 6;
}

}  // namespace

void DecodeHelpHeader(const uint8_t* b, HelpHeader& h) {
  std::copy(b, b + 4, h.magic.begin());
  h.topicCount = Get16(b + 4);
  h.bufferSize = Get16(b + 6);
  h.indexCount = Get16(b + 8);
  h.nameSize = b[10];
  h.width = b[11];
  std::copy(b + 12, b + 27, h.charTable.begin());
  h.unused = b[27];
}

void EncodeHelpHeader(const HelpHeader& h, uint8_t* b) {
  std::copy(h.magic.begin(), h.magic.end(), b);
  Put16(b + 4, h.topicCount);
  Put16(b + 6, h.bufferSize);
  Put16(b + 8, h.indexCount);
  b[10] = h.nameSize;
  b[11] = h.width;
  std::copy(h.charTable.begin(), h.charTable.end(), b + 12);
  b[27] = h.unused;
}

// A nibble below 15 selects a table character; 15 announces a literal byte in the next two
// nibbles, low half first. The bytes 1F 54 give the nibbles 15, 1, 4, 5, which decode to the
// literal 41h and then table[5].
std::size_t DecompressHelpText(const uint8_t* packed, std::size_t packedSize,
                               const std::array<uint8_t, 15>& table, uint8_t* out,
                               std::size_t outRoom) {
  // Reading a nibble copies its byte first, so out may share the buffer with packed as
  // long as it starts below it; writing stops before it would reach unread input.
  const std::size_t nibbles = packedSize * 2;
  const bool shared = out <= packed && packed < out + outRoom;
  // Position of the first packed byte counted from out, so that read and write positions can be
  // compared directly.
  const std::size_t inputAt = shared ? static_cast<std::size_t>(packed - out) : 0;
  auto nibble = [&](std::size_t j) {
    uint8_t byte = packed[j / 2];
    return static_cast<uint8_t>(j % 2 == 0 ? byte & 0x0F : byte >> 4);
  };
  std::size_t written = 0;
  std::size_t j = 0;
  while (j < nibbles && written < outRoom) {
    uint8_t v = nibble(j++);
    uint8_t ch = 0;
    if (v < 15) {
      ch = table[v];
    } else {
      if (j + 2 > nibbles) break;
      ch = static_cast<uint8_t>(nibble(j) | (nibble(j + 1) << 4));
      j += 2;
    }
    // The byte holding the next nibble must survive this write.
    if (shared && written >= inputAt + j / 2 && j < nibbles) break;
    out[written++] = ch;
  }
  return written;
}

// The first place that has the file wins. When none has it, found holds the plain name again,
// whatever the attempts did to it.
bool FindHelpFile(std::string_view name, LongStr& found, std::string_view exeDir) {
  found = name;
  if (name.empty()) return false;
  if (IsPlainFile(name)) return true;
  const std::string programDir = ProgramDir();
  const std::string ownDir = exeDir.empty() ? ExecutableDir() : std::string(exeDir);
  auto tryDir = [&](const std::string& dir) {
    if (dir.empty()) return false;
    std::string candidate = dir;
    // The separator follows the style of the directory: one that starts with a slash gets a slash,
    // any other a backslash.
    if (candidate.back() != '/' && candidate.back() != '\\')
      candidate += candidate.front() == '/' ? '/' : '\\';
    candidate += name;
    // A path longer than a LongStr can hold counts as not found, since found could not take it
    // whole.
    if (candidate.size() > LongStr::kMax || !IsPlainFile(candidate)) return false;
    found = candidate;
    return true;
  };
  if (tryDir(programDir) || tryDir(ownDir) || FindOnPath(name, found)) return true;
  // Installed under a prefix: the program in P/bin, its help file in P/share/quim.
  if (!ownDir.empty() && ownDir.front() == '/') {
    // Trailing slashes are skipped first: for "/usr/bin/" end is 7 and slash is 4, which leaves
    // "/usr/" as the prefix.
    std::size_t end = ownDir.find_last_not_of('/');
    std::size_t slash = end == std::string::npos ? std::string::npos : ownDir.rfind('/', end);
    if (slash != std::string::npos && tryDir(ownDir.substr(0, slash + 1) + "share/quim")) return true;
  }
  found = name;
  return false;
}

// A file that is still open is closed first, and each failure after the open closes the new handle
// again, so an error never leaves a file open.
int OpenHelpFile(std::string_view name, int top, int left, int bottom, int maxIndexColumns) {
  CloseHelpFile();
  if (!DosOpen(name, kOpenRead, hf.handle)) return LastDosError;
  hf.open = true;
  uint8_t bytes[kHelpHeaderSize];
  uint32_t done = 0;
  if (!DosRead(hf.handle, bytes, sizeof bytes, done)) {
    int code = LastDosError;
    CloseHelpFile();
    return code;
  }
  if (done < kHelpHeaderSize) {
    CloseHelpFile();
    return kHelpCorrupt;
  }
  DecodeHelpHeader(bytes, hf.header);
  if (std::memcmp(hf.header.magic.data(), "QUHL", 4) != 0) {
    CloseHelpFile();
    return kHelpNotValid;
  }
  // At least one byte, so that a header with a bufferSize of 0 still gets a real buffer.
  const std::size_t size = std::max<std::size_t>(hf.header.bufferSize, 1);
  if (HostMaxAvail() < static_cast<int64_t>(size)) {
    CloseHelpFile();
    return kHelpNoMemory;
  }
  hf.buffer.assign(size, 0);
  hf.textLength = 0;
  // The caller's left must leave 8 columns or more to the screen edge, because std::clamp needs a
  // lower bound that does not exceed the upper one.
  const int width = std::clamp<int>(hf.header.width, 8, ScreenCols - left + 1);
  hf.window = HelpWindow{top, left, bottom, left + width - 1, 0};
  // One byte of a name entry is its length, hence nameSize - 1 characters. A width of 76 with
  // 25-byte entries gives 72 / 24 = 3 columns; names wider than the window give 0, which the
  // viewer takes as having no index. The test also keeps the divisor above zero.
  if (hf.header.nameSize > 1)
    hf.window.indexColumns =
        std::min(maxIndexColumns, std::min(3, (width - 4) / (hf.header.nameSize - 1)));
  return kHelpOk;
}

void CloseHelpFile() {
  if (hf.open) {
    // Closing may change LastDosError, so the value is kept for a caller that still has to report
    // the earlier failure.
    const uint16_t keep = LastDosError;
    DosClose(hf.handle);
    LastDosError = keep;
  }
  hf.open = false;
  hf.buffer.clear();
  hf.buffer.shrink_to_fit();
  hf.textLength = 0;
}

bool HelpFileOpen() { return hf.open; }
const HelpHeader& OpenHelpHeader() { return hf.header; }
const HelpWindow& HelpWindowArea() { return hf.window; }

bool LoadTopic(int topic) {
  // Cleared before any check, so a failed load leaves an empty text and not the previous topic.
  hf.textLength = 0;
  if (!hf.open || topic < 1 || topic > hf.header.topicCount) return false;
  uint8_t entry[6];
  if (!ReadAt(TopicTableOffset() + static_cast<uint64_t>(topic - 1) * 6, entry, sizeof entry))
    return false;
  // An entry is the 32-bit file offset of the packed text followed by its 16-bit packed size.
  const uint32_t offset = Get32(entry);
  if (offset == kHelpTopicAbsent) return false;
  // A topic too long for the buffer is cut: in-place decompression needs twice its
  // packed size.
  const std::size_t packed = std::min<std::size_t>(Get16(entry + 4), hf.buffer.size() / 2);
  // In a 100-byte buffer 50 packed bytes lie at 50..99 and can grow to 100 characters: two
  // characters are written for each byte read, so writing catches up only at the very end.
  uint8_t* input = hf.buffer.data() + hf.buffer.size() - packed;
  if (!ReadAt(offset, input, static_cast<uint32_t>(packed))) return false;
  hf.textLength =
      DecompressHelpText(input, packed, hf.header.charTable, hf.buffer.data(), hf.buffer.size());
  return true;
}

std::string_view HelpTopicText() {
  return std::string_view(reinterpret_cast<const char*>(hf.buffer.data()), hf.textLength);
}

// Both lists are emptied first. If only the order cannot be read, the result is false although
// names is already filled.
bool ReadHelpIndex(std::vector<std::string>& names, std::vector<uint16_t>& order) {
  names.clear();
  order.clear();
  if (!hf.open) return false;
  const HelpHeader& h = hf.header;
  std::vector<uint8_t> raw(static_cast<std::size_t>(h.topicCount) * h.nameSize);
  if (!raw.empty() && !ReadAt(NamesOffset(), raw.data(), static_cast<uint32_t>(raw.size())))
    return false;
  for (std::size_t k = 0; k < h.topicCount; ++k) {
    if (h.nameSize == 0) {
      names.emplace_back();
      continue;
    }
    const uint8_t* e = raw.data() + k * h.nameSize;
    // The stored length is capped at the room in the entry, so a wrong length byte cannot pull in
    // the following names.
    const std::size_t len = std::min<std::size_t>(e[0], h.nameSize - 1u);
    names.emplace_back(reinterpret_cast<const char*>(e + 1), len);
  }
  std::vector<uint8_t> words(static_cast<std::size_t>(h.topicCount) * 2);
  if (!words.empty() &&
      !ReadAt(IndexOrderOffset(), words.data(), static_cast<uint32_t>(words.size())))
    return false;
  // The file keeps one order word per topic, of which only the first indexCount are entries; the
  // cap keeps the loop inside words. The topic numbers themselves are not checked here.
  const std::size_t count = std::min<std::size_t>(h.indexCount, h.topicCount);
  for (std::size_t i = 0; i < count; ++i) order.push_back(Get16(words.data() + 2 * i));
  return true;
}

std::string HelpErrorText(int code) {
  const std::string file = "Helpfile " + std::string(kHelpFileName);
  switch (code) {
    case kHelpNotFound: return file + " not found.";
    case kHelpCorrupt: return file + " is corrupt.";
    case kHelpNotValid: return file + " is not valid.";
    case kHelpNoMemory: return "Out of memory.";
    default: return "Unkown error: " + std::string(NumStr(code, 3).view());
  }
}

}  // namespace quim
