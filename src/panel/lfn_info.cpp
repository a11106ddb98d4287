/*
 * Shows a file's DOS name and long name in one message window, or a message saying why there is no
 * long name to show.
 */
#include "panel/lfn_info.h"

#include <algorithm>
#include <string>

#include "base/short_str.h"
#include "base/strings.h"
#include "dos/lfn.h"
#include "panel/command_context.h"
#include "tui/colors.h"
#include "tui/window.h"

namespace quim {
namespace {

constexpr uint8_t kHelpLongNameInfo = 54;

// Without a backslash the whole text is returned; after a trailing one the result is empty.
std::string AfterLastBackslash(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

void LongNameInfo(std::string_view fileName) {
  SetCommandHelp(kHelpLongNameInfo);
  const LongStr name = fileName;
  if (!LfnActive) {
    ShowMessage(MessageColors, "This operating system does not", "support long filenames.", "");
    return;
  }
  ShortStr<255> longName;
  if (!LongNameOf(name, longName)) {
    ShowMessage(MessageColors, "Long filename not found for", name, "");
    return;
  }
  const std::string longLine = "Long name: " + AfterLastBackslash(longName);
  // The leading blank makes both labels eleven characters long, so the names line up.
  const std::string dosLine = " DOS name: " + ShownPath(AfterLastBackslash(name));
  ShowMessage(DialogColors, PadRight(dosLine, longLine.size()), longLine, "");
}

}  // namespace quim
