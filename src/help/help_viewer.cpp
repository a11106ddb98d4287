/*
 * Shows a help topic in a panel and lets the user page through it, follow references, go back and
 * pick from an index. ShowHelp opens the file and calls Show, which loads a topic, lays it out and
 * sets the page and selection; RunViewer then redraws before each command it reads. Walk rebuilds
 * the reference list on every draw, and a selection survives this because the same text gives the
 * same list. All state lives in vs, which is reset when ShowHelp starts and when it ends.
 */
#include "help/help_viewer.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/key_commands.h"
#include "tui/pick_list.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

constexpr int kMaxPages = 99;
constexpr int kMaxRefs = 50;
constexpr int kMaxEmphasis = 6;
constexpr int kBackRingSize = 20;

// Commands of the help viewer's key table.
enum : uint8_t {
  kCmdUp = 2, kCmdDown = 3, kCmdPgUp = 4, kCmdPgDn = 5, kCmdLeft = 6, kCmdRight = 7,
  kCmdExit = 8, kCmdFollow = 9, kCmdBack = 10, kCmdFirst = 11, kCmdLast = 12, kCmdIndex = 13,
};

// page, row and col start as the place of the start byte; col then moves to where the visible text
// begins. Rows and columns count from 0 inside the frame.
struct CrossRef {
  int page = 0, row = 0, col = 0;
  std::size_t pos = 0;  // of its start byte
  int length = 0;       // shown characters of its visible text
  uint16_t target = 0;
};

struct BackEntry {
  uint16_t topic = 0;
  int page = 0;
  int ref = 0;
};

// page counts from 0 while selected counts from 1. ringNext is the slot the next Push writes, so
// the newest entry lies just before it.
struct ViewerState {
  bool active = false;
  uint16_t topic = 0;
  std::vector<std::size_t> pageStarts;
  std::vector<CrossRef> refs;
  int page = 0;
  int selected = 0;  // 1-based into refs; 0: none
  std::array<BackEntry, kBackRingSize> ring{};
  int ringCount = 0, ringNext = 0;
  bool indexRead = false;
  std::vector<std::string> names;
  std::vector<uint16_t> order;
  int indexChoice = 1, indexTop = 1;
};
ViewerState vs;

int LinesPerPage() {
  const HelpWindow& w = HelpWindowArea();
  // Two rows go to the frame; at least one line remains, so that Walk can make progress on a very
  // low window.
  return std::max(1, w.bottom - w.top + 1 - 2);
}

uint8_t RefAttr(bool selected) {
  return selected ? HighlightColors.Attr()
                  : static_cast<uint8_t>(HighlightColors.fg + 16 * PanelColors.bg);
}

