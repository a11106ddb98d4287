/*
 * Builds, draws and runs pop-up menus. Definition calls fill the one menu held in ms.defining and
 * let its wanted rectangle grow as items arrive. MenuRun shows the menu if needed: Place clips the
 * wanted rectangle to the screen, saves the cells beneath and draws, and Show registers the menu
 * as a screen layer. A loop then turns keys and mouse events into moves of the current item or an
 * ending. The menu stays on the screen after MenuRun until MenuErase or MenuDispose puts the saved
 * cells back. A failed allocation or placement sets ms.error, which Usable tests for most
 * operations.
 */
#include "tui/menu.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "base/strings.h"
#include "tui/key_commands.h"
#include "tui/screen.h"

namespace quim {

struct MenuItem {
  // The row comes from the caller and is independent of the index in items, so a menu can leave
  // rows blank between items.
  int row = 1;
  int hotPos = 0;
  uint32_t key = 0;
  std::string text;
  std::string help;
  bool enabled = true;
};

// A shown menu follows a new ScreenRows: it moves as FollowRows says and is drawn again.
class MenuLayer final : public ScreenLayer {
 public:
  explicit MenuLayer(Menu* menu) : menu_(menu) {}
  void Peel(ScreenCells& cells) override;
  void Relayout(int oldRows) override;

