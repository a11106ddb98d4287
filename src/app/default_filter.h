#pragma once
// The configured default filter, edited through the file filter dialog (the configuration
// menu's file filter item).
namespace quim {

// Runs the dialog on the filter fields of Settings with help topic 15; true unless it was
// left with Esc. The main panel's current filter stays as it is.
bool EditDefaultFileFilter();

}  // namespace quim