// One pass over the topic text. It lays out the pages and the cross references and, when
// drawPage is a page number, draws that page: pagination and drawing cannot disagree.
void Walk(int drawPage) {
  const std::string_view text = HelpTopicText();
  const HelpWindow& w = HelpWindowArea();
  const int lines = LinesPerPage();
  // A window of 76 columns leaves 72 for text. Characters beyond that still advance col but are
  // not drawn; nothing is wrapped.
  const int room = w.right - w.left + 1 - 4;  // window columns 2 .. W - 3
  vs.pageStarts.assign(1, 0);
  vs.refs.clear();
  int page = 0, row = 0, col = 0;
  // Open emphasis codes form a stack. A code equal to the innermost one closes it and any other
  // opens a new level, so 1 2 2 1 nests and unwinds; a seventh level is ignored.
  std::array<uint8_t, kMaxEmphasis> emphasis{};
  int depth = 0;
  bool refOpen = false, inRefText = false;
  int refIndex = -1, refStartCol = 0;  // refIndex -1: beyond the limit, shown as plain text
  // Ends the current reference at its closing byte, at a line break within its text, at the next
  // reference or at the end of the topic. A length is recorded only if visible text had begun.
  auto closeRef = [&] {
    if (inRefText && refIndex >= 0) vs.refs[static_cast<std::size_t>(refIndex)].length = col - refStartCol;
    refOpen = inRefText = false;
    refIndex = -1;
  };
  // False once the page limit is reached; the callers then leave the loop, so the rest of the
  // topic is not shown.
  auto newPage = [&](std::size_t start) {
    if (static_cast<int>(vs.pageStarts.size()) == kMaxPages) return false;
    vs.pageStarts.push_back(start);
    ++page;
    row = col = 0;
    return true;
  };
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const uint8_t b = static_cast<uint8_t>(text[pos]);
    if (b == kHelpEnd) break;
    if (b >= kHelpEmphasis1 && b <= kHelpEmphasis3) {
      if (depth > 0 && emphasis[static_cast<std::size_t>(depth - 1)] == b)
        --depth;
      else if (depth < kMaxEmphasis)
        emphasis[static_cast<std::size_t>(depth++)] = b;
    } else if (b == kHelpRefStart) {
      // A reference whose two target bytes are cut off by the end of the text ends the walk.
      if (pos + 2 >= text.size()) break;
      closeRef();
      const uint16_t target = static_cast<uint16_t>(static_cast<uint8_t>(text[pos + 1]) |
                                                    (static_cast<uint8_t>(text[pos + 2]) << 8));
      refOpen = true;
      if (static_cast<int>(vs.refs.size()) < kMaxRefs) {
        vs.refs.push_back(CrossRef{page, row, col, pos, 0, target});
        refIndex = static_cast<int>(vs.refs.size()) - 1;
      }
      // The target bytes are skipped because they may equal a control code; a target below 256 has
      // a 0 byte that would otherwise end the text.
      pos += 2;
    } else if (b == kHelpRefText) {
      if (refOpen && !inRefText) {
        inRefText = true;
        refStartCol = col;
        if (refIndex >= 0) vs.refs[static_cast<std::size_t>(refIndex)].col = col;
      } else if (inRefText) {
        closeRef();
      }
    } else if (b == kHelpPageBreak) {
      // A page break right at the top of a page is ignored, so one that follows a full page does
      // not add a blank page.
      if ((row > 0 || col > 0) && !newPage(pos + 1)) break;
    } else if (b == kHelpLineBreak) {
      if (inRefText) closeRef();
      col = 0;
      if (++row == lines && !newPage(pos + 1)) break;
    } else {
      if (page == drawPage && col < room) {
        uint8_t attr = PanelColors.Attr();
        if (inRefText && refIndex >= 0)
          attr = RefAttr(refIndex + 1 == vs.selected);
        else if (depth > 0)
          attr = emphasis[static_cast<std::size_t>(depth - 1)] == kHelpEmphasis1 ? HelpHighlightAttr : 7;
        PutText(w.top + 1 + row, w.left + 1 + col, attr, std::string(1, static_cast<char>(b)));
      }
      ++col;
    }
  }
  closeRef();
  // Text that ends with a full page leaves no empty page behind.
  if (row == 0 && col == 0 && vs.pageStarts.size() > 1) {
    vs.pageStarts.pop_back();
    const int pages = static_cast<int>(vs.pageStarts.size());
    // References that began on the dropped page go with it. They are the last in the list, so the
    // indexes of the others stay as they were.
    std::erase_if(vs.refs, [pages](const CrossRef& r) { return r.page >= pages; });
  }
}

int PageCount() { return static_cast<int>(vs.pageStarts.size()); }

std::string TopicName(uint16_t topic) {
  // Without names, or for a number outside the list, the title is simply empty. Topics count from
  // 1, the vector from 0.
  if (!vs.indexRead || topic == 0 || topic > vs.names.size()) return {};
  return vs.names[topic - 1u];
}

void DrawPage() {
  const HelpWindow& w = HelpWindowArea();
  const uint8_t attr = PanelColors.Attr();
  FillBox(w.left, w.top, w.right, w.bottom, attr);
  const std::string name = TopicName(vs.topic);
  DrawFrame(w.left, w.top, w.right, w.bottom, attr, attr, name.empty() ? "" : " " + name + " ");
  // Walk has to come after the fill and the frame, which would wipe out its text, and before the
  // page mark, which needs the page count it computes.
  Walk(vs.page);
  if (PageCount() > 1) {
    const std::string mark =
        " " + std::to_string(vs.page + 1) + "/" + std::to_string(PageCount()) + " ";
    PutText(w.bottom, w.right - 1 - static_cast<int>(mark.size()), attr, mark);
  }
}

// Cross references of the shown page, as 1-based indexes into refs.
std::vector<int> PageRefs() {
  std::vector<int> on;
  for (std::size_t i = 0; i < vs.refs.size(); ++i)
    if (vs.refs[i].page == vs.page) on.push_back(static_cast<int>(i) + 1);
  return on;
}

void SelectFirstOnPage() {
  // The list follows the text, so its front is the topmost and leftmost reference of the page.
  std::vector<int> on = PageRefs();
  vs.selected = on.empty() ? 0 : on.front();
}

const CrossRef& Ref(int index) { return vs.refs[static_cast<std::size_t>(index - 1)]; }

