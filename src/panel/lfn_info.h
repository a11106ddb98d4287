#pragma once
// F2: the short and the long name of one file side by side.
#include <string_view>

#include "platform/dos_path.h"

namespace quim {

// Help topic 54. fileName (cut to 255) is a name or path the long-name services resolve;
// the window shows its DOS name and its long name, or that it has none, or that long
// names are not supported here.
void LongNameInfo(const DosPath& fileName);

}  // namespace quim
