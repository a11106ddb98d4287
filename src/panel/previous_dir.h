#pragma once
// F4: back to the directory shown before the last change of directory, with its table as
// it was left (tags, sort order, filter fields, highlight). The table being left takes
// its place, so F4 twice returns to where it started.
#include <string_view>

namespace quim {

// Help topic 12. Without a previous directory (or without its saved table) it says so and
// changes nothing; a directory that cannot be entered again is reported and the panel
// stays. A saved table that cannot be read back is reported and the panel shows the
// previous directory with an empty table rather than entries it never read.
void PreviousDirectory();

}  // namespace quim
