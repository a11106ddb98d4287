// The drive map: drive letters onto host directories and image files, the kind of drive
// each one is, and each drive's own current directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/strings.h"
#include "platform/cp437.h"
#include "platform/host/host_files.h"

namespace quim {
namespace host {
namespace {

// What is known of each letter, indexed from 0 for A. An empty root means the letter is not
// mapped, and an empty cur means the drive stands at its root; cur holds host names, not DOS
// names.
struct DriveState {
  std::string roots[kDrives];
  std::vector<std::string> cur[kDrives];
  Drive* kinds[kDrives] = {};  // null: host folders
  int current = 2;
  bool longNames = true;
};
DriveState g;

// Lexical clean-up of an absolute host path: no empty, '.' or '..' components, no
// trailing slash.
std::string CleanHostPath(std::string_view path) {
  // Works on the text alone and never looks at the disk. A '..' at the top is dropped, so
  // "/a/./b//../c" gives "/a/c" and "/../x" gives "/x".
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view c = path.substr(i, j - i);
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.emplace_back(c);
    }
    i = j + 1;
  }
  return JoinHost("/", parts);
}

// Splits the part of a host path below a root into components, skipping empty ones, so "/home//me"
// gives "home" and "me". Unlike CleanHostPath it keeps '.' and '..' as they are.
void SplitHost(std::string_view rest, std::vector<std::string>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t j = rest.find('/', i);
    if (j == std::string_view::npos) j = rest.size();
    if (j > i) out.emplace_back(rest.substr(i, j - i));
    i = j + 1;
  }
}

// Rebuilds the whole map from QUIM_DRIVES, a list of entries parted by semicolons. All old state
// goes first, in the other kinds too, so that no letter keeps a root or a current directory from
// an earlier map. A bad entry is reported and skipped, and the rest still count.
void ReadDriveMap() {
  for (Drive* const* k = OtherKinds(); *k; ++k) (*k)->UnmapAll();
  for (auto& k : g.kinds) k = nullptr;
  for (auto& r : g.roots) r.clear();
  for (auto& c : g.cur) c.clear();
  const char* env = std::getenv("QUIM_DRIVES");
  std::string mapText = env ? env : "";
  std::vector<std::string> entries;
  for (std::size_t i = 0; i <= mapText.size();) {
    std::size_t j = mapText.find(';', i);
    if (j == std::string::npos) j = mapText.size();
    entries.push_back(mapText.substr(i, j - i));
    i = j + 1;
  }
  bool any = false;
  for (const std::string& entry : entries) {
    if (Trim(entry).empty()) continue;
    const char* why = nullptr;
    int letter = -1;
    // X=sftp://user@host:port/path: a remote drive, connected at its first use.
    const bool remote = entry.size() > 2 && entry[1] == '=' && entry.compare(2, 7, "sftp://") == 0;
    // The length is tested first, as the other tests read the second and third characters. The
    // shortest good entry is "C=/".
    if (entry.size() < 3 || entry[1] != '=' || (entry[2] != '/' && !remote)) {
      why = "expected X=/host/dir";
    } else {
      char c = entry[0];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (c < 'A' || c > 'Z') why = "not a drive letter";
      else letter = c - 'A';
    }
    // The letter is still -1 when an earlier test failed, so the check of why has to come before
    // the index.
    if (!why && !g.roots[letter].empty()) why = "drive mapped twice";
    // Leaves out the two characters of "X="; PATH_MAX counts the closing NUL, so a path of that
    // very length is too long already.
    if (!why && entry.size() - 2 >= PATH_MAX) why = "path too long";
    if (why) {
      std::fprintf(stderr, "quim: QUIM_DRIVES: skipping \"%s\": %s\n", entry.c_str(), why);
      continue;
    }
    if (remote) {
      // The address is stored as written: CleanHostPath would fold its double slash and put a
      // slash in front.
      g.roots[letter] = entry.substr(2);
      g.kinds[letter] = &RemoteDrives();
      g.kinds[letter]->Map(letter, g.roots[letter]);
      any = true;
      continue;
    }
    std::string root = CleanHostPath(std::string_view(entry).substr(2));
    char real[PATH_MAX];
    // Links are resolved so that roots compare equal to the paths getcwd and realpath give. A root
    // that cannot be resolved keeps its cleaned text and is mapped all the same.
    if (::realpath(root.c_str(), real)) root = real;
    g.roots[letter] = root;
    // A file is an archive or else a disk image; a directory is host folders.
    if (struct stat st; ::stat(root.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      g.kinds[letter] = IsArchiveFile(root) ? &ArchiveDrives() : &ImageDrives();
      g.kinds[letter]->Map(letter, root);
    }
    any = true;
  }
  // At least one letter is mapped from here on, which PickStartDrive counts on. The message is
  // left out when the variable is unset or blank, as that is no mistake.
  if (!any) {
    if (!Trim(mapText).empty()) std::fprintf(stderr, "quim: QUIM_DRIVES: no usable drive, using C=/\n");
    g.roots[2] = "/";
  }
}

// Starts in the directory Quim was called from when a folder drive covers it: with D=/home and a
// start in /home/me, the current drive is D: and its directory "me". Otherwise the first mapped
// letter is taken, at its root.
void PickStartDrive() {
  char buf[PATH_MAX];
  std::string cwd = ::getcwd(buf, sizeof buf) ? buf : "";
  std::vector<std::string> rest;
  int d = cwd.empty() || cwd[0] != '/' ? -1 : DriveOfHostPath(cwd, &rest);
  if (d >= 0) {
    g.current = d;
    g.cur[d] = rest;
  } else {
    for (int i = 0; i < kDrives; ++i)
      if (!g.roots[i].empty()) { g.current = i; break; }
  }
  SyncWorkingDir();
}

}  // namespace

