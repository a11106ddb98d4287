#include "panel/tagging.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "base/short_str.h"
#include "base/strings.h"
#include "dos/lfn.h"
#include "dos/paths.h"
#include "panel/command_context.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "panel/patterns.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/input_box.h"
#include "tui/key_bar.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

constexpr uint8_t kTagHelp = 7;
constexpr uint8_t kDown = 0x50;
constexpr uint16_t kTagBits = kFlagTagged | kFlagWasTagged;
constexpr int kLongPatternMax = 79;

// Characters a tag pattern cannot hold; the short form refuses the blank as well.
constexpr std::string_view kShortForbidden = "/,;^+[]\"=|<>:\\ ";
constexpr std::string_view kLongForbidden = "/,;^+[]\"=|<>:\\";

struct TagItem {
  std::string_view text;
  TagOp op;
};
constexpr TagItem kTagItems[] = {
    {" All", TagOp::All},       {" Several", TagOp::Several}, {" Untag several", TagOp::UntagSeveral},
    {" Invert", TagOp::Invert}, {" Retag", TagOp::Retag},     {" Clear all", TagOp::ClearAll},
};

template <typename Fn>
void ForEachEntry(Fn fn) {
  for (int i = 1; i <= CurrentPanel->count; ++i) fn(FileTable[i]);
}

// The entries of the table by host entry and by upper-cased 8.3 name (the host may give an
// 8.3 name in lower case where the table holds it as read), the first in table order.
struct EntryIndex {
  std::unordered_map<HostRef, FileEntry*> byRef;
  std::unordered_map<std::string, FileEntry*> byName;

  EntryIndex() {
    for (int i = 1; i <= CurrentPanel->count; ++i) {
      FileEntry& e = FileTable[i];
      if (e.ref != 0) byRef.try_emplace(e.ref, &e);
      byName.try_emplace(UpcaseText(EntryFileName(e)), &e);
    }
  }
  // The entry a found file belongs to: the same host entry, or for a search without one the
  // same 8.3 name.
  FileEntry* Of(const DosSearchRec& rec) const {
    if (rec.ref != 0) {
      auto it = byRef.find(rec.ref);
      return it == byRef.end() ? nullptr : it->second;
    }
    auto it = byName.find(UpcaseText(rec.shortName.empty() ? rec.name.view() : rec.shortName.view()));
    return it == byName.end() ? nullptr : it->second;
  }
};

bool AskPattern(bool tag, std::string& pattern) {
  const std::string_view prompt = tag ? " Specify tag filter: " : " Specify untag filter: ";
  if (LfnDisplay()) {
    LongStr text;
    InputField(text, kLongPatternMax, std::string(prompt) + std::string(20, ' '), kLongForbidden,
               false);
    if (LastKey == 27) return false;
    pattern = text.str();
  } else {
    NameStr name;
    InputBox(name, prompt, kShortForbidden);
    if (LastKey == 27) return false;
    pattern = name.str();
  }
  return !pattern.empty();
}

}  // namespace

namespace {

// Flips the highlighted entry's tag; false for an empty table.
bool FlipHighlightedTag() {
  if (CurrentPanel->count == 0) return false;
  SetCommandHelp(kTagHelp);
  FileEntry& e = FileTable[CurrentIndex()];
  e.flags ^= kFlagTagged;
  UpdateTagTotals(e);
  return true;
}

}  // namespace

void ToggleTag() {
  if (!FlipHighlightedTag()) return;
  // The Down key draws the old row plain (with its new mark) and the next one highlighted;
  // on the last entry it redraws the same row highlighted.
  MoveHighlight(kDown);
}

void ToggleTagInPlace() {
  if (!FlipHighlightedTag()) return;
  DrawHighlightedRow();
}

void Retag() {
  ForEachEntry([](FileEntry& e) {
    const bool tagged = (e.flags & kTagBits) != 0;
    e.flags = static_cast<uint16_t>((e.flags & ~kTagBits) | (tagged ? kFlagTagged : 0));
  });
}

void TagByPattern(bool tag) {
  std::string pattern;
  if (!AskPattern(tag, pattern)) return;
  const std::string path = AddBackslash(CurrentPanel->path.view()).str() + pattern;
  const bool lfn = LfnDisplay();
  const EntryIndex entries;
  DosSearchRec rec;
  bool found = lfn ? LfnFindFirst(path, kAttrAny, rec) : DosFindFirst(path, kAttrAny, rec);
  while (found) {
    if (!(rec.attr & (kAttrDirectory | kAttrVolume))) {
      if (FileEntry* e = entries.Of(rec)) {
        e->flags = static_cast<uint16_t>(e->flags & ~kTagBits);
        if (tag) e->flags |= kFlagTagged;
      }
    }
    found = lfn ? LfnFindNext(rec) : DosFindNext(rec);
  }
}

void ApplyTagOp(TagOp op) {
  switch (op) {
    case TagOp::All:
      ForEachEntry([](FileEntry& e) {
        e.flags = static_cast<uint16_t>((e.flags & ~kFlagWasTagged) | kFlagTagged);
      });
      break;
    case TagOp::Several: TagByPattern(true); break;
    case TagOp::UntagSeveral: TagByPattern(false); break;
    case TagOp::Invert: ForEachEntry([](FileEntry& e) { e.flags ^= kFlagTagged; }); break;
    case TagOp::Retag: Retag(); break;
    case TagOp::ClearAll:
      ForEachEntry([](FileEntry& e) { e.flags = static_cast<uint16_t>(e.flags & ~kTagBits); });
      break;
  }
}

void TagMenu() {
  if (CurrentPanel->count == 0) return;
  DrawKeyBar(PromptKeyLabels);
  Menu* menu = MenuNew();
  MenuAddSubmenu(30, LastRow / 2 - 4, 0, MenuOrientation::Vertical, CurrentFrameChars(), MenuColors,
                 "Tag files");
  MenuSetEffects(PanelMenusExplode(), true, false);
  MenuSetWidth(20);
  MenuSetHeight(10);
  int row = 1;
  for (const TagItem& item : kTagItems)
    MenuAddItem(item.text, row++, 2, static_cast<uint32_t>(item.op));
  MenuEndSubmenu();
  MenuSetChoice(menu, static_cast<uint32_t>(TagOp::All));
  SetCommandHelp(kTagHelp);
  uint8_t exitKey = 0;
  const uint32_t choice = MenuRun(menu, exitKey);
  MenuDispose(menu);
  const bool chosen = exitKey != 27 && exitKey != kMenuExitF3 && choice >= 1 && choice <= 6;
  if (chosen) ApplyTagOp(static_cast<TagOp>(choice));
  RecountTotals();
  DrawFileListAndHighlight();
}

}  // namespace quim
