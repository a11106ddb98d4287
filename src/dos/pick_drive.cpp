#include "dos/pick_drive.h"

#include <algorithm>
#include <string>

#include "base/strings.h"
#include "dos/drives.h"
#include "platform/dos_calls.h"
#include "tui/key_bar.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

struct PickDriveState {
  bool (*exploding)() = nullptr;
};
PickDriveState pd;

constexpr int kMenuColumn = 30;
constexpr uint8_t kEsc = 27;

bool Present(char letter) {
  const DriveEntry* e = DriveEntryOf(letter);
  return e != nullptr && e->present == 1;
}

}  // namespace

void SetPickDriveExplodingHook(bool (*exploding)()) { pd.exploding = exploding; }

uint8_t PickDrive(std::string_view title, char firstLetter, char lastLetter) {
  DrawKeyBar(PromptKeyLabels);
  RefreshCdRomReady();

  int count = 0;
  for (char l = firstLetter; l >= 'A' && l <= lastLetter && l <= 'Z'; ++l)
    if (Present(l)) ++count;
  if (count == 0) {
    // An empty menu would offer nothing to pick: say so instead of drawing one.
    ShowMessage(MessageColors, "", "No drive to choose from.", "");
    return kEsc;
  }
  const std::size_t width = std::max<std::size_t>(20, title.size() + 2);

  // The box keeps between the title row and the key bar; the menu scrolls what is left out.
  const int height = std::min(count + 4, LastRow - 1);
  const int top = std::clamp(LastRow / 2 - count / 2 - 2, 2, LastRow - height + 1);

  Menu* menu = MenuNew();
  MenuAddSubmenu(kMenuColumn, top, 0, MenuOrientation::Vertical,
                 CurrentFrameChars(), MenuColors, title);
  MenuSetEffects(pd.exploding != nullptr && pd.exploding(), true, false);
  // One blank row above and below the drives.
  int row = 2;
  char firstPresent = 0;
  const int hotPos = static_cast<int>((width - 2) / 2) + 1;
  for (char l = firstLetter; l >= 'A' && l <= lastLetter && l <= 'Z'; ++l) {
    if (!Present(l)) continue;
    if (firstPresent == 0) firstPresent = l;
    MenuAddItem(Center(std::string{l, ':'}, width), row++, hotPos, static_cast<uint8_t>(l));
  }
  MenuSetHeight(count + 4);
  MenuSetMaxHeight(height);
  MenuEndSubmenu();

  const char current = static_cast<char>('A' + DosGetDrive());
  // Without the wanted item the first drive stays current, not the last one added.
  MenuSetChoice(menu, static_cast<uint8_t>(firstPresent));
  MenuSetChoice(menu, static_cast<uint8_t>(current < lastLetter ? current : firstLetter));

  uint8_t result = kEsc;
  for (;;) {
    uint8_t exitKey = 0;
    const uint32_t key = MenuRun(menu, exitKey);
    if (exitKey == 0 || exitKey == kEsc || exitKey == kMenuExitF3 || key == 0) break;
    const char letter = static_cast<char>(key);
    if (DriveReady(letter)) {
      result = static_cast<uint8_t>(letter);
      break;
    }
    ShowMessage(MessageColors, "", std::string("Drive ") + letter + " is not ready.", "");
    MenuSetChoice(menu, key);
  }
  MenuErase(menu, false);
  MenuDispose(menu);
  return result;
}

}  // namespace quim