// A number out of range gives the same empty string as an unmapped letter, so callers need only
// test for empty.
const std::string& Root(int drive) {
  static const std::string kNone;
  return drive >= 0 && drive < kDrives ? g.roots[drive] : kNone;
}

int CurrentDrive() { return g.current; }
// Hands out the stored list itself, so changes made through it stick; the drive must be from 0 to
// kDrives - 1.
std::vector<std::string>& CurDirParts(int drive) { return g.cur[drive]; }
bool LongNamesOn() { return g.longNames; }

std::string JoinHost(std::string_view root, const std::vector<std::string>& parts) {
  std::string s(root);
  for (const auto& p : parts) {
    // Adds a slash only where one is lacking, so root "/" and part "a" give "/a", not "//a".
    if (s.empty() || s.back() != '/') s += '/';
    s += p;
  }
  if (s.empty()) s = "/";
  return s;
}

std::string JoinHost(std::string_view dir, std::string_view name) {
  std::string s(dir);
  if (s.empty() || s.back() != '/') s += '/';
  s += name;
  return s;
}

// Finds the folder drive whose root lies deepest above a host path. With C=/ and D=/home/me,
// "/home/me/src" is on D with rest "src", while "/home/mel" is on C, since a root must end at a
// slash. Of equal roots the lowest letter wins. When no drive fits, the result is -1 and rest
// stays untouched.
int DriveOfHostPath(std::string_view host, std::vector<std::string>* rest) {
  int best = -1;
  std::size_t bestLen = 0;
  for (int d = 0; d < kDrives; ++d) {
    const std::string& r = g.roots[d];
    // Drives of other kinds have a file or a remote address as root, so no host directory lies
    // below them.
    if (r.empty() || g.kinds[d]) continue;
    bool inside = r == "/" || host == r ||
                  (host.size() > r.size() && host.compare(0, r.size(), r) == 0 && host[r.size()] == '/');
    if (inside && (best < 0 || r.size() > bestLen)) {
      best = d;
      bestLen = r.size();
    }
  }
  if (best >= 0 && rest) {
    std::string_view tail = g.roots[best] == "/" ? host : host.substr(bestLen);
    SplitHost(tail, *rest);
  }
  return best;
}

// Makes the process's working directory follow the current drive. On a drive of another kind there
// is no host directory to enter, so the process stays where it was.
void SyncWorkingDir() {
  if (g.roots[g.current].empty() || g.kinds[g.current]) return;
  std::string dir = JoinHost(g.roots[g.current], g.cur[g.current]);
  if (::chdir(dir.c_str()) != 0) {
    // The directory went away; the drive's root is the nearest place that makes sense.
    (void)::chdir(g.roots[g.current].c_str());
  }
}

Drive& KindOfDrive(int drive) {
  return drive >= 0 && drive < kDrives && g.kinds[drive] ? *g.kinds[drive] : HostFolders();
}

}  // namespace host

using namespace host;

