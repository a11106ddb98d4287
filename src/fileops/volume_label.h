#pragma once
// VolID: shows and changes the volume label of the current drive (Ctrl-F4).
#include <cstdint>
#include <string_view>

namespace quim {

void ChangeVolumeLabel();
// Replaces the label of a drive (0 = A:), cut to 11 characters; an empty label removes
// it. 0 on success, else FFh.
uint8_t SetVolumeLabel(int drive, std::string_view label);

}  // namespace quim
