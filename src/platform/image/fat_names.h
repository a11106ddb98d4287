#pragma once
// Internal to the platform layer: names inside a FAT image. Long names are UTF-16 on the
// disk; Quim carries them as the host would show them (UTF-8) and shows their CP437 form.
#include <string>
#include <string_view>

namespace quim::fat {

// UTF-16 units as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);
// UTF-8 as UTF-16 units (surrogate pairs beyond the BMP); false for bytes that are not UTF-8.
bool Utf8ToUtf16(std::string_view utf8, std::u16string& units);
// The key names are compared by: case folded as the disk's own tools fold it.
std::string FoldName(std::string_view utf8);
// A new name as Windows makes it: blanks and dots at the end go.
std::string_view StripNewName(std::string_view name);
// Whether the part before the first dot is a DOS device (CON, AUX, COM1, CLOCK$, ...): such
// a name is stored with a numeric-tail alias, never as itself.
bool DeviceBase(std::string_view upperCp437);

}  // namespace quim::fat
