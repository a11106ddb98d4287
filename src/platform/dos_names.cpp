// DOS names over host names: the per-directory listing cache, the identities of listed
// entries, path resolution and wildcard matching.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "platform/cp437.h"
#include "platform/fat_drive.h"
#include "platform/host_files.h"

namespace quim::host {
namespace {

struct linux_dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// A listing that no watch keeps current is reused only when its directory last changed
// this long before it was read: a change within the same clock tick as the read would not
// move the time stamps.
constexpr int64_t kRacyNs = 1'000'000'000;
constexpr std::size_t kCachedDirs = 256;
// Removed entries stay as gaps until they are this many and half of the listing.
constexpr int kCompactAfter = 64;

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

struct Ident {
  std::string host;
  uint64_t dev = 0, ino = 0;
  bool dir = false;
};

struct NameCache {
  std::list<std::string> order;  // most recently used first
  std::unordered_map<std::string, std::pair<std::shared_ptr<Listing>, std::list<std::string>::iterator>> dirs;
  // Watches keep listings of local file systems current, changes of Quim's own and of
  // everyone else's alike. One watch may serve several host paths of one directory.
  int notifyFd = -2;  // -2 not opened yet, -1 not available
  std::unordered_map<int, std::vector<std::string>> watched;
  std::unordered_map<uint64_t, bool> watchableDev;
  // Directories that Quim changes get a watch when they are read next; a walk that only
  // reads costs no watches.
  std::unordered_set<std::string> wantWatch;
  // DOS directory paths resolved before: the host directory and its names below the base.
  // Forgotten when a directory entry comes or goes.
  std::unordered_map<std::string, std::vector<std::string>> resolved;
  // Identities handed out by searches: ref n is idents[n - 1].
  std::vector<Ident> idents;
  std::unordered_map<std::string, HostRef> identIndex;
  uint32_t staleRefs = 0;
  bool ownChange = false;  // Quim changed a directory since the events were last read
  bool outsideTurn = false;  // the program looked at the keyboard since then
  int64_t lastDrainNs = 0;
};
NameCache g;

int64_t Ns(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

int64_t NowNs() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return Ns(t);
}

std::string Child(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// File systems whose changes all pass through this kernel, so that a watch sees them.
bool WatchableFs(int fd, dev_t dev) {
  auto it = g.watchableDev.find(dev);
  if (it != g.watchableDev.end()) return it->second;
  struct statfs fs;
  bool ok = false;
  if (::fstatfs(fd, &fs) == 0) {
    switch (static_cast<uint64_t>(fs.f_type)) {
      case 0xEF53: case 0x58465342: case 0x9123683E: case 0x01021994: case 0x794C7630:
      case 0xF2F52010: case 0x4D44: case 0x2011BAB0: case 0x5346544E: case 0x7366746E:
      case 0x2FC12FC1: case 0x3153464A: case 0x52654973: case 0x858458F6: case 0x73717368:
      case 0x9660: case 0x15013346: case 0xCA451A4E: case 0x482B: case 0x3434:
        ok = true;
        break;
      default:
        break;
    }
  }
  g.watchableDev.emplace(dev, ok);
  return ok;
}

void Unwatch(const std::string& dir, int watch) {
  if (watch < 0) return;
  auto it = g.watched.find(watch);
  if (it == g.watched.end()) return;
  auto& dirs = it->second;
  dirs.erase(std::remove(dirs.begin(), dirs.end(), dir), dirs.end());
  if (dirs.empty()) {
    ::inotify_rm_watch(g.notifyFd, watch);
    g.watched.erase(it);
  }
}

constexpr std::size_t kResolvedDirs = 4096;

void ForgetResolutions() { g.resolved.clear(); }

void Forget(const std::string& dir) {
  auto it = g.dirs.find(dir);
  if (it == g.dirs.end()) return;
  ForgetResolutions();
  Unwatch(dir, it->second.first->watch);
  it->second.first->watch = -1;
  g.order.erase(it->second.second);
  g.dirs.erase(it);
}

void Remember(const std::string& dir, std::shared_ptr<Listing> l) {
  auto it = g.dirs.find(dir);
  if (it != g.dirs.end()) {
    if (it->second.first->watch != l->watch) Unwatch(dir, it->second.first->watch);
    g.order.erase(it->second.second);
    g.dirs.erase(it);
  }
  g.order.push_front(dir);
  g.dirs.emplace(dir, std::make_pair(std::move(l), g.order.begin()));
  while (g.dirs.size() > kCachedDirs) Forget(g.order.back());
}

void IndexEntry(Listing& l, int i) {
  const NameEntry& e = l.entries[static_cast<std::size_t>(i)];
  l.byHost.emplace(e.host, i);
  l.byLong.emplace(e.upperLong, i);
  l.byAlias.emplace(e.alias, i);
}

void BuildIndex(Listing& l) {
  l.byHost.clear();
  l.byLong.clear();
  l.byAlias.clear();
  l.byHost.reserve(l.entries.size());
  l.byLong.reserve(l.entries.size());
  l.byAlias.reserve(l.entries.size());
  for (int i = 0; i < static_cast<int>(l.entries.size()); ++i)
    if (!l.entries[static_cast<std::size_t>(i)].gone) IndexEntry(l, i);
  l.indexed = true;
}

// A listing without its gaps, as a new object: searches running over the old one keep it.
void Compact(const std::string& dir, Listing& old) {
  auto l = std::make_shared<Listing>();
  l->dir = old.dir;
  l->dev = old.dev;
  l->ino = old.ino;
  l->mtimeNs = old.mtimeNs;
  l->ctimeNs = old.ctimeNs;
  l->trusted = old.trusted;
  l->noXattr = old.noXattr;
  l->listedAtNs = old.listedAtNs;
  l->watch = old.watch;
  l->entries.reserve(old.entries.size() - static_cast<std::size_t>(old.gaps));
  // Copied, not moved: a search running over the old listing goes on over it unchanged.
  for (const NameEntry& e : old.entries)
    if (!e.gone) l->entries.push_back(e);
  old.watch = -1;
  BuildIndex(*l);
  auto it = g.dirs.find(dir);
  if (it != g.dirs.end()) it->second.first = std::move(l);
}

// A name that came (created, or moved in). One already listed either was put in place by
// Quim's own change before its event came (created) or was replaced by a rename (moved in:
// looked at again). known: its type when Quim made it, else -1 (looked at).
void AddName(Listing& l, std::string_view name, bool movedIn, int known = -1) {
  if (!l.indexed) BuildIndex(l);
  std::string host(name);
  auto h = l.byHost.find(host);
  if (h != l.byHost.end()) {
    NameEntry& e = l.entries[static_cast<std::size_t>(h->second)];
    e.storedAttr = -2;
    struct stat st;
    if (movedIn && ::fstatat(AT_FDCWD, Child(l.dir, host).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      e.dtype = IFTODT(st.st_mode);
      e.dino = st.st_ino;
    }
    return;
  }
  std::vector<NameEntry> one(1);
  if (known >= 0) {
    one[0].dtype = static_cast<unsigned char>(known);
  } else {
    struct stat st;
    if (::fstatat(AT_FDCWD, Child(l.dir, host).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return;  // gone again; its removal follows in the queue
    one[0].dtype = IFTODT(st.st_mode);
    one[0].dino = one[0].ino = st.st_ino;
  }
  if (one[0].dtype != DT_REG) ForgetResolutions();  // may be a directory on someone's way
  one[0].host = host;
  AssignAliases(one, AliasMemoryOf(l.dir));
  l.entries.push_back(std::move(one[0]));
  IndexEntry(l, static_cast<int>(l.entries.size()) - 1);
}

// What a watch says of attributes: what was read of them no longer holds.
void AttributesChanged(Listing& l, std::string_view name) {
  if (!l.indexed) BuildIndex(l);
  auto h = l.byHost.find(std::string(name));
  if (h != l.byHost.end()) l.entries[static_cast<std::size_t>(h->second)].storedAttr = -2;
}

void EraseIndexed(std::unordered_multimap<std::string, int>& map, const std::string& key, int i) {
  auto [from, to] = map.equal_range(key);
  for (auto it = from; it != to; ++it)
    if (it->second == i) {
      map.erase(it);
      return;
    }
}

void RemoveName(const std::string& dir, Listing& l, std::string_view name) {
  if (!l.indexed) BuildIndex(l);
  auto h = l.byHost.find(std::string(name));
  if (h == l.byHost.end()) return;
  int i = h->second;
  NameEntry& e = l.entries[static_cast<std::size_t>(i)];
  l.byHost.erase(h);
  EraseIndexed(l.byLong, e.upperLong, i);
  l.byAlias.erase(e.alias);
  e.gone = true;
  if (e.dtype != DT_REG) ForgetResolutions();
  if (++l.gaps >= kCompactAfter && l.gaps * 2 >= static_cast<int>(l.entries.size())) Compact(dir, l);
}

// Applies what the watches saw since the last look.
// Events are read when Quim changed something itself (so that the change is in place at
// once), else at most every kDrainNs: a burst of look-ups costs no read each.
constexpr int64_t kDrainNs = 20'000'000;

void Drain() {
  if (g.notifyFd < 0 || g.watched.empty()) return;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  const int64_t now = Ns(t);
  if (!g.ownChange && !g.outsideTurn && now - g.lastDrainNs < kDrainNs) return;
  g.ownChange = g.outsideTurn = false;
  g.lastDrainNs = now;
  alignas(struct inotify_event) char buf[32 * 1024];
  for (;;) {
    ssize_t n = ::read(g.notifyFd, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t pos = 0; pos < n;) {
      auto* ev = reinterpret_cast<struct inotify_event*>(buf + pos);
      pos += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        // Events were lost: nothing cached can be trusted.
        while (!g.order.empty()) Forget(g.order.back());
        continue;
      }
      auto w = g.watched.find(ev->wd);
      if (w == g.watched.end()) continue;
      std::vector<std::string> dirs = w->second;
      for (const std::string& dir : dirs) {
        auto it = g.dirs.find(dir);
        if (it == g.dirs.end()) continue;
        Listing& l = *it->second.first;
        if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
          Forget(dir);
          continue;
        }
        if (ev->len == 0) continue;
        std::string_view name(ev->name);
        if (ev->mask & (IN_CREATE | IN_MOVED_TO)) AddName(l, name, (ev->mask & IN_MOVED_TO) != 0);
        else if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) RemoveName(dir, l, name);
        else if (ev->mask & IN_ATTRIB) AttributesChanged(l, name);
      }
    }
  }
}

int WatchDir(const std::string& dir, int fd, dev_t dev) {
  if (g.notifyFd == -2) g.notifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (g.notifyFd < 0 || !g.wantWatch.count(dir) || !WatchableFs(fd, dev)) return -1;
  int watch = ::inotify_add_watch(g.notifyFd, dir.c_str(), kWatchMask);
  if (watch < 0) return -1;
  auto& dirs = g.watched[watch];
  if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  return watch;
}

}  // namespace

HostRef RegisterHost(const std::string& host, uint64_t dev, uint64_t ino, bool dir) {
  std::string key(16, '\0');
  std::memcpy(key.data(), &dev, 8);
  std::memcpy(key.data() + 8, &ino, 8);
  key += host;
  auto [it, added] = g.identIndex.try_emplace(std::move(key), 0);
  if (added) {
    g.idents.push_back(Ident{host, dev, ino, dir});
    it->second = static_cast<HostRef>(g.idents.size());
  }
  return it->second;
}

std::shared_ptr<Listing> GetListing(const std::string& dir, int fd, const struct stat* known) {
  Drain();
  auto it = g.dirs.find(dir);
  if (it != g.dirs.end() && it->second.first->watch >= 0) {
    auto keep = it->second.first;
    g.order.splice(g.order.begin(), g.order, it->second.second);
    return keep;
  }
  struct stat st;
  if (known) {
    st = *known;
  } else if (::stat(dir.c_str(), &st) != 0) {
    FailErrno(errno == ENOENT ? ENOTDIR : errno);
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    Fail(kErrPathNotFound);
    return nullptr;
  }
  if (it != g.dirs.end()) {
    const Listing& l = *it->second.first;
    if (l.trusted && l.dev == st.st_dev && l.ino == st.st_ino && l.mtimeNs == Ns(st.st_mtim) &&
        l.ctimeNs == Ns(st.st_ctim)) {
      auto keep = it->second.first;
      g.order.splice(g.order.begin(), g.order, it->second.second);
      return keep;
    }
  }
  auto l = std::make_shared<Listing>();
  l->dir = dir;
  l->dev = st.st_dev;
  l->ino = st.st_ino;
  l->mtimeNs = Ns(st.st_mtim);
  l->ctimeNs = Ns(st.st_ctim);
  l->listedAtNs = NowNs();
  l->trusted = std::max(l->mtimeNs, l->ctimeNs) < l->listedAtNs - kRacyNs;
  int own = -1;
  if (fd < 0) {
    own = fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      FailErrno(errno);
      return nullptr;
    }
  }
  // The watch goes on before the read: a change in between shows up twice, which the
  // events take in their stride, but never not at all.
  l->watch = WatchDir(dir, fd, st.st_dev);
  // getdents64 straight on the descriptor: one buffer, no second descriptor for readdir.
  alignas(8) static char buf[64 * 1024];
  int err = 0;
  for (;;) {
    long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    for (long pos = 0; pos < n;) {
      auto* e = reinterpret_cast<struct linux_dirent64*>(buf + pos);
      pos += e->d_reclen;
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      NameEntry& ne = l->entries.emplace_back();
      ne.host = name;
      ne.dtype = e->d_type;
      ne.ino = ne.dino = e->d_ino;
    }
  }
  if (own >= 0) ::close(own);
  if (err != 0) {
    Unwatch(dir, l->watch);
    FailErrno(err);
    return nullptr;
  }
  AssignAliases(l->entries, AliasMemoryOf(dir));
  Remember(dir, l);
  return l;
}

void NoteOwnChange() { g.ownChange = true; }

// A watched listing takes Quim's own create or remove in place at once (its event, when it
// comes, finds it done); any other is forgotten.
void NoteCreated(const std::string& dir, const std::string& name, unsigned char type) {
  auto it = g.dirs.find(dir);
  if (it == g.dirs.end() || it->second.first->watch < 0) return InvalidateDir(dir);
  AddName(*it->second.first, name, false, type);
}

void NoteRemoved(const std::string& dir, const std::string& name) {
  auto it = g.dirs.find(dir);
  if (it == g.dirs.end() || it->second.first->watch < 0) return InvalidateDir(dir);
  RemoveName(dir, *it->second.first, name);
}

void InvalidateDir(const std::string& dir) {
  // A watched listing learns of the change from its watch, in place.
  g.ownChange = true;
  auto it = g.dirs.find(dir);
  if (it != g.dirs.end() && it->second.first->watch >= 0) return;
  Forget(dir);
  ForgetResolutions();
  g.wantWatch.insert(dir);
}

void InvalidateAll() {
  while (!g.order.empty()) Forget(g.order.back());
  if (g.notifyFd >= 0) ::close(g.notifyFd);
  g.notifyFd = -2;
  g.watched.clear();
  g.watchableDev.clear();
  g.wantWatch.clear();
  ForgetResolutions();
  ForgetAliasMemories();
}

int LookupName(Listing& l, std::string_view component) {
  if (!l.indexed) BuildIndex(l);
  auto h = l.byHost.find(Cp437ToUtf8(component));
  if (h != l.byHost.end()) return h->second;
  std::string upper = UpcaseText(component);
  // A long name that several entries share names none of them.
  auto [from, to] = l.byLong.equal_range(upper);
  if (from != to && std::next(from) == to) return from->second;
  auto a = l.byAlias.find(upper);
  if (a != l.byAlias.end()) return a->second;
  return -1;
}

int EntryByHost(Listing& l, const std::string& host) {
  if (!l.indexed) BuildIndex(l);
  auto h = l.byHost.find(host);
  return h == l.byHost.end() ? -1 : h->second;
}

std::vector<int> NamedEntries(Listing& l, std::string_view pattern, bool lfn) {
  if (!l.indexed) BuildIndex(l);
  std::vector<int> out;
  auto take = [&](std::string_view name) {
    const std::string upper = UpcaseText(name);
    if (auto a = l.byAlias.find(upper); a != l.byAlias.end()) out.push_back(a->second);
    if (!lfn) return;
    if (auto h = l.byHost.find(Cp437ToUtf8(name)); h != l.byHost.end()) out.push_back(h->second);
    auto [from, to] = l.byLong.equal_range(upper);
    for (auto it = from; it != to; ++it) out.push_back(it->second);
  };
  take(pattern);
  // "NAME." also names NAME, which has no extension.
  if (!pattern.empty() && pattern.back() == '.') take(pattern.substr(0, pattern.size() - 1));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string DosNameOf(const std::string& dir, const std::string& hostName, bool shortForm) {
  uint16_t keep = LastDosError;
  auto listing = GetListing(dir);
  LastDosError = keep;
  if (listing) {
    if (!listing->indexed) BuildIndex(*listing);
    auto it = listing->byHost.find(hostName);
    if (it != listing->byHost.end()) {
      const NameEntry& e = listing->entries[static_cast<std::size_t>(it->second)];
      return shortForm ? e.alias : e.longName;
    }
  }
  std::string name = Utf8ToCp437(hostName);
  return shortForm ? UpcaseText(name) : name;
}

// ---- Identity -----------------------------------------------------------------------------

namespace {

// What a component carries after its shown name: "\0=n" (that very entry) or "\0+n" (the
// host name of entry n, for a new entry).
struct Token {
  char kind = 0;
  const Ident* ident = nullptr;
};

// Splits a component into its shown name and its token; false for a malformed one (a token
// cut short by a store that was too small among them: the closing NUL is missing).
bool SplitToken(std::string_view comp, std::string_view& name, Token& t) {
  t = Token();
  std::size_t nul = comp.find('\0');
  name = comp.substr(0, nul);
  if (nul == std::string_view::npos) return true;
  std::string_view rest = comp.substr(nul + 1);
  if (rest.size() < 3 || (rest[0] != '=' && rest[0] != '+') || rest.back() != '\0') return false;
  uint64_t n = 0;
  for (char c : rest.substr(1, rest.size() - 2)) {
    if (c < '0' || c > '9' || n > g.idents.size()) return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n == 0 || n > g.idents.size()) return false;
  t.kind = rest[0];
  t.ident = &g.idents[n - 1];
  return true;
}

constexpr int kGone = -1;  // the entry a component named by identity is no longer there

struct Found {
  std::string host;
  unsigned char dtype = DT_UNKNOWN;
  bool statted = false;
  bool isLink = false;
  struct stat st {};   // what it leads to (a link's target)
  struct stat own {};  // the entry itself
};

int StatChild(const std::string& dir, const std::string& name, Found& f) {
  std::string full = Child(dir, name);
  if (full.size() >= PATH_MAX) return ENAMETOOLONG;
  if (::lstat(full.c_str(), &f.st) != 0) return errno;
  f.own = f.st;
  f.host = name;
  f.statted = true;
  f.isLink = S_ISLNK(f.st.st_mode);
  f.dtype = IFTODT(f.st.st_mode);
  if (f.isLink) {
    struct stat target;
    if (::stat(full.c_str(), &target) == 0) f.st = target;  // a dangling link keeps its own data
  }
  return 0;
}

// Looks for a DOS component in a host directory. 0 when found, ENOENT when absent, kGone
// when it names by identity an entry that was replaced or removed, another errno when the
// directory cannot be searched. A leaf is always looked at; a directory on the way only when
// its listing does not tell.
int FindInDir(const std::string& dir, std::string_view comp, bool leaf, Found& f) {
  std::string_view name;
  Token t;
  if (!SplitToken(comp, name, t)) return ENOENT;
  if (t.kind != 0) {
    const int err = StatChild(dir, t.ident->host, f);
    if (t.kind != '=') return err;
    // The entry itself: the same device and inode as the search saw, the link's own for a link.
    if (err != 0 || f.own.st_dev != t.ident->dev || f.own.st_ino != t.ident->ino) {
      ++g.staleRefs;
      return kGone;
    }
    return 0;
  }
  if (name.find('/') != std::string_view::npos) return ENOENT;
  std::string exact = Cp437ToUtf8(name);
  if (exact.size() > NAME_MAX) return ENAMETOOLONG;
  // A directory a watch keeps answers from its listing; any other is tried by the exact
  // name first (one look settles most names), then by its listing.
  auto cached = g.dirs.find(dir);
  if (cached == g.dirs.end() || cached->second.first->watch < 0) {
    int err = StatChild(dir, exact, f);
    if (err != ENOENT) return err;
  }
  std::shared_ptr<Listing> listing = GetListing(dir);
  if (!listing) return EACCES;
  int idx = LookupName(*listing, name);
  if (idx < 0 && listing->watch >= 0) {
    // A watch's news may be a few milliseconds behind: a name it does not know is looked
    // for again once the news is in, and on the disk before it counts as absent.
    g.outsideTurn = true;
    Drain();
    auto again = g.dirs.find(dir);
    if (again == g.dirs.end()) return StatChild(dir, exact, f);
    listing = again->second.first;
    idx = LookupName(*listing, name);
    if (idx < 0) return StatChild(dir, exact, f);
  }
  if (idx < 0) return ENOENT;
  const NameEntry& e = listing->entries[static_cast<std::size_t>(idx)];
  if (leaf || e.dtype != DT_DIR) return StatChild(dir, e.host, f);
  f.host = e.host;
  f.dtype = e.dtype;
  return 0;
}

// A path taken apart by its text alone: where it starts and the names below that.
struct ParsedPath {
  bool hostMode = false;
  int drive = -1;
  std::string base;                // host root the names hang from
  std::vector<std::string> parts;  // host names of the starting directory below base
  std::vector<std::string> names;  // the DOS components still to find, '.' and '..' gone
};

bool ParsePath(std::string_view path, ParsedPath& p) {
  p.hostMode = !path.empty() && path[0] == '/';
  p.drive = CurrentDrive();
  std::string_view rest = path;
  if (!p.hostMode && path.size() >= 2 && path[1] == ':') {
    char c = path[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') return Fail(kErrInvalidDrive);
    p.drive = c - 'A';
    rest = path.substr(2);
  }
  if (!p.hostMode && Root(p.drive).empty()) return Fail(kErrInvalidDrive);
  bool absolute = p.hostMode || (!rest.empty() && rest[0] == '\\');
  if (!absolute) p.parts = CurDirParts(p.drive);
  p.base = p.hostMode ? std::string("/") : Root(p.drive);
  // '.' and '..' by the text, as DOS takes them.
  std::size_t i = 0;
  while (i <= rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && rest[j] != '\\' && !(p.hostMode && rest[j] == '/')) ++j;
    std::string_view c = rest.substr(i, j - i);
    i = j + 1;
    std::string_view shown;
    Token t;
    if (!SplitToken(c, shown, t)) return Fail(kErrPathNotFound);
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!p.names.empty()) p.names.pop_back();
      else if (!p.parts.empty()) p.parts.pop_back();
      else if (!p.hostMode) return Fail(kErrPathNotFound);
      continue;
    }
    p.names.emplace_back(c);
  }
  return true;
}

// The host name a component stands for by its text alone.
std::string HostNameOf(std::string_view comp) {
  std::string_view name;
  Token t;
  SplitToken(comp, name, t);
  return t.kind ? t.ident->host : Cp437ToUtf8(name);
}

}  // namespace

