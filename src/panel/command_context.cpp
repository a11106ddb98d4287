/*
 * Keeps the frame's two pointers for the panel's commands; while either is null, its help topic is
 * dropped or menus count as not exploding.
 */
#include "panel/command_context.h"

#include "panel/dir_read.h"
#include "panel/sorting.h"

namespace quim {
namespace {

struct CommandContextState {
  PanelCommandContext context;
};
CommandContextState cc;

}  // namespace

void InstallPanelCommands(const PanelCommandContext& context) {
  cc.context = context;
  SetPanelSortHook(SortTable);
}

void SetCommandHelp(uint8_t topic) {
  if (cc.context.helpContext) *cc.context.helpContext = topic;
}

bool PanelMenusExplode() {
  return cc.context.explodingMenus != nullptr && *cc.context.explodingMenus != 0;
}

}  // namespace quim