 private:
  Menu* menu_;
  // Filled by Peel and used up by Relayout, so Peel has to run first.
  BoxBuffer helpRowShown_;  // what its row of help showed (the caller's key bar, often)
};

struct Menu {
  // The layer holds a pointer to the Menu it sits in, so a Menu must stay at one address: a copy
  // would carry a layer that points to the old object.
  MenuLayer layer{this};
  MenuSelectKeys selectKeys;
  // The wanted rectangle, in screen positions with both ends included. It may reach beyond the
  // screen; Place derives the drawn one, x1 to y2, from it and leaves this one unchanged.
  int xl = 1, yl = 1, xh = 4, yh = 2;
  int helpRow = 0;
  MenuOrientation orientation = MenuOrientation::Vertical;
  FrameChars frame = kDoubleFrame;
  bool framed = true;
  MenuColorSet colours{};
  std::string header;
  std::vector<MenuItem> items;
  // -1 only while there are no items. It may stand on a disabled item until MenuRun moves it on.
  int current = -1;  // index into items
  int scroll = 0;     // inner rows hidden above when the screen cuts the menu short
  int maxHeight = 0;  // rows the box may take at most; 0 = as many as the screen has
  bool explode = false, shadow = false, sound = false;
  // While shown: the drawn rectangle and what it covers.
  bool shown = false;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool shadowShown = false;
  BoxBuffer saved;
  ShadowSave shadowSave;
  BoxBuffer helpRowSaved;
};

namespace {

struct MenuState {
  bool error = false;
  // The menu that the definition calls work on; not owned. MenuEndSubmenu and MenuDispose clear
  // it.
  Menu* defining = nullptr;
  void (*helpHook)() = ShowContextHelp;
};
MenuState ms;

// MenuRun compares what ReadCommand returns for MenuKeyTable with these, so the numbers must agree
// with that table.
constexpr uint8_t kCmdUp = 2, kCmdDown = 3, kCmdEsc = 8, kCmdEnter = 9, kCmdHelp = 10,
                  kCmdHome = 11, kCmdEnd = 12;

int Border(const Menu& m) { return m.framed ? 1 : 0; }

// The first item wins when keys are repeated. index is left as it was when nothing matches, and
// the pointer holds only until items grows.
MenuItem* FindItem(Menu* m, uint32_t key, int* index = nullptr) {
  for (std::size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].key == key) {
      if (index) *index = static_cast<int>(i);
      return &m->items[i];
    }
  return nullptr;
}

void DrawHelpRow(const Menu& m) {
  if (m.helpRow <= 0 || m.helpRow > ScreenRows || m.current < 0) return;
  PutText(m.helpRow, 1, m.colours[kMenuHelpRow],
          PadRight(m.items[static_cast<std::size_t>(m.current)].help.substr(
                       0, static_cast<std::size_t>(ScreenCols)),
                   static_cast<std::size_t>(ScreenCols)));
}

// The screen row an item is drawn on, -1 when the scrolled box does not show it.
int ItemScreenRow(const Menu& m, int index) {
  const int b = Border(m);
  // With a frame, y1 = 5, item row 3 and scroll 1 give 5 + 3 - 1 - 1 + 1 = 7. The next line turns
  // rows on or beyond the frame into -1.
  const int row = m.y1 + m.items[static_cast<std::size_t>(index)].row - 1 - m.scroll + b;
  return row < m.y1 + b || row > m.y2 - b ? -1 : row;
}

void DrawItem(const Menu& m, int index) {
  if (index < 0 || index >= static_cast<int>(m.items.size())) return;
  const MenuItem& it = m.items[static_cast<std::size_t>(index)];
  const int b = Border(m);
  const int row = ItemScreenRow(m, index);
  const int width = m.x2 - m.x1 + 1 - 2 * b;
  if (row < 0 || width <= 0) return;
  std::string line = PadRight(" " + it.text, static_cast<std::size_t>(width));
  // Cuts a text that is longer than the inner width, which happens when the box was clipped or set
  // narrower than its items.
  line.resize(static_cast<std::size_t>(width));
  const int col = m.x1 + b;
  // Tested before enabled, so a disabled item that is current still gets the bar. Drawing the
  // current item also refreshes the help row, which keeps the two in step.
  if (index == m.current) {
    PutText(row, col, m.colours[kMenuBar], line);
    DrawHelpRow(m);
  } else if (!it.enabled) {
    PutText(row, col, m.colours[kMenuDisabled], line);
  } else {
    PutText(row, col, m.colours[kMenuText], line);
    // The blank in front of the text puts 1-based letter p at col + p: position 1 lands one cell
    // right of the inner edge. Position width would already be on the frame, hence the strict
    // comparison.
    if (it.hotPos >= 1 && it.hotPos <= static_cast<int>(it.text.size()) && it.hotPos < width)
      PutText(row, col + it.hotPos, m.colours[kMenuHot],
              std::string(1, it.text[static_cast<std::size_t>(it.hotPos - 1)]));
  }
}

void DrawMenu(const Menu& m) {
  FillBox(m.x1, m.y1, m.x2, m.y2, m.colours[kMenuText]);
  if (m.framed) {
    DrawFrameWith(m.frame, m.x1, m.y1, m.x2, m.y2, m.colours[kMenuFrame], m.colours[kMenuFrame],
                  {});
    const int width = m.x2 - m.x1 + 1;
    const std::string_view header =
        std::string_view(m.header).substr(0, static_cast<std::size_t>(width));
    // The header is written over the top frame line, so frameless menus show none. A width of 20
    // and a header of 6 characters leave (20 - 6) / 2 = 7 cells before it.
    if (!header.empty())
      PutText(m.y1, m.x1 + (width - static_cast<int>(header.size())) / 2, m.colours[kMenuHeader],
              header);
  }
  for (int i = 0; i < static_cast<int>(m.items.size()); ++i) DrawItem(m, i);
}

// Inner rows the menu asked for and the ones the screen left it.
int WantedRows(const Menu& m) { return m.yh - m.yl + 1 - 2 * Border(m); }
int ShownRows(const Menu& m) { return m.y2 - m.y1 + 1 - 2 * Border(m); }

// Scrolls so that the current item is on the screen; the first and the last item bring
// the rows before or after them too. True when the scroll changed.
bool ScrollToCurrent(Menu& m) {
  if (m.current < 0) return false;
  const int shown = ShownRows(m);
  // With 10 wanted rows and 4 shown, the scroll runs from 0 to 6. If the current item then moves
  // to row 7 at scroll 0, the scroll becomes 7 - 4 = 3 and rows 4 to 7 are visible.
  const int maxScroll = std::max(0, WantedRows(m) - shown);
  const int row = m.items[static_cast<std::size_t>(m.current)].row;
  int scroll = m.scroll;
  if (m.current == 0) scroll = 0;
  else if (m.current + 1 == static_cast<int>(m.items.size())) scroll = maxScroll;
  else if (row - scroll < 1) scroll = row - 1;
  else if (row - scroll > shown) scroll = row - shown;
  scroll = std::clamp(scroll, 0, maxScroll);
  if (scroll == m.scroll) return false;
  m.scroll = scroll;
  return true;
}

// Clips the wanted rectangle, saves the background and draws. It does not register the layer, so
// Relayout can call it for a menu that is still registered. False means nothing was drawn and
// shown is not set.
bool Place(Menu& m, bool effects) {
  // The shadow takes two columns to the right and one row below, so the box has to stop short of
  // the screen edge by that much: on 80 columns it ends at column 78 at the latest.
  const int maxX = m.shadow ? ScreenCols - 2 : ScreenCols;
  const int maxY = m.shadow ? ScreenRows - 1 : ScreenRows;
  m.x1 = std::max(1, m.xl);
  m.y1 = std::max(1, m.yl);
  m.x2 = std::min(m.xh, maxX);
  m.y2 = std::min(m.yh, maxY);
  if (m.maxHeight > 0) m.y2 = std::min(m.y2, m.y1 + m.maxHeight - 1);
  if (m.x2 < m.x1 || m.y2 < m.y1) return false;
  m.scroll = 0;
  ScrollToCurrent(m);
  // Box, shadow and help row are all saved before the first drawing; a later save would pick up
  // the menu's own cells and put them back on Hide.
  if (!SaveBox(m.x1, m.y1, m.x2, m.y2, true, m.saved)) return false;
  m.shadowShown = m.shadow && ShadowFits(m.x1, m.y1, m.x2, m.y2);
  if (m.shadowShown && !SaveShadow(m.x1, m.y1, m.x2, m.y2, m.shadowSave)) {
    BoxBuffer().swap(m.saved);
    return false;
  }
  // helpRowSaved staying empty is the sign for Hide and Peel that there is no help row to put
  // back.
  if (m.helpRow > 0 && m.helpRow <= ScreenRows)
    SaveBox(1, m.helpRow, ScreenCols, m.helpRow, true, m.helpRowSaved);
  if (m.explode && effects)
    ExplodeBox(m.frame, m.x1, m.y1, m.x2, m.y2, m.colours[kMenuText], m.colours[kMenuFrame],
               m.sound);
  DrawMenu(m);
  if (m.shadowShown) DrawShadow(m.x1, m.y1, m.x2, m.y2, m.colours[kMenuShadow]);
  m.shown = true;
  return true;
}

bool Show(Menu& m) {
  if (!Place(m, true)) return false;
  PushScreenLayer(&m.layer);
  return true;
}

// Undoes Show and does nothing for a menu that is not shown, so it can be called at any time. The
// current item is kept for the next run.
void Hide(Menu& m) {
  if (!m.shown) return;
  PopScreenLayer(&m.layer);
  if (!m.helpRowSaved.empty())
    RestoreBox(1, m.helpRow, ScreenCols, m.helpRow, true, m.helpRowSaved);
  if (m.shadowShown) RestoreShadow(m.x1, m.y1, m.x2, m.y2, m.shadowSave);
  if (m.explode)
    ImplodeBox(m.frame, m.x1, m.y1, m.x2, m.y2, m.colours[kMenuText], m.colours[kMenuFrame],
               m.sound, m.saved);
  RestoreBox(m.x1, m.y1, m.x2, m.y2, true, m.saved);
  m.shown = false;
}

}  // namespace

