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

LongStr StripBackslash(std::string_view path) {
  bool root = path.size() == 3 && path[1] == ':';
  if (!root && !path.empty() && path.back() == '\\') path.remove_suffix(1);
  return LongStr(path);
}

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

LongStr ShortenPath(std::string_view given, std::size_t max) {
  // What is shown of a path that names its entries by reference is their names.
  const std::string shown = ShownPath(given);
  const std::string_view path = shown;
  // Positions below are 1-based like the rule they implement.
  const long n = static_cast<long>(path.size());
  if (static_cast<std::size_t>(n) <= max) return LongStr(path);
  auto at = [&](long pos) { return path[static_cast<std::size_t>(pos - 1)]; };
  // i: end of the first directory level (the second backslash after the first character).
  long i = 1;
  for (int count = 0; i < n && count < 2;) {
    ++i;
    if (at(i) == '\\') ++count;
  }
  // k: the first later backslash from which on the tail is short enough.
  long k = i + 1;
  while (k < n && !(at(k) == '\\' && n - (k - i + 3) < static_cast<long>(max))) ++k;
  std::string r(path);
  if (k < n && k < n - 3) {
    r = path.substr(0, static_cast<std::size_t>(i));
    r += "...";
    r += path.substr(static_cast<std::size_t>(k - 1));
  }
  if (r.size() <= max) return LongStr(r);
  // The rule left it too long (a long first level or a long last component): a screen
  // line has no room for more, so the end of the path, which names the place, is kept.
  const std::size_t drive = path.size() > 1 && path[1] == ':' ? 2 : 0;
  const std::string head = std::string(path.substr(0, drive)) + "\\...\\";
  if (head.size() >= max) return LongStr(path.substr(path.size() - max));
  std::string_view tail = path.substr(path.size() - (max - head.size()));
  if (tail.front() == '\\') tail.remove_prefix(1);  // "\...\" brings its own
  return LongStr(head + std::string(tail));
}

// A path counts as it is shown: the references that name its entries take no room.
bool DirPathFits(std::string_view path) {
  const std::string shown = ShownPath(path);
  const bool ends = !shown.empty() && shown.back() == '\\';
  return shown.size() + (ends ? 0 : 1) <= kMaxPathLength;
}
bool PathFits(std::string_view path) { return ShownPath(path).size() <= kMaxPathLength; }
bool LongPathFits(std::string_view path) { return PathFits(path); }

bool IsPlainFile(std::string_view path) {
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
