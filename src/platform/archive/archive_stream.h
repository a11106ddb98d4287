#pragma once
// Internal to the platform layer: one archive file as a disk, and reading the data of its
// members. Readers stay open and positioned between files, so that reading members in
// archive order decompresses the archive once; members that a walk of one directory passes
// over on the way to the next of its files are kept aside in an unnamed temporary file and
// read from there when their turn comes.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/archive/archive_index.h"

namespace quim::arc {

struct Cursor;

class Archive {
 public:
  ~Archive();
  // Opens the archive file and reads its index; null with the reason when it cannot.
  static std::shared_ptr<Archive> Load(const std::string& path, std::string& why);
  // The same over an open descriptor (taken over).
  static std::shared_ptr<Archive> FromFd(int fd, std::string& why);
  // Whether st (a fresh stat of the path) is still the file the index was read from.
  bool Same(const struct stat& st) const;
  // A directory was listed or a member in it opened; returns whether it follows other uses
  // closely, as a walk's.
  bool NoteUse(int32_t dir);

  Index index;
  int64_t mtime = 0;  // seconds, for entries whose time the archive leaves out

 private:
  friend class Member;
  Archive() = default;
  Cursor* Acquire(int64_t ordinal, int32_t node);
  void Release(Cursor* c);
  bool SpillWanted(int64_t ordinal, int32_t dir) const;
  void Spill(Cursor& c, int64_t ordinal);
  void Unspill(int64_t ordinal);

  Source source_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  int64_t mtimeNs_ = 0;
  std::vector<std::unique_ptr<Cursor>> cursors_;
  // A walk: directories listed and members opened one soon after the other. What a member
  // passes over below the directory they all lie in is kept aside, as the walk will come
  // to it.
  int32_t useRoot_ = -1;   // that directory; -1 after a pause
  int64_t lastUseNs_ = 0;
  int32_t walkRoot_ = -1;  // of the member being opened; -1: no walk
  // Members kept aside: header number -> offset in the spill file.
  int spillFd_ = -1;
  bool spillFailed_ = false;
  int64_t spillEnd_ = 0;
  std::unordered_map<int64_t, int64_t> spilled_;
  std::vector<char> spillBuf_;
};

// An open member. Reads fail with 30 when the data is damaged.
class Member {
 public:
  // Null with LastDosError 5 for what has no data (a directory, a link). Reads of an
  // encrypted member fail with 86 (Quim knows no password).
  static std::unique_ptr<Member> Open(std::shared_ptr<Archive> archive, int32_t node);
  ~Member();
  bool Read(void* buffer, uint32_t count, uint32_t& done);
  uint64_t pos = 0;
  uint64_t size() const { return size_; }
  int32_t node() const { return node_; }
  // The disk it was opened on, kept while it is open.
  const Archive& archive() const { return *a_; }

 private:
  Member() = default;
  bool FromCursor(char* out, uint64_t want, uint64_t& got);
  void Keep(const char* data, uint64_t n, uint64_t at);
  uint64_t FromWindow(char* out, uint64_t want) const;

  std::shared_ptr<Archive> a_;
  int32_t node_ = -1;
  int64_t ordinal_ = -1;
  uint64_t size_ = 0;
  Cursor* cursor_ = nullptr;
  bool readToEnd_ = false;
  bool encrypted_ = false;
  // The last bytes read, so that a step back (a viewer scrolling up) costs no new pass.
  std::vector<char> window_;
  uint64_t windowEnd_ = 0, windowLen_ = 0;
};

// How many times a member's data was sought from the start of an archive (each a new pass
// of decompression where the format compresses the whole).
uint64_t DataPasses();

// Whether a file is an archive libarchive can list (and no FAT image): cheap, one header.
bool LooksLikeArchive(const std::string& path);

}  // namespace quim::arc