// Takes the menu off the given cells instead of the screen, using the same saved buffers as Hide.
// The menu still counts as shown afterwards, which Relayout relies on.
void MenuLayer::Peel(ScreenCells& cells) {
  Menu& m = *menu_;
  if (!m.shown) return;
  helpRowShown_.clear();
  if (!m.helpRowSaved.empty()) {
    helpRowShown_ = cells.Get(1, m.helpRow, ScreenCols, m.helpRow);
    cells.Put(1, m.helpRow, ScreenCols, m.helpRow, m.helpRowSaved);
  }
  if (m.shadowShown) {
    cells.Put(m.x2 + 1, m.y1 + 1, m.x2 + 2, m.y2 + 1, m.shadowSave.right);
    // The bottom strip starts two columns in from the left edge, so a box less than three columns
    // wide has none.
    if (m.x1 + 2 <= m.x2) cells.Put(m.x1 + 2, m.y2 + 1, m.x2, m.y2 + 1, m.shadowSave.bottom);
  }
  cells.Put(m.x1, m.y1, m.x2, m.y2, m.saved);
}

void MenuLayer::Relayout(int oldRows) {
  Menu& m = *menu_;
  if (!m.shown) return;
  int y1 = m.y1, y2 = m.y2;
  FollowRows(y1, y2, oldRows);
  const int delta = y1 - m.y1;
  // Both wanted edges move by the same amount, so the wanted height survives: a menu cut short on
  // a small screen can grow again when more rows are available.
  m.yl += delta;
  m.yh += delta;
  if (m.helpRow > 0) {
    int top = m.helpRow, bottom = m.helpRow;
    FollowRows(top, bottom, oldRows);
    m.helpRow = top;
  }
  // The saved cells belong to the old layout and must not be restored over the new one. Place
  // saves afresh.
  BoxBuffer().swap(m.saved);
  BoxBuffer().swap(m.helpRowSaved);
  m.shadowSave = ShadowSave{};
  m.shown = false;
  if (!helpRowShown_.empty() && m.helpRow > 0 && m.helpRow <= ScreenRows) {
    // Done before Place, which then saves the help row with these cells in it.
    RestoreBox(1, m.helpRow, ScreenCols, m.helpRow, false, helpRowShown_);
    helpRowShown_.clear();
  }
  // No effects here, since the menu is only being redrawn. The layer is still registered from
  // Show, so it is removed only when the menu no longer fits or cannot be saved.
  if (!Place(m, false)) PopScreenLayer(this);
}

