// VolID: the label as the volume search finds it, edited in the 8.3 prompt.
#include "fileops/volume_label.h"

#include <string>

#include "base/strings.h"
#include "dos/number_format.h"
#include "fileops/fileops_services.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/input_box.h"
#include "tui/window.h"

namespace quim {
namespace {

constexpr uint8_t kHelpVolume = 51;
constexpr std::string_view kForbidden = "/,;^+[]\"=*?|<>:\\ ";

}  // namespace

// The cut to 11 characters comes before the trim, so a blank that becomes the last character
// through the cut is dropped too.
uint8_t SetVolumeLabel(int drive, std::string_view label) {
  std::string text(label.substr(0, 11));
  text = TrimRight(text);
  return DosSetVolumeLabel(drive, text) ? 0 : 0xFF;
}

void ChangeVolumeLabel() {
  SetFileOpsHelp(kHelpVolume);
  const std::string root = CurrentPanel->path.str().substr(0, 3);
  DosSearchRec rec;
  NameStr label;
  if (DosFindFirst(root + "*.*", kAttrVolume, rec)) {
    // With no label on the drive the search ends in kErrNoMoreFiles, and the prompt then starts
    // empty instead of reporting an error.
    label = rec.name.view();
  } else if (LastDosError != kErrNoMoreFiles) {
    ShowMessage(DialogColors, "VolumeID not found", "", FileOpsErrorText(LastDosError));
    return;
  }
  InputBox(label, " New volumeID is ", kForbidden);
  if (LastKey == 27) return;
  std::string typed = label.str();
  // The 8.3 form carries a dot that is not part of the label: "ABCDEFGH.IJK" becomes the 11
  // characters "ABCDEFGHIJK".
  RemoveAll('.', typed);
  // Drives count from 0, so "c:\" gives 2; an empty path falls back to C.
  const int drive = UpcaseChar(root.empty() ? 'C' : root[0]) - 'A';
  if (SetVolumeLabel(drive, typed) != 0) {
    ShowMessage(MessageColors, "Cannot modify VolumeID:", typed, "");
    return;  // the panel keeps showing the label the drive still has
  }
  CurrentPanel->volumeLabel = PadLeft(typed.empty() ? std::string("<NoName>") : typed, 12).substr(0, 12);
}

}  // namespace quim
