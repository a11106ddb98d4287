// Reading the data of archive members: positioned readers, members kept aside, a window of
// what was read last.
#include "platform/archive/archive_stream.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/host_files.h"
#include "platform/image/fat_volume.h"

namespace quim::arc {

using host::Fail;
using host::Succeed;

// One reader and its place in the archive. After a header is read, at is next - 1; dataPos counts
// the bytes ReadData has delivered of that member. busy is set by Acquire and cleared by Release,
// and a busy cursor is never handed to a second member. A cursor whose r is null has no place and
// must be opened again.
struct Cursor {
  std::unique_ptr<Reader> r;
  int64_t next = 0;    // headers read so far
  int64_t at = -1;     // the header whose data is open
  uint64_t dataPos = 0;
  bool busy = false;
};

namespace {

constexpr std::size_t kIdleCursors = 4;
constexpr uint64_t kWindow = 1 << 20;
constexpr std::size_t kStep = 64 * 1024;
constexpr std::size_t kSpillStep = 1 << 20;
// Counted over all archives, one for each reader Acquire tries to open, even when the opening
// fails.
uint64_t passes = 0;
// Uses further apart than this are a user's, not a walk's.
constexpr int64_t kWalkGapNs = 1'000'000'000;

int64_t MtimeNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool NextHeader(Cursor& c) {
  Utf8Names utf8;
  struct archive_entry* e = nullptr;
  int rc = ARCHIVE_RETRY;
  // A result of ARCHIVE_WARN still leaves a usable header; libarchive's worse results lie below
  // it. ARCHIVE_EOF is positive and so needs its own test.
  for (int tries = 0; rc == ARCHIVE_RETRY && tries < 8; ++tries) rc = archive_read_next_header(c.r->get(), &e);
  if (rc < ARCHIVE_WARN || rc == ARCHIVE_EOF) return false;
  // Headers are numbered from 0 as they come, and this must agree with the ordinals in the index,
  // or members would give each other's data.
  c.at = c.next++;
  c.dataPos = 0;
  return true;
}

// Up to want bytes of the open member's data; false when it is damaged.
bool ReadData(Cursor& c, char* out, uint64_t want, uint64_t& got) {
  got = 0;
  // libarchive may hand out less than was asked, so this goes on until want is reached or the
  // member ends. True with got below want therefore means the end of the data.
  while (got < want) {
    la_ssize_t n = archive_read_data(c.r->get(), out + got, want - got);
    if (n == ARCHIVE_RETRY) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  c.dataPos += got;
  return true;
}

}  // namespace

// ---- The archive --------------------------------------------------------------------------------

Archive::~Archive() {
  // The readers go first, as they read through the descriptor closed next.
  cursors_.clear();
  if (source_.fd >= 0) ::close(source_.fd);
  if (spillFd_ >= 0) ::close(spillFd_);
}

// Takes fd over whatever the outcome: it is closed here when it is no regular file, and by
// ~Archive once source_ holds it, also when ReadIndex fails.
std::shared_ptr<Archive> Archive::FromFd(int fd, std::string& why) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "is not a regular file";
    return nullptr;
  }
  std::shared_ptr<Archive> a(new Archive());
  a->source_ = Source{fd, static_cast<int64_t>(st.st_size)};
  a->dev_ = st.st_dev;
  a->ino_ = st.st_ino;
  a->mtimeNs_ = MtimeNs(st);
  a->mtime = st.st_mtim.tv_sec;
  const bool read = ReadIndex(a->source_, a->index, why);
  // What building the index took beyond the index goes back to the system.
  ::malloc_trim(0);
  if (!read) return nullptr;
  return a;
}

std::shared_ptr<Archive> Archive::Load(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  return FromFd(fd, why);
}

bool Archive::Same(const struct stat& st) const {
  // A file rewritten in place keeps its device and inode, so size and time are compared too, the
  // time to the nanosecond.
  return st.st_dev == dev_ && st.st_ino == ino_ && st.st_size == source_.size && MtimeNs(st) == mtimeNs_;
}

bool Archive::NoteUse(int32_t dir) {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count();
  // The gap is measured from the previous use, not from the start of the walk, so a long walk goes
  // on as long as no single pause reaches a second.
  const bool walk = useRoot_ >= 0 && now - lastUseNs_ < kWalkGapNs;
  lastUseNs_ = now;
  if (!walk) {
    useRoot_ = dir;
    return false;
  }
  // The nearest directory that holds both.
  std::vector<int32_t> up;
  // During a walk useRoot_ only stays or climbs: after a use in A\B, one in A\C moves it to A, and
  // a later one in A\B leaves it at A. Only a pause brings it down again.
  for (int32_t d = useRoot_; d >= 0; d = index.nodes[static_cast<std::size_t>(d)].parent) up.push_back(d);
  for (int32_t d = dir; d >= 0; d = index.nodes[static_cast<std::size_t>(d)].parent)
    if (std::find(up.begin(), up.end(), d) != up.end()) {
      useRoot_ = d;
      break;
    }
  return true;
}

