#pragma once
// Internal to the platform layer: what an archive holds, read once from its headers through
// libarchive, as a tree of entries with the names, aliases and times the DOS side sees. The
// index is all that listings and look-ups use; the data is read by archive_stream.h.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct archive;

namespace quim::arc {

// Where the bytes of an archive come from: an open descriptor, read at offsets of its own
// so that any number of readers share it (the descriptor keeps the very file the index
// was read from, whatever replaces it under its name).
struct Source {
  int fd = -1;
  int64_t size = 0;
};

// A libarchive reader over source: every format and filter but raw data.
class Reader {
 public:
  ~Reader();
  // Null with the reason when libarchive cannot open it. A quick reader tells a zip by its
  // first entry, without its central directory.
  static std::unique_ptr<Reader> Open(const Source& source, std::string& why, bool quick = false);
  struct archive* get() const { return a_; }

  // For the reader's callbacks.
  Source source;
  int64_t pos = 0;
  std::size_t block = 4096;  // grows while reads follow each other, small after a seek
  std::vector<char> buf;

 private:
  Reader() = default;
  struct archive* a_ = nullptr;
};
// libarchive converts names in the current locale; Quim's own code runs in any. Held
// around the calls that read headers.
class Utf8Names {
 public:
  Utf8Names();
  ~Utf8Names();
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  void* old_;
};

enum class Kind : uint8_t { kFile, kDir, kLink, kOther };

struct Node {
  std::string name;      // the component as the host would hold it (UTF-8 or raw bytes)
  std::string longName;  // CP437, given with the alias when the directory is first named;
                         // empty when it is the name itself (see LongOf)
  std::string alias;     // 8.3, upper case
  int32_t parent = -1;   // -1 for the root
  Kind kind = Kind::kDir;
  bool encrypted = false;
  uint64_t size = 0;
  int64_t mtime = 0;     // seconds; -1 when the archive does not say
  int64_t atime = -1, btime = -1;
  int64_t ordinal = -1;  // the header whose data this entry reads (a hard link: its target's)
  std::vector<int32_t> kids;  // of a directory, in archive order
};

inline const std::string& LongOf(const Node& n) { return n.longName.empty() ? n.name : n.longName; }

// The names of one directory, given on its first listing or look-up: its entries sorted by
// host name, by alias and by long name (case-insensitively), a few bytes an entry.
struct DirNames {
  bool sorted = false;  // on the first look-up: a listing needs none
  std::vector<int32_t> byHost, byAlias, byLong;
};

struct Index {
  std::vector<Node> nodes;               // 0 is the root
  std::vector<int32_t> ordinalNode;      // header number -> the node it made (-1: none)
  std::string format;                    // libarchive's name of the format
  std::string fsName;                    // what the volume information calls it (ZIP, TAR, ...)
  bool streamed = false;                 // passing an entry costs its decompression
  uint64_t dataBytes = 0;                // sum of the sizes of the files
  std::unordered_map<int32_t, DirNames> names;

  // Gives the entries of a directory their long names and aliases (once).
  DirNames& NameDir(int32_t dir);
  // The same, with the entries sorted for look-ups.
  DirNames& SortedDir(int32_t dir);
  // The entry a DOS component (CP437) names in dir: exact host name, long name (when only
  // one entry has it), alias. -1 when none.
  int32_t Lookup(int32_t dir, std::string_view component);
  int32_t LookupHost(int32_t dir, const std::string& hostName);
  // Whether node lies within dir (or is dir).
  bool Within(int32_t node, int32_t dir) const;
  const Node& At(int32_t n) const { return nodes[static_cast<std::size_t>(n)]; }

 private:
  // Entries and names by long name, case-insensitively.
  struct LongOrder {
    const Index* index;
    bool operator()(int32_t a, std::string_view b) const;
    bool operator()(std::string_view a, int32_t b) const;
  };
};

bool FoldLess(std::string_view a, std::string_view b);

// Reads every header once. False with the reason when the archive cannot be read or is
// damaged (the index then holds nothing usable).
bool ReadIndex(const Source& source, Index& index, std::string& why);

// The path of an entry as the drive shows it: components that stay inside the drive. A
// leading '/', a drive prefix (C:) and '.' go; '..' becomes "__" so that nothing climbs out;
// in zip files '\' separates as well. Empty when nothing is left.
std::vector<std::string> SafeComponents(std::string_view path, bool backslashSeparates);

}  // namespace quim::arc
