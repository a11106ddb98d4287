// DOS names over host names: 8.3 aliases, the per-directory listing cache, path
// resolution and wildcard matching.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "platform/cp437.h"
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

// A listing is reused only when its directory last changed this long before it was read:
// a change within the same clock tick as the read would not move the time stamps.
constexpr int64_t kRacyNs = 1'000'000'000;
constexpr std::size_t kCachedDirs = 256;

struct NameCache {
  std::list<std::string> order;  // most recently used first
  std::unordered_map<std::string, std::pair<std::shared_ptr<Listing>, std::list<std::string>::iterator>> dirs;
};
NameCache g;

int64_t Ns(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

int64_t NowNs() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return Ns(t);
}

void Remember(const std::string& dir, std::shared_ptr<Listing> l) {
  auto it = g.dirs.find(dir);
  if (it != g.dirs.end()) {
    g.order.erase(it->second.second);
    g.dirs.erase(it);
  }
  g.order.push_front(dir);
  g.dirs.emplace(dir, std::make_pair(std::move(l), g.order.begin()));
  while (g.dirs.size() > kCachedDirs) {
    g.dirs.erase(g.order.back());
    g.order.pop_back();
  }
}

void BuildIndex(Listing& l) {
  l.byHost.reserve(l.entries.size());
  l.byLong.reserve(l.entries.size());
  l.byAlias.reserve(l.entries.size());
  for (int i = 0; i < static_cast<int>(l.entries.size()); ++i) {
    const NameEntry& e = l.entries[i];
    l.byHost.emplace(e.host, i);
    auto [it, added] = l.byLong.try_emplace(e.upperLong, i);
    // Several names that differ only in case: the first in byte order answers.
    if (!added && e.host < l.entries[it->second].host) it->second = i;
    l.byAlias.emplace(e.alias, i);
  }
  l.indexed = true;
}

// Stem and extension of the numeric-tail alias of a long name.
void TailParts(std::string_view longName, std::string& stem, std::string& ext) {
  std::string s;
  for (char c : longName)
    if (c != ' ') s += c;
  std::size_t lead = 0;
  while (lead < s.size() && s[lead] == '.') ++lead;
  s.erase(0, lead);
  std::size_t dot = s.rfind('.');
  std::string base = dot == std::string::npos ? s : s.substr(0, dot);
  std::string tail = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  auto fold = [](std::string_view in, std::size_t max) {
    std::string out;
    for (char c : in) {
      if (out.size() == max) break;
      char u = UpcaseChar(c);
      out += IsLegal83Char(static_cast<unsigned char>(u)) ? u : '_';
    }
    return out;
  };
  stem = fold(base, 6);
  ext = fold(tail, 3);
  if (stem.empty()) stem = "_";
}

}  // namespace

bool IsLegal83Char(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  if (c >= 128) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
    case '-': case '@': case '^': case '_': case '`': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

bool IsValid83(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base)
    if (!IsLegal83Char(static_cast<unsigned char>(c))) return false;
  for (char c : ext)
    if (!IsLegal83Char(static_cast<unsigned char>(c))) return false;
  return true;
}