void HostFilesInit() {
  const char* lfn = std::getenv("QUIM_LFN");
  // Only the exact value "0" turns long names off; an unset variable or other text leaves them on.
  g.longNames = !(lfn && std::string_view(lfn) == "0");
  ResetNoDescend();
  InvalidateAll();
  ResetTimeCache();
  ResetSearches();
  ResetHandles();
  // The map has to be read before the start drive is picked from it, and the kinds can report on
  // their drives only once these are mapped.
  ReadDriveMap();
  PickStartDrive();
  InitMemory();
  InitProgramDirs();
  for (Drive* const* k = OtherKinds(); *k; ++k) (*k)->ReportAtStart();
  LastDosError = 0;
}

int DosGetDrive() { return g.current; }

bool DosSetDrive(int drive) {
  if (drive < 0 || drive >= kDrives || g.roots[drive].empty()) return Fail(kErrInvalidDrive);
  g.current = drive;
  SyncWorkingDir();
  return Succeed();
}

bool DosDriveMapped(int drive) { return !Root(drive).empty(); }

bool HostMapArchive(const DosPath& dosPathIn, int& drive) {
  const std::string dosPath = KindText(dosPathIn);
  // Set at once, so each failure below leaves -1 behind.
  drive = -1;
  Resolved r;
  if (!ResolveExisting(dosPath, r)) return false;
  if (!S_ISREG(r.st.st_mode) || !IsArchiveFile(r.host)) return Fail(kErrInvalidFunction);
  char real[PATH_MAX];
  // The resolved path is what gets stored and compared, so an archive reached through a link finds
  // the letter it already has.
  const std::string root = ::realpath(r.host.c_str(), real) ? real : r.host;
  // Once opened, an archive keeps its letter for the run.
  for (int d = 0; d < kDrives; ++d)
    if (g.kinds[d] == &ArchiveDrives() && g.roots[d] == root) return drive = d, Succeed();
  // The letters of hard disks: A and B stay for floppies.
  for (int d = 2; d < kDrives; ++d) {
    if (!g.roots[d].empty()) continue;
    g.roots[d] = root;
    g.kinds[d] = &ArchiveDrives();
    g.kinds[d]->Map(d, root);
    drive = d;
    return Succeed();
  }
  return Fail(kErrInvalidDrive);
}

std::string HostDriveRoot(int drive) { return Root(drive); }

bool host::FolderDrives::GetCurDir(int d, std::string& path) {
  // A reference to the stored list: cutting it short below changes the drive's current directory
  // for later calls as well.
  std::vector<std::string>& parts = g.cur[d];
  std::string dir = g.roots[d];
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string next = JoinHost(dir, parts[i]);
    struct stat st;
    if (::stat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      // The directory was removed behind our back: stay in the nearest one that is left.
      parts.resize(i);
      if (d == g.current) SyncWorkingDir();
      break;
    }
    std::string alias = DosNameOf(dir, parts[i], true);
    if (!out.empty()) out += '\\';
    out += alias;
    // Goes down by the host name, as the next component's DOS name is looked up in the real
    // directory.
    dir = next;
  }
  path = out;
  return Succeed();
}

// The drive comes from the resolved path, not from the argument. Changing the directory of another
// drive does not make that drive current.
bool host::FolderDrives::ChDir(int, std::string_view path) {
  Resolved r;
  if (!Resolve(path, r)) return false;
  if (!r.exists) return Fail(kErrPathNotFound);
  if (!S_ISDIR(r.st.st_mode)) return Fail(kErrPathNotFound);
  if (r.drive < 0) return Fail(kErrPathNotFound);
  // Entering a directory needs search permission. It is tested before anything is stored, so a
  // refused change leaves the old directory in place.
  if (::access(r.host.c_str(), X_OK) != 0) return FailErrno(errno);
  g.cur[r.drive] = r.parts;
  if (r.drive == g.current) SyncWorkingDir();
  return Succeed();
}

// Two drives that give the same number lie on one file system. For a drive kept in an image or
// archive file, it is the device that holds this file.
bool HostDriveDevice(int drive, uint64_t& device) {
  device = 0;
  const std::string& root = Root(drive);
  struct stat st;
  if (root.empty() || ::stat(root.c_str(), &st) != 0) return Fail(kErrInvalidDrive);
  device = static_cast<uint64_t>(st.st_dev);
  return Succeed();
}

}  // namespace quim
