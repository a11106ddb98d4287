#pragma once
// String rules for DOS paths, their length limits, and locating the program's files.
#include <cstddef>
#include <string_view>

#include "base/short_str.h"

namespace quim {

// path + '\' unless it already ends in one; "" gives "\".
LongStr AddBackslash(std::string_view path);
// A drive root of exactly three characters ("C:\") becomes "C:"; others are unchanged.
LongStr RootToDrive(std::string_view path);
// Drops a final '\' except from a drive root ("C:\").
LongStr StripBackslash(std::string_view path);

// Forces a typed name into 8.3 form: no '\', ' ' or ':'; base of at most 8 characters,
// extension from the first '.' on, cut to the dot and three more.
NameStr MakeShortName(std::string_view name);
template <std::size_t N>
void MakeShortName(ShortStr<N>& name) {
  name = MakeShortName(name.view());
}

// Display form of a long path: a middle run of directories becomes "...". The result can
// stay up to six characters longer than max, and a path whose tail is one long component
// is left as it is.
LongStr ShortenPath(std::string_view path, std::size_t max);

// Length limits: a directory path to be made or a copy/move target (at most 65), a
// short-name path (at most 79), a long-name path made by renaming (at most 248).
bool DirPathFits(std::string_view path);
bool PathFits(std::string_view path);
bool LongPathFits(std::string_view path);

// True for an existing entry that is neither a directory nor a volume label.
bool IsPlainFile(std::string_view path);
// Looks for one of the program's support files: as named, then beside the executable,
// then along PATH. True with found = the path that exists; false with found = name.
bool FindOnPath(std::string_view name, LongStr& found);

}  // namespace quim
