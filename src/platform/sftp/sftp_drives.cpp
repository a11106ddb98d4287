// The kind: drives on SFTP servers, behind the drive interface. Names, aliases and
// attributes follow the rules of host folders; what a remote directory holds is read in one
// pass and kept for a few seconds, and Quim's own changes are put into it as they are made.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <random>
#include <unordered_map>
#include <vector>

#include "base/strings.h"
#include "platform/cp437.h"
#include "platform/drive.h"
#include "platform/host/host_files.h"
#include "platform/remote_hooks.h"
#include "platform/sftp/sftp_link.h"

namespace quim {
namespace {

using host::Fail;
using host::Succeed;
using sftp::Link;

constexpr int kDrives = 26;
constexpr uint16_t kHandleBase = 0x700;
constexpr int kHandles = 255;
constexpr uint16_t kSearchBase = 0xFF00;  // numbers kSearchBase+1 .. +255
constexpr int kSearches = 255;
constexpr uint32_t kReadChunk = 64 * 1024;
constexpr std::size_t kReadDepth = 32;       // requests in flight on a read through the library
constexpr std::size_t kWriteChunk = 255 * 1024;  // within the 256 KB message a server takes
constexpr int64_t kSearchFreshMs = 1000;     // a search reads the directory again after this
constexpr int64_t kLookupFreshMs = 3000;     // a name on the way is looked up in a listing this young

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// What the server says of one entry (a link: of what it leads to, but that it is a link).
struct Attrs {
  uint8_t type = SSH_FILEXFER_TYPE_UNKNOWN;
  bool link = false;
  uint32_t perm = 0;
  uint64_t size = 0;
  int64_t mtime = 0, atime = 0;
  bool isDir() const { return type == SSH_FILEXFER_TYPE_DIRECTORY; }
  bool isFile() const { return type == SSH_FILEXFER_TYPE_REGULAR; }
  mode_t mode() const {
    const mode_t t = isDir() ? S_IFDIR : isFile() ? S_IFREG : S_IFIFO;
    return t | (perm & 07777);
  }
};

Attrs AttrsOf(sftp_attributes a) {
  Attrs at;
  at.type = a->type;
  at.link = a->type == SSH_FILEXFER_TYPE_SYMLINK;
  at.perm = a->permissions;
  at.size = a->size;
  at.mtime = static_cast<int64_t>(a->mtime);
  at.atime = static_cast<int64_t>(a->atime);
  return at;
}

unsigned char DtypeOf(const Attrs& at) {
  if (at.link) return DT_LNK;
  return at.isDir() ? DT_DIR : at.isFile() ? DT_REG : DT_UNKNOWN;
}

// A remote directory's entries: their names in the host's form (aliases, long names) and
// what the server said of each.
struct RemoteList {
  host::Listing names;
  std::vector<Attrs> attrs;
  int64_t readMs = 0;
  uint64_t turn = 0;  // the user's turn it was read in
};

uint16_t DosErrorOfSftp(int status, bool directory = false) {
  switch (status) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH: return directory ? kErrPathNotFound : kErrFileNotFound;
    case SSH_FX_PERMISSION_DENIED: return kErrAccessDenied;
    case SSH_FX_FAILURE: return kErrAccessDenied;
    case SSH_FX_FILE_ALREADY_EXISTS: return kErrFileExists;
    case SSH_FX_WRITE_PROTECT: return kErrWriteProtect;
    case SSH_FX_NO_MEDIA:
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST: return kErrNotReady;
    case 14: case 15: return kErrDiskFull;  // no space, quota
    default: return kErrGeneralFailure;
  }
}

std::string JoinRemote(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string ParentOf(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  return cut == 0 || cut == std::string::npos ? "/" : path.substr(0, cut);
}

struct Mount {
  bool mapped = false;
  std::string url, badWhy;
  sftp::Address addr;
  std::shared_ptr<Link> link;
  std::vector<std::string> cur;  // host names below the root
  std::unordered_map<std::string, std::shared_ptr<RemoteList>> lists;
  std::vector<std::string> leftovers;  // temporary files a lost connection kept us from removing
  // After a failed connection or one the user gave up, the command in progress ends as if
  // the drive were not ready: no new attempt (and no new question) until then.
  int64_t holdUntilMs = 0;
  bool used = false;  // something was asked of the drive beyond its space
};
constexpr int64_t kHoldMs = 1000;

// What a search told of an entry it handed out a reference for.
struct RefInfo {
  int drive = -1;
  std::string path;
  Attrs at;
};

// An open remote file. Its fields are the network thread's during a call.
struct RemoteFile {
  sftp_file file = nullptr;
  std::string path;            // where it is written (a temporary name until it is complete)
  uint64_t pos = 0;
  // Read ahead: replies for [pos, pos + data.size() - used) are in data; requests for the
  // bytes after that are in flight.
  struct Request { uint64_t offset; uint32_t length; uint32_t id; };
  std::deque<Request> flight;
  uint64_t nextOffset = 0;
  std::vector<char> data;
  std::size_t used = 0;
  bool eof = false;
  uint64_t knownSize = 0;  // the size when opened (or as found since)
  bool probing = false;    // the request past that size is in flight
  std::string pipe;        // its handle on the pipe, when its data goes through it
  bool pipeWrites = false;  // a new file, written through the pipe
  std::string stripe;      // its handle on the second pipe, which takes every other piece
  int status = SSH_FX_OK;
};

struct OpenFile {
  bool used = false;
  int drive = -1;
  std::shared_ptr<Link> link;
  std::shared_ptr<RemoteFile> rf;
  uint8_t access = kOpenRead;
  std::string finalPath;  // a new file: the name it takes when it is closed complete
  bool failed = false;    // a write failed: the new file never takes its name
  bool timeSet = false;
  int64_t mtime = 0;
  uint32_t perm = 0;     // the permission bits the file had when it was opened
  bool permSet = false;  // new bits, given when it is closed
  uint32_t newPerm = 0;
};

struct Search {
  bool used = false;
  bool lfn = false;
  uint64_t lastUse = 0;
  int drive = -1;
  std::shared_ptr<RemoteList> list;
  std::string dir, pattern, exactHost;
  Attrs dirAt;
  int next = 0;  // -2 '.', -1 '..', then entries
  bool dots = false;
  uint8_t allowed = 0, required = 0;
};

struct State {
  // Counts the keys the user gave: a listing read before the last one may miss what other
  // programs did meanwhile.
  uint64_t turn = 0;
  Mount m[kDrives];
  OpenFile files[kHandles];
  Search searches[kSearches];
  std::unordered_map<HostRef, RefInfo> refs;
  uint64_t clock = 0;
  // New files being written: their listed path ("drive:path") -> the temporary name on the
  // server. Quim shows and reaches them under the name they will have.
  std::unordered_map<std::string, std::string> pending;
  std::string lastPath;  // the entry the last search returned, for NoDescend
  bool lastLink = false;
};
// Never destroyed: connections are not ended while the process itself ends (their threads
// would race the library's own clean-up).
State& g = *new State;

// ---- New files under their coming names ----

std::string PendKey(int drive, const std::string& listed) { return std::to_string(drive) + ":" + listed; }

std::string OnServer(int drive, const std::string& listed) {
  auto it = g.pending.find(PendKey(drive, listed));
  return it == g.pending.end() ? listed : it->second;
}

std::string Listed(int drive, const std::string& server) {
  const std::string prefix = std::to_string(drive) + ":";
  for (const auto& [key, temp] : g.pending)
    if (temp == server && key.rfind(prefix, 0) == 0) return key.substr(prefix.size());
  return server;
}

void ForgetPending(int drive, const std::string& server) { g.pending.erase(PendKey(drive, Listed(drive, server))); }

// ---- Connections -----------------------------------------------------------------------------

void ForgetLists(Mount& m) { m.lists.clear(); }

// The connection of a drive, made now when there is none (or the last one was dropped).
Link* LinkOf(int drive) {
  if (drive < 0 || drive >= kDrives || !g.m[drive].mapped) {
    Fail(kErrInvalidDrive);
    return nullptr;
  }
  Mount& m = g.m[drive];
  if (m.link && m.link->alive()) return m.link.get();
  m.used = true;
  if (m.link && m.link->droppedWhy() == "given up") m.holdUntilMs = NowMs() + kHoldMs;
  m.link.reset();
  if (!m.badWhy.empty() || NowMs() < m.holdUntilMs) {
    Fail(kErrNotReady);
    return nullptr;
  }
  ForgetLists(m);
  std::string why;
  std::shared_ptr<Link> link = Link::Open(m.addr, why);
  if (!link) {
    m.holdUntilMs = NowMs() + kHoldMs;
    const RemoteHooks& h = GetRemoteHooks();
    if (!why.empty() && h.problem) h.problem(std::string(1, static_cast<char>('A' + drive)) + ": " + m.url, why);
    Fail(kErrNotReady);
    return nullptr;
  }
  m.link = link;
  // Temporary files an earlier connection could not take away.
  if (!m.leftovers.empty()) {
    auto paths = std::make_shared<std::vector<std::string>>(std::move(m.leftovers));
    m.leftovers.clear();
    sftp_session s = link->sftp();
    link->Call("removing unfinished copies", [s, paths] {
      for (const std::string& p : *paths) sftp_unlink(s, p.c_str());
    });
  }
  return m.link && m.link->alive() ? m.link.get() : (Fail(kErrNotReady), nullptr);
}

// A call on the drive's connection; false with error 21 when the connection went.
bool Net(Link* link, std::string_view what, std::function<void()> job) {
  if (!link->Call(what, std::move(job))) return Fail(kErrNotReady);
  return true;
}

// ---- Listings --------------------------------------------------------------------------------

std::string AliasKey(int drive, const std::string& dir) {
  return "sftp:" + std::string(1, static_cast<char>('A' + drive)) + ":" + dir;
}

std::shared_ptr<RemoteList> ReadList(int drive, const std::string& dir) {
  Link* link = LinkOf(drive);
  if (!link) return nullptr;
  struct Out {
    std::vector<std::string> names;
    std::vector<Attrs> attrs;
    int status = SSH_FX_OK;
    bool failed = false;
  };
  auto out = std::make_shared<Out>();
  sftp_session s = link->sftp();
  auto beat = link->beat();
  if (!Net(link, "reading " + dir, [s, dir, out, beat] {
        sftp_dir d = sftp_opendir(s, dir.c_str());
        if (!d) {
          out->failed = true;
          out->status = sftp_get_error(s);
          return;
        }
        while (sftp_attributes a = sftp_readdir(s, d)) {
          const std::string name = a->name ? a->name : "";
          if (!name.empty() && name != "." && name != "..") {
            out->names.push_back(name);
            out->attrs.push_back(AttrsOf(a));
          }
          sftp_attributes_free(a);
          if (out->names.size() % 256 == 0) Link::Alive(beat);
        }
        if (!sftp_dir_eof(d)) {
          out->failed = true;
          out->status = sftp_get_error(s);
        }
        sftp_closedir(d);
        // A link shows what it leads to; a dangling one stays a link to nothing.
        for (std::size_t i = 0; i < out->names.size(); ++i) {
          Attrs& at = out->attrs[i];
          if (!at.link) continue;
          if (sftp_attributes t = sftp_stat(s, JoinRemote(dir, out->names[i]).c_str())) {
            at.type = t->type;
            at.perm = t->permissions;
            at.size = t->size;
            at.mtime = static_cast<int64_t>(t->mtime);
            sftp_attributes_free(t);
          } else {
            at.type = SSH_FILEXFER_TYPE_SPECIAL;
          }
        }
      }))
    return nullptr;
  if (out->failed) {
    Fail(DosErrorOfSftp(out->status, true));
    return nullptr;
  }
  auto list = std::make_shared<RemoteList>();
  list->names.dir = AliasKey(drive, dir);
  list->readMs = NowMs();
  list->turn = g.turn;
  list->names.entries.resize(out->names.size());
  for (std::size_t i = 0; i < out->names.size(); ++i) {
    host::NameEntry& e = list->names.entries[i];
    e.host = std::move(out->names[i]);
    e.dtype = DtypeOf(out->attrs[i]);
  }
  list->attrs = std::move(out->attrs);
  for (host::NameEntry& e : list->names.entries) {
    if (e.host.rfind(".quim-", 0) != 0) continue;
    const std::string listed = Listed(drive, JoinRemote(dir, e.host));
    if (listed != JoinRemote(dir, e.host)) e.host = listed.substr(listed.rfind('/') + 1);
  }
  g.m[drive].lists[dir] = list;
  return list;
}

std::shared_ptr<RemoteList> ListOf(int drive, const std::string& dir, int64_t freshMs) {
  Mount& m = g.m[drive];
  auto it = m.lists.find(dir);
  if (it != m.lists.end() && it->second->turn == g.turn && NowMs() - it->second->readMs <= freshMs)
    return it->second;
  return ReadList(drive, dir);
}

// Quim made or changed an entry: the listing that holds it takes it in place.
void NoteEntry(int drive, const std::string& serverPath, const Attrs& at) {
  const std::string path = Listed(drive, serverPath);
  auto it = g.m[drive].lists.find(ParentOf(path));
  if (it == g.m[drive].lists.end()) return;
  RemoteList& l = *it->second;
  const std::string name = path.substr(path.rfind('/') + 1);
  const int i = host::EntryByHost(l.names, name);
  if (i >= 0) {
    l.attrs[static_cast<std::size_t>(i)] = at;
    l.names.entries[static_cast<std::size_t>(i)].dtype = DtypeOf(at);
    return;
  }
  host::NameEntry e;
  e.host = name;
  e.dtype = DtypeOf(at);
  l.names.entries.push_back(e);
  l.attrs.push_back(at);
  l.names.dirsNamed = l.names.othersNamed = l.names.indexed = false;
}

void NoteGone(int drive, const std::string& serverPath) {
  const std::string path = Listed(drive, serverPath);
  Mount& m = g.m[drive];
  auto it = m.lists.find(ParentOf(path));
  if (it != m.lists.end()) {
    RemoteList& l = *it->second;
    const int i = host::EntryByHost(l.names, path.substr(path.rfind('/') + 1));
    if (i >= 0) {
      l.names.entries[static_cast<std::size_t>(i)].gone = true;
      l.names.indexed = false;
    }
  }
  // A directory's own listings go with it.
  for (auto d = m.lists.begin(); d != m.lists.end();)
    d = d->first == path || d->first.rfind(path + "/", 0) == 0 ? m.lists.erase(d) : std::next(d);
}

// ---- Paths -----------------------------------------------------------------------------------

struct Where {
  int drive = -1;
  Link* link = nullptr;
  std::string path;    // remote path of the leaf (as it would be made when missing)
  std::string parent;  // remote path of its directory
  std::string leaf;    // host name of the leaf
  std::string typed;   // the last component as given (CP437, no reference)
  std::string makeName;
  std::vector<std::string> parts;  // host names below the root
  bool exists = false, isRoot = false;
  Attrs at;
};

// One component: its shown name and the reference behind it ('=' identity, '+' name of).
struct Comp {
  std::string shown;
  char kind = 0;
  HostRef ref = 0;
};

Comp SplitComp(std::string_view c) {
  Comp out;
  std::string_view shown;
  EntryRef ref;
  bool marked = false;
  const bool wellFormed = SplitKindComponent(c, shown, ref, marked);
  out.shown = std::string(shown);
  if (wellFormed && marked) {
    out.kind = ref.use == RefUse::kItself ? '=' : '+';
    out.ref = ref.ref;
  }
  return out;
}

// The fresh look at one remote path (without following a link, but telling where it leads).
bool StatPath(Link* link, const std::string& path, Attrs& at, bool& found) {
  struct Out {
    bool found = false;
    Attrs at;
    int status = SSH_FX_OK;
  };
  auto out = std::make_shared<Out>();
  sftp_session s = link->sftp();
  if (!Net(link, "looking at " + path, [s, path, out] {
        sftp_attributes a = sftp_lstat(s, path.c_str());
        if (!a) {
          out->status = sftp_get_error(s);
          return;
        }
        out->found = true;
        out->at = AttrsOf(a);
        sftp_attributes_free(a);
        if (out->at.link) {
          if (sftp_attributes t = sftp_stat(s, path.c_str())) {
            out->at.type = t->type;
            out->at.perm = t->permissions;
            out->at.size = t->size;
            out->at.mtime = static_cast<int64_t>(t->mtime);
            sftp_attributes_free(t);
          } else {
            out->at.type = SSH_FILEXFER_TYPE_SPECIAL;
          }
        }
      }))
    return false;
  found = out->found;
  at = out->at;
  if (!found && out->status != SSH_FX_NO_SUCH_FILE && out->status != SSH_FX_NO_SUCH_PATH)
    return Fail(DosErrorOfSftp(out->status));
  return true;
}

// The entry is what the search saw: a file the same size and time, a directory still one.
bool SameAsListed(const Attrs& now, const Attrs& then) {
  if (now.isDir() != then.isDir() || now.link != then.link) return false;
  return now.isDir() || (now.size == then.size && now.mtime == then.mtime);
}

int FindIn(RemoteList& l, const Comp& c) {
  if (c.kind && c.ref) {
    const std::string host = HostNameOfRef(c.ref);
    if (!host.empty()) return host::EntryByHost(l.names, host);
  }
  return host::LookupName(l.names, c.shown);
}

// Resolves a DOS path of a remote drive; the leaf may be missing.
bool Locate(int drive, std::string_view path, Where& w) {
  w = Where();
  w.drive = drive;
  w.link = LinkOf(drive);
  if (!w.link) return false;
  Mount& m = g.m[drive];
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  std::vector<std::string> parts = path.empty() || path[0] != '\\' ? m.cur : std::vector<std::string>();
  std::vector<std::string> comps;
  for (std::size_t i = 0; i <= path.size();) {
    std::size_t j = path.find('\\', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) comps.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  const bool trailing = path.size() > 1 && path.back() == '\\';
  const std::string& root = w.link->root();
  std::string dir = root;
  for (const std::string& p : parts) dir = JoinRemote(dir, p);
  for (std::size_t k = 0; k < comps.size(); ++k) {
    const Comp c = SplitComp(comps[k]);
    const bool last = k + 1 == comps.size();
    if (c.shown == ".") continue;
    if (c.shown == "..") {
      if (!parts.empty()) {
        parts.pop_back();
        dir = ParentOf(dir);
        if (dir.size() < root.size()) dir = root;
      }
      continue;
    }
    // A component named by a reference is its exact host name: its shown form may hold '?'
    // for characters DOS cannot spell.
    if (!(c.kind && c.ref) && host::HasWildcards(c.shown)) return Fail(kErrPathNotFound);
    auto list = ListOf(drive, dir, kLookupFreshMs);
    if (!list) return false;
    int i = FindIn(*list, c);
    if (i < 0 || list->names.entries[static_cast<std::size_t>(i)].gone) {
      // Not in a listing read a while ago: perhaps made since.
      if (NowMs() - list->readMs > 100) {
        list = ReadList(drive, dir);
        if (!list) return false;
        i = FindIn(*list, c);
      }
    }
    if (i >= 0 && list->names.entries[static_cast<std::size_t>(i)].gone) i = -1;
    auto refIt = c.kind == '=' ? g.refs.find(c.ref) : g.refs.end();
    if (i < 0) {
      if (!last || c.kind == '=') return Fail(!last || (refIt != g.refs.end() && refIt->second.at.isDir()) ? kErrPathNotFound : kErrFileNotFound);
      w.parent = dir;
      w.typed = c.shown;
      if (c.kind == '+') w.makeName = HostNameOfRef(c.ref);
      w.parts = parts;
      w.path = JoinRemote(dir, !w.makeName.empty() ? w.makeName : Cp437ToUtf8(c.shown));
      return Succeed();
    }
    const std::string name = list->names.entries[static_cast<std::size_t>(i)].host;
    Attrs at = list->attrs[static_cast<std::size_t>(i)];
    const std::string full = JoinRemote(dir, name);
    if (refIt != g.refs.end() && refIt->second.drive == drive && refIt->second.path == full) {
      // Named by identity: the leaf is looked at afresh; a directory on the way by its listing.
      if (last) {
        bool found = false;
        if (!StatPath(w.link, OnServer(drive, full), at, found)) return false;
        if (found) NoteEntry(drive, full, at);
        if (!found || !SameAsListed(at, refIt->second.at)) return Fail(refIt->second.at.isDir() ? kErrPathNotFound : kErrFileNotFound);
      } else if (!SameAsListed(at, refIt->second.at)) {
        return Fail(kErrPathNotFound);
      }
    }
    if (!last) {
      if (!at.isDir()) return Fail(kErrPathNotFound);
      parts.push_back(name);
      dir = full;
      continue;
    }
    w.exists = true;
    w.parent = dir;
    w.leaf = name;
    w.typed = c.shown;
    w.path = OnServer(drive, full);
    w.at = at;
    parts.push_back(name);
    w.parts = parts;
    if (trailing && !at.isDir()) return Fail(kErrPathNotFound);
    return Succeed();
  }
  // The path names a directory by itself: the root, '.', '..' or a trailing backslash.
  w.parts = parts;
  w.path = dir;
  w.exists = true;
  w.at.type = SSH_FILEXFER_TYPE_DIRECTORY;
  w.at.perm = 0755;
  if (parts.empty()) {
    w.isRoot = true;
    w.parent = dir;
  } else {
    w.leaf = parts.back();
    w.parent = ParentOf(dir);
    w.typed = Utf8ToCp437(w.leaf);
    if (auto list = ListOf(w.drive, w.parent, kLookupFreshMs)) {
      const int i = host::EntryByHost(list->names, w.leaf);
      if (i >= 0) w.at = list->attrs[static_cast<std::size_t>(i)];
    }
  }
  return Succeed();
}

bool LocateExisting(int drive, std::string_view path, Where& w) {
  if (!Locate(drive, path, w)) return false;
  if (!w.exists) return Fail(kErrFileNotFound);
  return true;
}

uint8_t AttrOf(const Where& w) {
  if (w.isRoot) return kAttrDirectory;
  return host::AttrFrom(w.at.mode(), w.leaf, -1);
}

// The aliases of the names below the root, for what DOS shows of a path.
// Aliases hold for the whole run: a listing of any age gives them (freshMs).
bool DosNames(int drive, const std::vector<std::string>& parts, bool shortForm, std::string& out,
              int64_t freshMs = kLookupFreshMs) {
  Link* link = LinkOf(drive);
  if (!link) return false;
  out.clear();
  std::string dir = link->root();
  for (const std::string& p : parts) {
    auto list = ListOf(drive, dir, freshMs);
    std::string name = Utf8ToCp437(p);
    if (list) {
      host::NameListing(list->names);
      const int i = host::EntryByHost(list->names, p);
      if (i >= 0) {
        const host::NameEntry& e = list->names.entries[static_cast<std::size_t>(i)];
        name = shortForm ? e.alias : e.longName;
      } else if (shortForm) {
        name = UpcaseText(name);
      }
    }
    if (!out.empty()) out += '\\';
    out += name;
    dir = JoinRemote(dir, p);
  }
  return true;
}

// One step of the server that answers with a status only.
bool Simple(Link* link, std::string_view what, std::function<int(sftp_session)> step, bool directory = false) {
  auto rc = std::make_shared<int>(0);
  auto status = std::make_shared<int>(SSH_FX_OK);
  sftp_session s = link->sftp();
  if (!Net(link, what, [s, step, rc, status] {
        *rc = step(s);
        if (*rc < 0) *status = sftp_get_error(s);
      }))
    return false;
  if (*rc < 0) return Fail(DosErrorOfSftp(*status, directory));
  return Succeed();
}

bool IsSomeCurrentDir(int drive, const std::vector<std::string>& parts) {
  for (int d = 0; d < kDrives; ++d)
    if (g.m[d].mapped && g.m[d].url == g.m[drive].url && g.m[d].cur.size() >= parts.size() &&
        std::equal(parts.begin(), parts.end(), g.m[d].cur.begin()))
      return true;
  return false;
}

// ---- Handles ---------------------------------------------------------------------------------

OpenFile* FileOf(uint16_t handle) {
  if (handle < kHandleBase || handle >= kHandleBase + kHandles) return nullptr;
  OpenFile& f = g.files[handle - kHandleBase];
  return f.used ? &f : nullptr;
}

// The handle's connection, when it is still the one it was opened on.
Link* LinkOfFile(OpenFile& f) {
  if (!f.link || !f.link->alive()) {
    Fail(kErrNotReady);
    return nullptr;
  }
  return f.link.get();
}

bool Install(OpenFile o, uint16_t& handle) {
  for (int i = 0; i < kHandles; ++i) {
    if (g.files[i].used) continue;
    g.files[i] = std::move(o);
    g.files[i].used = true;
    handle = static_cast<uint16_t>(kHandleBase + i);
    return Succeed();
  }
  return Fail(kErrTooManyOpen);
}

// One of the link's pipes, started at its first need and tried only once (a server that
// refuses the channel keeps to the library's calls); null when there is none. On the
// network thread.
sftp::Pipe* StartedPipe(std::unique_ptr<sftp::Pipe>& pipe, bool& tried, ssh_session ssh, const Link::Beat& beat) {
  if (!pipe && !tried) {
    tried = true;
    pipe = sftp::Pipe::Start(ssh, [beat] { Link::Alive(beat); });
  }
  return pipe.get();
}

bool OpenRemote(const Where& w, int flags, mode_t mode, const std::string& path, uint8_t access,
                uint16_t& handle, const std::string& finalPath = std::string(), bool pipeWrites = false) {
  auto rf = std::make_shared<RemoteFile>();
  rf->path = path;
  rf->knownSize = (flags & (O_TRUNC | O_CREAT)) || !w.exists ? 0 : w.at.size;
  sftp_session s = w.link->sftp();
  auto status = std::make_shared<int>(SSH_FX_OK);
  // A file only read has its data come through the pipe, and so has a new file its data go.
  const bool pipeReads = access == kOpenRead;
  if (!Net(w.link, "opening " + path, [s, rf, flags, mode, status, files = w.link->files(), pipeWrites, pipeReads,
                                        slot = w.link->pipes(), ssh = w.link->ssh(), beat = w.link->beat()] {
        sftp::Pipe* pipe = pipeReads || pipeWrites ? StartedPipe(slot->pipe, slot->tried, ssh, beat) : slot->pipe.get();
        // A file read is opened on the pipe meanwhile; a new one only once it is there.
        const uint32_t early = pipe && pipeReads ? pipe->OpenBegin(rf->path, false) : 0;
        rf->file = sftp_open(s, rf->path.c_str(), flags, mode);
        if (!rf->file) *status = sftp_get_error(s);
        else files->insert(rf->file);
        int st = SSH_FX_OK;
        if (early && pipe->OpenTake(early, rf->pipe, st) && !rf->file) pipe->Release(rf->pipe);
        if (!rf->file) return;
        if (st != SSH_FX_OK) rf->pipe.clear();
        if (!pipe || !pipeWrites) return;
        sftp::Pipe* second = StartedPipe(slot->second, slot->triedSecond, ssh, beat);
        const uint32_t one = pipe->OpenBegin(rf->path, true), two = second ? second->OpenBegin(rf->path, true) : 0;
        rf->pipeWrites = pipe->OpenTake(one, rf->pipe, st);
        if (!rf->pipeWrites) rf->pipe.clear();
        if (two && (!second->OpenTake(two, rf->stripe, st) || !rf->pipeWrites)) {
          if (!rf->stripe.empty()) second->Release(rf->stripe);
          rf->stripe.clear();
        }
      }))
    return false;
  if (!rf->file) return Fail(*status == SSH_FX_FAILURE && (flags & O_EXCL) ? uint16_t{kErrFileExists} : DosErrorOfSftp(*status));
  OpenFile o;
  o.drive = w.drive;
  o.link = g.m[w.drive].link;
  o.rf = rf;
  o.access = access;
  o.finalPath = finalPath;
  o.perm = w.exists ? w.at.perm & 07777 : 0;
  if (!Install(std::move(o), handle)) {
    sftp_file f = rf->file;
    w.link->Call("closing", [f, files = w.link->files()] {
      files->erase(f);
      sftp_close(f);
    });
    return false;
  }
  return true;
}

// One answer to a read request, put after what to holds. The library answers nothing more
// once it has seen the end of the file, and would keep the later answers queued for ever: the
// end mark is cleared first, so that every answer is taken off the queue. Through the pipe
// the answer comes as it is.
long TakeAnswer(RemoteFile& rf, sftp::Pipe* pipe, std::vector<char>& to, const RemoteFile::Request& q) {
  if (pipe && !rf.pipe.empty()) {
    int st = SSH_FX_OK;
    return pipe->ReadTake(q.id, to, st);
  }
  sftp_seek64(rf.file, rf.nextOffset);
  const std::size_t had = to.size();
  to.resize(had + q.length);
  const int n = sftp_async_read(rf.file, to.data() + had, q.length, q.id);
  to.resize(had + static_cast<std::size_t>(std::max(n, 0)));
  return n;
}

// An answer no longer wanted: the pipe lets it go when it comes; the library's is taken.
bool LetGo(RemoteFile& rf, sftp::Pipe* pipe, const RemoteFile::Request& q) {
  if (pipe && !rf.pipe.empty()) {
    pipe->Forget(q.id);
    return true;
  }
  std::vector<char> scrap;
  return TakeAnswer(rf, pipe, scrap, q) >= 0;
}

uint32_t AskAhead(RemoteFile& rf, sftp::Pipe* pipe, uint32_t length) {
  if (pipe && !rf.pipe.empty()) return pipe->ReadBegin(rf.pipe, rf.nextOffset, length);
  if (sftp_seek64(rf.file, rf.nextOffset) < 0) return 0;
  const int id = sftp_async_read_begin(rf.file, length);
  return id < 0 ? 0 : static_cast<uint32_t>(id);
}

// Brings the read-ahead of rf to hold want bytes from its position (fewer at the end).
// Requests go up to the size the file had when it was opened, and one past it to see its
// end, so that no more than one request ever learns of the end.
void FillAhead(const Link::Beat& beat, RemoteFile& rf, sftp::Pipe* pipe, std::size_t want) {
  const std::size_t depth = pipe && !rf.pipe.empty() ? pipe->ReadDepth(kReadChunk) : kReadDepth;
  for (;;) {
    const std::size_t have = rf.data.size() - rf.used;
    if (have >= want || (rf.eof && rf.flight.empty())) return;
    while (!rf.eof && rf.flight.size() < depth && !rf.probing) {
      const bool probe = rf.nextOffset >= rf.knownSize;
      const uint32_t length = probe ? kReadChunk
                                    : static_cast<uint32_t>(std::min<uint64_t>(kReadChunk, rf.knownSize - rf.nextOffset));
      // Other files' reads may hold the pipe's room; one read of this file always goes.
      if (!rf.flight.empty() && pipe && !rf.pipe.empty() && !pipe->MayAsk(length)) break;
      const uint32_t id = AskAhead(rf, pipe, length);
      if (!id) {
        rf.status = SSH_FX_CONNECTION_LOST;
        return;
      }
      rf.flight.push_back({rf.nextOffset, length, id});
      rf.nextOffset += length;
      rf.probing = probe;
    }
    if (rf.flight.empty()) return;
    const RemoteFile::Request q = rf.flight.front();
    rf.flight.pop_front();
    if (rf.used > 0 && rf.used >= rf.data.size() / 2) {
      rf.data.erase(rf.data.begin(), rf.data.begin() + static_cast<std::ptrdiff_t>(rf.used));
      rf.used = 0;
    }
    const long n = TakeAnswer(rf, pipe, rf.data, q);
    Link::Alive(beat);
    if (n < 0) {
      rf.status = SSH_FX_CONNECTION_LOST;
      return;
    }
    const uint64_t reached = q.offset + static_cast<uint64_t>(n);
    if (rf.flight.empty()) rf.probing = false;
    if (static_cast<uint32_t>(n) < q.length) {
      // A short answer (the end, or a file cut meanwhile): what was asked after it goes,
      // and reading goes on right after what came.
      while (!rf.flight.empty()) {
        const RemoteFile::Request r = rf.flight.front();
        rf.flight.pop_front();
        if (!LetGo(rf, pipe, r)) {
          rf.status = SSH_FX_CONNECTION_LOST;
          return;
        }
      }
      rf.probing = false;
      rf.nextOffset = reached;
      if (n == 0) rf.eof = true;
      else rf.knownSize = reached;  // the rest is asked by a probe
    } else if (reached > rf.knownSize) {
      rf.knownSize = reached;  // the file grew: its new end is looked for again
    }
  }
}

// New files go through the pipes in pieces of this size, every other one through the second.
constexpr uint64_t kStripe = 64 * 1024;

// Sends data written at rf's position; false with the status of a write of the file that
// failed, now or before.
bool WriteThrough(RemoteFile& rf, Link::PipeSlot& slot, const char* data, std::size_t size, int& status) {
  sftp::Pipe* second = rf.stripe.empty() ? nullptr : slot.second.get();
  status = SSH_FX_OK;
  for (std::size_t at = 0; at < size;) {
    const uint64_t offset = rf.pos + at;
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size - at, kStripe - offset % kStripe));
    const bool other = second && (offset / kStripe) % 2 == 1;
    if (!(other ? second->Write(rf.stripe, offset, data + at, n, status)
                : slot.pipe->Write(rf.pipe, offset, data + at, n, status)))
      return false;
    at += n;
  }
  return !second || second->Fine(rf.stripe, status);
}

// Writes through the pipes are all answered before the file is used otherwise (false with the
// first that failed; the failure stays for the close).
bool SettleWrites(RemoteFile& rf, Link::PipeSlot& slot, int& status) {
  status = SSH_FX_OK;
  if (!rf.pipeWrites || !slot.pipe) return true;
  if (!slot.pipe->Settle(rf.pipe, status)) return false;
  return rf.stripe.empty() || !slot.second || slot.second->Settle(rf.stripe, status);
}

// Closes the file on the pipes: false with the first failure of a write or a close.
bool ClosePipes(RemoteFile& rf, Link::PipeSlot& slot, int& status) {
  status = SSH_FX_OK;
  if (!slot.pipe || rf.pipe.empty()) return true;
  if (!rf.pipeWrites) {
    slot.pipe->Release(rf.pipe);
    return true;
  }
  bool ok = slot.pipe->Close(rf.pipe, status);
  int other = SSH_FX_OK;
  if (slot.second && !rf.stripe.empty() && !slot.second->Close(rf.stripe, other) && ok) {
    ok = false;
    status = other;
  }
  return ok;
}

// Requests still in flight are answered (on the pipe, let go) before the file is used otherwise.
void DropAhead(RemoteFile& rf, sftp::Pipe* pipe) {
  while (!rf.flight.empty()) {
    LetGo(rf, pipe, rf.flight.front());
    rf.flight.pop_front();
  }
  rf.data.clear();
  rf.used = 0;
  rf.eof = rf.probing = false;
  rf.nextOffset = rf.pos;
  if (rf.knownSize < rf.pos) rf.knownSize = rf.pos;
}

// The server's look at an open file once every write to it is answered and its read-ahead
// dropped: its size and time. False when the link fails or the server cannot tell.
bool LookAtOpenFile(OpenFile& f, int64_t& size, int64_t& mtime) {
  Link* link = LinkOfFile(f);
  if (!link) return false;
  auto rf = f.rf;
  auto seen = std::make_shared<std::pair<int64_t, int64_t>>(-1, -1);
  if (!Net(link, "looking at " + rf->path, [rf, seen, slot = link->pipes()] {
        DropAhead(*rf, slot->pipe.get());
        int st = SSH_FX_OK;
        SettleWrites(*rf, *slot, st);  // a failure stays for the close
        if (sftp_attributes a = sftp_fstat(rf->file)) {
          *seen = {static_cast<int64_t>(a->size), static_cast<int64_t>(a->mtime)};
          sftp_attributes_free(a);
        }
      }))
    return false;
  if (seen->first < 0) return Fail(kErrGeneralFailure);
  size = seen->first;
  mtime = seen->second;
  return true;
}

std::string TempName() {
  static std::mt19937_64 rng{std::random_device{}()};
  char buf[32];
  std::snprintf(buf, sizeof buf, ".quim-%012llx", static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
  return buf;
}

// ---- The kind --------------------------------------------------------------------------------

class SftpDrives final : public Drive {
 public:
  void UnmapAll() override {
    g.pending.clear();
    for (OpenFile& f : g.files) f = OpenFile();
    for (Search& s : g.searches) s = Search();
    for (Mount& m : g.m) m = Mount();
    g.refs.clear();
  }

  void Map(int drive, const std::string& root) override {
    Mount& m = g.m[drive];
    m = Mount();
    m.mapped = true;
    m.url = root;
    if (!sftp::ParseAddress(root, m.addr, m.badWhy) && m.badWhy.empty()) m.badWhy = "bad address";
  }

  // Nothing is connected at start-up; only an address that cannot work is told.
  void NoteOutsideTurn() override { ++g.turn; }

  void ReportAtStart() override {
    for (int d = 0; d < kDrives; ++d)
      if (g.m[d].mapped && !g.m[d].badWhy.empty())
        std::fprintf(stderr, "quim: QUIM_DRIVES: drive %c: \"%s\": %s\n", 'A' + d, g.m[d].url.c_str(),
                     g.m[d].badWhy.c_str());
  }

  // ---- Searches ----

  bool FindFirst(int drive, std::string_view path, bool lfn, uint8_t allowed, uint8_t required,
                 DosSearchRec& rec) override {
    const uint16_t keep = rec.handle;
    rec = DosSearchRec();
    rec.handle = keep;
    std::string dirPart, pattern;
    host::SplitLast(path, dirPart, pattern);
    if (pattern.empty() || host::HasWildcards(dirPart)) return Fail(kErrPathNotFound);
    std::string exactHost;
    if (pattern.find('\0') != std::string::npos) {
      Where named;
      if (!Locate(drive, path, named)) return false;
      if (!named.exists) return Fail(kErrNoMoreFiles);
      exactHost = named.leaf;
    }
    Where w;
    if (!LocateExisting(drive, dirPart.empty() ? std::string_view(".") : std::string_view(dirPart), w))
      return LastDosError == kErrFileNotFound ? Fail(kErrPathNotFound) : false;
    if (!w.at.isDir()) return Fail(kErrPathNotFound);
    if (!lfn)
      if (Search* old = SearchOf(keep, false)) *old = Search();
    // The volume label alone: a remote drive has none.
    if (!lfn && allowed == kAttrVolume) return Fail(kErrNoMoreFiles);
    // A search for one name tells what the entry is now, not what a listing said.
    if (!host::HasWildcards(pattern)) {
      Where leaf;
      if (Locate(drive, path, leaf) && leaf.exists && !leaf.isRoot) {
        bool found = false;
        Attrs now;
        if (StatPath(leaf.link, leaf.path, now, found) && found) NoteEntry(drive, leaf.path, now);
        else if (found == false) NoteGone(drive, leaf.path);
      }
    }
    auto list = ListOf(drive, w.path, exactHost.empty() && host::HasWildcards(pattern) ? kSearchFreshMs : kLookupFreshMs);
    if (!list) return false;
    const int slot = TakeSlot();
    Search& s = g.searches[slot];
    s = Search();
    s.used = true;
    s.lfn = lfn;
    s.lastUse = ++g.clock;
    s.drive = drive;
    s.list = list;
    s.dir = w.path;
    s.dirAt = w.at;
    s.pattern = pattern;
    s.exactHost = exactHost;
    s.allowed = allowed;
    s.required = required;
    s.dots = !w.isRoot && exactHost.empty() && !(required & kAttrDirectory);
    s.next = s.dots ? -2 : 0;
    if (!Advance(s, rec)) {
      s = Search();
      return Fail(kErrNoMoreFiles);
    }
    rec.handle = static_cast<uint16_t>(kSearchBase + 1 + slot);
    return Succeed();
  }

  bool FindNext(DosSearchRec& rec, bool lfn) override {
    Search* s = SearchOf(rec.handle, lfn);
    if (!s) return Fail(lfn ? kErrBadHandle : kErrNoMoreFiles);
    s->lastUse = ++g.clock;
    if (!Advance(*s, rec)) {
      *s = Search();
      return Fail(kErrNoMoreFiles);
    }
    return Succeed();
  }

  void FindClose(DosSearchRec& rec) override {
    if (Search* s = SearchOf(rec.handle, true)) *s = Search();
  }

  // Only a search of ours that is open: the host numbers its own across the whole range.
  bool OwnsSearch(uint16_t handle) const override {
    return handle > kSearchBase && handle <= kSearchBase + kSearches && g.searches[handle - kSearchBase - 1].used;
  }

  // ---- Entries ----

  bool MkDir(int drive, std::string_view path, bool longNames) override {
    Where w;
    if (!Locate(drive, path, w)) return false;
    if (w.exists) return Fail(kErrAccessDenied);
    std::string name;
    if (!LeafName(w, longNames, name)) return false;
    const std::string full = JoinRemote(w.parent, name);
    if (!Simple(w.link, "making " + full, [full](sftp_session s) { return sftp_mkdir(s, full.c_str(), 0777); }))
      return LastDosError == kErrFileNotFound ? Fail(kErrPathNotFound) : false;
    Attrs at;
    at.type = SSH_FILEXFER_TYPE_DIRECTORY;
    at.perm = 0755;
    bool found = false;
    StatPath(w.link, full, at, found);
    NoteEntry(drive, full, at);
    return Succeed();
  }

  bool RmDir(int drive, std::string_view path) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return LastDosError == kErrFileNotFound ? Fail(kErrPathNotFound) : false;
    if (!w.at.isDir()) return Fail(kErrPathNotFound);
    if (IsSomeCurrentDir(drive, w.parts)) return Fail(kErrCurrentDir);
    if (w.isRoot || !(w.at.perm & S_IWUSR)) return Fail(kErrAccessDenied);
    const std::string full = w.path;
    const bool link = w.at.link;
    if (!Simple(w.link, "removing " + full, [full, link](sftp_session s) {
          return link ? sftp_unlink(s, full.c_str()) : sftp_rmdir(s, full.c_str());
        }, true))
      return false;
    NoteGone(drive, full);
    return Succeed();
  }

  bool Delete(int drive, std::string_view path) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    if (w.at.isDir() && !w.at.link) return Fail(kErrAccessDenied);
    if (w.at.isDir()) return Fail(kErrAccessDenied);
    if (!(w.at.perm & S_IWUSR) && w.at.isFile()) return Fail(kErrAccessDenied);
    const std::string full = w.path;
    if (!Simple(w.link, "erasing " + full, [full](sftp_session s) { return sftp_unlink(s, full.c_str()); })) return false;
    NoteGone(drive, full);
    ForgetPending(drive, full);
    return Succeed();
  }