// A reader at the start of the member with header number ordinal: the idle one that is
// nearest before it, else a new one.
Cursor* Archive::Acquire(int64_t ordinal, int32_t node) {
  Cursor* best = nullptr;
  for (auto& c : cursors_) {
    if (c->busy || !c->r) continue;
    // The header is read and its data untouched: nothing to pass over, so no other cursor can do
    // better.
    if (c->at == ordinal && c->dataPos == 0) {
      best = c.get();
      break;
    }
    // A reader cannot go back, so only those that have yet to read this header will do. For
    // ordinal 7, with idle cursors whose next is 3 and 6, the second wins and reads two headers, 6
    // and 7.
    if (c->next <= ordinal && (!best || c->next > best->next)) best = c.get();
  }
  if (!best) {
    std::size_t idle = 0;
    for (auto& c : cursors_) idle += c->busy ? 0 : 1;
    if (idle >= kIdleCursors) {
      // The idle reader that is furthest behind starts again.
      for (auto& c : cursors_)
        if (!c->busy && (!best || c->next < best->next)) best = c.get();
    } else {
      cursors_.push_back(std::make_unique<Cursor>());
      best = cursors_.back().get();
    }
    best->r.reset();
  }
  Cursor& c = *best;
  if (!c.r) {
    std::string why;
    c.r = Reader::Open(source_, why);
    ++passes;
    c.next = 0;
    c.at = -1;
    // The cursor stays in the list, idle and without a reader; the search above skips it until it
    // is chosen to start again.
    if (!c.r) return nullptr;
  }
  (void)node;
  const bool keep = index.streamed && walkRoot_ >= 0;
  while (c.at != ordinal || c.dataPos != 0) {
    // Either the header is already behind, or the archive ended or failed before it. The reader is
    // dropped so that no later search picks it.
    if (c.next > ordinal || !NextHeader(c)) {
      c.r.reset();
      return nullptr;
    }
    // This is the moment to copy a member passed over, as the next NextHeader leaves its data
    // behind. The wanted member itself is not copied; its data goes straight to the caller.
    if (c.at < ordinal && keep && SpillWanted(c.at, walkRoot_)) Spill(c, c.at);
  }
  c.busy = true;
  return &c;
}

// May delete c itself when enough idle cursors stand before it in the list, so callers must not
// use the pointer afterwards.
void Archive::Release(Cursor* c) {
  if (c) c->busy = false;
  // Readers beyond the idle few go.
  std::size_t idle = 0;
  for (auto it = cursors_.begin(); it != cursors_.end();) {
    if (!(*it)->busy && ++idle > kIdleCursors) it = cursors_.erase(it);
    else ++it;
  }
}

bool Archive::SpillWanted(int64_t ordinal, int32_t dir) const {
  if (spillFailed_ || ordinal < 0 || ordinal >= static_cast<int64_t>(index.ordinalNode.size())) return false;
  const int32_t n = index.ordinalNode[static_cast<std::size_t>(ordinal)];
  if (n < 0 || spilled_.count(ordinal)) return false;
  const Node& node = index.nodes[static_cast<std::size_t>(n)];
  // A hard link carries its target's ordinal: one made by header 9 for the data of header 4 has
  // ordinal 4, so header 9 is not copied.
  return node.ordinal == ordinal && node.kind == Kind::kFile && node.size > 0 && !node.encrypted &&
         index.Within(n, dir);
}

