// The kind: drives mapped to archive files, read-only, behind the drive interface. The index
// of an archive is read on first use and again only when the file is no longer the one it
// was read from (another disk in the drive).
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "base/strings.h"
#include "platform/archive/archive_stream.h"
#include "platform/drive.h"
#include "platform/host/host_files.h"

namespace quim {
namespace {

using arc::Archive;
using arc::Kind;
using arc::Member;
using arc::Node;
using host::Fail;
using host::Succeed;

// One slot for each letter A to Z; a drive number is the letter's offset from 'A', as PathOf turns
// it back into a letter.
constexpr int kDrives = 26;
// With 255 slots the file handles run from 0x600 to 0x6FE; subtracting the base gives the slot.
constexpr uint16_t kHandleBase = 0x600;
constexpr int kHandles = 255;
constexpr uint16_t kSearchBase = 0xFE00;  // the high byte host searches never use
// A search handle is the high byte 0xFE and the slot in the low byte, so slot 5 is 0xFE05. 256
// slots fill that byte exactly; with more, the index would spill into the high byte and SearchOf
// would not find the slot again.
constexpr int kSearches = 256;

// One drive letter. The disk is null until DiskOf has read the archive, and again after the file
// vanished or failed to load. It is shared, so a running search keeps its archive alive when the
// drive moves on to a newly read one.
struct Mapped {
  bool mapped = false;
  std::string path;
  std::shared_ptr<Archive> disk;
  std::string why;               // why it is not ready
  uint32_t gen = 0;              // counts the disks read, for the identities of entries
  // Names are kept and not node numbers, because node numbers belong to one index and mean nothing
  // after the archive is read again. CurNode looks the names up afresh on each use.
  std::vector<std::string> cur;  // current directory: host names below the root
};

// A directory search between two calls. It holds its own reference to the archive, since dir and
// next are positions in that index; a listing already begun continues on the archive it started
// with.
struct Search {
  bool used = false;
  bool lfn = false;
  uint64_t lastUse = 0;
  int drive = -1;
  std::shared_ptr<Archive> disk;
  int32_t dir = 0;
  int next = -2;  // -2 '.', -1 '..', then the entries
  std::string pattern, exactHost;
  uint8_t allowed = 0, required = 0;
};

// A slot is free exactly while member is null; Open and HandleOf both rely on that.
struct Handle {
  int drive = -1;
  std::unique_ptr<Member> member;
};

struct State {
  Mapped drives[kDrives];
  Handle handles[kHandles];
  Search searches[kSearches];
  // Counts up with each search call and stamps lastUse, so the smallest stamp marks the search
  // idle for longest.
  uint64_t clock = 0;
};
State g;

// The refusal for changes. Most callers resolve the path first, so that a wrong path is reported
// as such and the write-protect error comes up when the path itself was acceptable.
bool Protected() { return Fail(kErrWriteProtect); }

// The disk in the drive, read afresh when the file changed; null with error 21.
Archive* DiskOf(int drive) {
  if (drive < 0 || drive >= kDrives || !g.drives[drive].mapped) {
    Fail(kErrInvalidDrive);
    return nullptr;
  }
  Mapped& m = g.drives[drive];
  struct stat st;
  // The file is checked on each call, which is how another archive under the same path is noticed.
  // The returned pointer belongs to the drive's slot and holds until a later call replaces the
  // disk, so callers should not keep it beyond their own operation.
  if (::stat(m.path.c_str(), &st) != 0) {
    m.disk.reset();
    m.why = "cannot be opened";
    Fail(kErrNotReady);
    return nullptr;
  }
  if (m.disk && m.disk->Same(st)) return m.disk.get();
  // A failed load leaves disk null with the reason in why, so the next call tries again. gen goes
  // up for failed loads too; it has to differ between reads, not count good ones.
  m.disk = Archive::Load(m.path, m.why);
  ++m.gen;
  if (!m.disk) {
    Fail(kErrNotReady);
    return nullptr;
  }
  m.why.clear();
  return m.disk.get();
}

// ---- Paths ------------------------------------------------------------------------------------

struct Where {
  Archive* disk = nullptr;
  int32_t node = -1;     // the leaf; -1 when it is missing
  int32_t parent = 0;    // the directory that holds (or would hold) the leaf
  std::string leaf;      // the last component as typed
};

const Node& NodeAt(const Archive& a, int32_t n) { return a.index.nodes[static_cast<std::size_t>(n)]; }

// A component as given: its shown name and, for a reference, the exact host name behind it.
void SplitComponent(std::string_view c, std::string& shown, std::string& exactHost) {
  exactHost.clear();
  std::string_view name;
  EntryRef ref;
  bool marked = false;
  const bool wellFormed = SplitKindComponent(c, name, ref, marked);
  shown = std::string(name);
  // The exact name is filled in just for a well-formed component that carries a reference; an
  // empty exactHost tells the callers to go by the shown name.
  if (wellFormed && marked) exactHost = HostNameOfRef(ref.ref);
}

// A component with an exact host name is looked up by that name alone. There is no fallback to the
// shown name, which could pick a different entry with a similar name.
int32_t Step(Archive& a, int32_t dir, std::string_view component) {
  std::string shown, exact;
  SplitComponent(component, shown, exact);
  if (!exact.empty()) return a.index.LookupHost(dir, exact);
  return a.index.Lookup(dir, shown);
}

// The node of a current directory kept as host names, cut back to what still exists.
int32_t CurNode(int drive, Archive& a) {
  std::vector<std::string>& cur = g.drives[drive].cur;
  int32_t n = 0;
  for (std::size_t i = 0; i < cur.size(); ++i) {
    const int32_t k = a.index.LookupHost(n, cur[i]);
    if (k < 0 || NodeAt(a, k).kind != Kind::kDir) {
      // The cut is stored, not just applied to this answer: with a, b, c kept and b gone, the
      // current directory becomes a, and it stays a even if b turns up again in a later archive.
      cur.resize(i);
      break;
    }
    n = k;
  }
  return n;
}

// Resolves a path to a node. A missing last component is still a success, with node -1, parent and
// leaf filled in, so that callers can tell "could be created here" from a bad path. A missing
// directory on the way is a failure.
bool Locate(int drive, std::string_view path, Where& w) {
  w = Where();
  Archive* a = DiskOf(drive);
  if (!a) return false;
  w.disk = a;
  // The letter in the path is dropped unread; the drive argument decides.
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  int32_t n = (!path.empty() && path[0] == '\\') ? 0 : CurNode(drive, *a);
  std::vector<std::string_view> comps;
  for (std::size_t i = 0; i <= path.size();) {
    std::size_t j = path.find('\\', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) comps.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  const bool trailing = path.size() > 1 && path.back() == '\\';
  // Without any components the answer is the starting directory itself. The root has no parent
  // node and stands as its own, which is also why ".." at the root stays there.
  w.node = n;
  w.parent = NodeAt(*a, n).parent < 0 ? 0 : NodeAt(*a, n).parent;
  for (std::size_t i = 0; i < comps.size(); ++i) {
    const std::string_view c = comps[i];
    const bool last = i + 1 == comps.size();
    if (c == ".") continue;
    if (c == "..") {
      n = NodeAt(*a, n).parent < 0 ? 0 : NodeAt(*a, n).parent;
      w.node = n;
      w.parent = NodeAt(*a, n).parent < 0 ? 0 : NodeAt(*a, n).parent;
      continue;
    }
    // Wildcards are refused in every named component, the last included; FindFirst therefore
    // splits off its pattern before it calls here.
    if (host::HasWildcards(FromKindText(c).shown())) return Fail(kErrPathNotFound);
    const int32_t k = Step(*a, n, c);
    if (k < 0 || (!last && NodeAt(*a, k).kind != Kind::kDir)) {
      if (!last) return Fail(kErrPathNotFound);
      // Example: for \DOCS\NEW.TXT with DOCS as node 3 and no NEW.TXT in it, node is -1, parent 3
      // and leaf NEW.TXT.
      w.parent = n;
      w.node = -1;
      w.leaf = FromKindText(c).shown();
      return Succeed();
    }
    w.parent = n;
    w.node = k;
    w.leaf = FromKindText(c).shown();
    n = k;
  }
  if (trailing && w.node >= 0 && NodeAt(*a, w.node).kind != Kind::kDir) return Fail(kErrPathNotFound);
  return Succeed();
}

// For callers that need the entry itself: a missing leaf becomes "file not found", while a missing
// directory on the way keeps the "path not found" set by Locate.
bool LocateExisting(int drive, std::string_view path, Where& w) {
  if (!Locate(drive, path, w)) return false;
  if (w.node < 0) return Fail(kErrFileNotFound);
  return true;
}

bool IsDir(const Where& w) { return w.node >= 0 && NodeAt(*w.disk, w.node).kind == Kind::kDir; }

// Short (aliases) or long names from the root down to node.
std::string PathOf(int drive, Archive& a, int32_t node, bool longNames) {
  std::vector<int32_t> chain;
  // Climbs from the node to the root, so the chain is leaf first and is read backwards below. For
  // the root the chain is empty and the result is just the letter with ":\".
  for (int32_t n = node; n > 0; n = NodeAt(a, n).parent) chain.push_back(n);
  std::string out = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  for (std::size_t i = chain.size(); i-- > 0;) {
    const int32_t n = chain[i];
    // Aliases and long names are assigned a directory at a time on demand; without this call the
    // alias of an entry whose directory was not listed yet could still be empty.
    a.index.NameDir(NodeAt(a, n).parent);
    out += longNames ? arc::LongOf(NodeAt(a, n)) : NodeAt(a, n).alias;
    if (i) out += '\\';
  }
  return out;
}

// Links show as plain read-only files, not as directories. A leading dot adds hidden to whatever
// the kind gives: a file .profile gets read-only, archive and hidden.
uint8_t AttrOf(const Node& n) {
  uint8_t attr = 0;
  switch (n.kind) {
    case Kind::kDir: attr = kAttrDirectory; break;
    case Kind::kFile: case Kind::kLink: attr = kAttrReadOnly | kAttrArchive; break;
    case Kind::kOther: attr = kAttrReadOnly | kAttrSystem; break;
  }
  if (!n.name.empty() && n.name[0] == '.') attr |= kAttrHidden;
  return attr;
}

// A negative time means the archive gave none, as for directories that are merely implied by the
// paths of others; these show the time of the archive itself.
uint32_t TimeOf(const Archive& a, int64_t sec) { return host::PackTime(sec >= 0 ? sec : a.mtime); }

// The identity of an entry: its host name on this disk of the drive.
HostRef RefOf(int drive, int32_t node, const Node& n) {
  // Drive and gen sit in separate bits: drive 2 with gen 3 gives 0xA7C0020000000003. Reading the
  // archive again raises gen, so the same node number then registers under another identity.
  const uint64_t dev = 0xA7C0000000000000ull | (static_cast<uint64_t>(drive) << 40) | g.drives[drive].gen;
  return host::RegisterHost(n.name, dev, static_cast<uint64_t>(node) + 1, n.kind == Kind::kDir);
}

// ---- Searches ---------------------------------------------------------------------------------

bool Advance(Search& s, DosSearchRec& rec) {
  // Moves to the next matching entry and fills rec. s.next is stepped before an entry is tested,
  // so a rejected entry is not seen twice and the next call goes on behind the one returned. False
  // means the directory is exhausted; the callers then free the slot.
  Archive& a = *s.disk;
  const Node& dir = NodeAt(a, s.dir);
  for (;;) {
    if (s.next < 0) {
      const int which = s.next++;
      // Below a root '.' and '..' come first, unless the search requires directories.
      if (s.dir == 0 || !(s.allowed & kAttrDirectory) || (s.required & kAttrDirectory) || !s.exactHost.empty())
        continue;
      const std::string name = which == -2 ? "." : "..";
      if (s.lfn ? !host::MatchLong(s.pattern, name) : !host::Match83(s.pattern, name)) continue;
      rec = DosSearchRec();
      rec.attr = kAttrDirectory;
      rec.time = TimeOf(a, dir.mtime);
      host::SetRecNames(rec, name, name, s.lfn);
      return true;
    }
    if (static_cast<std::size_t>(s.next) >= dir.kids.size()) return false;
    const int32_t k = dir.kids[static_cast<std::size_t>(s.next++)];
    const Node& n = NodeAt(a, k);
    // A search for a reference compares the host name and ignores the pattern; the attribute
    // filters below still apply.
    if (!s.exactHost.empty()) {
      if (n.name != s.exactHost) continue;
    } else if (s.lfn ? !(host::MatchLong(s.pattern, arc::LongOf(n)) || host::MatchLong(s.pattern, n.alias))
                     : !host::Match83(s.pattern, n.alias)) {
      continue;
    }
    const uint8_t attr = AttrOf(n);
    // Hidden, system and directory entries appear when the search allows them; read-only and
    // archive bits do not exclude an entry. With allowed 0 a directory is skipped and a read-only
    // file is kept. The required bits work the other way: all of them must be present.
    if (attr & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~s.allowed) continue;
    if ((attr & s.required) != s.required) continue;
    rec = DosSearchRec();
    rec.attr = attr;
    rec.size = n.kind == Kind::kFile ? n.size : 0;
    rec.time = TimeOf(a, n.mtime);
    rec.creationTime = n.btime >= 0 ? host::PackTime(n.btime) : 0;
    // A packed time has the date in its upper 16 bits; the mask drops the time of day and leaves
    // the access date.
    rec.accessTime = n.atime >= 0 ? host::PackTime(n.atime) & 0xFFFF0000u : 0;
    host::SetRecNames(rec, arc::LongOf(n), n.alias, s.lfn);
    // A name the long name spells exactly needs no reference: nothing on the drive changes.
    if (!n.longName.empty()) rec.ref = RefOf(s.drive, k, n);
    return true;
  }
}

// The first free slot wins. When all are in use, the search with the oldest stamp is given up, so
// searches that were not closed cannot block new ones.
int TakeSearch() {
  int best = 0;
  for (int i = 0; i < kSearches; ++i) {
    if (!g.searches[i].used) return i;
    if (g.searches[i].lastUse < g.searches[best].lastUse) best = i;
  }
  return best;
}

Search* SearchOf(uint16_t handle) {
  if ((handle & 0xFF00) != kSearchBase) return nullptr;
  Search& s = g.searches[handle & 0xFF];
  return s.used ? &s : nullptr;
}

// ---- Handles ----------------------------------------------------------------------------------

Handle* HandleOf(uint16_t handle) {
  if (handle < kHandleBase || handle >= kHandleBase + kHandles) return nullptr;
  Handle& h = g.handles[handle - kHandleBase];
  return h.member ? &h : nullptr;
}

class ArchiveFileDrives final : public Drive {
 public:
  void UnmapAll() override {
    // Open files and searches go along with the mappings; a file handle still held by a caller
    // then gets the bad-handle error.
    for (Handle& h : g.handles) h = Handle();
    for (Search& s : g.searches) s = Search();
    for (Mapped& m : g.drives) m = Mapped();
  }
  // Reads nothing: the archive is opened when DiskOf is first called. The fresh slot also puts the
  // current directory back to the root.
  void Map(int drive, const std::string& root) override {
    if (drive < 0 || drive >= kDrives) return;
    g.drives[drive] = Mapped();
    g.drives[drive].mapped = true;
    g.drives[drive].path = root;
  }
  void ReportAtStart() override {
    for (int d = 0; d < kDrives; ++d) {
      if (!g.drives[d].mapped || DiskOf(d)) continue;
      std::fprintf(stderr, "quim: drive %c: %s: %s; the drive is not ready\n", 'A' + d, g.drives[d].path.c_str(),
                   g.drives[d].why.c_str());
    }
    // DiskOf sets the error for a drive that is not ready; that was reported here and must not
    // look like the failure of a later call.
    LastDosError = 0;
  }

  bool FindFirst(int drive, std::string_view given, bool lfn, uint8_t allowed, uint8_t required,
                 DosSearchRec& rec) override {
    // A short-name search may be left without a close, so a record used again gives back the slot
    // of its earlier search. This has to happen before rec is cleared, which wipes the handle.
    if (!lfn) {
      if (Search* old = SearchOf(rec.handle); old && !old->lfn) *old = Search();
    }
    rec = DosSearchRec();
    std::string dirPart, last;
    host::SplitLast(given, dirPart, last);
    std::string pattern, exact;
    SplitComponent(last, pattern, exact);
    if (pattern.empty() || host::HasWildcards(FromKindText(dirPart).shown())) return Fail(kErrPathNotFound);
    Where w;
    if (!Locate(drive, dirPart, w)) return false;
    if (!IsDir(w)) return Fail(kErrPathNotFound);
    // An archive has no volume label.
    if (!lfn && allowed == kAttrVolume) return Fail(kErrNoMoreFiles);
    // Advance matches against aliases and long names without assigning them, so the directory must
    // be named before the first step.
    w.disk->index.NameDir(w.node);
    w.disk->NoteUse(w.node);
    const int idx = TakeSearch();
    Search& s = g.searches[idx];
    s = Search();
    s.used = true;
    s.lfn = lfn;
    s.lastUse = ++g.clock;
    s.drive = drive;
    s.disk = g.drives[drive].disk;
    s.dir = w.node;
    s.pattern = pattern;
    s.exactHost = exact;
    s.allowed = allowed;
    s.required = required;
    if (!Advance(s, rec)) {
      // With no match at all the slot is freed at once and the caller gets no handle to close.
      s = Search();
      return Fail(kErrNoMoreFiles);
    }
    rec.handle = static_cast<uint16_t>(kSearchBase | idx);
    return Succeed();
  }
  bool FindNext(DosSearchRec& rec, bool lfn) override {
    // Advance overwrites the whole record, so the handle is saved here and put back on both ways
    // out; without it the caller could not go on searching.
    const uint16_t h = rec.handle;
    Search* s = SearchOf(h);
    if (!s || s->lfn != lfn) return Fail(lfn ? kErrBadHandle : kErrNoMoreFiles);
    s->lastUse = ++g.clock;
    if (!Advance(*s, rec)) {
      *s = Search();
      rec.handle = h;
      return Fail(kErrNoMoreFiles);
    }
    rec.handle = h;
    return Succeed();
  }
  void FindClose(DosSearchRec& rec) override {
    if (Search* s = SearchOf(rec.handle)) *s = Search();
  }
  bool OwnsSearch(uint16_t handle) const override { return SearchOf(handle) != nullptr; }

  // ---- Nothing changes on an archive -----------------------------------------------------------
  bool MkDir(int drive, std::string_view path, bool) override {
    Where w;
    if (!Locate(drive, path, w)) return false;
    // A name already taken is "access denied"; just a name that is free gets as far as the
    // write-protect error.
    return w.node >= 0 ? Fail(kErrAccessDenied) : Protected();
  }
  bool RmDir(int drive, std::string_view path) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    return IsDir(w) ? Protected() : Fail(kErrPathNotFound);
  }
  bool Delete(int drive, std::string_view path) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    return IsDir(w) ? Fail(kErrAccessDenied) : Protected();
  }
  bool Rename(int drive, std::string_view oldPath, std::string_view, bool) override {
    Where w;
    if (!LocateExisting(drive, oldPath, w)) return false;
    return Protected();
  }
  bool SetAttr(int drive, std::string_view path, uint8_t) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    return Protected();
  }
  bool RemoveLink(int drive, std::string_view path) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    return NodeAt(*w.disk, w.node).kind == Kind::kLink ? Protected() : Fail(kErrAccessDenied);
  }
  bool Create(int drive, std::string_view path, uint8_t, uint16_t& handle, bool, Make) override {
    handle = 0;
    Where w;
    if (!Locate(drive, path, w)) return false;
    // The root and existing directories cannot be created as files. An existing file falls through
    // to write-protect, the same as a new name.
    if (w.node == 0 || IsDir(w)) return Fail(kErrAccessDenied);
    return Protected();
  }
  bool Write(uint16_t handle, const void*, uint32_t, uint32_t& done) override {
    done = 0;
    if (!HandleOf(handle)) return Fail(kErrBadHandle);
    return Fail(kErrAccessDenied);  // opened for reading only
  }
  bool SetHandleTime(uint16_t handle, uint32_t) override {
    return HandleOf(handle) ? Protected() : Fail(kErrBadHandle);
  }
  bool ReplaceFile(int, std::string_view, std::string_view) override { return Protected(); }
  bool SetLabel(int drive, std::string_view) override { return DiskOf(drive) ? Protected() : false; }

  // ---- Directories and names -----------------------------------------------------------------
  bool ChDir(int drive, std::string_view path) override {
    Where w;
    if (!Locate(drive, path, w)) return false;
    if (!IsDir(w)) return Fail(kErrPathNotFound);
    std::vector<std::string> parts;
    for (int32_t n = w.node; n > 0; n = NodeAt(*w.disk, n).parent) parts.push_back(NodeAt(*w.disk, n).name);
    // The names were gathered from the leaf upwards and are reversed here: for \A\B parts holds B,
    // A and cur becomes A, B. The root leaves cur empty.
    g.drives[drive].cur.assign(parts.rbegin(), parts.rend());
    return Succeed();
  }
  bool GetCurDir(int drive, std::string& path) override {
    path.clear();
    Archive* a = DiskOf(drive);
    if (!a) return false;
    const std::string full = PathOf(drive, *a, CurNode(drive, *a), false);
    // Cuts off the letter, colon and backslash, so the root gives an empty path.
    path = full.substr(3);
    return Succeed();
  }
  bool Truename(int drive, std::string_view path, int kind, std::string& result) override {
    result.clear();
    Where w;
    // Kind 0 accepts a missing leaf and returns the path it would have; the other kinds need an
    // existing entry, and kind 2 spells it in long names.
    if (kind == 0 ? !Locate(drive, path, w) : !LocateExisting(drive, path, w)) return false;
    if (w.node >= 0) {
      result = PathOf(drive, *w.disk, w.node, kind == 2);
    } else {
      result = PathOf(drive, *w.disk, w.parent, false);
      // The root's path already ends in a backslash, other directories' paths do not.
      if (result.back() != '\\') result += '\\';
      result += UpcaseText(w.leaf);
    }
    return Succeed();
  }
  bool GetAttr(int drive, std::string_view path, uint8_t& attr) override {
    attr = 0;
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    attr = AttrOf(NodeAt(*w.disk, w.node));
    return Succeed();
  }
  bool PathTimes(int drive, std::string_view path, int action, uint32_t& value) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    const Node& n = NodeAt(*w.disk, w.node);
    // Actions 4, 6 and 8 read the modification, access and creation time. A missing access or
    // creation time gives 0, while modification falls back to the archive's time. Other actions
    // are refused as changes.
    switch (action) {
      case 4: value = TimeOf(*w.disk, n.mtime); return Succeed();
      case 6: value = n.atime >= 0 ? host::PackTime(n.atime) & 0xFFFF0000u : 0; return Succeed();
      case 8: value = n.btime >= 0 ? host::PackTime(n.btime) : 0; return Succeed();
      default: return Protected();
    }
  }
  bool DirWithin(std::string_view inner, std::string_view outer) override {
    const DriveRef di = DriveOf(inner), dout = DriveOf(outer);
    if (di.drive != dout.drive) return false;
    Where a, b;
    if (!LocateExisting(di.drive, inner, a) || !LocateExisting(dout.drive, outer, b)) return false;
    // A directory counts as within itself, since the climb from inner starts at inner.
    return a.disk->index.Within(a.node, b.node);
  }
  // A member as the archive file's host path and its path inside.
  bool PathBytes(int drive, std::string_view path, std::string& bytes) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    std::string inside;
    for (int32_t n = w.node; n > 0; n = NodeAt(*w.disk, n).parent) inside = "/" + NodeAt(*w.disk, n).name + inside;
    bytes = g.drives[drive].path + inside;
    return Succeed();
  }
  bool SameFile(std::string_view a, std::string_view b) override {
    const DriveRef da = DriveOf(a), db = DriveOf(b);
    Where wa, wb;
    // Equality goes by node, so two hard-linked names in one archive are different files here
    // although they read the same data.
    return da.drive == db.drive && LocateExisting(da.drive, a, wa) && LocateExisting(db.drive, b, wb) &&
           wa.node == wb.node;
  }
  // Links are never followed: walks leave them out.
  bool NoDescend(std::string_view path, const DosSearchRec*) override {
    // The question is asked in the middle of other work, so the error left by a failed lookup must
    // not show; a path that cannot be found counts as no link.
    const uint16_t keep = LastDosError;
    Where w;
    const bool link = LocateExisting(DriveOf(path).drive, path, w) && NodeAt(*w.disk, w.node).kind == Kind::kLink;
    LastDosError = keep;
    return link;
  }

  // ---- Handles -------------------------------------------------------------------------------
  bool Open(int drive, std::string_view path, uint8_t mode, uint16_t& handle) override {
    handle = 0;
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    if (IsDir(w) || w.node == 0) return Fail(kErrAccessDenied);
    // The low three bits hold the access mode; the bits above them are not looked at.
    if ((mode & 7) != kOpenRead) return Protected();
    for (int i = 0; i < kHandles; ++i) {
      Handle& h = g.handles[i];
      if (h.member) continue;
      h.member = Member::Open(g.drives[drive].disk, w.node);
      // The slot stays free after a failed open, because its member is still null.
      if (!h.member) return false;
      h.drive = drive;
      handle = static_cast<uint16_t>(kHandleBase + i);
      return Succeed();
    }
    return Fail(kErrTooManyOpen);
  }
  bool OwnsHandle(uint16_t handle) const override {
    // Goes by range alone, so a closed handle still counts as one of these and the operations on
    // it answer with the bad-handle error.
    return handle >= kHandleBase && handle < kHandleBase + kHandles;
  }
  bool Close(uint16_t handle) override {
    Handle* h = HandleOf(handle);
    if (!h) return Fail(kErrBadHandle);
    *h = Handle();
    return Succeed();
  }
  bool Read(uint16_t handle, void* buffer, uint32_t count, uint32_t& done) override {
    done = 0;
    Handle* h = HandleOf(handle);
    if (!h) return Fail(kErrBadHandle);
    return h->member->Read(buffer, count, done);
  }
  bool Seek(uint16_t handle, int64_t offset, int origin, uint64_t& position) override {
    position = 0;
    Handle* h = HandleOf(handle);
    if (!h) return Fail(kErrBadHandle);
    Member& m = *h->member;
    // An unknown origin gives base -1 and is refused. With size 100, origin 2 and offset -10 the
    // position becomes 90; origin 0 with offset -1 fails and leaves the old position. Positions
    // past the end are accepted.
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(m.pos)
                       : origin == 2 ? static_cast<int64_t>(m.size()) : -1;
    if (base < 0) return Fail(kErrInvalidFunction);
    if (base + offset < 0) return Fail(kErrInvalidParam);
    m.pos = static_cast<uint64_t>(base + offset);
    position = m.pos;
    return Succeed();
  }
  bool GetHandleTime(uint16_t handle, uint32_t& packed) override {
    packed = 0;
    Handle* h = HandleOf(handle);
    if (!h) return Fail(kErrBadHandle);
    const Member& m = *h->member;
    // Takes the time from the archive the member was opened in, which need not be the one now in
    // the drive.
    packed = TimeOf(m.archive(), NodeAt(m.archive(), m.node()).mtime);
    return Succeed();
  }
  bool Commit(uint16_t handle) override { return HandleOf(handle) ? Succeed() : Fail(kErrBadHandle); }

  bool CopyTarget(int drive, uint16_t, std::string_view target, HostTargetInfo& info, uint16_t*) override {
    Where w;
    if (!Locate(drive, target, w)) return false;
    // A missing target is a success and leaves info as the caller passed it.
    if (w.node < 0) return Succeed();
    info.exists = true;
    info.plainFile = !IsDir(w);
    return Succeed();
  }

  // ---- The drive as a whole ------------------------------------------------------------------
  bool DiskSpace(int drive, uint64_t& freeBytes, uint64_t& totalBytes) override {
    freeBytes = totalBytes = 0;
    Archive* a = DiskOf(drive);
    if (!a) return Fail(kErrInvalidDrive);
    // The sum of the file sizes as unpacked, which can be more than the archive file occupies;
    // free space is reported as 0.
    totalBytes = a->index.dataBytes;
    return Succeed();
  }
  int DriveType(int drive, int&) override {
    struct stat st;
    // Checks that the file is there without reading the index, so a file that cannot be loaded as
    // an archive still gives 6.
    return drive >= 0 && drive < kDrives && ::stat(g.drives[drive].path.c_str(), &st) == 0 ? 6 : 10;
  }
  bool GetLabel(int drive, std::string& label) override {
    label.clear();
    // A ready drive reports that no label exists; otherwise the error set by DiskOf stands.
    return DiskOf(drive) ? Fail(kErrNoMoreFiles) : false;
  }
  bool VolumeInfo(int drive, std::string& fsName, uint16_t& flags) override {
    Archive* a = DiskOf(drive);
    if (!a) return Fail(kErrInvalidDrive);
    fsName = a->index.fsName;
    flags = 0x0002 | 0x0004 | 0x4000;
    return Succeed();
  }

};

}  // namespace

// The object carries no data of its own; mappings, handles and searches are in g, shared by
// whoever calls this.
Drive& ArchiveDrives() {
  static ArchiveFileDrives kind;
  return kind;
}

bool IsArchiveFile(const std::string& hostPath) { return arc::LooksLikeArchive(hostPath); }

}  // namespace quim