namespace {

// The next enabled item from index in direction dir, wrapping; -1 when none is enabled.
int NextEnabled(const Menu& m, int from, int dir) {
  const int n = static_cast<int>(m.items.size());
  for (int step = 1; step <= n; ++step) {
    // The second + n is needed because % keeps the sign in C++: from 0, direction -1 and 5 items
    // give -1, then 4. Step n comes back to the start, so a lone enabled item finds itself.
    // Starting from -1 or n makes the search begin at the first or last item.
    const int i = ((from + dir * step) % n + n) % n;
    if (m.items[static_cast<std::size_t>(i)].enabled) return i;
  }
  return -1;
}

void MoveTo(Menu& m, int index) {
  // Accepts the -1 of NextEnabled, so callers pass its result on unchecked.
  if (index < 0 || index == m.current) return;
  const int old = m.current;
  m.current = index;
  if (!m.shown) return;
  // A changed scroll shifts all the rows, so the whole box is drawn again. Otherwise two items are
  // enough; current is already changed, so the old one is drawn without the bar.
  if (ScrollToCurrent(m)) {
    DrawMenu(m);
  } else {
    DrawItem(m, old);
    DrawItem(m, m.current);
  }
}

uint8_t ExitKeyOf(uint16_t word) {
  const uint8_t ch = static_cast<uint8_t>(word & 0xFF);
  // A zero low byte marks an extended key with its scan code in the high byte: F3 arrives as 3D00h
  // and gives 61 + 128 = 189.
  return ch != 0 ? ch : static_cast<uint8_t>((word >> 8) + 128);
}

// The gate for most operations: once the error flag is set they do nothing until MenuReset clears
// it.
bool Usable(const Menu* menu) { return menu && !ms.error; }

// The item drawn at a screen position, -1 for none.
int ItemAt(const Menu& m, int col, int row) {
  const int b = Border(m);
  if (col < m.x1 + b || col > m.x2 - b) return -1;
  for (int i = 0; i < static_cast<int>(m.items.size()); ++i)
    if (ItemScreenRow(m, i) == row) return i;
  return -1;
}

enum class MouseOutcome { Nothing, Chosen, Left };

// A click on an enabled item chooses it; a click outside the menu leaves it as Esc does;
// the wheel moves the bar.
MouseOutcome MenuMouse(Menu& m) {
  const MouseEvent& e = LastMouse();
  if (e.button == MouseEvent::WheelUp || e.button == MouseEvent::WheelDown) {
    if (!m.items.empty())
      MoveTo(m, NextEnabled(m, m.current, e.button == MouseEvent::WheelUp ? -1 : +1));
    return MouseOutcome::Nothing;
  }
  if (e.button != MouseEvent::Left) return MouseOutcome::Nothing;
  const int hit = ItemAt(m, e.col, e.row);
  if (hit >= 0) {
    // A click on a disabled item is swallowed, as is one on the frame or a blank row; only a click
    // outside the box leaves the menu.
    if (!m.items[static_cast<std::size_t>(hit)].enabled) return MouseOutcome::Nothing;
    MoveTo(m, hit);
    return MouseOutcome::Chosen;
  }
  const bool inside = e.col >= m.x1 && e.col <= m.x2 && e.row >= m.y1 && e.row <= m.y2;
  return inside ? MouseOutcome::Nothing : MouseOutcome::Left;
}

}  // namespace