void Archive::Spill(Cursor& c, int64_t ordinal) {
  if (spillFd_ < 0) {
    const char* tmp = std::getenv("TMPDIR");
    spillFd_ = ::open(tmp && *tmp ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (spillFd_ < 0) {
      spillFailed_ = true;
      return;
    }
  }
  // Never more than leaves a tenth of the temporary file system free.
  const int32_t n = index.ordinalNode[static_cast<std::size_t>(ordinal)];
  struct statvfs fs;
  // On a file system of 100 GB, a member of 3 GB is copied only with 13 GB available. Otherwise
  // just this member is left out; spillFailed_ stays false, so a smaller one may still fit.
  if (::fstatvfs(spillFd_, &fs) != 0 ||
      uint64_t{fs.f_bavail} * fs.f_frsize < index.nodes[static_cast<std::size_t>(n)].size + uint64_t{fs.f_blocks} * fs.f_frsize / 10)
    return;
  const int64_t start = spillEnd_;
  std::vector<char>& buf = spillBuf_;
  buf.resize(kSpillStep);
  for (;;) {
    uint64_t got = 0;
    if (!ReadData(c, buf.data(), buf.size(), got)) break;  // damaged: read again when asked
    if (got == 0) {
      // Entered only when the member has ended, so that Read cannot find a half-written copy.
      spilled_.emplace(ordinal, start);
      return;
    }
    for (uint64_t off = 0; off < got;) {
      const ssize_t w = ::pwrite(spillFd_, buf.data() + off, got - off, spillEnd_);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // No room in the temporary directory: members are read again instead.
        spillFailed_ = true;
        ::fallocate(spillFd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, start, spillEnd_ - start);
        spillEnd_ = start;
        return;
      }
      off += static_cast<uint64_t>(w);
      spillEnd_ += w;
    }
  }
  ::fallocate(spillFd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, start, spillEnd_ - start);
  // The blocks are given back and the next copy starts at the same offset.
  spillEnd_ = start;
}

// Frees the blocks but leaves spillEnd_ alone, so the offsets of the other copies stay good. A
// later read of this member goes to the archive again.
void Archive::Unspill(int64_t ordinal) {
  auto it = spilled_.find(ordinal);
  if (it == spilled_.end()) return;
  const int32_t n = index.ordinalNode[static_cast<std::size_t>(ordinal)];
  const auto size = static_cast<off_t>(index.nodes[static_cast<std::size_t>(n)].size);
  ::fallocate(spillFd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, it->second, size);
  spilled_.erase(it);
}

// ---- Members ----------------------------------------------------------------------------------

std::unique_ptr<Member> Member::Open(std::shared_ptr<Archive> archive, int32_t node) {
  const Node& n = archive->index.nodes[static_cast<std::size_t>(node)];
  if (n.kind != Kind::kFile || n.ordinal < 0) {
    Fail(kErrAccessDenied);
    return nullptr;
  }
  Archive& a = *archive;
  // Set here but used by Acquire, which runs only when a read needs a cursor; the archive holds
  // one value, that of the latest Open.
  a.walkRoot_ = a.NoteUse(n.parent) ? a.useRoot_ : -1;
  std::unique_ptr<Member> m(new Member());
  // n and a stay valid after the move, since the member now holds the archive.
  m->a_ = std::move(archive);
  m->node_ = node;
  m->ordinal_ = n.ordinal;
  m->size_ = n.size;
  m->encrypted_ = n.encrypted;
  Succeed();
  return m;
}

// Releasing the cursor lets the next member go on from its place. A member closed before its end
// leaves its copy in the spill file for another opening.
Member::~Member() {
  if (cursor_) a_->Release(cursor_);
  // What was kept aside is read once.
  if (readToEnd_) a_->Unspill(ordinal_);
}

void Member::Keep(const char* data, uint64_t n, uint64_t at) {
  // Steps back come after small reads (a viewer's); of a large one the end is enough.
  if (n > kStep) {
    data += n - kStep;
    at += n - kStep;
    n = kStep;
  }
  // Made at the first use and no larger than the member; at least one byte, as cap divides below.
  if (window_.empty()) window_.resize(static_cast<std::size_t>(std::min<uint64_t>(kWindow, std::max<uint64_t>(size_, 1))));
  const uint64_t cap = window_.size();
  // The window is one unbroken run, so bytes that do not join its end replace it. A first read of
  // 200 KiB is cut to its last 64, and the window then covers 136 to 200 KiB.
  if (at != windowEnd_) windowLen_ = 0;
  if (n > cap) {
    data += n - cap;
    at += n - cap;
    n = cap;
  }
  for (uint64_t i = 0; i < n;) {
    // A ring: the byte at offset p lies in slot p % cap. With a cap of 1048576, ten bytes at
    // 1048570 put six at the end and four from slot 0.
    const uint64_t slot = (at + i) % cap;
    const uint64_t run = std::min(n - i, cap - slot);
    std::memcpy(window_.data() + slot, data + i, run);
    i += run;
  }
  windowEnd_ = at + n;
  windowLen_ = std::min(cap, windowLen_ + n);
}