void AssignAliases(std::vector<NameEntry>& entries) {
  const int n = static_cast<int>(entries.size());
  for (NameEntry& e : entries) {
    e.longName = Utf8ToCp437(e.host);
    // A backslash would split the long name into two components.
    std::replace(e.longName.begin(), e.longName.end(), '\\', '?');
    e.upperLong = UpcaseText(e.longName);
    e.alias.clear();
  }
  // Names that are 8.3 once upper-cased keep themselves; among several candidates for the
  // same alias the one spelled exactly so wins, else the first in byte order.
  std::unordered_map<std::string_view, int> owner;
  owner.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    NameEntry& e = entries[i];
    if (!IsValid83(e.upperLong)) continue;
    auto [it, added] = owner.try_emplace(e.upperLong, i);
    if (added) continue;
    const NameEntry& o = entries[it->second];
    bool eExact = e.longName == e.upperLong, oExact = o.longName == o.upperLong;
    if ((eExact && !oExact) || (eExact == oExact && e.host < o.host)) it->second = i;
  }
  std::unordered_set<std::string> taken;
  taken.reserve(static_cast<std::size_t>(n) * 2);
  for (auto& [alias, i] : owner) {
    entries[i].alias = entries[i].upperLong;
    taken.insert(entries[i].alias);
  }
  std::vector<int> rest;
  for (int i = 0; i < n; ++i)
    if (entries[i].alias.empty()) rest.push_back(i);
  std::sort(rest.begin(), rest.end(), [&](int a, int b) { return entries[a].host < entries[b].host; });
  // Each stem counts on from where its last entry stopped. Numbers already given out under
  // one alias prefix are kept as runs, so a long row of taken numbers is skipped in one step
  // instead of one look-up each.
  std::unordered_map<std::string, int> counters;
  std::unordered_map<std::string, std::map<int, int>> used;  // prefix -> runs first..last
  auto firstFree = [](std::map<int, int>& runs, int from) {
    auto it = runs.upper_bound(from);
    if (it != runs.begin()) {
      auto prev = std::prev(it);
      if (prev->second >= from) from = prev->second + 1;
    }
    while (it != runs.end() && it->first == from) {
      from = it->second + 1;
      ++it;
    }
    return from;
  };
  auto markUsed = [](std::map<int, int>& runs, int n) {
    auto it = runs.upper_bound(n);
    bool joinPrev = false;
    std::map<int, int>::iterator prev;
    if (it != runs.begin()) {
      prev = std::prev(it);
      if (prev->second >= n) return;
      joinPrev = prev->second + 1 == n;
    }
    bool joinNext = it != runs.end() && it->first == n + 1;
    if (joinPrev && joinNext) {
      prev->second = it->second;
      runs.erase(it);
    } else if (joinPrev) {
      prev->second = n;
    } else if (joinNext) {
      int last = it->second;
      runs.erase(it);
      runs.emplace(n, last);
    } else {
      runs.emplace(n, n);
    }
  };
  std::string stem, ext;
  for (int i : rest) {
    TailParts(entries[i].longName, stem, ext);
    int& counter = counters[stem + '.' + ext];
    int n = counter + 1;
    for (;;) {
      int digits = static_cast<int>(std::to_string(n).size());
      int64_t limit = 1;
      for (int d = 0; d < digits; ++d) limit *= 10;
      std::string prefix = stem.substr(0, static_cast<std::size_t>(std::max(0, 7 - digits)));
      std::string key = prefix + '.' + ext;
      auto& runs = used[key];
      n = firstFree(runs, n);
      if (n >= limit) continue;  // on to the next width, with a shorter stem
      markUsed(runs, n);
      std::string alias = prefix + "~" + std::to_string(n);
      if (!ext.empty()) alias += '.' + ext;
      if (taken.insert(alias).second) {
        entries[i].alias = std::move(alias);
        counter = n;
        break;
      }
    }
  }
}

std::shared_ptr<Listing> GetListing(const std::string& dir, int fd, const struct stat* known) {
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
  auto it = g.dirs.find(dir);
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
  } else if (::lseek(fd, 0, SEEK_SET) != 0) {
    FailErrno(errno);
    return nullptr;
  }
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
      ne.ino = e->d_ino;
    }
  }
  if (own >= 0) ::close(own);
  if (err != 0) {
    FailErrno(err);
    return nullptr;
  }
  AssignAliases(l->entries);
  Remember(dir, l);
  return l;
}

void InvalidateDir(const std::string& dir) {
  auto it = g.dirs.find(dir);
  if (it == g.dirs.end()) return;
  g.order.erase(it->second.second);
  g.dirs.erase(it);
}

void InvalidateAll() {
  g.dirs.clear();
  g.order.clear();
}