void MenuReset() {
  ms.error = false;
  ms.defining = nullptr;
  ms.helpHook = ShowContextHelp;
}

bool MenuErrorFlag() { return ms.error; }

void SetMenuHelpHook(void (*hook)()) { ms.helpHook = hook; }

Menu* MenuNew(const MenuSelectKeys& selectKeys) {
  if (ms.error) return nullptr;
  Menu* m = new (std::nothrow) Menu;
  if (!m) {
    ms.error = true;
    return nullptr;
  }
  m->selectKeys = selectKeys;
  ms.defining = m;
  return m;
}

// Must come before MenuAddItem, because it resets the size that items extend and decides whether
// there is a frame to allow for.
void MenuAddSubmenu(int xl, int yl, int helpRow, MenuOrientation orientation,
                    const FrameChars& frameChars, const MenuColorSet& colours,
                    std::string_view header) {
  Menu* m = ms.defining;
  if (!Usable(m)) return;
  m->xl = xl;
  m->yl = yl;
  m->helpRow = helpRow;
  m->orientation = orientation;
  m->frame = frameChars;
  m->framed =
      !std::all_of(frameChars.begin(), frameChars.end(), [](uint8_t c) { return c == 0xFF; });
  // The size before any item: a framed menu starts as a box of 4 by 2 cells, a frameless one with
  // no cells at all, which Place refuses if nothing enlarges it.
  m->xh = m->framed ? xl + 3 : xl - 1;
  m->yh = m->framed ? yl + 1 : yl - 1;
  for (std::size_t i = 0; i < colours.size(); ++i) m->colours[i] = MapColor(colours[i]);
  try {
    m->header = std::string(header);
  } catch (const std::bad_alloc&) {
    ms.error = true;
  }
}

void MenuSetEffects(bool explode, bool shadow, bool sound) {
  Menu* m = ms.defining;
  if (!Usable(m)) return;
  m->explode = explode;
  m->shadow = shadow;
  m->sound = sound;
}

