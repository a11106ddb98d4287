#pragma once
// The command bar on screen row 2: ten items picked with Left/Right, their letter keys or
// Enter. The selected item is kept here, below the main loop that runs it, so that the
// panel can draw it without reaching up into the program frame.
#include <cstdint>
#include <string_view>

namespace quim {

inline constexpr int kCommandItemCount = 10;

// The selected item, 1..10; 1 at start. Owned by the program frame (which runs the item),
// defined here so that the bar can draw it.
extern uint8_t CommandItem;

// The 8-character text of item 1..10 ("   Dir  " .. " Attrib ").
std::string_view CommandItemText(int item);
// Its hot letter: the first capital A..Z of the text.
char CommandItemLetter(int item);
// The item whose hot letter is ch (upper case), 0 when none.
int CommandItemOfLetter(char ch);
// The help topic the item sets when it runs or is selected.
uint8_t CommandItemHelpTopic(int item);

// The item drawn at a screen position, 0 where none is.
int CommandItemAt(int col, int row);
// Draws row 2: all items, then the selected one in the selected colours.
void DrawCommandBar();
// Left (delta -1) and Right (+1): the previous or next item, wrapping 1 <-> 10, and the
// bar redrawn. Returns the new item; the caller sets the help topic from it.
int StepCommandItem(int delta);

}  // namespace quim
