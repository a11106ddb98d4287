/*
 * Shows one message window on each path: the DOS and long name of a file, or why there is no long
 * name to show.
 */
#include "panel/lfn_info.h"

#include <algorithm>
#include <string>

#include "base/short_str.h"
#include "base/strings.h"
#include "dos/lfn.h"
#include "dos/paths.h"
#include "panel/command_context.h"
#include "tui/colors.h"
#include "tui/window.h"

namespace quim {
namespace {

constexpr uint8_t kHelpLongNameInfo = 54;

}  // namespace

void LongNameInfo(const DosPath& name) {
  SetCommandHelp(kHelpLongNameInfo);
  if (!LfnActive) {
    ShowMessage(MessageColors, "This operating system does not", "support long filenames.", "");
    return;
  }
  ShortStr<255> longName;
  if (!LongNameOf(name, longName)) {
    ShowMessage(MessageColors, "Long filename not found for", name.shown(), "");
    return;
  }
  const std::string longLine = "Long name: " + std::string(LeafPart(longName));
  // The leading blank makes both labels 11 characters long, so the two names start at the same
  // offset.
  const std::string dosLine = " DOS name: " + std::string(LeafPart(name.shown()));
  // Padding brings a shorter DOS line up to the length of the long one.
  ShowMessage(DialogColors, PadRight(dosLine, longLine.size()), longLine, "");
}

}  // namespace quim
