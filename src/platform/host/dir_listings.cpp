// The per-directory listing cache: listings read once and reused, kept current in place by
// inotify watches for the directories Quim changes, and checked by their time stamps for the
// rest.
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
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "platform/cp437.h"
#include "platform/host/host_files.h"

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

struct ListingCache {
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
  bool ownChange = false;  // Quim changed a directory since the events were last read
  bool outsideTurn = false;  // the program looked at the keyboard since then
  int64_t lastDrainNs = 0;
};
ListingCache g;

int64_t Ns(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

int64_t NowNs() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return Ns(t);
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

// Drops a listing. keepResolutions: its directory did not change (the listing gives way to
// newer ones), or what changed is on no directory's way.
void Forget(const std::string& dir, bool keepResolutions = false) {
  auto it = g.dirs.find(dir);
  if (it == g.dirs.end()) return;
  if (!keepResolutions) ForgetResolutions();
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
  while (g.dirs.size() > kCachedDirs) Forget(g.order.back(), true);
}

void IndexEntry(Listing& l, int i) {
  const NameEntry& e = l.entries[static_cast<std::size_t>(i)];
  l.byHost.emplace(e.host, i);
  l.byLong.emplace(e.upperLong, i);
  l.byAlias.emplace(e.alias, i);
}

void BuildIndex(Listing& l) {
  NameListing(l);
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
  l->dirsNamed = old.dirsNamed;
  l->othersNamed = old.othersNamed;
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
    if (movedIn && ::fstatat(AT_FDCWD, JoinHost(l.dir, host).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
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
    if (::fstatat(AT_FDCWD, JoinHost(l.dir, host).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return;  // gone again; its removal follows in the queue
    one[0].dtype = IFTODT(st.st_mode);
    one[0].dino = one[0].ino = st.st_ino;
  }
  if (one[0].dtype != DT_REG) ForgetResolutions();  // may be a directory on someone's way
  one[0].host = host;
  AssignAliases(one, AliasMemoryOf(l.dir), NameWhich::kAll);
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
  if (g.notifyFd < 0 || g.wantWatch.empty() || !g.wantWatch.count(dir) || !WatchableFs(fd, dev)) return -1;
  int watch = ::inotify_add_watch(g.notifyFd, dir.c_str(), kWatchMask);
  if (watch < 0) return -1;
  auto& dirs = g.watched[watch];
  if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  return watch;
}

}  // namespace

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
    // Room for the whole buffer's names at once: one allocation for most directories.
    std::size_t records = 0;
    for (long pos = 0; pos < n; ++records) pos += reinterpret_cast<struct linux_dirent64*>(buf + pos)->d_reclen;
    auto& entries = l->entries;
    if (entries.capacity() < entries.size() + records)
      entries.reserve(std::max(entries.size() + records, 2 * entries.capacity()));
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
  Remember(dir, l);
  return l;
}

void NameListing(Listing& l, bool dirsOnly) {
  if (l.othersNamed || (dirsOnly && l.dirsNamed)) return;
  // The tails count over files and directories alike: naming the directories names every
  // entry, and a later search for files finds nothing left to do.
  AssignAliases(l.entries, AliasMemoryOf(l.dir), dirsOnly ? NameWhich::kDirs : NameWhich::kAll);
  l.dirsNamed = l.othersNamed = true;
}

void NoteOwnChange() { g.ownChange = true; }

namespace {

// A plain file came or went in a directory no watch keeps: its listing goes, and it is
// watched from its next read on. A plain file is on no directory's way: the resolutions
// hold, as they do for a watched listing.
void ForgetPlainChange(const std::string& dir) {
  g.ownChange = true;
  Forget(dir, true);
  g.wantWatch.insert(dir);
}

}  // namespace

// A watched listing takes Quim's own create or remove in place at once (its event, when it
// comes, finds it done); any other is forgotten.
void NoteCreated(const std::string& dir, const std::string& name, unsigned char type) {
  auto it = g.dirs.find(dir);
  if (it != g.dirs.end() && it->second.first->watch >= 0) return AddName(*it->second.first, name, false, type);
  if (type != DT_REG) return InvalidateDir(dir);
  ForgetPlainChange(dir);
}

void NoteRemoved(const std::string& dir, const std::string& name, unsigned char type) {
  auto it = g.dirs.find(dir);
  if (it != g.dirs.end() && it->second.first->watch >= 0) return RemoveName(dir, *it->second.first, name);
  if (type != DT_REG) return InvalidateDir(dir);
  ForgetPlainChange(dir);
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

std::vector<int> EntriesByLong(Listing& l, const std::string& upperLong) {
  if (!l.indexed) BuildIndex(l);
  std::vector<int> out;
  auto [from, to] = l.byLong.equal_range(upperLong);
  for (auto it = from; it != to; ++it) out.push_back(it->second);
  return out;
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

void TakeNews() { Drain(); }

bool StillCached(const std::string& dir, const Listing& listing) {
  auto it = g.dirs.find(dir);
  return it != g.dirs.end() && it->second.first.get() == &listing;
}

std::shared_ptr<Listing> WatchedListing(const std::string& dir) {
  auto it = g.dirs.find(dir);
  return it != g.dirs.end() && it->second.first->watch >= 0 ? it->second.first : nullptr;
}

std::shared_ptr<Listing> ListingWithNews(const std::string& dir) {
  g.outsideTurn = true;
  Drain();
  auto it = g.dirs.find(dir);
  return it != g.dirs.end() ? it->second.first : nullptr;
}

}  // namespace quim::host

void quim::host::FolderDrives::NoteOutsideTurn() { g.outsideTurn = true; }
