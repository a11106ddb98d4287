#include "dos/paths.h"

#include <string>

#include "platform/dos_calls.h"


namespace quim {

LongStr AddBackslash(std::string_view path) {
  LongStr r(path);
  if (r.empty() || r.back() != '\\') r += '\\';
  return r;
}

LongStr RootToDrive(std::string_view path) {
  return path.size() == 3 ? LongStr(path.substr(0, 2)) : LongStr(path);
}

namespace {

std::size_t LastSeparator(std::string_view path) {
  return path.find_last_of(!path.empty() && path[0] == '/' ? "\\:/" : "\\:");
}

}  // namespace

std::string_view DirPart(std::string_view path) {
  const std::size_t cut = LastSeparator(path);
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

std::string_view LeafPart(std::string_view path) {
  const std::size_t cut = LastSeparator(path);
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view WithoutFinalBackslash(std::string_view path) {
  const bool root = path.size() == 3 && path[1] == ':';
  if (!root && !path.empty() && path.back() == '\\') path.remove_suffix(1);
  return path;
}

LongStr StripBackslash(std::string_view path) { return LongStr(WithoutFinalBackslash(path)); }

NameStr MakeShortName(std::string_view name) {
  std::string s;
  for (char c : name)
    if (c != '\\' && c != ' ' && c != ':') s += c;
  std::size_t dot = s.find('.');
  std::string base, ext;
  if (dot == std::string::npos) {
    base = s.substr(0, 8);
  } else {
    ext = s.substr(dot, 4);
    base = s.substr(0, dot < 8 ? dot : 8);
  }
  return NameStr(base + ext);
}

namespace {

// head + "..." + the tail of path from the first backslash at or after `from` that makes
// the whole fit in max; "" when none does. The tail is whole components only.
std::string ElideFrom(std::string_view path, std::size_t headEnd, std::size_t from, std::size_t max) {
  const std::size_t room = max >= headEnd + 3 ? max - headEnd - 3 : 0;
  if (room == 0) return {};
  // A final backslash is no component boundary: the last name always stays.
  for (std::size_t k = path.find('\\', from); k != std::string_view::npos && k + 1 < path.size();
       k = path.find('\\', k + 1))
    if (path.size() - k <= room) return std::string(path.substr(0, headEnd)) + "..." + std::string(path.substr(k));
  return {};
}

}  // namespace

LongStr ShortenPath(std::string_view path, std::size_t max) {
  if (path.size() <= max) return LongStr(path);
  // The drive's root ("C:\") and the end of the first directory level ("C:\AAA\").
  const std::size_t root = path.find('\\', 1);
  const std::size_t level = root == std::string_view::npos ? root : path.find('\\', root + 1);
  // Whole directories go from after the first level on, so the start and the end of the
  // path both stay readable.
  if (level != std::string_view::npos) {
    const std::string r = ElideFrom(path, level + 1, level + 1, max);
    if (!r.empty()) return LongStr(r);
    // A long first level goes too.
    const std::string d = ElideFrom(path, root + 1, level, max);
    if (!d.empty()) return LongStr(d);
  }
  // The last name alone is longer than the room: its end names the place.
  const std::size_t drive = path.size() > 1 && path[1] == ':' ? 2 : 0;
  const std::string head = std::string(path.substr(0, drive)) + "\\...\\";
  if (head.size() >= max) return LongStr(path.substr(path.size() - max));
  std::string_view tail = path.substr(path.size() - (max - head.size()));
  if (tail.front() == '\\') tail.remove_prefix(1);  // "\...\" brings its own
  return LongStr(head + std::string(tail));
}

bool DirPathFits(std::string_view path) {
  const bool ends = !path.empty() && path.back() == '\\';
  return path.size() + (ends ? 0 : 1) <= kMaxPathLength;
}
bool PathFits(std::string_view path) { return path.size() <= kMaxPathLength; }
bool LongPathFits(std::string_view path) { return PathFits(path); }

bool IsPlainFile(const DosPath& path) {
  if (path.empty()) return false;
  uint8_t attr = 0;
  if (!DosGetAttr(path, attr)) return false;
  return (attr & (kAttrDirectory | kAttrVolume)) == 0;
}

namespace {

// dir + name, with the separator the directory's own form uses: host paths (the
// executable's directory, PATH elements) take '/', DOS paths '\'. Empty when the result
// would not fit, so that a cut path can never name some other file.
std::string JoinDir(std::string_view dir, std::string_view name) {
  std::string r(dir);
  if (!r.empty() && r.back() != '/' && r.back() != '\\') r += r.front() == '/' ? '/' : '\\';
  r += name;
  return r.size() <= LongStr::kMax ? r : std::string();
}

bool TryCandidate(const std::string& candidate, LongStr& found) {
  if (candidate.empty() || !IsPlainFile(candidate)) return false;
  found = candidate;
  return true;
}

}  // namespace

bool FindOnPath(std::string_view name, LongStr& found) {
  found = name;
  if (name.empty()) return false;
  if (IsPlainFile(name)) return true;
  std::string exeDir = ExecutableDir();
  if (!exeDir.empty() && TryCandidate(JoinDir(exeDir, name), found)) return true;
  // PATH holds host paths, so ':' separates its elements as well as ';' (but not the
  // colon of a drive letter, "C:\TOOLS"). An empty element (the current directory to a
  // POSIX shell) was covered by the name itself.
  std::string pathVar = HostGetEnv("PATH");
  std::size_t start = 0;
  while (start <= pathVar.size()) {
    std::size_t end = pathVar.find_first_of(";:", start);
    if (end == start + 1 && pathVar[end] == ':' && end + 1 < pathVar.size() &&
        pathVar[end + 1] == '\\')
      end = pathVar.find_first_of(";:", end + 1);
    if (end == std::string::npos) end = pathVar.size();
    std::string_view element = std::string_view(pathVar).substr(start, end - start);
    if (!element.empty() && TryCandidate(JoinDir(element, name), found)) return true;
    start = end + 1;
  }
  found = name;
  return false;
}

}  // namespace quim