uint64_t Member::FromWindow(char* out, uint64_t want) const {
  // Zero means that pos is outside the window, not an error; Read then turns to the cursor. It may
  // also give less than want: a window over 100 to 200 gives 20 of 50 bytes wanted at 180.
  if (windowLen_ == 0 || pos < windowEnd_ - windowLen_ || pos >= windowEnd_) return 0;
  const uint64_t cap = window_.size();
  const uint64_t n = std::min(want, windowEnd_ - pos);
  for (uint64_t i = 0; i < n;) {
    const uint64_t slot = (pos + i) % cap;
    const uint64_t run = std::min(n - i, cap - slot);
    std::memcpy(out + i, window_.data() + slot, run);
    i += run;
  }
  return n;
}

bool Member::FromCursor(char* out, uint64_t want, uint64_t& got) {
  got = 0;
  // A cursor at or before pos is kept and read forward. One beyond pos cannot step back, and
  // Acquire will not choose it again for this member, so this usually costs a new pass.
  if (cursor_ && (cursor_->at != ordinal_ || cursor_->dataPos > pos)) {
    a_->Release(cursor_);
    cursor_ = nullptr;
  }
  if (!cursor_) cursor_ = a_->Acquire(ordinal_, node_);
  if (!cursor_) return Fail(kErrReadFault);
  std::vector<char> skip;
  while (cursor_->dataPos < pos) {
    if (skip.empty()) skip.resize(kStep);
    const uint64_t at = cursor_->dataPos;
    uint64_t n = 0;
    if (!ReadData(*cursor_, skip.data(), std::min<uint64_t>(skip.size(), pos - at), n) || n == 0) {
      // After a failed read the place in the data is no longer known, so the reader is thrown away
      // before the cursor becomes idle.
      cursor_->r.reset();
      a_->Release(cursor_);
      cursor_ = nullptr;
      return Fail(kErrReadFault);
    }
    // Bytes skipped on the way to pos are kept too, so a step back just after a jump forward is
    // served from memory.
    Keep(skip.data(), n, at);
  }
  const uint64_t at = cursor_->dataPos;
  if (!ReadData(*cursor_, out, want, got)) {
    cursor_->r.reset();
    a_->Release(cursor_);
    cursor_ = nullptr;
    return Fail(kErrReadFault);
  }
  Keep(out, got, at);
  return true;
}

// Reads at pos, which callers may set freely, and moves it on. At or past the end it succeeds with
// done 0. On failure done still counts the bytes already delivered, and pos stands after them.
bool Member::Read(void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  // Opened as any file, so that the copy commands tell what is wrong with it.
  if (encrypted_) return Fail(kErrInvalidPassword);
  char* out = static_cast<char*>(buffer);
  const uint64_t want = pos >= size_ ? 0 : std::min<uint64_t>(count, size_ - pos);
  // Looked up at each read, as another member open on the same data may have given the copy up in
  // the meantime; the loop below then goes on from the window or the archive.
  if (auto it = a_->spilled_.find(ordinal_); it != a_->spilled_.end()) {
    while (done < want) {
      const ssize_t n = ::pread(a_->spillFd_, out + done, want - done, it->second + static_cast<int64_t>(pos));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail(kErrReadFault);
      done += static_cast<uint32_t>(n);
      pos += static_cast<uint64_t>(n);
    }
  }
  while (done < want) {
    uint64_t n = FromWindow(out + done, want - done);
    if (n == 0 && !FromCursor(out + done, want - done, n)) return false;
    if (n == 0) break;  // the archive holds less than its header said
    done += static_cast<uint32_t>(n);
    pos += n;
  }
  if (pos >= size_) readToEnd_ = true;
  return Succeed();
}

uint64_t DataPasses() { return passes; }

// ---- Telling archives -------------------------------------------------------------------------

bool LooksLikeArchive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool yes = false;
  uint8_t boot[512];
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    fat::Geometry geo;
    std::string why;
    // A file shorter than a boot sector cannot pass as a FAT image and goes straight to
    // libarchive.
    const bool fatImage = ::pread(fd, boot, sizeof boot, 0) == static_cast<ssize_t>(sizeof boot) &&
                          fat::ParseBootSector(boot, 0, static_cast<uint64_t>(st.st_size), geo, why);
    if (!fatImage) {
      Utf8Names utf8;
      // Declared after utf8 and inside this block, so the reader is gone before the locale is
      // restored and before fd is closed.
      std::unique_ptr<Reader> r = Reader::Open(Source{fd, static_cast<int64_t>(st.st_size)}, why, true);
      struct archive_entry* e = nullptr;
      // Nothing at all (a blank disk image) is no archive to open.
      const int rc = r ? archive_read_next_header(r->get(), &e) : ARCHIVE_FATAL;
      yes = rc == ARCHIVE_OK || rc == ARCHIVE_WARN;
    }
  }
  ::close(fd);
  return yes;
}

}  // namespace quim::arc
