// DOS names over host names: the identities of listed entries, path resolution and wildcard
// matching.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/strings.h"
#include "platform/cp437.h"
#include "platform/host/host_files.h"

namespace quim::host {
namespace {

constexpr std::size_t kResolvedDirs = 4096;

struct Ident {
  std::string host;
  uint64_t dev = 0, ino = 0;
  bool dir = false;
};

struct NameState {
  // DOS directory paths resolved before: the host directory and its names below the base.
  // Forgotten when a directory entry comes or goes.
  std::unordered_map<std::string, std::vector<std::string>> resolved;
  // Identities handed out by searches: ref n is idents[n - 1].
  std::vector<Ident> idents;
  // By device and inode; the few refs an inode may have (links, renames) are told apart by
  // their host names.
  std::unordered_multimap<uint64_t, HostRef> identIndex;
  uint32_t staleRefs = 0;
  uint64_t forgotten = 0;
};
NameState g;

}  // namespace

void ForgetResolutions() {
  g.resolved.clear();
  ++g.forgotten;
}

uint64_t ResolutionsForgotten() { return g.forgotten; }

HostRef RegisterHost(const std::string& host, uint64_t dev, uint64_t ino, bool dir) {
  const uint64_t key = ino * 0x9E3779B97F4A7C15ull ^ dev;
  auto [from, to] = g.identIndex.equal_range(key);
  for (auto it = from; it != to; ++it) {
    const Ident& known = g.idents[it->second - 1];
    if (known.ino == ino && known.dev == dev && known.host == host) return it->second;
  }
  g.idents.push_back(Ident{host, dev, ino, dir});
  const auto ref = static_cast<HostRef>(g.idents.size());
  g.identIndex.emplace(key, ref);
  return ref;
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
  EntryRef ref;
  bool marked = false;
  if (!SplitKindComponent(comp, name, ref, marked)) return false;
  if (!marked) return true;
  if (ref.ref > g.idents.size()) return false;
  t.kind = ref.use == RefUse::kItself ? '=' : '+';
  t.ident = &g.idents[ref.ref - 1];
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
  std::string full = JoinHost(dir, name);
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

// The same for a directory about to be read: opened instead of looked at, its stat data the
// descriptor's (one look at the path fewer). A link, or what the open refuses, is looked at.
int OpenChild(const std::string& dir, const std::string& name, Found& f, int& fd) {
  std::string full = JoinHost(dir, name);
  if (full.size() >= PATH_MAX) return ENAMETOOLONG;
  fd = ::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 && ::fstat(fd, &f.st) == 0) {
    f.own = f.st;
    f.host = name;
    f.statted = true;
    f.isLink = false;
    f.dtype = DT_DIR;
    return 0;
  }
  if (fd >= 0) ::close(fd);
  fd = -1;
  return StatChild(dir, name, f);
}

// Looks for a DOS component in a host directory. 0 when found, ENOENT when absent, kGone
// when it names by identity an entry that was replaced or removed, another errno when the
// directory cannot be searched. A leaf is always looked at; a directory on the way only when
// its listing does not tell. vouched: an entry further down is named by identity, and its
// check settles where the whole way leads, so a directory named by identity on the way is
// taken by its host name unlooked at. openedDir: a leaf directory named by identity is
// opened (OpenChild), its descriptor left there.
int FindInDir(const std::string& dir, std::string_view comp, bool leaf, Found& f, bool vouched = false,
              int* openedDir = nullptr) {
  std::string_view name;
  Token t;
  if (!SplitToken(comp, name, t)) return ENOENT;
  if (t.kind == '=' && vouched && t.ident->dir) {
    f.host = t.ident->host;
    f.dtype = DT_DIR;
    return 0;
  }
  if (t.kind != 0) {
    const bool open = openedDir && leaf && t.kind == '=' && t.ident->dir;
    const int err = open ? OpenChild(dir, t.ident->host, f, *openedDir) : StatChild(dir, t.ident->host, f);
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
  if (!WatchedListing(dir)) {
    int err = StatChild(dir, exact, f);
    if (err != ENOENT) return err;
  }
  std::shared_ptr<Listing> listing = GetListing(dir);
  if (!listing) return EACCES;
  int idx = LookupName(*listing, name);
  if (idx < 0 && listing->watch >= 0) {
    // A watch's news may be a few milliseconds behind: a name it does not know is looked
    // for again once the news is in, and on the disk before it counts as absent.
    listing = ListingWithNews(dir);
    if (!listing) return StatChild(dir, exact, f);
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

bool ComponentIdentity(std::string_view comp, std::string& host, bool& ident, uint64_t& dev, uint64_t& ino) {
  std::string_view name;
  Token t;
  if (!SplitToken(comp, name, t)) return false;
  host = t.kind ? t.ident->host : Cp437ToUtf8(name);
  ident = t.kind == '=';
  dev = ident ? t.ident->dev : 0;
  ino = ident ? t.ident->ino : 0;
  return true;
}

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

namespace {

bool ResolveAndOpen(std::string_view path, Resolved& r, int* openedDir) {
  r = Resolved();
  TakeNews();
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
  // Only the last entry named by identity is looked at: it cannot be where it was found
  // unless every directory above it is.
  std::size_t lastIdentified = names.size();
  if (last.find(std::string_view("\0=", 2)) == std::string::npos)
    for (std::size_t k = names.size(); k-- > from;)
      if (names[k].find(std::string_view("\0=", 2)) != std::string::npos) {
        lastIdentified = k;
        break;
      }
  for (std::size_t k = from; k < names.size(); ++k) {
    Found f;
    int err = FindInDir(dir, names[k], false, f, k < lastIdentified);
    if (err == kGone || err == ENOENT) return Fail(kErrPathNotFound);
    if (err != 0) return Fail(DosErrorOf(err));
    if (!(f.statted ? S_ISDIR(f.st.st_mode) : f.dtype == DT_DIR)) return Fail(kErrPathNotFound);
    parts.push_back(f.host);
    if (dir.empty() || dir.back() != '/') dir += '/';
    dir += f.host;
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
    int err = FindInDir(dir, last, true, f, false, openedDir);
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
    r.host = JoinHost(dir, r.exists ? r.leaf : !r.makeName.empty() ? r.makeName : Cp437ToUtf8(shown));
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

}  // namespace

bool Resolve(std::string_view path, Resolved& r, int* openedDir) {
  if (!openedDir) return ResolveAndOpen(path, r, nullptr);
  *openedDir = -1;
  if (ResolveAndOpen(path, r, openedDir)) return true;
  if (*openedDir >= 0) ::close(*openedDir);
  *openedDir = -1;
  return false;
}

bool ResolveExisting(std::string_view path, Resolved& r) {
  if (!Resolve(path, r)) return false;
  if (!r.exists) return Fail(kErrFileNotFound);
  return true;
}

bool LeafToMake(const Resolved& r, bool longNames, std::string& hostName) {
  // Named after another entry, it takes that entry's host name on the plain host too.
  if (!r.makeName.empty()) {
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
  // A plain loop: every search asks this of its whole path.
  for (char c : s)
    if (c == '*' || c == '?') return true;
  return false;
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

NamePattern::NamePattern(std::string_view pattern, bool lfn) : lfn_(lfn) {
  if (lfn) {
    all_ = pattern == "*" || pattern == "*.*";
    upper_ = UpcaseText(pattern);
    const std::size_t wild = upper_.find_last_of("*?");
    literalAt_ = wild == std::string::npos ? 0 : wild + 1;
  } else {
    Fcb(pattern, fcb_);
    all_ = std::all_of(fcb_, fcb_ + 11, [](char c) { return c == '?'; });
  }
}

bool NamePattern::Matches(std::string_view name) const {
  if (all_) return true;
  if (!lfn_) {
    char n[11];
    Fcb(name, n);
    for (int i = 0; i < 11; ++i)
      if (fcb_[i] != '?' && fcb_[i] != n[i]) return false;
    return true;
  }
  const std::string_view p = upper_;
  if (Glob(p, name)) return true;
  // "NAME.*" and "*." also take names without an extension.
  if (name.find('.') != std::string_view::npos) return false;
  if (p.size() >= 2 && p.substr(p.size() - 2) == ".*" && Glob(p.substr(0, p.size() - 2), name)) return true;
  return !p.empty() && p.back() == '.' && Glob(p.substr(0, p.size() - 1), name);
}

// A numeric tail is the stem cut to make room, '~', one to seven digits, and the extension.
bool NamePattern::TailMayMatch(std::string_view stem, std::string_view ext) const {
  if (all_) return true;
  if (!lfn_) {
    for (std::size_t k = 0; k < 8; ++k) {
      const char c = fcb_[k];
      if (c == '?' || c == '~' || c == ' ' || (c >= '0' && c <= '9')) continue;
      if (k >= 6 || k >= stem.size() || c != stem[k]) return false;
    }
    return ExtMayMatch(ext);
  }
  // The end of the name is the pattern's text after its last wildcard: of a tail, only the
  // extension and the digit before it are known.
  const std::string_view literal = std::string_view(upper_).substr(literalAt_);
  if (ext.empty() || literal.empty()) return true;
  const std::string end = "." + std::string(ext);
  if (literal.size() <= end.size()) return std::string_view(end).ends_with(literal);
  if (!literal.ends_with(end)) return false;
  const char before = literal[literal.size() - end.size() - 1];
  return before >= '0' && before <= '9';
}

bool NamePattern::ExtMayMatch(std::string_view ext) const {
  if (lfn_) return true;
  for (std::size_t k = 0; k < 3; ++k)
    if (fcb_[8 + k] != '?' && fcb_[8 + k] != (k < ext.size() ? ext[k] : ' ')) return false;
  return true;
}

bool NamePattern::MayMatchUnnamed(std::string_view upperLong, std::string_view stem, std::string_view ext) const {
  if (all_) return true;
  // Its own 8.3 form is the one alias that is not a tail; a long search also takes the long name.
  if ((lfn_ || IsValid83(upperLong)) && Matches(upperLong)) return true;
  return TailMayMatch(stem, ext);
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

bool host::FolderDrives::PathBytes(int, std::string_view dosPath, std::string& hostPath) {
  Resolved r;
  if (!ResolveExisting(dosPath, r)) return false;
  hostPath = r.host;
  return true;
}

}  // namespace quim

std::string quim::HostNameOfRef(HostRef ref) {
  if (ref == 0 || ref > host::g.idents.size()) return std::string();
  return host::g.idents[ref - 1].host;
}

namespace quim::host {
namespace {

// A host name as a host that ignores case compares it: the letters CP437 spells in one
// case, every other byte as it is.
std::string CaseFolded(std::string_view hostName) {
  std::string out;
  for (const HostTextRun& run : SplitHostText(hostName)) {
    out += run.raw ? '\x01' : '\x02';
    out += run.raw ? run.text : UpcaseText(run.text);
  }
  return out;
}

}  // namespace

bool FolderDrives::CaseTwin(int, std::string_view path, std::string& component) {
  Resolved r;
  if (!Resolve(path, r)) return false;
  if (r.exists || r.isRoot) return Fail(kErrFileNotFound);
  const std::string wanted = r.makeName.empty() ? Cp437ToUtf8(r.typedLeaf) : r.makeName;
  std::shared_ptr<Listing> listing = GetListing(r.parent);
  if (!listing) return false;
  // A twin's long name folds as this one's: the index narrows the look to those.
  std::string longName = Utf8ToCp437(wanted);
  std::replace(longName.begin(), longName.end(), '\\', '?');
  const std::string folded = CaseFolded(wanted);
  const NameEntry* best = nullptr;
  for (int i : EntriesByLong(*listing, UpcaseText(longName))) {
    const NameEntry& e = listing->entries[static_cast<std::size_t>(i)];
    if (!e.gone && e.host != wanted && CaseFolded(e.host) == folded && (!best || e.host < best->host)) best = &e;
  }
  struct stat st;
  if (!best || ::lstat(JoinHost(r.parent, best->host).c_str(), &st) != 0) return Fail(kErrFileNotFound);
  const HostRef ref = RegisterHost(best->host, st.st_dev, st.st_ino, S_ISDIR(st.st_mode));
  component = KindText(IdentifiedName(LongNamesOn() ? best->longName : best->alias, ref));
  return Succeed();
}

}  // namespace quim::host

bool quim::host::FolderDrives::SameFile(std::string_view a, std::string_view b) {
  Resolved ra, rb;
  return ResolveExisting(a, ra) && ResolveExisting(b, rb) && ra.st.st_dev == rb.st.st_dev &&
         ra.st.st_ino == rb.st.st_ino;
}

uint32_t quim::HostStaleRefs() { return host::g.staleRefs; }

void quim::host::NoteStaleRef() { ++g.staleRefs; }
