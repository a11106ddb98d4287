#pragma once
// The configuration menu (Ctrl-F10): flips and steps settings in place, opens the
// sub-menus and dialogs behind its items, and writes the configuration file when it is
// left.
namespace quim {

// Runs the menu until Esc or F3, then saves the settings (a failure is reported and the
// settings stay in memory) and redraws the main screen in the long-name display the
// settings ask for.
void ConfigMenu();


}  // namespace quim