// Up (dir -1) and Down (dir +1): the nearest line in that direction holding references;
// on it the reference nearest the current column: going up the rightmost not right of it,
// going down the leftmost not left of it.
void SelectOnOtherLine(int dir) {
  if (vs.selected == 0) return;
  const CrossRef cur = Ref(vs.selected);
  std::vector<int> on = PageRefs();
  int line = -1;
  for (int i : on) {
    const int r = Ref(i).row;
    if (dir < 0 && r < cur.row && (line < 0 || r > line)) line = r;
    if (dir > 0 && r > cur.row && (line < 0 || r < line)) line = r;
  }
  if (line < 0) return;
  std::vector<int> row;
  for (int i : on)
    if (Ref(i).row == line) row.push_back(i);
  // Entries of one line run from left to right, so the last match in each loop is the nearest.
  // From column 20, a line with references at 5, 15 and 30 gives 15 going up and 30 going down.
  // With no match, up takes the leftmost and down the rightmost reference.
  if (dir < 0) {
    int pick = 0;
    for (int i : row)
      if (Ref(i).col <= cur.col) pick = i;  // the rightmost not right of the current
    vs.selected = pick != 0 ? pick : row.front();
  } else {
    int pick = 0;
    for (auto it = row.rbegin(); it != row.rend(); ++it)
      if (Ref(*it).col >= cur.col) pick = *it;  // the leftmost not left of the current
    vs.selected = pick != 0 ? pick : row.back();
  }
}

void SelectNeighbour(int dir) {
  std::vector<int> on = PageRefs();
  if (on.empty()) return;
  auto it = std::find(on.begin(), on.end(), vs.selected);
  if (it == on.end()) {
    vs.selected = on.front();
    return;
  }
  const int n = static_cast<int>(on.size());
  const int at = static_cast<int>(it - on.begin());
  // Adding n keeps the value from going negative: with three references, left from position 0
  // gives (0 - 1 + 3) % 3 = 2, the last one.
  vs.selected = on[static_cast<std::size_t>((at + dir + n) % n)];
}

void GoToPage(int page) {
  page = std::clamp(page, 0, PageCount() - 1);
  // Paging past either end is clamped to the current page and returns here, which keeps the
  // selection where it was.
  if (page == vs.page) return;
  vs.page = page;
  SelectFirstOnPage();
}

void Push() {
  vs.ring[static_cast<std::size_t>(vs.ringNext)] = BackEntry{vs.topic, vs.page, vs.selected};
  vs.ringNext = (vs.ringNext + 1) % kBackRingSize;
  vs.ringCount = std::min(vs.ringCount + 1, kBackRingSize);  // the oldest entry is dropped
}

bool Pop(BackEntry& e) {
  if (vs.ringCount == 0) return false;
  // Steps back one slot around the ring: from 0 it goes to (0 + 19) % 20 = 19.
  vs.ringNext = (vs.ringNext + kBackRingSize - 1) % kBackRingSize;
  --vs.ringCount;
  e = vs.ring[static_cast<std::size_t>(vs.ringNext)];
  return true;
}

void NotFound(int topic) {
  ShowMessage(MessageColors, "", "Help-topic #" + std::to_string(topic) + " not found.", "");
}

// Loads and lays out a topic; false (after saying so) when it is not in the file.
bool Show(uint16_t topic, int page, int selected) {
  if (!LoadTopic(topic)) {
    NotFound(topic);
    return false;
  }
  vs.topic = topic;
  // No page has the number -1, so this only lays the topic out; the page count and the references
  // are needed for the clamping and selection below.
  Walk(-1);
  vs.page = std::clamp(page, 0, PageCount() - 1);
  std::vector<int> on = PageRefs();
  // A selection handed in by the way back is restored only if it lies on the shown page;
  // otherwise, and for 0, the first reference is taken.
  if (selected != 0 && std::find(on.begin(), on.end(), selected) != on.end())
    vs.selected = selected;
  else
    SelectFirstOnPage();
  return true;
}

bool IndexAvailable() {
  return OpenHelpHeader().indexCount > 0 && HelpWindowArea().indexColumns > 0;
}