  bool Rename(int drive, std::string_view oldPath, std::string_view newPath, bool longNames) override {
    Where from, to;
    if (!LocateExisting(drive, oldPath, from)) return false;
    if (from.isRoot) return Fail(kErrAccessDenied);
    if (!Locate(drive, newPath, to)) return false;
    // The server would replace what has the new name: nothing is replaced here.
    const bool sameEntry = to.exists && to.path == from.path;
    std::string name;
    if (sameEntry) {
      // Only the spelling changes.
      if (!host::NewLeafName(to.typed, longNames, name)) return false;
    } else {
      if (to.exists) return Fail(kErrAccessDenied);
      if (!LeafName(to, longNames, name)) return false;
    }
    const std::string src = from.path, dst = JoinRemote(to.parent, name);
    if (src == dst) return Succeed();
    bool found = false;
    Attrs there;
    if (!StatPath(from.link, dst, there, found)) return false;
    if (found && !sameEntry) return Fail(kErrAccessDenied);
    if (!Simple(from.link, "renaming " + src, [src, dst](sftp_session s) { return sftp_rename(s, src.c_str(), dst.c_str()); }))
      return false;
    if (to.parent == from.parent) host::CarryAlias(AliasKey(drive, from.parent), from.leaf, name);
    const Attrs at = from.at;
    NoteGone(drive, src);
    NoteEntry(drive, dst, at);
    // Current directories inside the renamed one go along.
    std::vector<std::string> newParts = to.parts;
    newParts.push_back(name);
    for (Mount& m : g.m)
      if (m.mapped && m.url == g.m[drive].url && m.cur.size() >= from.parts.size() &&
          std::equal(from.parts.begin(), from.parts.end(), m.cur.begin())) {
        std::vector<std::string> moved = newParts;
        moved.insert(moved.end(), m.cur.begin() + static_cast<std::ptrdiff_t>(from.parts.size()), m.cur.end());
        m.cur = moved;
      }
    return Succeed();
  }

