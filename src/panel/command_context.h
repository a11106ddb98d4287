#pragma once
// What the panel's own commands need from the program frame above them: where the help
// topic of the running command lives and whether menus explode. The frame hands both over
// once at start-up (InstallPanelCommands).
#include <cstdint>

namespace quim {

struct PanelCommandContext {
  uint8_t* helpContext = nullptr;            // the frame's HelpContext
  const uint8_t* explodingMenus = nullptr;   // the setting "Exploding menus" (0 off)
};

// Keeps the context and registers SortTable as the directory reader's sort. Called once
// by start-up; tests call it with a context of their own.
void InstallPanelCommands(const PanelCommandContext& context);

// The running command's help topic (nothing before InstallPanelCommands).
void SetCommandHelp(uint8_t topic);
// Whether the panel's menus are drawn exploding.
bool PanelMenusExplode();

}  // namespace quim
