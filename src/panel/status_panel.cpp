#include "panel/status_panel.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/strings.h"
#include "dos/drives.h"
#include "dos/number_format.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "panel/sorting.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

constexpr uint8_t kHelpStatusPanel = 19;
constexpr int kTopRow = 3;
constexpr int kLabelEnd = 39;
constexpr std::size_t kFsNameMax = 253;  // what a 254-byte buffer holds before its zero
constexpr uint16_t kVolumeLfnFlag = 0x4000;
constexpr int kRuleWidth = 60;

enum : uint8_t { kScanF1 = 0x3B, kScanF3 = 0x3D };

// Null until a hook is set, so StatusPanel tests it before the call.
struct StatusPanelState {
  StoredNameFn compareName = nullptr;
};
StatusPanelState g;

// Right-aligns the label to end in column 39, so the values line up from column 40. "Directory
// filter: " has 18 characters and starts at 40 - 18 = 22. A label longer than 39 would start left
// of column 1.
void PutLabelled(int row, std::string_view label, std::string_view value) {
  const int col = kLabelEnd + 1 - static_cast<int>(label.size());
  PutColorText(col, row, PanelColors.fg, PanelColors.bg, std::string(label) + std::string(value));
}

void PutHighlighted(int col, int row, std::string_view text) {
  PutColorText(col, row, HighlightColors.fg, PanelColors.bg, text);
}

// free x 100 / size with one decimal in five places; an empty total shows 0.0.
std::string PercentText(uint64_t freeKb, uint64_t sizeKb) {
  // The zero test guards the division; the totals get here with 0 when no drive was listed. 1 free
  // of 3 gives " 33.3", and "100.0" just fills the five places.
  const double pct =
      sizeKb == 0 ? 0.0 : static_cast<double>(freeKb) * 100.0 / static_cast<double>(sizeKb);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%5.1f", pct);
  return buf;
}

std::string SizeText(uint64_t kb) {
  // Kilobytes of a host disk stay far below what the signed figure holds.
  return FormatNumberSpaced(static_cast<int64_t>(kb), 12).str();
}

}  // namespace

bool VolumeInfo(std::string_view root, std::string& fsName, uint16_t& flags) {
  if (!LfnHostVolumeInfo(root, fsName, flags)) return false;
  if (fsName.size() > kFsNameMax) fsName.resize(kFsNameMax);
  return true;
}

std::string DriveSpaceLine(const DriveSpaceFigures& d) {
  std::string line = "  ";
  line += d.letter;
  line += ": ";
  line += PadRight(DriveTypeName(d.driveType).view(), 13);
  line += SizeText(d.sizeKb) + SizeText(d.usedKb) + SizeText(d.freeKb);
  line += " =" + PercentText(d.freeKb, d.sizeKb) + "%  ";
  line += d.volumeInfo ? d.fsName : std::string();
  line += "/";
  // The question mark sets a volume that gave no answer apart from one that answered with the
  // long-name flag clear. The name before the '/' is left blank in the first case.
  if (!d.volumeInfo) line += "no LFN?";
  else line += (d.fsFlags & kVolumeLfnFlag) ? "LFN able" : "no LFN";
  return line;
}

std::string DriveSpaceTotals(uint64_t sizeKb, uint64_t usedKb, uint64_t freeKb) {
  // These 16 characters, drawn two columns further right than the drive lines, match their 18
  // characters before the first figure (2 + 1 + 2 + 13). A change to one prefix needs the same
  // change in the other.
  return "Total:          " + SizeText(sizeKb) + SizeText(usedKb) + SizeText(freeKb) + " =" +
         PercentText(freeKb, sizeKb) + "%";
}

void DriveSpaceTable(int x, int y) {
  PutHighlighted(3, y, "drive/type             total        used        free          Filesystem");
  int row = y + 1;
  uint64_t sumSize = 0, sumUsed = 0, sumFree = 0;
  // Several drives on one host file system share its space: the sums take it once.
  std::vector<uint64_t> counted;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const int type = DriveTable[letter - 'A'].driveType;
    if (type == kDriveSubst || type == kDriveInvalid || type == kDriveCdRom) continue;
    uint64_t freeBytes = 0, totalBytes = 0, usedBytes = 0;
    if (!HostDiskUse(letter - 'A', freeBytes, totalBytes, usedBytes)) continue;
    DriveSpaceFigures d;
    d.letter = letter;
    d.driveType = type;
    d.sizeKb = totalBytes / 1024;
    // A total below 1024 bytes rounds down to 0 and the drive gets no line.
    if (d.sizeKb == 0) continue;
    // A quota can report more free than the whole; the line must not show a negative use.
    d.freeKb = std::min(freeBytes / 1024, d.sizeKb);
    d.usedKb = std::min(usedBytes / 1024, d.sizeKb);
    d.volumeInfo = VolumeInfo(std::string{letter, ':', '\\'}, d.fsName, d.fsFlags);
    uint64_t device = 0;
    const bool known = HostDriveDevice(letter - 'A', device);
    // If C and D share one device of 100 GB, both get a line but the totals grow by 100 GB once. A
    // drive whose device cannot be told is added each time, since it cannot be matched with
    // another.
    if (!known || std::find(counted.begin(), counted.end(), device) == counted.end()) {
      if (known) counted.push_back(device);
      sumSize += d.sizeKb;
      sumUsed += d.usedKb;
      sumFree += d.freeKb;
    }
    PutColorText(x, row, PanelColors.fg, PanelColors.bg, DriveSpaceLine(d));
    ++row;
    // With PanelBottom 24 and the heading in row 8, drives fill rows 9..22; row is then 23, the
    // rule goes there and the totals into row 24. The sums cover the drives listed up to this
    // point.
    if (row + 1 >= PanelBottom) break;  // the last line leaves room for the rule and totals
  }
  PutColorText(x + 2, row, PanelColors.fg, PanelColors.bg, CharString('\xC4', kRuleWidth));
  PutHighlighted(x + 2, row + 1, DriveSpaceTotals(sumSize, sumUsed, sumFree));
}

void StatusPanel() {
  // When the head cannot be drawn, this leaves before the key loop and without reaching
  // CloseWindow.
  if (!DrawPanelHead("Quim Status Panel", "", PromptKeyLabels)) return;
  const PanelState& p = *CurrentPanel;
  PutLabelled(kTopRow, "Directory filter: ", p.filter.view());
  PutLabelled(kTopRow + 1, "Current sortorder: ", SortOrderName(p.sortOrder));
  std::string stored = g.compareName ? g.compareName() : std::string();
  // A value starts in column 40, so 39 characters end in column 78.
  stored = stored.empty() ? std::string("<none>")
                          : stored.substr(0, std::min<std::size_t>(stored.size(), 39));
  PutLabelled(kTopRow + 2, "Stored filename to compare: ", stored);
  PutLabelled(kTopRow + 3, "Available disks and space (kb): ", "");
  DriveSpaceTable(1, kTopRow + 5);
  CursorHidden();
  for (;;) {
    uint8_t ch = 0, scan = 0;
    ReadKeyPair(ch, scan);
    // The scan code counts only when ch is 0, the mark of a key without a character. Keys other
    // than Esc, F3 and F1 are read and ignored.
    if (ch == 27 || (ch == 0 && scan == kScanF3)) break;
    if (ch == 0 && scan == kScanF1) ShowHelpTopic(kHelpStatusPanel);
  }
  DrainKeys();
  CloseWindow();
}

void SetCompareNameHook(StoredNameFn storedName) { g.compareName = storedName; }

}  // namespace quim
