#pragma once
// String rules for DOS paths, their length limits, and locating the program's files.
#include <cstddef>
#include <string_view>

#include "base/short_str.h"
#include "platform/dos_path.h"

namespace quim {

// path + '\' unless it already ends in one; "" gives "\".
LongStr AddBackslash(std::string_view path);
// A drive root of exactly three characters ("C:\") becomes "C:"; others are unchanged.
LongStr RootToDrive(std::string_view path);
// Drops a final '\' except from a drive root ("C:\"). The view form never cuts: a path past
// 255 characters must not turn into some other, shorter path.
std::string_view WithoutFinalBackslash(std::string_view path);
LongStr StripBackslash(std::string_view path);

// The directory part of a path with its separator ("C:\DIR\", "C:", "" for a bare name) and
// the last component. Backslash and the drive colon separate; a host path (starting with
// '/') is split at its slashes too.
std::string_view DirPart(std::string_view path);
std::string_view LeafPart(std::string_view path);
// DirPart and WithoutFinalBackslash of a path that may name entries by reference, with the
// references it holds.
inline DosPath DirPartOf(const DosPath& path) { return path.Prefix(DirPart(path.shown()).size()); }
inline DosPath StripBackslashOf(const DosPath& path) {
  return path.Prefix(WithoutFinalBackslash(path.shown()).size());
}

// Forces a typed name into 8.3 form: no '\', ' ' or ':'; base of at most 8 characters,
// extension from the first '.' on, cut to the dot and three more.
NameStr MakeShortName(std::string_view name);
template <std::size_t N>
void MakeShortName(ShortStr<N>& name) {
  name = MakeShortName(name.view());
}

// Display form of a long path in at most max characters: the first directory level stays
// and a middle run of whole directories becomes "..." (C:\AAA\...\DDD\FILE.TXT). Where that
// leaves too little room, the first level goes too (C:\...\FILE.TXT), and only a last name
// longer than the room is cut: the drive, "\...\" and as much of its end as fits.
LongStr ShortenPath(std::string_view path, std::size_t max);

// The longest path, short or long, that Quim handles: host trees are far deeper than the
// 64 characters of a DOS current directory, and 255 is the longest counted string.
inline constexpr std::size_t kMaxPathLength = 255;
// A directory path without the backslash that ends it in the tree and in every listing.
inline constexpr std::size_t kMaxDirPathLength = kMaxPathLength - 1;

// Length limits: a directory to be made or a copy/move target (counted with its final
// backslash, at most kMaxPathLength), a short-name path and a long-name path made by
// renaming (at most kMaxPathLength).
bool DirPathFits(std::string_view path);
bool PathFits(std::string_view path);
bool LongPathFits(std::string_view path);

// True for an existing entry that is neither a directory nor a volume label.
bool IsPlainFile(const DosPath& path);
// Looks for one of the program's support files: as named, then beside the executable,
// then along PATH. True with found = the path that exists; false with found = name.
bool FindOnPath(std::string_view name, LongStr& found);

}  // namespace quim