void MenuAddItem(std::string_view text, int row, int hotPos, uint32_t key, std::string_view help) {
  Menu* m = ms.defining;
  if (!Usable(m)) return;
  try {
    // Built completely before it is appended, so an allocation failure leaves the list as it was.
    MenuItem it;
    it.row = row;
    it.hotPos = hotPos;
    it.key = key;
    it.text = std::string(text);
    it.help = std::string(help);
    m->items.push_back(std::move(it));
  } catch (const std::bad_alloc&) {
    ms.error = true;
    return;
  }
  // The item added last is the current one, so a menu opens on its last item unless MenuSetChoice
  // says otherwise.
  m->current = static_cast<int>(m->items.size()) - 1;
  const int len = static_cast<int>(text.size());
  if (m->framed) {
    m->yh = std::max(m->yh, m->yl + row + 1);
    // Two frame cells and a blank on either side of the text: a text of 10 at xl = 5 gives xh =
    // 18, 14 columns. Frameless menus need only the two blanks.
    m->xh = std::max(m->xh, m->xl + len + 3);
  } else {
    m->yh = std::max(m->yh, m->yl + row - 1);
    m->xh = std::max(m->xh, m->xl + len + 1);
  }
}

// Call it after the items: MenuAddItem widens the box again when a text needs more. It may also
// make the box narrower, and DrawItem then cuts the texts.
void MenuSetWidth(int w) {
  if (Usable(ms.defining)) ms.defining->xh = ms.defining->xl + w - 1;
}

void MenuSetHeight(int h) {
  if (Usable(ms.defining)) ms.defining->yh = ms.defining->yl + h - 1;
}

// Unlike MenuSetHeight this leaves yh alone, so WantedRows still counts the rows cut off and
// ScrollToCurrent can reach them.
void MenuSetMaxHeight(int h) {
  if (Usable(ms.defining)) ms.defining->maxHeight = h;
}

void MenuEndSubmenu() { ms.defining = nullptr; }

// An unknown key changes nothing.
void MenuSetChoice(Menu* menu, uint32_t key) {
  if (!Usable(menu)) return;
  int index = -1;
  if (FindItem(menu, key, &index)) MoveTo(*menu, index);
}

uint32_t MenuRun(Menu* menu, uint8_t& exitKey) {
  exitKey = 0;
  if (!Usable(menu)) return 0;
  Menu& m = *menu;
  uint16_t cursorPos, cursorShape;
  SaveCursor(cursorPos, cursorShape);
  CursorHidden();
  // The last added, chosen or reset item may be disabled, so the run starts from the next enabled
  // one, wrapping. With none enabled the current item stays.
  if (m.current >= 0 && !m.items[static_cast<std::size_t>(m.current)].enabled) {
    const int next = NextEnabled(m, m.current, +1);
    if (next >= 0) m.current = next;
  }
  // Already shown when an earlier run was not followed by MenuErase; then there is no second save
  // and no second layer.
  if (!m.shown) {
    if (!Show(m)) {
      ms.error = true;
      RestoreCursor(cursorPos, cursorShape);
      return 0;
    }
  } else {
    DrawItem(m, m.current);
  }
  auto currentKey = [&]() -> uint32_t {
    return m.current >= 0 ? m.items[static_cast<std::size_t>(m.current)].key : 0;
  };
  uint32_t result = 0;
  for (;;) {
    uint16_t word = 0;
    const uint8_t cmd = ReadCommand(MenuKeyTable, word);
    // Mouse events are handled first because their word is no key that ExitKeyOf could translate.
    // A choice is reported as Enter (13), leaving as Esc (27).
    if (word == kMouseKey) {
      const MouseOutcome o = MenuMouse(m);
      if (o == MouseOutcome::Nothing) continue;
      exitKey = o == MouseOutcome::Chosen ? 13 : 27;
      result = currentKey();
      break;
    }
    exitKey = ExitKeyOf(word);
    // Tested before hot letters and commands, so a select key ends the menu even if it would
    // otherwise move the bar. The caller gets that key itself in exitKey.
    if (m.selectKeys.test(exitKey)) {
      result = currentKey();
      break;
    }
    if (cmd == kCmdChar) {
      const char want = UpcaseChar(static_cast<char>(exitKey));
      int hit = -1;
      // The first enabled item with this letter wins, in either case. It is chosen at once and
      // reported as Enter; an unmatched character is ignored.
      for (std::size_t i = 0; i < m.items.size() && hit < 0; ++i) {
        const MenuItem& it = m.items[i];
        if (it.enabled && it.hotPos >= 1 && it.hotPos <= static_cast<int>(it.text.size()) &&
            UpcaseChar(it.text[static_cast<std::size_t>(it.hotPos - 1)]) == want)
          hit = static_cast<int>(i);
      }
      if (hit < 0) continue;
      MoveTo(m, hit);
      exitKey = 13;
      result = currentKey();
      break;
    }
    // Without items only Enter and Esc get through, and the result is then 0.
    if (m.items.empty() && cmd != kCmdEnter && cmd != kCmdEsc) continue;
    // continue waits for the next key; a break leaves only the switch, and the break after it ends
    // the loop.
    switch (cmd) {
      case kCmdUp: MoveTo(m, NextEnabled(m, m.current, -1)); continue;
      case kCmdDown: MoveTo(m, NextEnabled(m, m.current, +1)); continue;
      case kCmdHome: MoveTo(m, NextEnabled(m, -1, +1)); continue;
      case kCmdEnd: MoveTo(m, NextEnabled(m, static_cast<int>(m.items.size()), -1)); continue;
      case kCmdHelp:
        if (ms.helpHook) ms.helpHook();
        continue;
      case kCmdEnter:
      case kCmdEsc: result = currentKey(); break;
      default: continue;
    }
    break;
  }
  RestoreCursor(cursorPos, cursorShape);
  return result;
}

