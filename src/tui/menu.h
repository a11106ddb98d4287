#pragma once
// Pop-up menus: one framed vertical list per menu, hot letters, disabled items, optional
// exploding and shadow. Building: MenuNew, MenuAddSubmenu, MenuSetEffects, MenuAddItem...,
// MenuEndSubmenu; then MenuSetChoice, MenuRun, MenuErase, MenuDispose. Any failed
// allocation sets the menu error flag: from then on the operations do nothing and MenuRun
// returns 0 with exit key 0.
#include <bitset>
#include <cstdint>
#include <string_view>

#include "tui/colors.h"
#include "tui/window.h"

namespace quim {

struct Menu;
using MenuSelectKeys = std::bitset<256>;  // exit keys that choose the current item
enum class MenuOrientation : uint8_t { Vertical, Horizontal };

// Exit keys of extended keys are scan code + 128; F3 is 189.
inline constexpr uint8_t kMenuExitF3 = 0x3D + 128;

// Clears the error flag and the hooks (start-up).
void MenuReset();
bool MenuErrorFlag();
// F1 inside a menu (ShowContextHelp unless changed).
void SetMenuHelpHook(void (*hook)());

// A new menu that the following definition calls fill; nullptr (and the error flag) when
// memory is short.
Menu* MenuNew(const MenuSelectKeys& selectKeys = {});
// Starts the list of the menu being defined. frameChars all FFh means frameless; colours
// are passed through MapColor. helpRow 0 means none.
void MenuAddSubmenu(int xl, int yl, int helpRow, MenuOrientation orientation,
                    const FrameChars& frameChars, const MenuColorSet& colours,
                    std::string_view header);
void MenuSetEffects(bool explode, bool shadow, bool sound);
// Appends an item on inner row `row` (1 = first row inside the frame); hotPos is the
// 1-based position in text of the letter that selects it (0 = none).
void MenuAddItem(std::string_view text, int row, int hotPos, uint32_t key,
                 std::string_view help = {});
void MenuSetWidth(int w);
void MenuSetHeight(int h);
// The most rows the box may take on the screen; items beyond scroll into view.
void MenuSetMaxHeight(int h);
void MenuEndSubmenu();

void MenuSetChoice(Menu* menu, uint32_t key);
// Shows the menu if needed and runs it; returns the chosen item's key and sets exitKey to
// the key that ended it (a character, or scan code + 128). Esc and F3 return the current
// item's key with exitKey 27 / 189: callers test exitKey.
uint32_t MenuRun(Menu* menu, uint8_t& exitKey);
// Removes the menu from the screen; reset makes the first item current again.
void MenuErase(Menu* menu, bool reset);
// Erases and releases the menu; menu becomes nullptr.
void MenuDispose(Menu*& menu);
// Draws the menu again where it is (after item texts changed).
void MenuRedraw(Menu* menu);
// New text for the item with that key, blank-filled or cut to the old length.
void MenuSetItemText(Menu* menu, uint32_t key, std::string_view text);
void MenuEnableItem(Menu* menu, uint32_t key);
void MenuDisableItem(Menu* menu, uint32_t key);

// For callers and tests: the key of the current item, whether the menu is on the screen.
uint32_t MenuCurrentKey(const Menu* menu);
bool MenuShown(const Menu* menu);

}  // namespace quim
