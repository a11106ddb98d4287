// Compare: both files read block by block, every differing position counted.
#include "fileops/compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "dos/number_format.h"
#include "fileops/fileops_services.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {

// CompareFiles works in two calls: the first stores the highlighted file here, the next takes it
// out again and passes both files to CompareTwoFiles. That opens the panel, gets two equal buffers
// and opens the files, then RunComparison reads them in step and shows the result. Failures are
// shown where they occur, so no result goes back to the caller.
DosPath CompareFirstFile;

namespace {

constexpr uint8_t kHelpCompare = 48;

// One open file of the comparison; closed when it goes out of scope.
struct CompareFile {
  uint16_t handle = 0;
  bool open = false;
  uint64_t size = 0;
  uint64_t position = 0;
  ~CompareFile() {
    if (open) DosClose(handle);
  }
};

bool OpenForCompare(const DosPath& path, CompareFile& f) {
  if (!DosOpen(path, kOpenRead, f.handle)) return false;
  // Set before the seeks, so that the destructor closes the handle when one of them fails.
  f.open = true;
  uint64_t end = 0, start = 0;
  // The size is the position at the end of the file; the second seek goes back to the start for
  // reading.
  if (!DosSeek(f.handle, 0, 2, end) || !DosSeek(f.handle, 0, 0, start)) return false;
  f.size = end;
  return true;
}

void Failed(std::string_view path, uint16_t code) {
  ShowMessage(MessageColors, "File compare failed.", path, FileOpsErrorText(code));
}

std::string SizeLine(std::string_view path, uint64_t size) {
  return std::string(path) + " " + FormatNumber(static_cast<int64_t>(size), 12).str() + " bytes";
}

// Compares until the end or a failure; false when it ended without a result to show.
bool RunComparison(std::string_view first, std::string_view second, CompareFile& a, CompareFile& b,
                   uint8_t* bufA, uint8_t* bufB, uint32_t bufferSize) {
  uint64_t differences = 0, firstDifference = 0;
  // No percentage equals -1, so the first pass draws its 0%.
  long long shown = -1;
  while (a.position < a.size) {
    if (CheckUserBreak(kHelpCompare)) return false;
    if (a.size > 0) {
      // The line changes a hundred times at most, however many blocks there are.
      const long long percent =
          std::llround(static_cast<double>(a.position) / static_cast<double>(a.size) * 100.0);
      // With 262000 bytes and blocks of 65500 the line shows 0, 25, 50 and 75%.
      if (percent != shown) DrawSubtitle("Comparing in progress " + NumStr(percent, 3).str() + "%");
      shown = percent;
    }
    uint32_t countA = 0, countB = 0;
    if (!DosRead(a.handle, bufA, bufferSize, countA)) {
      Failed(first, LastDosError);
      return false;
    }
    a.position += countA;
    if (!DosRead(b.handle, bufB, bufferSize, countB)) {
      Failed(second, LastDosError);
      return false;
    }
    if (countA == 0) break;  // the file ended earlier than its size said
    if (countB == 0) break;
    // Only the part both reads returned is compared; the surplus of a longer file does not count
    // as differences.
    const uint32_t n = std::min(countA, countB);
    // Equal blocks are the rule: only a block that differs is counted byte by byte.
    if (std::memcmp(bufA, bufB, n) != 0) {
      for (uint32_t i = 0; i < n; ++i) {
        if (bufA[i] == bufB[i]) continue;
        // b.position still stands at the start of this block, as it moves on only after the count,
        // while a.position has moved already. The displacement counts from 1: a difference in the
        // very first byte gives 0 + 0 + 1 = 1.
        if (differences == 0) firstDifference = b.position + i + 1;
        ++differences;
      }
    }
    b.position += countB;
  }
  DrawSubtitle("Comparing finished");
  if (a.size == b.size && differences == 0) {
    ShowMessage(DialogColors, "", "Files are equal.", "");
    return true;
  }
  // The 34 characters and 18 blanks make 52, the width of the lines below with their 40-character
  // labels and 12-digit fields.
  const std::string line1 = a.size != b.size ? "Files does not have the same size." + std::string(18, ' ') : "";
  if (differences > 0) {
    ShowMessage(DialogColors, line1,
                "Number of different bytes found:        " + NumStr(static_cast<int64_t>(differences), 12).str(),
                "First difference found at displacement: " + NumStr(static_cast<int64_t>(firstDifference), 12).str());
  } else {
    ShowMessage(DialogColors, line1, "", "Files are equal up to length of shorter file. ");
  }
  return true;
}

}  // namespace

void CompareTwoFiles(const DosPath& first, const DosPath& second) {
  if (!DrawPanelHead("File Compare Panel", "", PromptKeyLabels)) return;
  // Each buffer gets half of the available memory less 5096 bytes, at most 65500. With 20000 bytes
  // available that is 4904; with 12240 or less the size is 1024 or below, nothing is allocated and
  // the out-of-memory message follows.
  const int64_t half = HostMaxAvail() / 2 - 5096;
  const int64_t size = std::max<int64_t>(0, std::min<int64_t>(65500, half));
  std::unique_ptr<uint8_t[]> bufA, bufB;
  if (size > 1024) {
    bufA.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(size)]);
    bufB.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(size)]);
  }
  if (!bufA || !bufB) {
    ShowMessage(MessageColors, "File compare failed.", "", "Out of memory.");
    CloseWindow();
    return;
  }
  {
    // Both files live in this inner block, so their handles are closed before the panel is.
    CompareFile a, b;
    if (!OpenForCompare(first, a)) {
      Failed(first.shown(), LastDosError);
    } else if (!OpenForCompare(second, b)) {
      Failed(second.shown(), LastDosError);
    } else {
      const uint8_t attr = PanelColors.Attr();
      PutText(6, 1, attr, SizeLine(first.shown(), a.size).substr(0, static_cast<std::size_t>(ScreenCols)));
      PutText(7, 1, attr, SizeLine(second.shown(), b.size).substr(0, static_cast<std::size_t>(ScreenCols)));
      RunComparison(first.shown(), second.shown(), a, b, bufA.get(), bufB.get(), static_cast<uint32_t>(size));
    }
  }
  CloseWindow();
}

void CompareFiles() {
  SetFileOpsHelp(kHelpCompare);
  if (CurrentPanel->count == 0) return;  // no file under the bar
  const DosPath current = EntryFullName(FileTable[CurrentIndex()]);
  if (CompareFirstFile.empty()) {
    CompareFirstFile = current;
    ShowMessage(DialogColors, "Highlight second file and select compare",
                " command again to compare it with:", CompareFirstFile.shown());
    return;
  }
  // The pending first file is kept here, so the user can move to another file and select compare
  // again.
  if (current == CompareFirstFile) {
    ShowMessage(MessageColors, "I do not compare a file with itself.", CompareFirstFile.shown(),
                CompareFirstFile.shown());
    return;
  }
  // A copy is needed because the pending name is cleared before the comparison; however that ends,
  // the next call chooses a new first file.
  const DosPath first = CompareFirstFile;
  CompareFirstFile = DosPath();
  CompareTwoFiles(first, current);
}

}  // namespace quim