void MenuErase(Menu* menu, bool reset) {
  if (!Usable(menu)) return;
  Hide(*menu);
  // The first item may be disabled; MenuRun takes care of that.
  if (reset && !menu->items.empty()) menu->current = 0;
}

// Does not ask Usable, so a menu can still be taken off the screen and freed after an error.
void MenuDispose(Menu*& menu) {
  if (!menu) return;
  Hide(*menu);
  // Otherwise later definition calls would write to freed memory.
  if (ms.defining == menu) ms.defining = nullptr;
  delete menu;
  menu = nullptr;
}

void MenuRedraw(Menu* menu) {
  if (!Usable(menu) || !menu->shown) return;
  DrawMenu(*menu);
}

void MenuSetItemText(Menu* menu, uint32_t key, std::string_view text) {
  if (!Usable(menu)) return;
  int index = -1;
  MenuItem* it = FindItem(menu, key, &index);
  if (!it) return;
  // The length stays the same because the box width was worked out from it in MenuAddItem.
  std::string t = PadRight(text, it->text.size());
  t.resize(it->text.size());
  it->text = std::move(t);
  if (menu->shown) DrawItem(*menu, index);
}

void MenuEnableItem(Menu* menu, uint32_t key) {
  if (!Usable(menu)) return;
  int index = -1;
  if (MenuItem* it = FindItem(menu, key, &index)) {
    it->enabled = true;
    if (menu->shown) DrawItem(*menu, index);
  }
}

// Disabling the current item leaves it current; the next MenuRun picks an enabled one.
void MenuDisableItem(Menu* menu, uint32_t key) {
  if (!Usable(menu)) return;
  int index = -1;
  if (MenuItem* it = FindItem(menu, key, &index)) {
    it->enabled = false;
    if (menu->shown) DrawItem(*menu, index);
  }
}

// Works regardless of the error flag. A null or empty menu gives 0, which cannot be told from an
// item whose key is 0.
uint32_t MenuCurrentKey(const Menu* menu) {
  return menu && menu->current >= 0 ? menu->items[static_cast<std::size_t>(menu->current)].key : 0;
}

bool MenuShown(const Menu* menu) { return menu && menu->shown; }

}  // namespace quim
