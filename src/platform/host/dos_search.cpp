// Find first / next over the listing cache: plain 8.3 searches and long-name searches.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "base/strings.h"
#include "platform/host/host_files.h"
#include "platform/system/work_pool.h"

namespace quim {
namespace host {
namespace {

constexpr int kSlots = 256;
// Positions before the directory's own entries.
constexpr int kAtLabel = -3, kAtDot = -2, kAtDotDot = -1;

// What a look at one entry found: its stat data and its stored attributes.
struct Look {
  bool wanted = false;      // the listing alone did not rule the entry out
  bool found = false;       // it is still there
  bool readStored = false;  // its stored attributes were read (else the listing's held)
  int stored = -1;
  uint32_t mode = 0;
  dev_t dev = 0;
  uint64_t size = 0, ino = 0;
  int64_t mtime = 0, atime = 0, btime = 0, ctimeNs = 0;
};

struct Search {
  bool used = false;
  bool lfn = false;
  uint8_t gen = 0;
  uint64_t lastUse = 0;
  std::shared_ptr<Listing> listing;
  std::string dir, parentDir;
  dev_t dev = 0;
  int dirfd = -1;
  int next = 0;
  bool dots = false, labelOnly = false;
  std::string pattern, label;
  std::optional<NamePattern> names;
  std::string exactHost;  // a pattern that names its entry by reference matches that entry only
  // A pattern without wildcards looks at the entries its name can match, not at all of them:
  // a look-up in a full directory costs what it costs in an empty one.
  bool named = false;
  std::vector<int> candidates;
  std::size_t nextCandidate = 0;
  uint8_t allowed = 0, required = 0;
  // Entries are looked at ahead of the caller in growing runs, a large run by several
  // threads at once; looks[i] belongs to entries[i] below lookedTo.
  std::vector<Look> looks;
  std::size_t lookedTo = 0, run = 0;
};

// The directory a search read last, by the absolute DOS path it was asked by: a question
// about its names right after (HostFilesMayMatch) needs no second look at the disk.
struct LastRead {
  std::string dosDir, hostDir;
  std::shared_ptr<Listing> listing;
  uint64_t forgotten = 0;  // ResolutionsForgotten then: the path led there
};

struct SearchState {
  Search slots[kSlots];
  uint64_t clock = 0;
  LastEntry last;
  LastRead lastRead;
};
SearchState g;

void Release(Search& s) {
  if (s.dirfd >= 0) ::close(s.dirfd);
  s.dirfd = -1;
  s.listing.reset();
  s.looks = std::vector<Look>();
  s.used = false;
}

// A free slot, else the one left alone longest (plain searches give way first).
int TakeSlot() {
  int best = -1;
  for (int i = 0; i < kSlots; ++i)
    if (!g.slots[i].used) return i;
  for (int pass = 0; pass < 2 && best < 0; ++pass)
    for (int i = 0; i < kSlots; ++i) {
      const Search& s = g.slots[i];
      if (pass == 0 && s.lfn) continue;
      if (best < 0 || s.lastUse < g.slots[best].lastUse) best = i;
    }
  Release(g.slots[best]);
  return best;
}

Search* Find(uint16_t handle, bool lfn) {
  int idx = handle & 0xFF;
  Search& s = g.slots[idx];
  if (!s.used || s.lfn != lfn || s.gen != (handle >> 8)) return nullptr;
  return &s;
}

// Whether an entry not yet named may match, by what its host name alone tells.
bool MayMatchUnnamed(const NameEntry& e, const NamePattern& p) {
  thread_local std::string longName, upper, stem, ext;
  LongNameOf(e.host, longName);
  TailParts(longName, stem, ext);
  if (!p.ExtMayMatch(ext)) return false;
  upper = longName;
  for (char& c : upper) c = UpcaseChar(c);
  return p.MayMatchUnnamed(upper, stem, ext);
}

// Whether an entry's name matches. The aliases of a listing depend on all its names and are
// given all at once: a listing is named only when one of its entries may match.
bool NameMatches(Listing& listing, const NameEntry& e, const NamePattern& p, bool lfn) {
  if (!listing.othersNamed && !p.MatchesAll() && !MayMatchUnnamed(e, p)) return false;
  NameListing(listing);
  return p.Matches(e.alias) || (lfn && p.Matches(e.upperLong));
}

bool MaskAccepts(const Search& s, uint8_t attr) {
  if (attr & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~s.allowed) return false;
  return (attr & s.required) == s.required;
}

void FillTimes(DosSearchRec& rec, const struct statx& sx) {
  rec.time = PackTime(sx.stx_mtime.tv_sec);
  rec.accessTime = PackTime(sx.stx_atime.tv_sec);
  rec.creationTime = (sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec != 0 ? PackTime(sx.stx_btime.tv_sec) : 0;
}

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO | STATX_MTIME |
                                STATX_ATIME | STATX_CTIME | STATX_BTIME;

int64_t Ns(const struct statx_timestamp& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// A walk for directories that takes hidden and system ones alike needs no stored bits to
// decide, and reads none: its attribute bytes carry the directory and read-only bits.
bool Walk(const Search& s) {
  return (s.required & kAttrDirectory) &&
         (s.allowed & (kAttrHidden | kAttrSystem)) == (kAttrHidden | kAttrSystem);
}

// Whether the entry may match, by what the listing knows of it: no look at the disk.
bool Wanted(Search& s, const NameEntry& e) {
  if (e.gone) return false;
  if (e.dtype == DT_DIR && !(s.allowed & kAttrDirectory)) return false;
  // A search for directories only passes over what the listing already knows is no
  // directory (links and unknown types are looked at).
  if ((s.required & kAttrDirectory) && e.dtype != DT_DIR && e.dtype != DT_LNK && e.dtype != DT_UNKNOWN)
    return false;
  if (!s.exactHost.empty()) {
    NameListing(*s.listing);
    return e.host == s.exactHost;
  }
  return NameMatches(*s.listing, e, *s.names, s.lfn);
}

// Looks at an entry on the disk: its stat data, and its stored attributes unless what the
// listing keeps of them holds. Changes nothing: several threads look at once.
void LookAt(const Search& s, const NameEntry& e, Look& look) {
  look.wanted = true;
  struct statx sx;
  // A dangling link is still an entry; anything else vanished since the listing.
  look.found = ::statx(s.dirfd, e.host.c_str(), AT_NO_AUTOMOUNT, kStatxMask, &sx) == 0 ||
               ::statx(s.dirfd, e.host.c_str(), AT_NO_AUTOMOUNT | AT_SYMLINK_NOFOLLOW, kStatxMask, &sx) == 0;
  if (!look.found) return;
  look.mode = sx.stx_mode;
  look.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  look.size = sx.stx_size;
  look.ino = sx.stx_ino;
  look.mtime = sx.stx_mtime.tv_sec;
  look.atime = sx.stx_atime.tv_sec;
  look.btime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : 0;
  look.ctimeNs = Ns(sx.stx_ctime);
  if ((!S_ISDIR(look.mode) && !S_ISREG(look.mode)) || s.listing->noXattr || Walk(s)) return;
  // A watched listing hears of every change of attributes (its entry's cache is reset),
  // so what was read holds however recent the change before it.
  const bool watched = s.listing->watch >= 0;
  if (e.storedAttr != -2 && e.ino == look.ino && (watched || e.ctimeNs == look.ctimeNs)) {
    look.stored = e.storedAttr;
  } else {
    look.stored = ReadStoredAttrAt(s.dirfd, s.dir, e.host);
    look.readStored = true;
  }
}

// Looks at the entries from first on before the caller asks for them: the first call looks
// at its own entry only (a caller that stops there pays nothing more, and what vanished
// before the next call is not found then), each later run is longer, a long one shared out
// among threads.
void LookAhead(Search& s, std::size_t first) {
  const auto& entries = s.listing->entries;
  s.run = s.run == 0 ? 1 : std::min<std::size_t>(s.run * 8, 4096);
  const std::size_t end = std::min(entries.size(), first + s.run);
  s.looks.resize(entries.size());
  std::vector<std::size_t> wanted;
  for (std::size_t i = first; i < end; ++i)
    if (Wanted(s, entries[i])) wanted.push_back(i);
  ShareOut(wanted.size(), [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) LookAt(s, entries[wanted[k]], s.looks[wanted[k]]);
  });
  s.lookedTo = end;
}

bool Advance(Search& s, DosSearchRec& rec) {
  for (;;) {
    if (s.next == kAtLabel) {
      s.next = s.labelOnly ? INT32_MAX : (s.dots ? kAtDot : 0);
      rec.attr = kAttrVolume;
      rec.ref = 0;
      rec.size = 0;
      rec.time = rec.accessTime = rec.creationTime = LabelStoreTime();
      std::string name = LabelAs83(s.label);
      rec.name = name;
      rec.shortName = s.lfn ? "" : name;
      return true;
    }
    if (s.labelOnly || !s.listing) return false;
    if (s.next == kAtDot || s.next == kAtDotDot) {
      bool dot = s.next == kAtDot;
      ++s.next;
      if (!s.dots) continue;
      std::string_view name = dot ? "." : "..";
      if (!(s.lfn ? MatchLong(s.pattern, name) : Match83(s.pattern, name))) continue;
      if (!MaskAccepts(s, kAttrDirectory)) continue;
      struct statx sx;
      if (::statx(s.dirfd, dot ? "" : "..", dot ? AT_EMPTY_PATH : 0, kStatxMask, &sx) != 0) continue;
      rec.attr = kAttrDirectory;
      rec.ref = 0;
      rec.size = 0;
      FillTimes(rec, sx);
      rec.name = name;
      rec.shortName = s.lfn ? "" : name;
      return true;
    }
    if (s.named) {
      if (s.nextCandidate >= s.candidates.size()) return false;
      s.next = s.candidates[s.nextCandidate++];
    }
    if (s.next < 0 || s.next >= static_cast<int>(s.listing->entries.size())) return false;
    const auto idx = static_cast<std::size_t>(s.next++);
    NameEntry& e = s.listing->entries[idx];
    Look one;
    const Look* look = &one;
    if (!s.named) {
      if (idx >= s.lookedTo) LookAhead(s, idx);
      look = &s.looks[idx];
    } else if (Wanted(s, e)) {
      LookAt(s, e, one);
    }
    if (e.gone || !look->wanted || !look->found) continue;
    const mode_t mode = look->mode;
    int stored = look->stored;
    if (look->readStored) {
      if (stored == -3) {
        s.listing->noXattr = true;
        stored = -1;
      }
      // Keep what was read only when a later change is bound to move the ctime.
      const bool watched = s.listing->watch >= 0;
      e.ino = look->ino;
      e.ctimeNs = watched || look->ctimeNs < s.listing->listedAtNs - 1'000'000'000 ? look->ctimeNs : -1;
      e.storedAttr = e.ctimeNs >= 0 ? stored : -2;
    }
    uint8_t attr = AttrFrom(mode, e.host, stored);
    if (!MaskAccepts(s, attr)) continue;
    if (e.dtype == DT_UNKNOWN) {
      g.last.host.clear();
    } else {
      g.last.host = s.dir;
      if (s.dir != "/") g.last.host += '/';
      g.last.host += e.host;
      g.last.isLink = e.dtype == DT_LNK;
      g.last.isDir = S_ISDIR(mode);
      g.last.mountPoint = look->dev != s.dev;
    }
    rec.attr = attr;
    rec.size = S_ISREG(mode) ? look->size : 0;
    rec.time = PackTime(look->mtime);
    rec.accessTime = PackTime(look->atime);
    rec.creationTime = look->btime != 0 ? PackTime(look->btime) : 0;
    // The entry itself, as a look at it without following a link finds it.
    if (e.dtype == DT_LNK) rec.ref = RegisterHost(e.host, s.dev, e.dino, S_ISDIR(mode));
    else rec.ref = RegisterHost(e.host, look->dev, look->ino, S_ISDIR(mode));
    g.last.ref = e.dtype == DT_UNKNOWN ? 0 : rec.ref;
    SetRecNames(rec, e.longName, e.alias, s.lfn);
    return true;
  }
}

// A path that names its directory without the current directory of a drive.
bool IsAbsoluteDir(std::string_view dir) {
  return (!dir.empty() && dir[0] == '/') || (dir.size() >= 3 && dir[1] == ':' && dir[2] == '\\');
}

bool Start(std::string_view path, bool lfn, uint8_t allowed, uint8_t required, DosSearchRec& rec) {
  uint16_t keepHandle = rec.handle;
  rec = DosSearchRec();
  rec.handle = keepHandle;
  std::string dirPart, pattern;
  SplitLast(path, dirPart, pattern);
  if (pattern.empty() || HasWildcards(dirPart)) return Fail(kErrPathNotFound);
  std::string exactHost;
  if (pattern.find('\0') != std::string::npos) {
    Resolved named;
    if (!Resolve(path, named)) return false;
    if (!named.exists) return Fail(kErrNoMoreFiles);
    exactHost = named.leaf;
  }
  Resolved r;
  int openedDir = -1;
  if (!Resolve(dirPart, r, &openedDir)) return false;
  if (!r.exists || !S_ISDIR(r.st.st_mode)) {
    if (openedDir >= 0) ::close(openedDir);
    return Fail(kErrPathNotFound);
  }
  // A plain search started again in the same record gives up its earlier one.
  if (!lfn)
    if (Search* old = Find(keepHandle, false)) Release(*old);
  int idx = TakeSlot();
  Search& s = g.slots[idx];
  uint8_t gen = static_cast<uint8_t>(s.gen + 1);
  s = Search();
  s.used = true;
  s.lfn = lfn;
  // 0 is no search; FEh and FFh number the searches of archives and remote drives.
  s.gen = gen == 0 || gen >= 0xFE ? 1 : gen;
  s.lastUse = ++g.clock;
  s.pattern = pattern;
  s.names.emplace(pattern, lfn);
  s.exactHost = exactHost;
  s.allowed = allowed;
  s.required = required;
  s.dir = r.host;
  s.parentDir = r.parent;
  // A walk that asks for directories only wants the ones below: '.' and '..' are left out.
  s.dots = !r.isRoot && exactHost.empty() && !(required & kAttrDirectory);
  s.next = s.dots ? kAtDot : 0;
  std::string label;
  bool root = r.isRoot && r.drive >= 0;
  if (!lfn && (allowed & kAttrVolume) && root && DosGetVolumeLabel(r.drive, label) &&
      Match83(pattern, LabelAs83(label))) {
    s.label = label;
    s.next = kAtLabel;
  }
  s.labelOnly = !lfn && allowed == kAttrVolume;
  s.dev = r.st.st_dev;
  if (s.labelOnly && openedDir >= 0) ::close(openedDir);
  if (!s.labelOnly) {
    s.dirfd = openedDir >= 0 ? openedDir : ::open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (s.dirfd < 0) {
      int err = errno;
      Release(s);
      return FailErrno(err);
    }
    s.listing = GetListing(r.host, s.dirfd, &r.st);
    if (!s.listing) {
      uint16_t err = LastDosError;
      Release(s);
      return Fail(err);
    }
    if (IsAbsoluteDir(dirPart)) g.lastRead = LastRead{dirPart, r.host, s.listing, ResolutionsForgotten()};
    // Plain searches truncate names to 8.3 as DOS does: only a valid 8.3 pattern goes by name.
    const bool dotName = pattern == "." || pattern == "..";
    if (!exactHost.empty()) {
      s.named = true;
      if (int i = EntryByHost(*s.listing, exactHost); i >= 0) s.candidates.push_back(i);
    } else if (!HasWildcards(pattern) && !dotName && (lfn || IsValid83(UpcaseText(pattern)))) {
      s.named = true;
      s.candidates = NamedEntries(*s.listing, pattern, lfn);
    }
  }
  if (!Advance(s, rec)) {
    Release(s);
    return Fail(kErrNoMoreFiles);
  }
  rec.handle = static_cast<uint16_t>((s.gen << 8) | idx);
  return Succeed();
}

bool Continue(DosSearchRec& rec, bool lfn) {
  Search* s = Find(rec.handle, lfn);
  if (!s) return Fail(lfn ? kErrBadHandle : kErrNoMoreFiles);
  s->lastUse = ++g.clock;
  if (!Advance(*s, rec)) {
    Release(*s);
    return Fail(kErrNoMoreFiles);
  }
  return Succeed();
}

}  // namespace

void ResetSearches() {
  for (Search& s : g.slots) Release(s);
  g.last = LastEntry();
  g.lastRead = LastRead();
}

namespace {

// The listing a path's directory has now, from the last search's when that read it.
std::shared_ptr<Listing> ListingToAsk(const std::string& dir) {
  TakeNews();
  const LastRead& last = g.lastRead;
  if (last.listing && last.dosDir == dir && last.forgotten == ResolutionsForgotten() &&
      StillCached(last.hostDir, *last.listing))
    return last.listing;
  Resolved r;
  if (!Resolve(dir, r) || !r.exists || !S_ISDIR(r.st.st_mode)) return nullptr;
  return GetListing(r.host);
}

}  // namespace

const LastEntry& LastSearchEntry() { return g.last; }

void SetRecNames(DosSearchRec& rec, const std::string& longName, const std::string& alias, bool lfn) {
  rec.name = lfn ? longName : alias;
  if (lfn && alias == longName) rec.shortName.clear();
  else rec.shortName = alias;
}

bool FolderDrives::FindFirst(int, std::string_view path, bool lfn, uint8_t allowed, uint8_t required,
                             DosSearchRec& rec) {
  return Start(path, lfn, allowed, required, rec);
}

bool FolderDrives::FindNext(DosSearchRec& rec, bool lfn) { return Continue(rec, lfn); }

void FolderDrives::FindClose(DosSearchRec& rec) {
  if (Search* s = Find(rec.handle, true)) Release(*s);
}

// One look at each entry that is no directory, without following links, shared out over
// the pool for a large directory: the sizes du -b adds up.
bool FolderDrives::FilesBytes(int, std::string_view path, uint64_t& bytes) {
  bytes = 0;
  Resolved r;
  if (!ResolveExisting(path, r)) return false;
  if (!S_ISDIR(r.st.st_mode)) return Fail(kErrPathNotFound);
  const int fd = ::open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FailErrno(errno);
  const std::shared_ptr<Listing> listing = GetListing(r.host, fd, &r.st);
  if (!listing) {
    const uint16_t err = LastDosError;
    ::close(fd);
    return Fail(err);
  }
  const auto& entries = listing->entries;
  std::vector<uint64_t> sizes(entries.size(), 0);
  ShareOut(entries.size(), [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const NameEntry& e = entries[i];
      struct stat st;
      if (e.gone || e.dtype == DT_DIR || ::fstatat(fd, e.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) sizes[i] = static_cast<uint64_t>(st.st_size);
    }
  });
  ::close(fd);
  for (uint64_t size : sizes) bytes += size;
  return Succeed();
}

// A search of ours carries its generation in the high byte: 1 to FDh.
bool FolderDrives::OwnsSearch(uint16_t handle) const { return (handle >> 8) != 0 && (handle >> 8) < 0xFE; }

}  // namespace host
}  // namespace quim

bool quim::HostFilesMayMatch(const DosPath& given, bool lfn) {
  const std::string path = KindText(given);
  if (DriveOf(path).kind != &HostFolders()) return true;
  std::string dir, pattern;
  host::SplitLast(path, dir, pattern);
  if (pattern.empty() || host::HasWildcards(dir) || pattern.find('\0') != std::string::npos) return true;
  const uint16_t keep = LastDosError;
  const std::shared_ptr<host::Listing> listing = host::ListingToAsk(dir);
  LastDosError = keep;
  if (!listing) return true;  // its search tells what is wrong
  // A mask that takes every name needs no names to tell.
  const host::NamePattern names(pattern, lfn);
  for (const host::NameEntry& e : listing->entries)
    if (!e.gone && e.dtype != DT_DIR && (names.MatchesAll() || host::NameMatches(*listing, e, names, lfn)))
      return true;
  return false;
}
