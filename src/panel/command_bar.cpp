/*
 * Draws a row of ten fixed-width items and maps between item numbers, hot letters, help topics and
 * screen columns. Items count from 1, and the lookups give an empty value or 0 for a number
 * outside the range. CommandItem holds the selection, which StepCommandItem changes before it
 * redraws the row.
 */
#include "panel/command_bar.h"

#include "tui/colors.h"
#include "tui/screen.h"

namespace quim {

uint8_t CommandItem = 1;

namespace {

struct ItemDef {
  std::string_view text;
  uint8_t helpTopic;
};

// The padding is part of the layout: each text must fill exactly the 8 columns that DrawItem and
// CommandItemAt reckon with.
constexpr ItemDef kItems[kCommandItemCount] = {
    {"   Dir  ", 2},  {"   Tag  ", 7},  {"  Copy  ", 3}, {"  Move  ", 5},
    {"  View  ", 8},  {"  Erase ", 4},  {" Rename ", 6}, {"  Find  ", 9},
    {"  Sort  ", 16}, {" Attrib ", 10},
};

bool ValidItem(int item) { return item >= 1 && item <= kCommandItemCount; }

// Column of the hot letter inside the text (0-based), or -1.
int HotPos(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') return static_cast<int>(i);
  return -1;
}

// The item must be valid. Item 3 starts at column (3 - 1) * 8 + 1 = 17; its hot letter is then
// drawn over the text.
void DrawItem(int item, ColorPair colors, int hotFg) {
  std::string_view text = kItems[item - 1].text;
  int col = (item - 1) * 8 + 1;
  PutColorText(col, 2, colors.fg, colors.bg, text);
  int hot = HotPos(text);
  if (hot >= 0) PutColorText(col + hot, 2, hotFg, colors.bg, text.substr(hot, 1));
}

}  // namespace

std::string_view CommandItemText(int item) { return ValidItem(item) ? kItems[item - 1].text : ""; }

char CommandItemLetter(int item) {
  if (!ValidItem(item)) return '\0';
  std::string_view text = kItems[item - 1].text;
  int hot = HotPos(text);
  return hot >= 0 ? text[hot] : '\0';
}

int CommandItemOfLetter(char ch) {
  for (int i = 1; i <= kCommandItemCount; ++i)
    if (CommandItemLetter(i) == ch) return i;
  return 0;
}

uint8_t CommandItemHelpTopic(int item) { return ValidItem(item) ? kItems[item - 1].helpTopic : 0; }

int CommandItemAt(int col, int row) {
  if (row != 2 || col < 1 || col > kCommandItemCount * 8) return 0;
  // The inverse of the column in DrawItem: columns 17 to 24 all give item 3.
  return (col - 1) / 8 + 1;
}

void DrawCommandBar() {
  for (int i = 1; i <= kCommandItemCount; ++i) DrawItem(i, SubtitleColors, CommandBarHotColor);
  if (ValidItem(CommandItem)) DrawItem(CommandItem, SelectedItemColors, SelectedHotColor);
}

int StepCommandItem(int delta) {
  int item = ValidItem(CommandItem) ? CommandItem : 1;
  // The remainder of a negative delta is negative, hence the added count: from item 1, -1 gives (0
  // - 1 + 10) % 10 + 1 = 10.
  item = (item - 1 + delta % kCommandItemCount + kCommandItemCount) % kCommandItemCount + 1;
  CommandItem = static_cast<uint8_t>(item);
  DrawCommandBar();
  return item;
}

}  // namespace quim
