#pragma once
// The drive picker every command uses to ask for a drive.
#include <cstdint>
#include <string_view>

namespace quim {

// A menu of the present drives from firstLetter to lastLetter headed by title, the
// current drive preselected (firstLetter when the current drive is lastLetter or beyond).
// A drive that is not ready is reported and the user chooses again. Returns the chosen
// letter, or 27 for Esc or F3 (and when nothing could be chosen).
uint8_t PickDrive(std::string_view title, char firstLetter, char lastLetter);

// Whether menus explode (the configuration's setting); the program frame installs it.
// Without a hook they do not.
void SetPickDriveExplodingHook(bool (*exploding)());

}  // namespace quim
