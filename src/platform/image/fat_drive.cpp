// Drives mapped to FAT disk images: the DOS calls on their paths, handles and searches.
#include "platform/image/fat_drive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/strings.h"
#include "platform/cp437.h"
#include "platform/host/host_files.h"
#include "platform/image/fat_names.h"
#include "platform/image/fat_volume.h"

namespace quim::fat {
namespace {

using host::Fail;
using host::Succeed;

constexpr int kDrives = 26;
constexpr uint16_t kHandleBase = 0x400;
constexpr int kHandles = 255;
constexpr int kSearches = 256;  // numbers 1..255; 0 is none
bool IsOurHandle(uint16_t handle) { return handle >= kHandleBase && handle < kHandleBase + kHandles; }

struct Image {
  std::string path;
  int fd = -1;
  bool readOnly = false;
  bool inUse = false;       // another program holds the image's lock
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::unique_ptr<Volume> vol;
  std::string why;          // why the file system cannot be used
  uint32_t gen = 0;         // counts the mounts, so handles of an earlier disk go stale
  uint32_t reads = 0;       // the mounts alone
  bool stale = false;       // raw sectors were written: mount again
  std::vector<std::string> cur;  // current directory: aliases below the root
};

struct OpenFile {
  bool used = false;
  bool gone = false;      // the disk changed and its entry is no longer there
  bool madeLong = false;  // made by the long-name call (its name is remade so after a reread)
  int drive = -1;
  uint32_t gen = 0;
  uint32_t dir = 0;
  Entry e;
  std::vector<uint32_t> chain;
  uint64_t pos = 0;
  uint8_t access = kOpenRead;
  bool timeSet = false;  // a time set through the handle stays
  bool timeDirty = false;  // that time is still to be written (at the close)
  std::vector<uint8_t> held;  // the first bytes of a new file, not yet on the disk
};

// A new small file goes to the disk at its close: data, FAT and entry in one call.
constexpr std::size_t kHoldBytes = 64 * 1024;

// What identifies an entry across rereads of its disk: its directory, its short slot
// there, its first cluster; the alias tells another disk's entry in the same place.
struct Identity {
  int drive = -1;
  uint32_t dir = 0, slot = 0, cluster = 0;
  std::string alias;
  bool isDir = false;
};

struct Search {
  bool used = false;
  bool lfn = false;
  uint64_t lastUse = 0;
  int drive = -1;
  uint32_t dir = 0, gen = 0;
  std::vector<DosSearchRec> hits;
  std::vector<Identity> ids;  // of each hit; drive -1 for the label
  std::size_t next = 0;
};

struct State {
  bool mapped[kDrives] = {};
  Image img[kDrives];
  OpenFile files[kHandles];
  Search searches[kSearches];
  uint64_t clock = 0;
  std::unordered_map<HostRef, Identity> refs;  // the references searches handed out
};
State g;

// At the program's end the FAT32 free counts Quim kept to itself go to the disks.
struct FinishAtExit {
  ~FinishAtExit() {
    for (Image& im : g.img)
      if (im.vol && !im.stale) im.vol->Finish();
  }
} finishAtExit;

Identity IdentityOf(int drive, uint32_t dir, const Entry& e) {
  return Identity{drive, dir, e.slot, e.cluster, e.alias, (e.attr & kAttrDirectory) != 0};
}

// The entry of a directory an identity names, or null when it is gone.
const Entry* Identified(const Dir& d, const Identity& id) {
  const Entry* e = d.AtSlot(id.slot);
  return e && e->cluster == id.cluster && e->alias == id.alias ? e : nullptr;
}

// A reference of the host's kind for an image entry: its host name carries the exact name
// to wherever the entry is copied, its device and inode (never a host file's) the identity.
HostRef RefOf(int drive, uint32_t dir, const Entry& e) {
  if (e.alias == "." || e.alias == "..") return 0;
  const uint64_t dev = (uint64_t{0xFA7} << 52) | (uint64_t(drive) << 32) | dir;
  const uint64_t ino = (uint64_t{e.slot} << 32) | e.cluster;
  const HostRef ref = host::RegisterHost(e.hostName, dev, ino, (e.attr & kAttrDirectory) != 0);
  g.refs[ref] = IdentityOf(drive, dir, e);
  return ref;
}

// A zero date is none: shown as the first day DOS knows, as host drives show it.
uint32_t ShownTime(uint32_t packed) { return (packed >> 16) == 0 ? 0x00210000u : packed; }

void CloseImage(Image& im) {
  im.vol.reset();
  if (im.fd >= 0) ::close(im.fd);  // drops both locks
  im.fd = -1;
  im.readOnly = im.inUse = im.stale = false;
  ++im.gen;
}

// Opens the image file with its advisory locks: the flock of the BSD world and a
// whole-file write lock of the kind emulators take; either held elsewhere makes it
// read-only here.
bool OpenImage(Image& im) {
  im.why.clear();
  im.fd = ::open(im.path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  im.readOnly = false;
  if (im.fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    im.fd = ::open(im.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    im.readOnly = true;
  }
  if (im.fd < 0) {
    im.why = "cannot be opened";
    return false;
  }
  struct stat st;
  if (::fstat(im.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(im.fd);
    im.fd = -1;
    im.why = "is not a regular file";
    return false;
  }
  im.dev = st.st_dev;
  im.ino = st.st_ino;
  im.size = st.st_size;
  if (!im.readOnly) {
    bool locked = ::flock(im.fd, LOCK_EX | LOCK_NB) == 0;
    if (locked) {
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      if (::fcntl(im.fd, F_OFD_SETLK, &fl) != 0 && errno != EINVAL) {
        ::flock(im.fd, LOCK_UN);
        locked = false;
      }
    }
    if (!locked) im.readOnly = im.inUse = true;
  }
  ++im.gen;
  return true;
}

void Revalidate(int drive, Volume& v);

// Placed in every call that may write: at its end, the image file's new stamps are Quim's.
struct Settled {
  ~Settled() {
    for (Image& im : g.img)
      if (im.vol) im.vol->Settle();
  }
};

// The volume of an image drive, opened and mounted on first use. What Quim knows of it is
// a cache of the image file: when the file is not the one read (another disk put in the
// drive, or a change by another program), everything is read again before the call.
// Null with error 21 when not usable. The calls of an open file look at the file they
// hold (fstat), as a host handle keeps to its file; the calls on paths look at the path.
Volume* VolumeOf(int drive, bool byHandle = false) {
  Image& im = g.img[drive];
  struct stat st;
  bool present = byHandle && im.fd >= 0 ? ::fstat(im.fd, &st) == 0 : ::stat(im.path.c_str(), &st) == 0;
  if (im.fd >= 0 && (!present || st.st_dev != im.dev || st.st_ino != im.ino)) {
    CloseImage(im);
    im.cur.clear();
  }
  if (im.fd < 0 && (!present || !OpenImage(im))) {
    if (im.why.empty()) im.why = "cannot be opened";
    Fail(kErrNotReady);
    return nullptr;
  }
  if (im.vol && !(StampOf(st) == im.vol->stamp())) im.vol.reset();
  if (!im.vol || im.stale) {
    im.stale = false;
    im.size = st.st_size;
    im.vol = Volume::Mount(im.fd, im.readOnly, im.why);
    ++im.gen;
    ++im.reads;
    if (!im.vol) {
      Fail(kErrNotReady);
      return nullptr;
    }
    Revalidate(drive, *im.vol);
    im.vol->Settle();
  }
  return im.vol.get();
}

// ---- Paths ------------------------------------------------------------------------------

struct Where {
  Volume* vol = nullptr;
  int drive = -1;
  uint32_t parent = 0;  // directory holding the leaf
  bool isRoot = false;
  bool exists = false;
  Entry entry;          // the leaf (for the root: a directory at cluster 0)
  std::string leaf;     // the last component as typed
  std::string makeName; // the host name (UTF-8) a missing leaf is made with
  std::vector<std::string> shortParts, longParts;  // from the root, with the leaf when it exists
};

// One component of a path: its shown name, and what a reference behind it says.
struct Comp {
  std::string shown;            // CP437
  std::string host;             // the exact host name to look for or make ("" for none)
  const Identity* id = nullptr; // that very entry
};

bool ValidDirCluster(const Volume& v, uint32_t c) { return c >= 2 && c <= v.geo().clusters + 1; }

// Walks components from the root; the last one may be missing.
bool Walk(Volume* v, int drive, const std::vector<Comp>& comps, Where& w) {
  w.vol = v;
  w.parent = 0;
  w.isRoot = comps.empty();
  w.exists = true;
  w.entry = Entry();
  w.entry.attr = kAttrDirectory;
  w.shortParts.clear();
  w.longParts.clear();
  w.leaf = comps.empty() ? "" : comps.back().shown;
  w.makeName.clear();
  uint32_t dir = 0;
  for (std::size_t i = 0; i < comps.size(); ++i) {
    const Dir* d = v->ReadDir(dir);
    if (!d) return false;
    const Comp& c = comps[i];
    const bool last = i + 1 == comps.size();
    int idx = -1;
    if (c.id) {
      // Named by identity: only while that entry is where the search found it.
      const Entry* e = c.id->drive == drive && c.id->dir == dir ? Identified(*d, *c.id) : nullptr;
      if (!e) {
        host::NoteStaleRef();
        return Fail(last && !c.id->isDir ? kErrFileNotFound : kErrPathNotFound);
      }
      idx = d->bySlot.at(e->slot);
    } else if (!c.host.empty()) {
      idx = Volume::LookupHost(*d, c.host);
    } else {
      idx = Volume::Lookup(*d, c.shown);
    }
    if (last) w.makeName = c.id && idx >= 0 ? d->entries[static_cast<std::size_t>(idx)].hostName
                           : c.host.empty()    ? Cp437ToUtf8(c.shown)
                                               : c.host;
    if (idx < 0) {
      if (!last) return Fail(kErrPathNotFound);
      w.parent = dir;
      w.exists = false;
      return Succeed();
    }
    const Entry& e = d->entries[static_cast<std::size_t>(idx)];
    if (!last && !(e.attr & kAttrDirectory)) return Fail(kErrPathNotFound);
    if ((e.attr & kAttrDirectory) && !ValidDirCluster(*v, e.cluster) && !last) return Fail(kErrPathNotFound);
    w.parent = dir;
    w.entry = e;
    w.shortParts.push_back(e.alias);
    w.longParts.push_back(e.longName);
    dir = e.cluster;
  }
  return Succeed();
}

// Takes a component apart: its shown name and the reference behind it (that very entry, or
// an entry of that host name). False for a malformed reference.
bool ParseComp(std::string_view text, Comp& c) {
  c = Comp();
  std::string_view shown;
  EntryRef ref;
  bool marked = false;
  if (!SplitKindComponent(text, shown, ref, marked)) return false;
  c.shown = std::string(shown);
  if (!marked) return true;
  auto it = g.refs.find(ref.ref);
  if (ref.use == RefUse::kItself && it != g.refs.end()) {
    c.id = &it->second;
  } else {
    c.host = HostNameOfRef(ref.ref);
    if (c.host.empty()) return false;
  }
  return true;
}

// Splits a DOS path of an image drive into components from the root ('.' and '..'
// applied), starting from the drive's current directory when relative. Blanks and dots at
// the end of a name go, as Windows takes names.
bool Components(int drive, std::string_view path, std::vector<Comp>& comps, bool& trailing) {
  comps.clear();
  trailing = false;
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  if (path.empty() || path[0] != '\\')
    for (const std::string& part : g.img[drive].cur) comps.push_back(Comp{part, "", nullptr});
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('\\', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view text = path.substr(i, j - i);
    i = j + 1;
    Comp c;
    if (!ParseComp(text, c)) return Fail(kErrPathNotFound);
    if (c.shown == ".." && !c.id && c.host.empty()) {
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    if ((c.shown.empty() || c.shown == ".") && !c.id && c.host.empty()) continue;
    // The shown name of a reference may hold the '?' of characters CP437 lacks.
    if (!c.id && c.host.empty() && host::HasWildcards(c.shown)) return Fail(kErrPathNotFound);
    if (!c.id) {
      c.shown = std::string(StripNewName(c.shown));
      c.host = std::string(StripNewName(c.host));
      if (c.shown.empty() && c.host.empty()) return Fail(kErrPathNotFound);
    }
    comps.push_back(std::move(c));
  }
  trailing = !path.empty() && path.back() == '\\' && path.size() > 1;
  return true;
}

bool Locate(int drive, std::string_view path, Where& w) {
  w = Where();
  w.drive = drive;
  Volume* v = VolumeOf(drive);
  if (!v) return false;
  Image& im = g.img[drive];
  // A current directory removed since: its nearest remaining parent.
  if (!im.cur.empty()) {
    Where c;
    std::vector<Comp> cur;
    for (const std::string& part : im.cur) cur.push_back(Comp{part, "", nullptr});
    if (!Walk(v, drive, cur, c) || !c.exists || !(c.entry.attr & kAttrDirectory)) {
      std::vector<Comp> keep;
      for (const Comp& part : cur) {
        keep.push_back(part);
        if (!Walk(v, drive, keep, c) || !c.exists || !(c.entry.attr & kAttrDirectory)) {
          keep.pop_back();
          break;
        }
      }
      im.cur.clear();
      for (const Comp& part : keep) im.cur.push_back(part.shown);
    }
  }
  std::vector<Comp> comps;
  bool trailing = false;
  if (!Components(drive, path, comps, trailing)) return false;
  if (!Walk(v, drive, comps, w)) return false;
  w.drive = drive;
  if (trailing && w.exists && !(w.entry.attr & kAttrDirectory)) return Fail(kErrPathNotFound);
  return true;
}

bool LocateExisting(int drive, std::string_view path, Where& w) {
  if (!Locate(drive, path, w)) return false;
  if (!w.exists) return Fail(kErrFileNotFound);
  return true;
}

uint32_t DirClusterOf(const Where& w) { return w.isRoot ? 0 : w.entry.cluster; }

bool Writable(const Where& w) {
  if (w.vol->readOnly()) return Fail(kErrWriteProtect);
  return true;
}

// ---- Handles ------------------------------------------------------------------------------

OpenFile* File(uint16_t handle) {
  if (!IsOurHandle(handle)) return nullptr;
  OpenFile& f = g.files[handle - kHandleBase];
  if (!f.used) return nullptr;
  return &f;
}

// The volume of an open file, read again first when the image changed; null when the
// file's entry went with the change.
Volume* FileVolume(OpenFile& f) {
  Volume* v = VolumeOf(f.drive, true);
  if (!v) return nullptr;
  if (f.gone || f.gen != g.img[f.drive].gen) {
    Fail(kErrFileNotFound);
    return nullptr;
  }
  return v;
}

// Whether a handle is open on the entry: erasing, renaming or cutting it under the handle
// would let the handle write into clusters that are no longer its own.
bool OpenOnEntry(const Where& w) {
  for (const OpenFile& f : g.files)
    if (f.used && f.drive == w.drive && f.gen == g.img[w.drive].gen && f.dir == w.parent && f.e.slot == w.entry.slot)
      return true;
  return false;
}

bool Install(const Where& w, uint8_t access, uint16_t& handle) {
  for (int i = 0; i < kHandles; ++i) {
    OpenFile& f = g.files[i];
    if (f.used) continue;
    f = OpenFile();
    f.used = true;
    f.drive = w.drive;
    f.gen = g.img[w.drive].gen;
    f.dir = w.parent;
    f.e = w.entry;
    f.access = access;
    // A broken chain still opens: what it holds can be read, the rest fails as damaged.
    w.vol->Chain(f.e.cluster, f.chain);
    handle = static_cast<uint16_t>(kHandleBase + i);
    return Succeed();
  }
  return Fail(kErrTooManyOpen);
}

// ---- Searches -----------------------------------------------------------------------------

void FillRec(DosSearchRec& rec, int drive, uint32_t dir, const Entry& e, bool lfn) {
  rec.attr = e.attr;
  rec.size = e.size;
  rec.time = ShownTime(e.written);
  rec.creationTime = e.created;
  rec.accessTime = static_cast<uint32_t>(e.accessDate) << 16;
  host::SetRecNames(rec, e.longName, e.alias, lfn);
  rec.ref = RefOf(drive, dir, e);
}

// After a reread of the disk: every open file and search keeps to its entry when it is
// still there (the same slot of its directory, first cluster and alias); a new file not
// yet written out takes a slot again. The rest is gone.
void Revalidate(int drive, Volume& v) {
  const uint32_t gen = g.img[drive].gen;
  for (OpenFile& f : g.files) {
    if (!f.used || f.drive != drive || f.gone) continue;
    const Dir* d = v.ReadDir(f.dir);
    if (f.e.unwritten) {
      std::vector<uint32_t> chain;
      Entry made;
      std::string name = f.madeLong ? f.e.hostName : f.e.alias;
      if (!d || !v.Chain(f.e.cluster, chain) || chain != f.chain || Volume::LookupHost(*d, f.e.hostName) >= 0 ||
          !v.AddEntry(f.dir, name, f.madeLong, f.e.attr, f.e.cluster, f.e.size, made, -1, true)) {
        f.gone = true;
        continue;
      }
      made.cluster = f.e.cluster;
      made.size = f.e.size;
      made.written = f.e.written;
      f.e = made;
      if (!v.UpdateEntry(f.dir, f.e)) f.gone = true;
    } else {
      const Identity id = IdentityOf(drive, f.dir, f.e);
      const Entry* e = d ? Identified(*d, id) : nullptr;
      if (!e) {
        f.gone = true;
        continue;
      }
      const uint32_t written = f.e.written;
      f.e = *e;
      if (f.timeDirty) f.e.written = written;
      v.Chain(f.e.cluster, f.chain);
    }
    f.gen = gen;
  }
  LastDosError = 0;
}

int TakeSearch() {
  int best = -1;
  for (int i = 1; i < kSearches; ++i) {
    if (!g.searches[i].used) return i;
    if (best < 0 || g.searches[i].lastUse < g.searches[best].lastUse) best = i;
  }
  return best;
}

std::string JoinParts(int drive, const std::vector<std::string>& parts) {
  std::string out = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

}  // namespace

// ---- Drive map ------------------------------------------------------------------------------

void ImageFileDrives::UnmapAll() {
  for (int d = 0; d < kDrives; ++d) {
    if (g.img[d].vol && !g.img[d].stale) g.img[d].vol->Finish();
    CloseImage(g.img[d]);
    g.img[d] = Image();
    g.mapped[d] = false;
  }
  for (OpenFile& f : g.files) f = OpenFile();
  for (Search& s : g.searches) s = Search();
}

void ImageFileDrives::Map(int drive, const std::string& hostPath) {
  if (drive < 0 || drive >= kDrives) return;
  g.mapped[drive] = true;
  g.img[drive].path = hostPath;
}

bool IsImageDrive(int drive) { return drive >= 0 && drive < kDrives && g.mapped[drive]; }

uint32_t ImageReads(int drive) { return IsImageDrive(drive) ? g.img[drive].reads : 0; }

void ImageFileDrives::ReportAtStart() {
  for (int d = 0; d < kDrives; ++d) {
    if (!g.mapped[d]) continue;
    Volume* v = VolumeOf(d);
    const Image& im = g.img[d];
    if (!v) {
      std::fprintf(stderr, "quim: drive %c: %s: %s; the drive is not ready\n", 'A' + d, im.path.c_str(),
                   im.why.c_str());
    } else if (!v->damage().empty()) {
      std::fprintf(stderr, "quim: drive %c: %s: damaged file system (%s); the drive is read-only\n", 'A' + d,
                   im.path.c_str(), v->damage().c_str());
    } else if (im.inUse) {
      std::fprintf(stderr, "quim: drive %c: %s is in use by another program; the drive is read-only\n", 'A' + d,
                   im.path.c_str());
    } else if (im.readOnly) {
      std::fprintf(stderr, "quim: drive %c: %s cannot be written; the drive is read-only\n", 'A' + d,
                   im.path.c_str());
    }
  }
  LastDosError = 0;
}

int ImageDriveOf(std::string_view path) {
  const DriveRef d = DriveOf(path);
  return d.kind == &ImageDrives() ? d.drive : -1;
}

bool ImageFileDrives::OwnsHandle(uint16_t handle) const { return IsOurHandle(handle); }
bool ImageFileDrives::OwnsSearch(uint16_t handle) const { return handle >= 1 && handle < kSearches; }

// ---- Searches -------------------------------------------------------------------------------

bool ImageFileDrives::FindFirst(int drive, std::string_view path, bool lfn, uint8_t allowed, uint8_t required,
                                DosSearchRec& rec) {
  // A plain search started again in the same record gives up its earlier one.
  if (!lfn && OwnsSearch(rec.handle) && !g.searches[rec.handle].lfn) g.searches[rec.handle].used = false;
  rec = DosSearchRec();
  std::string dirPart, pattern;
  host::SplitLast(path, dirPart, pattern);
  if (pattern.empty() || host::HasWildcards(FromKindText(dirPart).shown())) return Fail(kErrPathNotFound);
  Where w;
  if (!Locate(drive, dirPart, w)) return false;
  if (!w.exists || !(w.entry.attr & kAttrDirectory)) return Fail(kErrPathNotFound);
  if (!w.isRoot && !ValidDirCluster(*w.vol, w.entry.cluster)) return Fail(kErrPathNotFound);
  const uint32_t dirCluster = DirClusterOf(w);
  // A pattern that names its entry by reference matches that entry only.
  int exact = -1;
  if (pattern.find('\0') != std::string::npos) {
    Where leaf;
    if (!Locate(drive, path, leaf)) return false;
    if (!leaf.exists || leaf.isRoot) return Fail(kErrNoMoreFiles);
    exact = static_cast<int>(leaf.entry.slot);
  }
  const Dir* d = w.vol->ReadDir(dirCluster);
  if (!d) return false;
  int idx = TakeSearch();
  Search& s = g.searches[idx];
  s = Search();
  s.lfn = lfn;
  s.drive = drive;
  s.dir = dirCluster;
  s.gen = g.img[drive].gen;
  if (exact < 0 && !lfn && (allowed & kAttrVolume) && w.isRoot && !d->label.empty()) {
    std::string name = host::LabelAs83(d->label);
    if (host::Match83(pattern, name)) {
      DosSearchRec r;
      r.attr = kAttrVolume;
      r.name = name;
      r.shortName = name;
      s.hits.push_back(r);
      s.ids.emplace_back();
    }
  }
  if (lfn || allowed != kAttrVolume) {
    for (const Entry& e : d->entries) {
      const bool match = exact >= 0 ? e.slot == static_cast<uint32_t>(exact)
                         : lfn      ? host::MatchLong(pattern, e.longName) || host::MatchLong(pattern, e.alias)
                                    : host::Match83(pattern, e.alias);
      if (!match) continue;
      if (e.attr & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~allowed) continue;
      if ((e.attr & required) != required) continue;
      DosSearchRec r;
      FillRec(r, drive, dirCluster, e, lfn);
      s.hits.push_back(r);
      s.ids.push_back(IdentityOf(drive, dirCluster, e));
    }
  }
  if (s.hits.empty()) return Fail(kErrNoMoreFiles);
  s.used = true;
  s.lastUse = ++g.clock;
  rec = s.hits[0];
  s.next = 1;
  rec.handle = static_cast<uint16_t>(idx);
  return Succeed();
}

bool ImageFileDrives::FindNext(DosSearchRec& rec, bool lfn) {
  uint16_t h = rec.handle;
  Search& s = g.searches[h];
  if (!s.used || s.lfn != lfn) return Fail(lfn ? kErrBadHandle : kErrNoMoreFiles);
  s.lastUse = ++g.clock;
  // The disk was read again since: entries that went are skipped.
  Volume* v = s.drive >= 0 ? VolumeOf(s.drive) : nullptr;
  const bool changed = v && s.gen != g.img[s.drive].gen;
  const Dir* d = changed ? v->ReadDir(s.dir) : nullptr;
  if (!v || (changed && !d)) s.next = s.hits.size();
  while (d && s.next < s.hits.size() && s.ids[s.next].drive >= 0 && !Identified(*d, s.ids[s.next])) ++s.next;
  if (s.next >= s.hits.size()) {
    s.used = false;
    return Fail(kErrNoMoreFiles);
  }
  rec = s.hits[s.next++];
  rec.handle = h;
  return Succeed();
}

void ImageFileDrives::FindClose(DosSearchRec& rec) {
  if (OwnsSearch(rec.handle)) g.searches[rec.handle].used = false;
}

// ---- Directories and names --------------------------------------------------------------------

bool ImageFileDrives::MkDir(int drive, std::string_view path, bool longNames) {
  const Settled settled;
  if (longNames && !host::LongNamesOn()) return Fail(kErrLfnUnsupported);
  Where w;
  if (!Locate(drive, path, w)) return false;
  if (w.exists) return Fail(kErrAccessDenied);
  if (!Writable(w)) return false;
  Entry made;
  return w.vol->MakeDir(w.parent, longNames ? w.makeName : w.leaf, longNames, made);
}

bool ImageFileDrives::RmDir(int drive, std::string_view path) {
  const Settled settled;
  Where w;
  if (!LocateExisting(drive, path, w)) return false;
  if (!(w.entry.attr & kAttrDirectory)) return Fail(kErrPathNotFound);
  if (w.isRoot) return Fail(kErrAccessDenied);
  if (w.shortParts == g.img[drive].cur) return Fail(kErrCurrentDir);
  if (w.entry.attr & kAttrReadOnly) return Fail(kErrAccessDenied);
  if (!Writable(w)) return false;
  if (ValidDirCluster(*w.vol, w.entry.cluster)) {
    const Dir* d = w.vol->ReadDir(w.entry.cluster);
    if (!d) return false;
    for (const Entry& e : d->entries)
      if (e.alias != "." && e.alias != "..") return Fail(kErrAccessDenied);
  }
  return w.vol->RemoveEntry(w.parent, w.entry, true);
}

bool ImageFileDrives::ChDir(int drive, std::string_view path) {
  Where w;
  if (!Locate(drive, path, w)) return false;
  if (!w.exists || !(w.entry.attr & kAttrDirectory)) return Fail(kErrPathNotFound);
  if (!w.isRoot && !ValidDirCluster(*w.vol, w.entry.cluster)) return Fail(kErrPathNotFound);
  g.img[drive].cur = w.shortParts;
  return Succeed();
}

bool ImageFileDrives::Rename(int drive, std::string_view oldPath, std::string_view newPath, bool longNames) {
  const Settled settled;
  if (longNames && !host::LongNamesOn()) return Fail(kErrLfnUnsupported);
  if (drive < 0 || ImageDriveOf(newPath) != drive) return Fail(kErrNotSameDevice);
  Where o, n;
  if (!LocateExisting(drive, oldPath, o)) return false;
  if (o.isRoot) return Fail(kErrAccessDenied);
  if (OpenOnEntry(o)) return Fail(kErrSharing);
  if (!Locate(drive, newPath, n)) return false;
  if (n.isRoot || n.leaf.empty()) return Fail(kErrPathNotFound);
  const bool sameEntry = n.exists && n.parent == o.parent && n.entry.slot == o.entry.slot;
  if (n.exists && !sameEntry) return Fail(kErrAccessDenied);
  if (!Writable(o)) return false;
  const bool isDir = o.entry.attr & kAttrDirectory;
  std::vector<std::string> newParent(n.shortParts.begin(), n.shortParts.end() - (n.exists ? 1 : 0));
  if (isDir) {
    // A directory cannot go below itself.
    if (newParent.size() >= o.shortParts.size() &&
        std::equal(o.shortParts.begin(), o.shortParts.end(), newParent.begin()))
      return Fail(kErrAccessDenied);
  }
  const std::string newName = longNames ? n.makeName : n.leaf;
  if (sameEntry && (longNames ? newName == o.entry.hostName : newName == o.entry.alias)) return Succeed();
  Entry made;
  if (!o.vol->AddEntry(n.parent, newName, longNames, o.entry.attr, o.entry.cluster, o.entry.size, made,
                       sameEntry ? static_cast<int>(o.entry.slot) : -1))
    return false;
  // The new entry keeps the old one's times.
  made.written = o.entry.written;
  made.created = o.entry.created;
  made.accessDate = o.entry.accessDate;
  if (!o.vol->UpdateEntry(n.parent, made)) return false;
  if (isDir && n.parent != o.parent && !o.vol->SetParentOf(o.entry.cluster, n.parent)) return false;
  // Slots never move: the old entry is where it was, whatever was added beside it.
  Entry old = o.entry;
  if (!o.vol->RemoveEntry(o.parent, old, false)) return false;
  if (isDir) {
    // Drives whose current directory lay inside follow it.
    std::vector<std::string>& cur = g.img[drive].cur;
    if (cur.size() >= o.shortParts.size() && std::equal(o.shortParts.begin(), o.shortParts.end(), cur.begin())) {
      std::vector<std::string> moved = newParent;
      moved.push_back(made.alias);
      moved.insert(moved.end(), cur.begin() + static_cast<long>(o.shortParts.size()), cur.end());
      cur = moved;
    }
  }
  return Succeed();
}

bool ImageFileDrives::Delete(int drive, std::string_view path) {
  const Settled settled;
  Where w;
  if (!LocateExisting(drive, path, w)) return false;
  if (w.isRoot || (w.entry.attr & (kAttrDirectory | kAttrVolume))) return Fail(kErrAccessDenied);
  if (w.entry.attr & kAttrReadOnly) return Fail(kErrAccessDenied);
  if (OpenOnEntry(w)) return Fail(kErrSharing);
  if (!Writable(w)) return false;
  return w.vol->RemoveEntry(w.parent, w.entry, true);
}

bool ImageFileDrives::ReplaceFile(int drive, std::string_view freshPath, std::string_view targetPath) {
  const Settled settled;
  Where f, t;
  if (!LocateExisting(drive, freshPath, f) || !LocateExisting(drive, targetPath, t)) return false;
  const uint8_t notFile = kAttrDirectory | kAttrVolume;
  if (f.isRoot || t.isRoot || f.parent != t.parent || f.entry.slot == t.entry.slot || (f.entry.attr & notFile) ||
      (t.entry.attr & notFile))
    return Fail(kErrAccessDenied);
  if (OpenOnEntry(f) || OpenOnEntry(t)) return Fail(kErrSharing);
  if (!Writable(t)) return false;
  if (!f.vol->RemoveEntry(f.parent, f.entry, false)) return false;
  Entry e = t.entry;
  e.cluster = f.entry.cluster;
  e.size = f.entry.size;
  e.written = f.entry.written;
  e.accessDate = f.entry.accessDate;
  e.attr = f.entry.attr;
  if (!f.vol->UpdateEntry(t.parent, e)) return false;
  return f.vol->FreeUnused(t.entry.cluster);
}

bool ImageFileDrives::GetCurDir(int drive, std::string& path) {
  path.clear();
  Where w;
  if (!Locate(drive, "", w)) return false;
  const std::vector<std::string>& cur = g.img[drive].cur;
  for (std::size_t i = 0; i < cur.size(); ++i) {
    if (i) path += '\\';
    path += cur[i];
  }
  return Succeed();
}

bool ImageFileDrives::Truename(int drive, std::string_view path, int kind, std::string& result) {
  result.clear();
  if (kind != 0 && kind != 1 && kind != 2) return Fail(kErrInvalidFunction);
  if (kind != 0 && !host::LongNamesOn()) return Fail(kErrLfnUnsupported);
  Where w;
  if (kind == 0 ? !Locate(drive, path, w) : !LocateExisting(drive, path, w)) return false;
  std::string out = JoinParts(drive, kind == 2 ? w.longParts : w.shortParts);
  if (!w.exists) {
    if (out.back() != '\\') out += '\\';
    out += UpcaseText(w.leaf);
  }
  result = out;
  return Succeed();
}

bool ImageFileDrives::DirWithin(std::string_view inner, std::string_view outer) {
  int di = ImageDriveOf(inner), dout = ImageDriveOf(outer);
  if (di < 0 || di != dout) return false;
  Where a, b;
  if (!LocateExisting(di, inner, a) || !LocateExisting(dout, outer, b)) return false;
  return a.shortParts.size() >= b.shortParts.size() &&
         std::equal(b.shortParts.begin(), b.shortParts.end(), a.shortParts.begin());
}

// ---- Attributes and times -----------------------------------------------------------------

bool ImageFileDrives::GetAttr(int drive, std::string_view path, uint8_t& attr) {
  attr = 0;
  Where w;
  if (!LocateExisting(drive, path, w)) return false;
  attr = w.isRoot ? uint8_t{kAttrDirectory} : w.entry.attr;
  return Succeed();
}

bool EntryInfo(int drive, std::string_view path, uint8_t& attr, uint64_t& size) {
  attr = 0;
  size = 0;
  Where w;
  if (!LocateExisting(drive, path, w)) return false;
  attr = w.isRoot ? uint8_t{kAttrDirectory} : w.entry.attr;
  size = w.isRoot ? 0 : w.entry.size;
  return Succeed();
}

bool ImageFileDrives::SetAttr(int drive, std::string_view path, uint8_t attr) {
  const Settled settled;
  Where w;
  if (!LocateExisting(drive, path, w)) return false;
  if (attr & ~(kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive | kAttrDirectory)) return Fail(kErrAccessDenied);
  const bool dir = w.entry.attr & kAttrDirectory;
  if ((attr & kAttrDirectory) && !dir) return Fail(kErrAccessDenied);
  if (w.isRoot) return Fail(kErrAccessDenied);
  if (!Writable(w)) return false;
  Entry e = w.entry;
  e.attr = static_cast<uint8_t>((attr & ~kAttrDirectory) | (dir ? kAttrDirectory : 0));
  if (e.attr == w.entry.attr) return Succeed();
  return w.vol->UpdateEntry(w.parent, e);
}

bool ImageFileDrives::PathTimes(int drive, std::string_view path, int action, uint32_t& value) {
  const Settled settled;
  if (action < 3 || action > 8) return Fail(kErrInvalidFunction);
  Where w;
  if (!LocateExisting(drive, path, w)) return false;
  switch (action) {
    case 4: value = ShownTime(w.entry.written); return Succeed();
    case 6: value = static_cast<uint32_t>(w.entry.accessDate) << 16; return Succeed();
    case 8: value = w.entry.created; return Succeed();
    default: break;
  }
  if (w.isRoot) return Fail(kErrAccessDenied);
  if (!Writable(w)) return false;
  Entry e = w.entry;
  if (action == 3) e.written = value;
  else if (action == 5) e.accessDate = static_cast<uint16_t>(value >> 16);
  else e.created = value;
  return w.vol->UpdateEntry(w.parent, e);
}

// ---- Handles --------------------------------------------------------------------------------

bool ImageFileDrives::Open(int drive, std::string_view path, uint8_t mode, uint16_t& handle) {
  handle = 0;
  uint8_t access = mode & 7;
  if (access > kOpenReadWrite) return Fail(kErrInvalidAccess);
  Where w;
  if (!LocateExisting(drive, path, w)) return false;
  if (w.isRoot || (w.entry.attr & (kAttrDirectory | kAttrVolume))) return Fail(kErrAccessDenied);
  if (access != kOpenRead && (w.entry.attr & kAttrReadOnly)) return Fail(kErrAccessDenied);
  if (access != kOpenRead && !Writable(w)) return false;
  return Install(w, access, handle);
}

bool ImageFileDrives::Create(int drive, std::string_view path, uint8_t attr, uint16_t& handle, bool longNames,
                             Make how) {
  const bool createNew = how != Make::kTruncate;
  const Settled settled;
  handle = 0;
  if (attr & (kAttrVolume | kAttrDirectory)) return Fail(kErrAccessDenied);
  if (longNames && !host::LongNamesOn()) return Fail(kErrLfnUnsupported);
  Where w;
  if (!Locate(drive, path, w)) return false;
  if (w.isRoot) return Fail(kErrAccessDenied);
  const uint8_t want = static_cast<uint8_t>((attr & (kAttrReadOnly | kAttrHidden | kAttrSystem)) | kAttrArchive);
  if (w.exists) {
    if (createNew) return Fail(kErrFileExists);
    if (w.entry.attr & (kAttrDirectory | kAttrVolume | kAttrReadOnly)) return Fail(kErrAccessDenied);
    if (OpenOnEntry(w)) return Fail(kErrSharing);
    if (!Writable(w)) return false;
    std::vector<uint32_t> chain;
    if (!w.vol->Chain(w.entry.cluster, chain)) chain.clear();
    w.entry.attr = want;
    if (!w.vol->Truncate(w.parent, w.entry, chain, 0)) return false;
    return Install(w, kOpenReadWrite, handle);
  }
  if (!Writable(w)) return false;
  // The entry reaches the disk when the file is complete (at the close): a copy cut short
  // leaves clusters for fsck to reclaim, never a truncated file under the name.
  Entry made;
  if (!w.vol->AddEntry(w.parent, longNames ? w.makeName : w.leaf, longNames, want, 0, 0, made, -1, true)) return false;
  w.entry = made;
  w.exists = true;
  if (!Install(w, kOpenReadWrite, handle)) return false;
  g.files[handle - kHandleBase].madeLong = longNames;
  return true;
}

// Writes out what a new file held back; the disk may turn out full (error 39).
bool FlushHeld(OpenFile& f, Volume& v) {
  if (f.held.empty()) return true;
  std::vector<uint8_t> data;
  data.swap(f.held);
  uint32_t done = 0;
  if (!v.WriteData(f.dir, f.e, f.chain, 0, data.data(), static_cast<uint32_t>(data.size()), done)) return false;
  f.timeDirty = false;
  return done == data.size() ? true : Fail(kErrDiskFull);
}

bool ImageFileDrives::Close(uint16_t handle) {
  const Settled settled;
  OpenFile* f = File(handle);
  if (!f) return Fail(kErrBadHandle);
  bool ok = true;
  if (f->timeDirty || f->e.unwritten || !f->held.empty()) {
    Volume* v = FileVolume(*f);
    ok = v && FlushHeld(*f, *v);
    const uint16_t err = LastDosError;
    // Even after a failed write the entry goes out, so that the caller can remove it.
    const bool out = v && (!f->timeDirty || v->UpdateEntry(f->dir, f->e)) &&
                     (!f->e.unwritten || v->CommitEntry(f->dir, f->e));
    if (!ok) LastDosError = err;
    ok = ok && out;
  }
  const uint16_t err = LastDosError;
  *f = OpenFile();
  return ok ? Succeed() : Fail(err);
}

bool ImageFileDrives::Read(uint16_t handle, void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  OpenFile* f = File(handle);
  if (!f) return Fail(kErrBadHandle);
  if (f->access == kOpenWrite) return Fail(kErrAccessDenied);
  Volume* v = FileVolume(*f);
  if (!v || !FlushHeld(*f, *v)) return false;
  if (f->pos >= f->e.size) return Succeed();
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, f->e.size - f->pos));
  if (!v->ReadData(f->chain, f->pos, static_cast<uint8_t*>(buffer), n)) return false;
  f->pos += n;
  done = n;
  return Succeed();
}

bool ImageFileDrives::Write(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done) {
  const Settled settled;
  done = 0;
  OpenFile* f = File(handle);
  if (!f) return Fail(kErrBadHandle);
  if (f->access == kOpenRead) return Fail(kErrAccessDenied);
  if (!f->timeSet) f->e.written = host::PackTime(static_cast<int64_t>(std::time(nullptr)));
  f->e.attr |= kAttrArchive;
  // The first bytes of a new file wait for its close, as long as the disk has room for them:
  // nothing reaches the disk here, so there is nothing to look at either.
  if (const Volume* cached = g.img[f->drive].vol.get();
      cached && !f->gone && f->gen == g.img[f->drive].gen && f->e.unwritten && f->chain.empty() && count > 0 &&
      f->pos == f->held.size() && f->held.size() + count <= kHoldBytes &&
      f->held.size() + count <= uint64_t{cached->FreeClusters()} * cached->geo().ClusterBytes()) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    f->held.insert(f->held.end(), in, in + count);
    f->pos += count;
    f->e.size = static_cast<uint32_t>(f->held.size());
    done = count;
    return Succeed();
  }
  Volume* v = FileVolume(*f);
  if (!v || !FlushHeld(*f, *v)) return false;
  if (count == 0 && f->pos <= f->e.size) {
    if (!v->Truncate(f->dir, f->e, f->chain, static_cast<uint32_t>(f->pos))) return false;
    f->timeDirty = false;
    return Succeed();
  }
  if (!v->WriteData(f->dir, f->e, f->chain, f->pos, static_cast<const uint8_t*>(buffer), count, done)) return false;
  f->timeDirty = false;
  f->pos += done;
  return Succeed();
}

bool ImageFileDrives::Seek(uint16_t handle, int64_t offset, int origin, uint64_t& position) {
  position = 0;
  OpenFile* f = File(handle);
  if (!f) return Fail(kErrBadHandle);
  int64_t base = origin == 0 ? int64_t{0} : origin == 1 ? static_cast<int64_t>(f->pos) : origin == 2 ? int64_t{f->e.size} : int64_t{-1};
  if (base < 0) return Fail(kErrInvalidFunction);
  int64_t to = base + offset;
  if (to < 0) return Fail(kErrInvalidParam);
  f->pos = static_cast<uint64_t>(to);
  position = f->pos;
  return Succeed();
}

bool ImageFileDrives::GetHandleTime(uint16_t handle, uint32_t& packed) {
  packed = 0;
  OpenFile* f = File(handle);
  if (!f) return Fail(kErrBadHandle);
  packed = ShownTime(f->e.written);
  return Succeed();
}

bool ImageFileDrives::SetHandleTime(uint16_t handle, uint32_t packed) {
  OpenFile* f = File(handle);
  if (!f) return Fail(kErrBadHandle);
  // Nothing reaches the disk here: the close that writes the time looks at the image.
  Volume* v = g.img[f->drive].vol.get();
  if (!v || f->gone) return Fail(kErrFileNotFound);
  if (v->readOnly()) return Fail(kErrWriteProtect);
  f->e.written = packed;
  // The time goes out with the next write or at the close: a copy sets it just before
  // closing, and one entry write serves both.
  f->timeSet = f->timeDirty = true;
  return Succeed();
}

// ---- Drives -----------------------------------------------------------------------------------

bool ImageFileDrives::DiskSpace(int drive, uint64_t& freeBytes, uint64_t& totalBytes) {
  freeBytes = totalBytes = 0;
  Volume* v = VolumeOf(drive);
  if (!v) return Fail(kErrInvalidDrive);
  const uint64_t cb = v->geo().ClusterBytes();
  freeBytes = uint64_t{v->FreeClusters()} * cb;
  totalBytes = uint64_t{v->geo().clusters} * cb;
  return Succeed();
}

int ImageFileDrives::DriveType(int drive, int&) {
  Volume* v = VolumeOf(drive);
  if (!v) return 10;
  const Geometry& geo = v->geo();
  const uint32_t highest = geo.clusters + 1;
  const uint64_t bytes = uint64_t{geo.totalSectors} * geo.bytesPerSector;
  // Floppies by their media byte and highest cluster number; anything larger than the
  // largest floppy is a hard disk whatever its media byte says.
  if (bytes > 2880u * 1024 || geo.offset != 0) return 6;
  if (geo.media >= 0xF9) {
    if (highest == 355) return 0;
    if (highest == 714 || highest == 1423) return 1;
    if (highest == 2372) return 2;
    return 4;
  }
  if (geo.media == 0xF0) return highest == 2848 ? 3 : 4;
  return 6;
}

bool ImageFileDrives::GetLabel(int drive, std::string& label) {
  label.clear();
  Volume* v = VolumeOf(drive);
  if (!v) return false;
  const Dir* d = v->ReadDir(0);
  if (!d) return false;
  if (d->label.empty()) return Fail(kErrNoMoreFiles);
  label = d->label;
  return Succeed();
}

bool ImageFileDrives::SetLabel(int drive, std::string_view label) {
  const Settled settled;
  Volume* v = VolumeOf(drive);
  if (!v) return false;
  return v->SetLabel(label);
}

bool ImageFileDrives::VolumeInfo(int drive, std::string& fsName, uint16_t& flags) {
  Volume* v = VolumeOf(drive);
  if (!v) return Fail(kErrInvalidDrive);
  fsName = v->geo().type == FatType::k12 ? "FAT12" : v->geo().type == FatType::k16 ? "FAT16" : "FAT32";
  flags = 0x0002 | 0x0004 | 0x4000;
  return Succeed();
}

bool ImageFileDrives::Sectors(int drive, uint32_t first, uint16_t count, void* buffer, bool write) {
  const Settled settled;
  if (!IsImageDrive(drive)) return Fail(kErrNotReady);
  Volume* v = VolumeOf(drive);
  Image& im = g.img[drive];
  if (v) {
    bool ok = write ? v->WriteSectors(first, count, buffer) : v->ReadSectors(first, count, buffer);
    if (write) im.stale = true;  // what the volume knew may be gone
    return ok ? Succeed() : false;
  }
  // No file system (yet): the image as plain 512-byte sectors, as an unformatted disk.
  if (im.fd < 0) return Fail(kErrNotReady);
  const uint64_t at = uint64_t{first} * 512, n = uint64_t{count} * 512;
  if (at + n > static_cast<uint64_t>(im.size)) return Fail(kErrGeneralFailure);
  if (write && im.readOnly) return Fail(kErrWriteProtect);
  ssize_t r = write ? ::pwrite(im.fd, buffer, n, static_cast<off_t>(at)) : ::pread(im.fd, buffer, n, static_cast<off_t>(at));
  if (r != static_cast<ssize_t>(n)) return Fail(kErrGeneralFailure);
  if (write) im.stale = true;
  return Succeed();
}

bool ImageFileDrives::DiskSize(int drive, uint16_t& bytesPerSector, uint64_t& sectors) {
  bytesPerSector = 512;
  sectors = 0;
  if (!IsImageDrive(drive)) return Fail(kErrInvalidDrive);
  if (Volume* v = VolumeOf(drive)) {
    bytesPerSector = static_cast<uint16_t>(v->geo().bytesPerSector);
    sectors = v->geo().totalSectors;
    return Succeed();
  }
  const Image& im = g.img[drive];
  if (im.fd < 0) return Fail(kErrInvalidDrive);
  sectors = static_cast<uint64_t>(im.size) / 512;
  return Succeed();
}

}  // namespace quim::fat
