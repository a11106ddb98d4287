#pragma once
// Changing the panel to another drive.

namespace quim {

// F5: asks for a drive and shows its current directory; Esc changes nothing. The caller
// sets the help topic.
void SelectDrive();

// Makes the drive current with its own current directory. A drive that cannot be made
// current is reported and the panel's directory becomes current again. True on success;
// the caller reads the directory.
bool ChangeDrive(char letter);

}  // namespace quim