bool ExactHostPath(std::string_view path, std::string& host) {
  host.clear();
  ParsedPath p;
  uint16_t keep = LastDosError;
  bool ok = ParsePath(path, p);
  LastDosError = keep;
  if (!ok) return false;
  std::vector<std::string> all = p.parts;
  for (const std::string& c : p.names) all.push_back(HostNameOf(c));
  host = JoinHost(p.base, all);
  return true;
}

bool Resolve(std::string_view path, Resolved& r) {
  r = Resolved();
  Drain();
  ParsedPath p;
  if (!ParsePath(path, p)) return false;
  const std::string& base = p.base;
  std::vector<std::string>& parts = p.parts;
  std::vector<std::string>& names = p.names;
  std::string dir = JoinHost(base, parts);
  std::string last;
  bool lastIsName = !names.empty();
  if (lastIsName) {
    last = names.back();
    names.pop_back();
  }
  // The directories on the way up to the first one named by identity are looked up in the
  // resolutions remembered (names spelled by reference to a host name resolve the same way
  // each time); an identity is checked anew on every call.
  std::size_t plain = 0;
  while (plain < names.size() && names[plain].find(std::string_view("\0=", 2)) == std::string::npos) ++plain;
  std::size_t from = 0;
  std::string key;
  if (plain > 0) {
    key = dir;
    for (std::size_t k = 0; k < plain; ++k) {
      key += '\\';
      key += names[k];
    }
    auto hit = g.resolved.find(key);
    if (hit != g.resolved.end()) {
      parts = hit->second;
      dir = JoinHost(base, parts);
      from = plain;
    }
  }
  for (std::size_t k = from; k < names.size(); ++k) {
    Found f;
    int err = FindInDir(dir, names[k], false, f);
    if (err == kGone || err == ENOENT) return Fail(kErrPathNotFound);
    if (err != 0) return Fail(DosErrorOf(err));
    if (!(f.statted ? S_ISDIR(f.st.st_mode) : f.dtype == DT_DIR)) return Fail(kErrPathNotFound);
    parts.push_back(f.host);
    dir = JoinHost(base, parts);
    if (dir.size() >= PATH_MAX) return Fail(kErrPathNotFound);
    if (k + 1 == plain && from == 0) {
      if (g.resolved.size() >= kResolvedDirs) ForgetResolutions();
      g.resolved.emplace(key, parts);
    }
  }
  if (lastIsName) {
    std::string_view shown;
    Token t;
    SplitToken(last, shown, t);
    r.typedLeaf = std::string(shown);
    r.parent = dir;
    Found f;
    int err = FindInDir(dir, last, true, f);
    if (err == 0) {
      r.exists = true;
      r.leaf = f.host;
      r.st = f.st;
      r.isLink = f.isLink;
      parts.push_back(f.host);
    } else if (err == kGone) {
      return Fail(t.ident->dir ? kErrPathNotFound : kErrFileNotFound);
    } else if (err == ENOENT) {
      if (t.kind == '+') r.makeName = t.ident->host;
    } else {
      return FailErrno(err);
    }
    r.parts = parts;
    r.host = Child(dir, r.exists ? r.leaf : !r.makeName.empty() ? r.makeName : Cp437ToUtf8(shown));
  } else {
    // The path names a directory by itself: the root, '.', '..' or a trailing backslash.
    r.parts = parts;
    r.host = dir;
    if (parts.empty()) {
      r.isRoot = true;
      r.parent = dir;
    } else {
      r.leaf = parts.back();
      r.parent = JoinHost(base, std::vector<std::string>(parts.begin(), parts.end() - 1));
      r.typedLeaf = Utf8ToCp437(r.leaf);
    }
    if (::stat(dir.c_str(), &r.st) != 0) return FailErrno(errno == ENOENT ? ENOTDIR : errno);
    r.exists = true;
  }
  if (r.host.size() >= PATH_MAX) return Fail(kErrPathNotFound);
  if (p.hostMode) {
    std::vector<std::string> below;
    r.drive = DriveOfHostPath(r.exists ? r.host : r.parent, &below);
    r.parts = r.drive >= 0 ? below : r.parts;
    if (r.drive >= 0 && r.parts.empty()) r.isRoot = true;
    else if (r.drive < 0) r.isRoot = r.host == "/";
  } else {
    r.drive = p.drive;
  }
  return Succeed();
}