int LookupName(Listing& l, std::string_view component) {
  if (!l.indexed) BuildIndex(l);
  auto h = l.byHost.find(Cp437ToUtf8(component));
  if (h != l.byHost.end()) return h->second;
  std::string upper = UpcaseText(component);
  auto n = l.byLong.find(upper);
  if (n != l.byLong.end()) return n->second;
  auto a = l.byAlias.find(upper);
  if (a != l.byAlias.end()) return a->second;
  return -1;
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

// ---- Resolution ---------------------------------------------------------------------------

namespace {

// Looks for a DOS component in a host directory. 0 when found (hostName and st filled),
// ENOENT when absent, another errno when the directory cannot be searched.
int FindInDir(const std::string& dir, std::string_view comp, std::string& hostName, struct stat& st,
              bool& isLink) {
  if (comp.find('/') != std::string_view::npos) return ENOENT;
  std::string exact = Cp437ToUtf8(comp);
  if (exact.size() > NAME_MAX) return ENAMETOOLONG;
  auto probe = [&](const std::string& name) -> int {
    std::string full = JoinHost(dir, {name});
    if (full.size() >= PATH_MAX) return ENAMETOOLONG;
    if (::lstat(full.c_str(), &st) != 0) return errno;
    isLink = S_ISLNK(st.st_mode);
    if (isLink) {
      struct stat target;
      if (::stat(full.c_str(), &target) == 0) st = target;  // a dangling link keeps its own data
    }
    hostName = name;
    return 0;
  };
  int err = probe(exact);
  if (err != ENOENT) return err;
  auto listing = GetListing(dir);
  if (!listing) return EACCES;
  int idx = LookupName(*listing, comp);
  if (idx < 0) return ENOENT;
  return probe(listing->entries[idx].host);
}

}  // namespace

namespace {

// A path taken apart by its text alone: where it starts and the names below that.
struct ParsedPath {
  bool hostMode = false;
  int drive = -1;
  std::string base;                // host root the names hang from
  std::vector<std::string> parts;  // host names of the starting directory below base
  std::vector<std::string> names;  // the DOS components still to find, '.' and '..' gone
};

bool ParsePath(std::string_view path, ParsedPath& p) {
  if (path.find('\0') != std::string_view::npos) return Fail(kErrPathNotFound);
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

}  // namespace

bool ExactHostPath(std::string_view path, std::string& host) {
  host.clear();
  ParsedPath p;
  uint16_t keep = LastDosError;
  bool ok = ParsePath(path, p);
  LastDosError = keep;
  if (!ok) return false;
  std::vector<std::string> all = p.parts;
  for (const std::string& c : p.names) all.push_back(Cp437ToUtf8(c));
  host = JoinHost(p.base, all);
  return true;
}

bool Resolve(std::string_view path, Resolved& r) {
  r = Resolved();
  ParsedPath p;
  if (!ParsePath(path, p)) return false;
  const bool hostMode = p.hostMode;
  const int drive = p.drive;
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
  // Most paths spell host names exactly: one look at the whole path settles them.
  bool fast = false;
  if (lastIsName) {
    std::vector<std::string> exact;
    bool usable = true;
    for (const std::string& c : names) {
      exact.push_back(Cp437ToUtf8(c));
      if (c.find('/') != std::string::npos || exact.back().size() > NAME_MAX) usable = false;
    }
    std::string leaf = Cp437ToUtf8(last);
    if (last.find('/') != std::string::npos || leaf.size() > NAME_MAX) usable = false;
    std::string parentDir = JoinHost(dir, exact);
    std::string full = JoinHost(parentDir, {leaf});
    struct stat st;
    if (usable && full.size() < PATH_MAX && ::lstat(full.c_str(), &st) == 0) {
      fast = true;
      r.isLink = S_ISLNK(st.st_mode);
      if (r.isLink) {
        struct stat target;
        if (::stat(full.c_str(), &target) == 0) st = target;
      }
      r.st = st;
      r.exists = true;
      r.leaf = leaf;
      r.typedLeaf = last;
      r.parent = parentDir;
      r.host = full;
      parts.insert(parts.end(), exact.begin(), exact.end());
      parts.push_back(leaf);
      r.parts = parts;
    }
  }
  for (std::size_t k = 0; !fast && k < names.size(); ++k) {
    const std::string& c = names[k];
    std::string hostName;
    struct stat st;
    bool link = false;
    int err = FindInDir(dir, c, hostName, st, link);
    if (err != 0) return Fail(err == ENOENT ? uint16_t{kErrPathNotFound} : DosErrorOf(err));
    if (!S_ISDIR(st.st_mode)) return Fail(kErrPathNotFound);
    parts.push_back(hostName);
    dir = JoinHost(base, parts);
    if (dir.size() >= PATH_MAX) return Fail(kErrPathNotFound);
  }
  if (fast) {
    // Filled above.
  } else if (lastIsName) {
    r.typedLeaf = last;
    r.parent = dir;
    std::string hostName;
    int err = FindInDir(dir, last, hostName, r.st, r.isLink);
    if (err == 0) {
      r.exists = true;
      r.leaf = hostName;
      parts.push_back(hostName);
    } else if (err == ENOENT) {
      r.exists = false;
    } else {
      return FailErrno(err);
    }
    r.parts = parts;
    r.host = JoinHost(dir, {r.exists ? r.leaf : Cp437ToUtf8(last)});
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
  if (hostMode) {
    std::vector<std::string> below;
    r.drive = DriveOfHostPath(r.exists ? r.host : r.parent, &below);
    r.parts = r.drive >= 0 ? below : r.parts;
    if (r.drive >= 0 && r.parts.empty()) r.isRoot = true;
    else if (r.drive < 0) r.isRoot = r.host == "/";
  } else {
    r.drive = drive;
  }
  return Succeed();
}

bool ResolveExisting(std::string_view path, Resolved& r) {
  if (!Resolve(path, r)) return false;
  if (!r.exists) return Fail(kErrFileNotFound);
  return true;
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

bool HostPathBytes(std::string_view dosPath, std::string& hostPath) {
  hostPath.clear();
  host::Resolved r;
  if (!host::ResolveExisting(dosPath, r)) return false;
  hostPath = r.host;
  return true;
}

}  // namespace quim
