#pragma once
// The five colour schemes and the two box-frame styles the program draws with.
namespace quim {

// Schemes 1..5: Standard1, Standard2, Monochrome, Paperwhite, Blue. Sets every colour role
// of the scheme, then derives the window and menu colours; any other number leaves the
// roles as they are and only derives.
void ApplyColorScheme(int scheme);

// Boxframe setting 1 is the Double style, anything else the Single style; boxes and menus
// drawn afterwards use it.
void ApplyBoxFrame(int setting);

}  // namespace quim