bool ResolveExisting(std::string_view path, Resolved& r) {
  if (!Resolve(path, r)) return false;
  if (!r.exists) return Fail(kErrFileNotFound);
  return true;
}

bool LeafToMake(const Resolved& r, bool longNames, std::string& hostName) {
  if (!r.makeName.empty() && longNames) {
    hostName = r.makeName;
    return true;
  }
  return NewLeafName(r.typedLeaf, longNames, hostName);
}

bool IsDevicePath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos || !IsNulDevice(path)) return false;
  // A host entry of a device's name is a file.
  uint16_t keep = LastDosError;
  Resolved r;
  bool file = Resolve(path, r) && r.exists;
  LastDosError = keep;
  return !file;
}

bool NewLeafName(std::string_view typed, bool longNames, std::string& hostName) {
  hostName.clear();
  if (typed.empty() || typed == "." || typed == "..") return Fail(kErrPathNotFound);
  if (longNames) {
    for (char ch : typed) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c < 0x20 || std::string_view("\"*/:<>?\\|").find(ch) != std::string_view::npos)
        return Fail(kErrPathNotFound);
    }
    hostName = Cp437ToUtf8(typed);
  } else {
    std::string up = UpcaseText(typed);
    if (!IsValid83(up)) return Fail(kErrPathNotFound);
    hostName = Cp437ToUtf8(up);
  }
  if (hostName.size() > NAME_MAX) {
    hostName.clear();
    return Fail(kErrPathNotFound);
  }
  return true;
}

