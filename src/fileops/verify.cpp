// Verify: every byte of the file read once, the percentage shown as it goes.
#include "fileops/verify.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "fileops/copy_engine.h"
#include "fileops/fileops_services.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {

int32_t VerifyBufferSize = 65500;

namespace {

constexpr uint8_t kHelpVerify = 22;
constexpr uint8_t kOpenDenyNone = 64;

struct VerifyState {
  uint8_t* buffer = nullptr;  // the command's buffer while it runs
} g;

}  // namespace

// Needs g.buffer, which VerifyFiles sets for the length of the command.
uint8_t VerifyFile(int index, const DosPath& path) {
  const uint64_t size = FileTable[index].size;
  ShowPercent(0, size);
  uint16_t h = 0;
  // The second try asks for deny-none sharing, which can succeed while another program holds the
  // file open. The message shows the error of that second try.
  if (!DosOpen(path, kOpenRead, h) && !DosOpen(path, kOpenDenyNone, h)) {
    ShowMessage(MessageColors, "Cannot verify this file:", path.shown(), FileOpsErrorText(LastDosError));
    return kVerifyNotOpened;
  }
  uint64_t total = 0;
  bool readOk = true;
  uint16_t readError = 0;
  for (;;) {
    if (CheckUserBreak(kHelpVerify)) {
      DosClose(h);
      return kVerifyStopped;
    }
    uint32_t count = 0;
    // Each read overwrites the one before; the bytes are not examined, only whether the read
    // succeeds.
    readOk = DosRead(h, g.buffer, static_cast<uint32_t>(VerifyBufferSize), count);
    // Kept at once, because DosClose runs before the message and may change LastDosError.
    if (!readOk) readError = LastDosError;
    total += count;
    ShowPercent(total, size);
    // With the full buffer, 100000 bytes take reads of 65500, 34500 and 0; the zero read ends the
    // loop.
    if (count == 0 || !readOk) break;
  }
  DosClose(h);
  if (readOk) return kVerifyDone;
  ShowMessage(MessageColors, "File is damaged:", path.shown(), FileOpsErrorText(readError));
  return kVerifyReadError;
}

void VerifyFiles() {
  SetFileOpsHelp(kHelpVerify);
  const std::string dir = PanelDirectory();
  if (!DrawPanelHead("File Verify Panel", "Verify from  " + CurrentPanel->path.str(), PromptKeyLabels))
    return;
  const int64_t largest = HostMaxAvail();
  if (largest < VerifyBufferSize) VerifyBufferSize = static_cast<int32_t>(std::max<int64_t>(largest, 0));
  std::unique_ptr<uint8_t[]> buffer;
  // Below 1024 bytes no allocation is tried, so a tiny heap and a failed allocation both end in
  // the message below.
  if (VerifyBufferSize >= 1024) buffer.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(VerifyBufferSize)]);
  if (!buffer) {
    ShowMessage(MessageColors, "", "Out of memory", "");
    CloseWindow();
    return;
  }
  // Only lent: the unique_ptr owns the memory, and the pointer is cleared again before the buffer
  // is freed.
  g.buffer = buffer.get();
  uint8_t result = kVerifyDone;
  if (CurrentPanel->taggedCount > 0) {
    // Only a stop by the user ends the batch; after a file that fails, the loop goes on with the
    // next one.
    for (int i = 1; i <= CurrentPanel->count && result != kVerifyStopped; ++i) {
      FileEntry& e = FileTable[i];
      if (!(e.flags & kFlagTagged)) continue;
      ShowPendingFiles("Verify", i);
      result = VerifyFile(i, dir + "\\" + EntryCallName(e));
      // A file that could not be opened or read keeps its tag, which leaves the failures marked in
      // the panel.
      if (result == kVerifyDone)
        e.flags = static_cast<uint16_t>((e.flags & ~kFlagTagged) | kFlagWasTagged);
    }
  } else if (CurrentPanel->count > 0) {
    const int i = CurrentIndex();
    ShowPendingFiles("Verify", i);
    result = VerifyFile(i, dir + "\\" + EntryCallName(FileTable[i]));
  }
  g.buffer = nullptr;
  buffer.reset();
  if (result != kVerifyStopped) {
    FillBox(1, 3, ScreenCols, ScreenRows - 1, PanelColors.Attr());
    ShowMessage(DialogColors, "Verify complete.", "", "Press any key to continue...");
  }
  CloseWindow();
}

}  // namespace quim