  bool ChDir(int drive, std::string_view path) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return LastDosError == kErrFileNotFound ? Fail(kErrPathNotFound) : false;
    if (!w.at.isDir()) return Fail(kErrPathNotFound);
    g.m[drive].cur = w.parts;
    return Succeed();
  }

  // Shown without a network call once the names are known; a current directory removed
  // since falls back to the nearest one left.
  bool GetCurDir(int drive, std::string& path) override {
    Mount& m = g.m[drive];
    if (!m.link || !m.link->alive()) {
      // Not connected yet: the names as they are.
      path.clear();
      for (const std::string& p : m.cur) path += (path.empty() ? "" : "\\") + UpcaseText(Utf8ToCp437(p));
      return Succeed();
    }
    return DosNames(drive, m.cur, true, path, INT64_MAX);
  }

  bool Truename(int drive, std::string_view path, int kind, std::string& result) override {
    Where w;
    if (!Locate(drive, path, w)) return false;
    if (!w.exists && kind != 0) return Fail(kErrFileNotFound);
    std::vector<std::string> parts = w.parts;
    std::string names;
    if (!DosNames(drive, parts, kind != 2, names)) return false;
    if (!w.exists) {
      names += (names.empty() ? "" : "\\") + UpcaseText(w.typed);
    }
    result = std::string(1, static_cast<char>('A' + drive)) + ":\\" + names;
    return Succeed();
  }

  bool GetAttr(int drive, std::string_view path, uint8_t& attr) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    attr = AttrOf(w);
    return Succeed();
  }

  // Read-only is the owner's write bit; hidden, system and archive cannot be stored on the
  // server, so a change of them is refused.
  bool SetAttr(int drive, std::string_view path, uint8_t attr) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    if (attr & (kAttrVolume | kAttrDirectory) & ~AttrOf(w)) return Fail(kErrAccessDenied);
    const uint8_t now = AttrOf(w);
    const uint8_t others = kAttrHidden | kAttrSystem | kAttrArchive;
    if ((attr & others) != (now & others)) return Fail(kErrAccessDenied);
    if ((attr & kAttrReadOnly) == (now & kAttrReadOnly)) return Succeed();
    uint32_t perm = w.at.perm & 07777;
    perm = (attr & kAttrReadOnly) ? perm & ~0222u : perm | S_IWUSR;
    const std::string full = w.path;
    if (!Simple(w.link, "changing " + full, [full, perm](sftp_session s) { return sftp_chmod(s, full.c_str(), perm); }))
      return false;
    Attrs at = w.at;
    at.perm = (at.perm & ~07777u) | perm;
    NoteEntry(drive, full, at);
    return Succeed();
  }

  // A file saved anew in place of another takes its permission bits (a private file
  // stays private); the owner stays the login's.
  bool CopyOwnership(int drive, std::string_view fromPath, std::string_view toPath) override {
    Where from, to;
    const int toDrive = DriveOf(toPath).drive;
    if (toDrive < 0 || !LocateExisting(drive, fromPath, from) || !LocateExisting(toDrive, toPath, to)) return false;
    const uint32_t perm = from.at.perm & 07777;
    if ((to.at.perm & 07777) == perm) return Succeed();
    const std::string full = to.path;
    if (!Simple(to.link, "changing " + full, [full, perm](sftp_session s) { return sftp_chmod(s, full.c_str(), perm); }))
      return false;
    Attrs at = to.at;
    at.perm = (at.perm & ~07777u) | perm;
    NoteEntry(toDrive, full, at);
    return Succeed();
  }

  bool PathTimes(int drive, std::string_view path, int action, uint32_t& value) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    switch (action) {
      case 4: value = host::PackTime(w.at.mtime); return Succeed();
      case 6: value = host::PackTime(w.at.atime) & 0xFFFF0000u; return Succeed();
      case 8: value = 0; return Succeed();
      case 7: return Fail(kErrAccessDenied);
      default: break;
    }
    int64_t sec = 0;
    if (!host::UnpackTime(value, sec)) return Fail(kErrInvalidParam);
    Attrs at = w.at;
    (action == 3 ? at.mtime : at.atime) = sec;
    const std::string full = w.path;
    const int64_t m = at.mtime, a = at.atime;
    if (!Simple(w.link, "changing " + full, [full, m, a](sftp_session s) {
          struct timeval tv[2] = {{static_cast<time_t>(a), 0}, {static_cast<time_t>(m), 0}};
          return sftp_utimes(s, full.c_str(), tv);
        }))
      return false;
    NoteEntry(drive, full, at);
    return Succeed();
  }

  bool DirWithin(std::string_view inner, std::string_view outer) override {
    const DriveRef a = DriveOf(inner), b = DriveOf(outer);
    if (a.drive < 0 || b.drive < 0 || g.m[a.drive].url != g.m[b.drive].url) {
      if (a.drive < 0 || b.drive < 0 || g.m[a.drive].addr.host != g.m[b.drive].addr.host) return false;
    }
    const uint16_t keep = LastDosError;
    Where in, out;
    const bool ok = LocateExisting(a.drive, inner, in) && LocateExisting(b.drive, outer, out);
    LastDosError = keep;
    if (!ok || !in.at.isDir() || !out.at.isDir() || in.link->label() != out.link->label()) return false;
    return in.path == out.path || out.path == "/" || in.path.rfind(out.path + "/", 0) == 0;
  }

  // An entry as scp and sftp name it: user@host:path.
  bool PathBytes(int drive, std::string_view path, std::string& bytes) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    const sftp::Address& a = g.m[drive].addr;
    const std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
    bytes = (a.user.empty() ? std::string() : a.user + "@") + host + ":" + w.path;
    return Succeed();
  }
  bool SameFile(std::string_view a, std::string_view b) override {
    const DriveRef da = DriveOf(a), db = DriveOf(b);
    if (da.drive < 0 || db.drive < 0) return false;
    Where wa, wb;
    return LocateExisting(da.drive, a, wa) && LocateExisting(db.drive, b, wb) &&
           wa.link->label() == wb.link->label() && wa.path == wb.path;
  }

  // A link to a file within the drive: the editor writes the file it leads to.
  bool LinkTarget(int drive, std::string_view path, std::string& target) override {
    target.clear();
    const uint16_t keep = LastDosError;
    Where w;
    const bool link = LocateExisting(drive, path, w) && w.at.link && w.at.isFile();
    LastDosError = keep;
    if (!link) return false;
    auto real = std::make_shared<std::string>();
    sftp_session s = w.link->sftp();
    const std::string full = w.path;
    if (!Net(w.link, "looking at " + full, [s, full, real] {
          if (char* r = sftp_canonicalize_path(s, full.c_str())) {
            *real = r;
            ssh_string_free_char(r);
          }
        })) {
      LastDosError = keep;
      return false;
    }
    const std::string& root = w.link->root();
    const std::string below = root == "/" ? root : root + "/";
    if (real->rfind(below, 0) != 0) return false;
    std::vector<std::string> parts;
    for (std::size_t i = below.size(); i < real->size();) {
      std::size_t j = real->find('/', i);
      if (j == std::string::npos) j = real->size();
      parts.push_back(real->substr(i, j - i));
      i = j + 1;
    }
    std::string dos;
    if (!DosNames(drive, parts, false, dos)) {
      LastDosError = keep;
      return false;
    }
    target = std::string(1, static_cast<char>('A' + drive)) + ":\\" + dos;
    LastDosError = keep;
    return true;
  }

  // Links are never followed by a walk.
  bool NoDescend(std::string_view path, const DosSearchRec* rec) override {
    if (rec && rec->ref) {
      auto it = g.refs.find(rec->ref);
      if (it != g.refs.end()) return it->second.at.link;
    }
    const DriveRef d = DriveOf(path);
    if (d.drive < 0) return false;
    const uint16_t keep = LastDosError;
    Where w;
    const bool link = LocateExisting(d.drive, path, w) && w.at.link;
    LastDosError = keep;
    return link;
  }

  bool RemoveLink(int drive, std::string_view path) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    if (!w.at.link) return Fail(kErrAccessDenied);
    const std::string full = w.path;
    if (!Simple(w.link, "erasing " + full, [full](sftp_session s) { return sftp_unlink(s, full.c_str()); })) return false;
    NoteGone(drive, full);
    return Succeed();
  }

  // ---- Handles ----

  bool Open(int drive, std::string_view path, uint8_t mode, uint16_t& handle) override {
    Where w;
    if (!LocateExisting(drive, path, w)) return false;
    if (!w.at.isFile()) return Fail(kErrAccessDenied);
    const uint8_t access = mode & 7;
    if (access != kOpenRead && !(w.at.perm & S_IWUSR)) return Fail(kErrAccessDenied);
    const int flags = access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR;
    return OpenRemote(w, flags, 0, w.path, access, handle);
  }

  // A file of a unique name is named as Quim's own, so that one a cut connection leaves
  // behind says what it is.
  bool CreateUnique(int drive, const std::string& base, uint8_t attr, uint16_t& handle,
                    std::string& fullPath) override {
    for (int attempt = 0; host::LongNamesOn() && attempt < 100; ++attempt) {
      const std::string path = base + TempName();
      if (DosCreateNew(path, attr, handle, true)) {
        fullPath = path;
        return true;
      }
      if (LastDosError != kErrFileExists) break;
    }
    return Drive::CreateUnique(drive, base, attr, handle, fullPath);
  }

  // A new file is written under a temporary name beside its place and takes its name when
  // it is closed complete, so no half a file ever shows under the name.
  bool Create(int drive, std::string_view path, uint8_t attr, uint16_t& handle, bool longNames, Make how) override {
    (void)attr;
    Where w;
    if (!Locate(drive, path, w)) return false;
    if (w.exists) {
      if (w.at.isDir() || w.isRoot) return Fail(kErrAccessDenied);
      if (how != Make::kTruncate) return Fail(kErrFileExists);
      if (!w.at.isFile() || !(w.at.perm & S_IWUSR)) return Fail(kErrAccessDenied);
      return OpenRemote(w, O_RDWR | O_TRUNC, 0, w.path, kOpenReadWrite, handle);
    }
    std::string name;
    if (!LeafName(w, longNames, name)) return false;
    const std::string full = JoinRemote(w.parent, name);
    if (how == Make::kPrivate)
      return OpenRemote(w, O_RDWR | O_CREAT | O_EXCL, 0600, full, kOpenReadWrite, handle);
    const std::string temp = JoinRemote(w.parent, TempName());
    if (!OpenRemote(w, O_RDWR | O_CREAT | O_EXCL, 0666, temp, kOpenReadWrite, handle, full, true)) return false;
    g.pending[PendKey(drive, full)] = temp;
    Attrs at;
    at.type = SSH_FILEXFER_TYPE_REGULAR;
    at.perm = S_IFREG | 0644;
    at.mtime = at.atime = static_cast<int64_t>(std::time(nullptr));
    NoteEntry(drive, full, at);
    return true;
  }

  bool OwnsHandle(uint16_t handle) const override {
    return handle >= kHandleBase && handle < kHandleBase + kHandles;
  }

  bool Close(uint16_t handle) override {
    OpenFile* f = FileOf(handle);
    if (!f) return Fail(kErrBadHandle);
    OpenFile o = std::move(*f);
    *f = OpenFile();
    if (!o.finalPath.empty()) ForgetPending(o.drive, o.rf->path);
    Link* link = LinkOfFile(o);
    if (!link) {
      if (!o.finalPath.empty()) {
        g.m[o.drive].leftovers.push_back(o.rf->path);
        NoteGone(o.drive, o.finalPath);
      }
      return false;
    }
    struct Out {
      int rc = 0;
      int status = SSH_FX_OK;
      bool taken = false;  // the final name was taken meanwhile
      bool found = false;
      Attrs at;
    };
    auto out = std::make_shared<Out>();
    auto rf = o.rf;
    const std::string finalPath = o.finalPath;
    const bool keep = !o.failed;
    const bool timeSet = o.timeSet;
    const int64_t mtime = o.mtime;
    const bool permSet = o.permSet;
    const uint32_t perm = o.newPerm;
    sftp_session s = link->sftp();
    const bool ok = Net(link, "closing " + (finalPath.empty() ? rf->path : finalPath),
                        [s, rf, out, finalPath, keep, timeSet, mtime, permSet, perm, files = link->files(),
                         slot = link->pipes()] {
      sftp::Pipe* pipe = slot->pipe.get();
      DropAhead(*rf, pipe);
      int pipeStatus = SSH_FX_OK;
      const bool pipeClosed = ClosePipes(*rf, *slot, pipeStatus);
      files->erase(rf->file);
      out->rc = sftp_close(rf->file);
      rf->file = nullptr;
      if (out->rc < 0) out->status = sftp_get_error(s);
      if (!pipeClosed && out->rc == 0) {
        out->rc = -1;
        out->status = pipeStatus;
      }
      // Before the name: the file never shows under it with bits it should not have. A
      // server that refuses the bits fails the copy only of a file kept from others.
      if (out->rc == 0 && permSet && sftp_chmod(s, rf->path.c_str(), perm) < 0 && (perm & 077) == 0) {
        out->rc = -1;
        out->status = sftp_get_error(s);
      }
      if (out->rc == 0 && timeSet) {
        struct timeval tv[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
        if (sftp_attributes a = sftp_stat(s, rf->path.c_str())) {
          tv[0].tv_sec = static_cast<time_t>(a->atime);
          sftp_attributes_free(a);
        }
        sftp_utimes(s, rf->path.c_str(), tv);
      }
      std::string at = rf->path;
      if (!finalPath.empty()) {
        if (out->rc < 0 || !keep) {
          sftp_unlink(s, rf->path.c_str());
          return;
        }
        // A new file never replaces one that came meanwhile.
        if (sftp_attributes there = sftp_lstat(s, finalPath.c_str())) {
          sftp_attributes_free(there);
          out->taken = true;
          sftp_unlink(s, rf->path.c_str());
          return;
        }
        if (sftp_rename(s, rf->path.c_str(), finalPath.c_str()) < 0) {
          out->rc = -1;
          out->status = sftp_get_error(s);
          sftp_unlink(s, rf->path.c_str());
          return;
        }
        at = finalPath;
      }
      if (sftp_attributes a = sftp_lstat(s, at.c_str())) {
        out->found = true;
        out->at = AttrsOf(a);
        sftp_attributes_free(a);
      }
    });
    if (!ok) {
      if (!finalPath.empty()) {
        g.m[o.drive].leftovers.push_back(rf->path);
        NoteGone(o.drive, finalPath);
      }
      return false;
    }
    const bool named = !finalPath.empty() && !out->taken && out->rc == 0 && !o.failed;
    if (!finalPath.empty() && !named) NoteGone(o.drive, finalPath);
    if (out->taken) return Fail(kErrFileExists);
    if (out->rc < 0) return Fail(DosErrorOfSftp(out->status));
    if (o.failed) return Fail(kErrGeneralFailure);
    if (out->found) NoteEntry(o.drive, finalPath.empty() ? rf->path : finalPath, out->at);
    return Succeed();
  }

  bool Read(uint16_t handle, void* buffer, uint32_t count, uint32_t& done) override {
    done = 0;
    OpenFile* f = FileOf(handle);
    if (!f) return Fail(kErrBadHandle);
    if (f->access == kOpenWrite) return Fail(kErrAccessDenied);
    Link* link = LinkOfFile(*f);
    if (!link) return false;
    auto rf = f->rf;
    if (count == 0) return Succeed();
    const std::size_t want = count;
    if (rf->data.size() - rf->used < want && !(rf->eof && rf->flight.empty())) {
      const bool ok = Net(link, "reading " + rf->path, [beat = link->beat(), rf, want, slot = link->pipes()] {
        // What was written reads back only once the server has taken it on both pipes.
        int st = SSH_FX_OK;
        SettleWrites(*rf, *slot, st);  // a failure stays for the close
        FillAhead(beat, *rf, slot->pipe.get(), want);
      });
      if (!ok) return false;
      if (rf->status != SSH_FX_OK) {
        f->link->Drop("the connection was lost");
        return Fail(kErrNotReady);
      }
    }
    const std::size_t n = std::min(want, rf->data.size() - rf->used);
    if (n > 0) std::memcpy(buffer, rf->data.data() + rf->used, n);
    rf->used += n;
    rf->pos += n;
    done = static_cast<uint32_t>(n);
    return Succeed();
  }

  bool Write(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done) override {
    done = 0;
    OpenFile* f = FileOf(handle);
    if (!f) return Fail(kErrBadHandle);
    if (f->access == kOpenRead) return Fail(kErrAccessDenied);
    Link* link = LinkOfFile(*f);
    if (!link) {
      f->failed = true;
      return false;
    }
    auto rf = f->rf;
    auto data = std::make_shared<std::vector<char>>(static_cast<const char*>(buffer),
                                                    static_cast<const char*>(buffer) + count);
    struct Out {
      uint64_t written = 0;
      int status = SSH_FX_OK;
      bool failed = false;
    };
    auto out = std::make_shared<Out>();
    sftp_session s = link->sftp();
    const bool ok = Net(link, "writing " + (f->finalPath.empty() ? rf->path : f->finalPath),
                        [s, beat = link->beat(), rf, data, out, slot = link->pipes()] {
      sftp::Pipe* pipe = slot->pipe.get();
      DropAhead(*rf, pipe);
      if (data->empty()) {
        // DOS: a write of nothing cuts the file here, after what was written before.
        if (!SettleWrites(*rf, *slot, out->status)) {
          out->failed = true;
          return;
        }
        sftp_attributes_struct a{};
        a.flags = SSH_FILEXFER_ATTR_SIZE;
        a.size = rf->pos;
        if (sftp_setstat(s, rf->path.c_str(), &a) < 0) {
          out->failed = true;
          out->status = sftp_get_error(s);
        }
        return;
      }
      // Through the pipe the write is on its way when the call returns; a failure is told by
      // the next write or the close.
      if (rf->pipeWrites && pipe) {
        int st = SSH_FX_OK;
        if (WriteThrough(*rf, *slot, data->data(), data->size(), st)) {
          out->written = data->size();
        } else {
          out->failed = true;
          out->status = st;
        }
        return;
      }
      if (sftp_seek64(rf->file, rf->pos) < 0) {
        out->failed = true;
        return;
      }
      while (out->written < data->size()) {
        const std::size_t n = std::min(kWriteChunk, data->size() - out->written);
        const ssize_t w = sftp_write(rf->file, data->data() + out->written, n);
        Link::Alive(beat);
        if (w <= 0) {
          out->failed = true;
          out->status = sftp_get_error(s);
          return;
        }
        out->written += static_cast<uint64_t>(w);
      }
    });
    if (!ok) {
      f->failed = true;
      return false;
    }
    rf->pos += out->written;
    rf->nextOffset = rf->pos;
    rf->knownSize = std::max(rf->knownSize, rf->pos);
    done = static_cast<uint32_t>(out->written);
    if (out->failed) {
      f->failed = true;
      return Fail(DosErrorOfSftp(out->status));
    }
    return Succeed();
  }

  bool Seek(uint16_t handle, int64_t offset, int origin, uint64_t& position) override {
    OpenFile* f = FileOf(handle);
    if (!f) return Fail(kErrBadHandle);
    auto rf = f->rf;
    int64_t base = 0;
    if (origin == 1) {
      base = static_cast<int64_t>(rf->pos);
    } else if (origin == 2) {
      int64_t mtime = 0;
      if (!LookAtOpenFile(*f, base, mtime)) return false;
    } else if (origin != 0) {
      return Fail(kErrInvalidFunction);
    }
    const int64_t to = base + offset;
    if (to < 0) return Fail(kErrInvalidFunction);
    const uint64_t target = static_cast<uint64_t>(to);
    // Within what was read ahead the data stays; elsewhere reading starts again there.
    const uint64_t aheadEnd = rf->pos + (rf->data.size() - rf->used);
    if (target >= rf->pos && target <= aheadEnd) {
      rf->used += static_cast<std::size_t>(target - rf->pos);
      rf->pos = target;
    } else {
      rf->pos = target;
      rf->data.clear();
      rf->used = 0;
      if (rf->flight.empty()) {
        rf->eof = rf->probing = false;
        rf->nextOffset = target;
      } else if (Link* link = LinkOfFile(*f)) {
        if (!Net(link, "", [rf, slot = link->pipes()] { DropAhead(*rf, slot->pipe.get()); })) return false;
      } else {
        return false;
      }
    }
    position = rf->pos;
    return Succeed();
  }

  bool GetHandleTime(uint16_t handle, uint32_t& packed) override {
    OpenFile* f = FileOf(handle);
    if (!f) return Fail(kErrBadHandle);
    if (f->timeSet) {
      packed = host::PackTime(f->mtime);
      return Succeed();
    }
    int64_t size = 0, mtime = 0;
    if (!LookAtOpenFile(*f, size, mtime)) return false;
    packed = host::PackTime(mtime);
    return Succeed();
  }

  bool HandlePerm(uint16_t handle, uint32_t& perm) override {
    OpenFile* f = FileOf(handle);
    if (!f) return Fail(kErrBadHandle);
    if (f->perm == 0) return Fail(kErrInvalidFunction);  // a new file: the server's own
    perm = f->perm;
    return Succeed();
  }

  // Given when the file is closed, before it takes its name.
  bool SetHandlePerm(uint16_t handle, uint32_t perm) override {
    OpenFile* f = FileOf(handle);
    if (!f) return Fail(kErrBadHandle);
    f->permSet = true;
    f->newPerm = perm & 07777;
    return Succeed();
  }

  // Set when the file is closed (a write after it would move it again).
  bool SetHandleTime(uint16_t handle, uint32_t packed) override {
    OpenFile* f = FileOf(handle);
    if (!f) return Fail(kErrBadHandle);
    int64_t sec = 0;
    if (!host::UnpackTime(packed, sec)) return Fail(kErrInvalidParam);
    f->timeSet = true;
    f->mtime = sec;
    return Succeed();
  }

  // The server has taken every write once all are answered.
  bool Commit(uint16_t handle) override {
    OpenFile* f = FileOf(handle);
    if (!f) return Fail(kErrBadHandle);
    if (!f->rf->pipeWrites) return Succeed();
    Link* link = LinkOfFile(*f);
    if (!link) return false;
    auto rf = f->rf;
    auto status = std::make_shared<int>(SSH_FX_OK);
    if (!Net(link, "writing " + (f->finalPath.empty() ? rf->path : f->finalPath),
             [rf, status, slot = link->pipes()] { SettleWrites(*rf, *slot, *status); }))
      return false;
    if (*status == SSH_FX_OK) return Succeed();
    f->failed = true;
    return Fail(DosErrorOfSftp(*status));
  }

  // ---- Copies ----

  bool CopyTarget(int drive, uint16_t source, std::string_view target, HostTargetInfo& info,
                  uint16_t* emptyHandle) override {
    Where w;
    if (!Locate(drive, target, w)) return false;
    if (!w.exists) return Succeed();
    info.exists = true;
    info.plainFile = w.at.isFile();
    if (OpenFile* src = FileOf(source); src && src->drive >= 0 && src->link && w.link &&
                                    src->link->label() == w.link->label() && src->rf->path == w.path)
      info.sameFile = true;
    info.emptyAlone = info.plainFile && !info.sameFile && w.at.size == 0 && (w.at.perm & S_IWUSR) && !w.at.link;
    if (emptyHandle && info.emptyAlone)
      return OpenRemote(w, O_RDWR, 0, w.path, kOpenReadWrite, *emptyHandle);
    return Succeed();
  }

  // The server's posix-rename replaces the target in one step, so its name never goes
  // missing; a server without it has the old file removed first. (The protocol's own
  // rename refuses an existing target.)
  bool ReplaceFile(int drive, std::string_view fresh, std::string_view target) override {
    Where f, t;
    if (!LocateExisting(drive, fresh, f) || !Locate(drive, target, t)) return false;
    const std::string src = f.path, dst = t.path;
    auto status = std::make_shared<int>(SSH_FX_OP_UNSUPPORTED);
    if (f.link->posixRename() && t.exists &&
        !Net(f.link, "replacing " + dst,
             [src, dst, status, slot = f.link->pipes(), ssh = f.link->ssh(), beat = f.link->beat()] {
               if (sftp::Pipe* pipe = StartedPipe(slot->pipe, slot->tried, ssh, beat))
                 pipe->PosixRename(src, dst, *status);
             }))
      return false;
    if (*status != SSH_FX_OK && *status != SSH_FX_OP_UNSUPPORTED) return Fail(DosErrorOfSftp(*status));
    if (*status == SSH_FX_OP_UNSUPPORTED) {
      if (t.exists &&
          !Simple(f.link, "replacing " + dst, [dst](sftp_session s) { return sftp_unlink(s, dst.c_str()); }))
        return false;
      if (!Simple(f.link, "replacing " + dst,
                  [src, dst](sftp_session s) { return sftp_rename(s, src.c_str(), dst.c_str()); }))
        return false;
    }
    const Attrs at = f.at;
    NoteGone(drive, src);
    NoteEntry(drive, dst, at);
    return Succeed();
  }

  // ---- The drive as a whole ----

  // The drive table asks every drive at start-up: a drive not yet used answers without a
  // network call, and so does a server that cannot tell its space. Unknown space is
  // plenty, so that no copy is refused for it.
  bool DiskSpace(int drive, uint64_t& freeBytes, uint64_t& totalBytes) override {
    constexpr uint64_t kUnknown = uint64_t{1} << 50;
    freeBytes = totalBytes = kUnknown;
    if (drive < 0 || drive >= kDrives || !g.m[drive].mapped) return Fail(kErrInvalidDrive);
    if (!g.m[drive].used) return g.m[drive].badWhy.empty() ? Succeed() : Fail(kErrInvalidDrive);
    Link* link = LinkOf(drive);
    if (!link) return Fail(kErrInvalidDrive);
    if (!link->statvfs()) return Succeed();
    struct Out {
      bool ok = false;
      uint64_t freeBytes = 0, total = 0;
    };
    auto out = std::make_shared<Out>();
    sftp_session s = link->sftp();
    const std::string root = link->root();
    if (!Net(link, "asking for free space", [s, root, out] {
          if (sftp_statvfs_t v = sftp_statvfs(s, root.c_str())) {
            out->ok = true;
            out->freeBytes = v->f_bavail * v->f_frsize;
            out->total = v->f_blocks * v->f_frsize;
            sftp_statvfs_free(v);
          }
        }))
      return Fail(kErrInvalidDrive);
    freeBytes = out->freeBytes;
    totalBytes = out->total;
    return Succeed();
  }

  int DriveType(int, int&) override { return 11; }
  bool GetLabel(int, std::string&) override { return Fail(kErrNoMoreFiles); }
  bool SetLabel(int, std::string_view) override { return Fail(kErrAccessDenied); }
  bool VolumeInfo(int drive, std::string& fsName, uint16_t& flags) override {
    if (!LinkOf(drive)) return false;
    fsName = "SFTP";
    flags = 0x4006;
    return Succeed();
  }

 private:
  static Search* SearchOf(uint16_t handle, bool lfn) {
    if (handle <= kSearchBase || handle > kSearchBase + kSearches) return nullptr;
    Search& s = g.searches[handle - kSearchBase - 1];
    return s.used && s.lfn == lfn ? &s : nullptr;
  }

  static int TakeSlot() {
    int best = 0;
    for (int i = 0; i < kSearches; ++i) {
      if (!g.searches[i].used) return i;
      if (g.searches[i].lastUse < g.searches[best].lastUse) best = i;
    }
    g.searches[best] = Search();
    return best;
  }

  static bool LeafName(const Where& w, bool longNames, std::string& name) {
    if (!w.makeName.empty() && longNames) {
      name = w.makeName;
      return true;
    }
    return host::NewLeafName(w.typed, longNames, name);
  }

  static bool Advance(Search& s, DosSearchRec& rec) {
    auto accepts = [&](uint8_t attr) {
      if (attr & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~s.allowed) return false;
      return (attr & s.required) == s.required;
    };
    for (;;) {
      if (s.next < 0) {
        const bool dot = s.next == -2;
        ++s.next;
        const std::string_view name = dot ? "." : "..";
        if (!(s.lfn ? host::MatchLong(s.pattern, name) : host::Match83(s.pattern, name))) continue;
        if (!accepts(kAttrDirectory)) continue;
        rec.attr = kAttrDirectory;
        rec.ref = 0;
        rec.size = 0;
        rec.time = host::PackTime(s.dirAt.mtime);
        rec.accessTime = host::PackTime(s.dirAt.atime);
        rec.creationTime = 0;
        rec.name = name;
        rec.shortName = s.lfn ? "" : name;
        return true;
      }
      host::Listing& names = s.list->names;
      if (s.next >= static_cast<int>(names.entries.size())) return false;
      const auto i = static_cast<std::size_t>(s.next++);
      host::NameEntry& e = names.entries[i];
      if (e.gone) continue;
      const Attrs& at = s.list->attrs[i];
      if (!at.isDir() && !(s.allowed & kAttrDirectory) && (s.required & kAttrDirectory)) continue;
      host::NameListing(names, e.dtype == DT_DIR);
      if (!s.exactHost.empty() ? e.host != s.exactHost
                               : s.lfn ? !(host::MatchLong(s.pattern, e.longName) || host::MatchLong(s.pattern, e.alias))
                                       : !host::Match83(s.pattern, e.alias))
        continue;
      const uint8_t attr = host::AttrFrom(at.mode(), e.host, -1);
      if (!accepts(attr)) continue;
      rec.attr = attr;
      rec.size = at.isFile() ? at.size : 0;
      rec.time = host::PackTime(at.mtime);
      rec.accessTime = host::PackTime(at.atime);
      rec.creationTime = 0;
      rec.ref = Register(s.drive, s.dir, e.host, at);
      host::SetRecNames(rec, e.longName, e.alias, s.lfn);
      g.lastPath = JoinRemote(s.dir, e.host);
      g.lastLink = at.link;
      return true;
    }
  }

  // The identity of a listed entry: its remote path, its type, size and time.
  static HostRef Register(int drive, const std::string& dir, const std::string& name, const Attrs& at) {
    const uint64_t dev = std::hash<std::string>{}(AliasKey(drive, dir)) | 1ull << 63;
    uint64_t ino = (static_cast<uint64_t>(at.type) << 56) ^ (at.link ? 1ull << 55 : 0);
    if (!at.isDir()) ino ^= at.size * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(at.mtime);
    const HostRef ref = host::RegisterHost(name, dev, ino, at.isDir());
    RefInfo& info = g.refs[ref];
    info.drive = drive;
    info.path = JoinRemote(dir, name);
    info.at = at;
    return ref;
  }
};

}  // namespace

Drive& RemoteDrives() {
  static SftpDrives kind;
  return kind;
}

}  // namespace quim
