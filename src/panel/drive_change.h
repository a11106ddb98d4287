#pragma once
// Changing the panel to another drive.
#include <string_view>

namespace quim {

// F5: asks for a drive and shows its current directory; Esc changes nothing. The caller
// sets the help topic.
void SelectDrive();

// Makes the drive current with its own current directory. A drive that cannot be made
// current is reported and the panel's directory becomes current again. True on success;
// the caller reads the directory.
bool ChangeDrive(char letter);

// The current directory becomes path; a path with a drive ("D:", "D:\DIR") also makes that
// drive current. A drive that does not answer is not made current. False with LastDosError.
bool SetCurrentDirectory(std::string_view path);

}  // namespace quim