void SplitLast(std::string_view path, std::string& dir, std::string& last) {
  bool hostMode = !path.empty() && path[0] == '/';
  std::size_t cut = std::string_view::npos;
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] == '\\' || (hostMode && path[i] == '/')) { cut = i; break; }
  }
  if (cut == std::string_view::npos) {
    std::size_t colon = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    dir = std::string(path.substr(0, colon));
    last = std::string(path.substr(colon));
    return;
  }
  last = std::string(path.substr(cut + 1));
  // Keep the separator of a root ("C:\", "\", "/").
  bool root = cut == 0 || (cut == 2 && path[1] == ':');
  dir = std::string(path.substr(0, root ? cut + 1 : cut));
}

bool HasWildcards(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

namespace {

// The eleven characters of a name as DOS keeps it in a directory entry.
void Fcb(std::string_view s, char out[11]) {
  std::fill(out, out + 11, ' ');
  if (s == "." || s == "..") {
    std::copy(s.begin(), s.end(), out);
    return;
  }
  std::size_t i = 0;
  int pos = 0;
  for (; i < s.size() && s[i] != '.'; ++i) {
    if (pos >= 8) continue;
    if (s[i] == '*') {
      while (pos < 8) out[pos++] = '?';
    } else {
      out[pos++] = UpcaseChar(s[i]);
    }
  }
  if (i < s.size() && s[i] == '.') {
    pos = 8;
    for (++i; i < s.size() && s[i] != '.'; ++i) {
      if (pos >= 11) break;
      if (s[i] == '*') {
        while (pos < 11) out[pos++] = '?';
      } else {
        out[pos++] = UpcaseChar(s[i]);
      }
    }
  }
}

bool Glob(std::string_view p, std::string_view s) {
  std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

bool Match83(std::string_view pattern, std::string_view name) {
  char p[11], n[11];
  Fcb(pattern, p);
  Fcb(name, n);
  for (int i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

bool MatchLong(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  std::string p = UpcaseText(pattern), s = UpcaseText(name);
  if (Glob(p, s)) return true;
  // "NAME.*" and "*." also take names without an extension.
  bool noDot = s.find('.') == std::string::npos;
  if (noDot && p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0 && Glob(p.substr(0, p.size() - 2), s))
    return true;
  if (noDot && !p.empty() && p.back() == '.' && Glob(p.substr(0, p.size() - 1), s)) return true;
  return false;
}

bool IsNulDevice(std::string_view path) {
  while (!path.empty() && path.back() == ':') path.remove_suffix(1);
  std::size_t cut = path.find_last_of("\\/:");
  std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  std::string_view base = last.substr(0, last.find('.'));
  return UpcaseText(base) == "NUL";
}

}  // namespace quim::host

namespace quim {

namespace {

// A shown name with its reference of that kind behind it ('=' identity, '+' host name).
std::string WithReference(std::string_view dosName, char kind, HostRef ref) {
  std::string out(dosName);
  if (ref == 0) return out;
  out += '\0';
  out += kind;
  out += std::to_string(ref);
  out += '\0';
  return out;
}

}  // namespace

std::string IdentifiedName(std::string_view dosName, HostRef ref) { return WithReference(dosName, '=', ref); }

std::string NamedLikeName(std::string_view dosName, HostRef ref) { return WithReference(dosName, '+', ref); }

std::string ShownPath(std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return std::string(path);
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\0' && i + 1 < path.size() && (path[i + 1] == '=' || path[i + 1] == '+')) {
      // The token up to its closing NUL, or a cut one up to the end of its component.
      std::size_t j = i + 2;
      while (j < path.size() && path[j] >= '0' && path[j] <= '9') ++j;
      if (j > i + 2) {
        i = j < path.size() && path[j] == '\0' ? j : j - 1;
        continue;
      }
    }
    out += path[i];
  }
  return out;
}

bool HostPathBytes(std::string_view dosPath, std::string& hostPath) {
  hostPath.clear();
  host::Resolved r;
  if (!host::ResolveExisting(dosPath, r)) return false;
  hostPath = r.host;
  return true;
}

}  // namespace quim

std::string quim::HostNameOfRef(HostRef ref) {
  if (ref == 0 || ref > host::g.idents.size()) return std::string();
  return host::g.idents[ref - 1].host;
}

bool quim::HostSameFile(std::string_view a, std::string_view b) {
  uint16_t keep = LastDosError;
  const int imageA = fat::ImageDriveOf(a), imageB = fat::ImageDriveOf(b);
  if (imageA >= 0 || imageB >= 0) {
    // Inside an image an entry is its full short name.
    std::string ta, tb;
    bool same = imageA == imageB && DosTruename(a, 0, ta) && DosTruename(b, 0, tb) &&
                UpcaseText(ta) == UpcaseText(tb);
    LastDosError = keep;
    return same;
  }
  host::Resolved ra, rb;
  bool same = host::ResolveExisting(a, ra) && host::ResolveExisting(b, rb) && ra.st.st_dev == rb.st.st_dev &&
              ra.st.st_ino == rb.st.st_ino;
  LastDosError = keep;
  return same;
}

uint32_t quim::HostStaleRefs() { return host::g.staleRefs; }

void quim::DosNoteOutsideTurn() { host::g.outsideTurn = true; }