// The index pick list: the chosen topic, or 0 when it was left with Esc.
uint16_t PickFromIndex() {
  // The names were normally read when the viewer started; if that did not succeed, the index tries
  // again here.
  if (!vs.indexRead) {
    if (!ReadHelpIndex(vs.names, vs.order)) return 0;
    vs.indexRead = true;
  }
  if (vs.order.empty()) return 0;
  const HelpWindow& w = HelpWindowArea();
  if (!OpenWindow(w.left, w.top, w.right, w.bottom, PanelColors, true)) return 0;
  const uint8_t attr = PanelColors.Attr();
  DrawFrame(w.left, w.top, w.right, w.bottom, attr, attr, " Topics ");
  // PickOptions is shared with other pick lists, so the index works with its own settings and puts
  // the old ones back afterwards.
  const PickListOptions saved = PickOptions;
  PickOptions = PickListOptions{};
  PickOptions.columns = w.indexColumns;
  const PickColors colours = {attr, attr, attr, HighlightColors.Attr(), attr,
                              HighlightColors.Attr()};
  auto item = [](int i) { return " " + TopicName(vs.order[static_cast<std::size_t>(i - 1)]); };
  PickList(TopWindow(), item, static_cast<int>(vs.order.size()), colours, false, vs.indexChoice,
           vs.indexTop);
  PickOptions = saved;
  CloseWindow();
  // Leaving the list with anything but Enter gives 0, which RunIndex turns into the end of the
  // viewer.
  if (PickExitCommand != kPickEnter || vs.indexChoice < 1) return 0;
  return vs.order[static_cast<std::size_t>(vs.indexChoice - 1)];
}

// F1 or a reference to topic 0. False when the viewer is to end.
bool RunIndex() {
  // Without a usable index the command does nothing and the viewer carries on.
  if (!IndexAvailable()) return true;
  const uint16_t chosen = PickFromIndex();
  if (chosen == 0) return false;
  // The position has to be saved before Show, which overwrites the topic, page and selection in
  // vs.
  Push();
  return Show(chosen, 0, 0);
}

void RunViewer() {
  for (;;) {
    DrawPage();
    uint16_t word = 0;
    switch (ReadCommand(HelpKeyTable, word)) {
      case kCmdUp: SelectOnOtherLine(-1); break;
      case kCmdDown: SelectOnOtherLine(+1); break;
      case kCmdLeft: SelectNeighbour(-1); break;
      case kCmdRight: SelectNeighbour(+1); break;
      case kCmdPgUp: GoToPage(vs.page - 1); break;
      case kCmdPgDn: GoToPage(vs.page + 1); break;
      case kCmdFirst: GoToPage(0); break;
      case kCmdLast: GoToPage(PageCount() - 1); break;
      case kCmdFollow: {
        if (vs.selected == 0) break;
        const uint16_t target = Ref(vs.selected).target;
        // Target 0 stands for the index. RunIndex does its own Push, so nothing is saved here, and
        // a cancelled index adds no entry.
        if (target == 0) {
          if (!RunIndex()) return;
          break;
        }
        Push();
        if (!Show(target, 0, 0)) return;
        break;
      }
      case kCmdIndex:
        if (!RunIndex()) return;
        break;
      case kCmdBack: {
        BackEntry e;
        // With an empty ring the key does nothing. Going back pushes nothing, so repeated use
        // walks towards older entries.
        if (Pop(e) && !Show(e.topic, e.page, e.ref)) return;
        break;
      }
      case kCmdExit: return;
      default: break;
    }
  }
}

}  // namespace

int HelpWindowBottom() { return ScreenRows - 1; }

void ShowHelp(uint8_t topic) {
  // A nested call would reset vs and close the file under the running viewer.
  if (vs.active) return;
  // Keys pressed inside help must not reach code that tests LastKey afterwards, as
  // ChangeVolumeLabel does for 27.
  const uint8_t lastKey = LastKey;
  vs = ViewerState{};
  vs.active = true;
  if (DrawPanelHead("Quim Help Panel", "", HelpViewKeyLabels)) {
    CursorHidden();
    LongStr path;
    const int code = FindHelpFile(kHelpFileName, path)
                         ? OpenHelpFile(path.view(), kHelpWindowTop, 1, HelpWindowBottom(), 3)
                         : kHelpNotFound;
    if (code != kHelpOk) {
      ShowMessage(MessageColors, "Cannot activate help-system:", HelpErrorText(code), "");
    } else {
      // The names give the window its title and the index its items.
      if (OpenHelpHeader().nameSize > 1 && ReadHelpIndex(vs.names, vs.order)) vs.indexRead = true;
      // If the topic is missing, Show has already said so, and the viewer loop is not entered.
      if (Show(topic, 0, 0)) RunViewer();
      CloseHelpFile();
    }
    CloseWindow();
  }
  vs = ViewerState{};
  LastKey = lastKey;
}

}  // namespace quim
