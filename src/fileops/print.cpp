// Print: a file goes out in blocks to the device, the key board watched between writes.
// The printer names are the host's spooler pipe; any other name is a file appended to.
#include "fileops/print.h"

#include <algorithm>
#include <string>

#include "dos/lfn.h"
#include "fileops/copy_engine.h"
#include "fileops/fileops_services.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "platform/process/host_printer.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

constexpr uint8_t kHelpPrint = 21;
constexpr uint32_t kReadBlock = 2048;
// Bytes written between two looks at the keyboard.
constexpr uint32_t kWriteStep = 128;

// Only pointers are kept, so each file printed picks up the settings as they are at that moment;
// the strings they point at must outlive every print.
struct PrintState {
  PrinterSetup setup;
} g;

// The fallback covers a null pointer only: a configured but empty string is used as it stands. The
// same goes for the header and trailer below.
std::string DeviceName() { return g.setup.device ? g.setup.device->str() : "PRN"; }
std::string HeaderText() { return g.setup.header ? g.setup.header->str() : ""; }
std::string TrailerText() { return g.setup.trailer ? g.setup.trailer->str() : "\f"; }

// The print device while a file is sent: the spooler pipe or a file handle.
class PrintDevice {
 public:
  ~PrintDevice() { Close(); }
  // Three ways in: the spooler, an existing file positioned at its end, or a new file. On failure
  // nothing stays open and the flags stay false, so the destructor has nothing to close.
  bool Open(const std::string& name) {
    if (IsPrinterDevice(name)) {
      printer_ = PrinterOpen();
      return printer_;
    }
    if (DosOpen(name, kOpenWrite, handle_)) {
      uint64_t end = 0;
      if (!DosSeek(handle_, 0, 2, end)) {
        // DosClose may set LastDosError itself, so the code of the failed seek is put back for the
        // caller's message.
        const uint16_t err = LastDosError;
        DosClose(handle_);
        LastDosError = err;
        return false;
      }
      file_ = true;
      return true;
    }
    // Only a missing file leads on to creation. Any other error, such as access denied, goes back
    // to the caller.
    if (LastDosError != kErrFileNotFound) return false;
    file_ = DosCreate(name, 0, handle_, LfnActive != 0);
    return file_;
  }
  bool Write(std::string_view bytes, uint32_t& done) {
    done = 0;
    // An empty header or trailer counts as written without touching the device.
    if (bytes.empty()) return true;
    const auto count = static_cast<uint32_t>(bytes.size());
    if (printer_) return PrinterWrite(bytes.data(), count, done);
    if (!DosWrite(handle_, bytes.data(), count, done)) return false;
    // DOS reports a full disk as a successful write of fewer bytes, so a short count is turned
    // into an error here.
    if (done != count) {
      LastDosError = kErrDiskFull;
      return false;
    }
    return true;
  }
  // False when the last data did not get through.
  bool Close() {
    bool ok = true;
    if (printer_) ok = PrinterClose();
    else if (file_) ok = DosClose(handle_);
    // Clearing both flags makes a second Close harmless: PrintFile closes explicitly to learn the
    // result, and the destructor then does nothing.
    printer_ = file_ = false;
    return ok;
  }

 private:
  bool printer_ = false, file_ = false;
  uint16_t handle_ = 0;
};

void WriteError(const std::string& device, uint16_t code) {
  ShowMessage(MessageColors, "Error writing to printing device", device, FileOpsErrorText(code));
}

}  // namespace

void SetPrinterSetup(const PrinterSetup& setup) { g.setup = setup; }

uint8_t PrintFile(int index, const DosPath& path) {
  ShowPendingFiles("Printing", index);
  const uint64_t size = FileTable[index].size;
  uint16_t in = 0;
  if (!DosOpen(path, kOpenRead, in)) {
    ShowMessage(MessageColors, "Error while open file", path.shown(), FileOpsErrorText(LastDosError));
    return kPrintFailed;
  }
  const std::string device = DeviceName();
  PrintDevice out;
  if (!out.Open(device)) {
    const uint16_t err = LastDosError;
    DosClose(in);
    ShowMessage(MessageColors, "Cannot open printing device", device, FileOpsErrorText(err));
    return kPrintFailed;
  }
  ShowPercent(0, size);
  uint32_t written = 0;
  // A failed header skips both the block loop and the trailer, but still runs through the closing
  // code below.
  bool writeFailed = !out.Write(HeaderText(), written);
  if (writeFailed) WriteError(device, LastDosError);
  bool readFailed = false, stopped = false, lastBlockSent = true, atEnd = false;
  uint64_t done = 0;
  std::string block(kReadBlock, '\0');
  while (!atEnd && !writeFailed && !readFailed && !stopped) {
    uint32_t count = 0;
    if (!DosRead(in, block.data(), kReadBlock, count)) {
      readFailed = true;
      break;
    }
    // The end is a read of zero bytes, not the listed size: 5000 bytes arrive as 2048, 2048, 904
    // and then 0.
    if (count == 0) {
      atEnd = true;
      break;
    }
    done += count;
    ShowPercent(done, size);
    // Stays false if the block is cut short; the final message uses it to tell a read error from a
    // printer fault.
    lastBlockSent = false;
    uint32_t sent = 0;
    while (sent < count) {
      // The last step may be shorter: a block of 904 bytes goes out as seven steps of 128 and one
      // of 8.
      const uint32_t step = std::min(kWriteStep, count - sent);
      if (!out.Write(std::string_view(block.data() + sent, step), written)) {
        WriteError(device, LastDosError);
        writeFailed = true;
        break;
      }
      sent += step;
      if (CheckUserBreak(kHelpPrint)) {
        stopped = true;
        break;
      }
    }
    lastBlockSent = sent == count;
  }
  // The trailer goes out even after a stop, so the page comes out of the printer.
  if (!writeFailed && !out.Write(TrailerText(), written)) {
    WriteError(device, LastDosError);
    writeFailed = true;
  }
  DosClose(in);
  // The output is closed last, so that LastDosError belongs to it and not to the input file.
  const uint16_t closeError = out.Close() ? 0 : LastDosError;
  if (stopped) return kPrintStopped;
  if (atEnd && !writeFailed && closeError == 0) return kPrintDone;
  if (closeError != 0 && !writeFailed) {
    // The spooler did not take the job: as good as a write that failed.
    WriteError(device, closeError);
    writeFailed = true;
  }
  ShowMessage(MessageColors, lastBlockSent && !writeFailed ? "Disk read error." : "Printer not ready.",
              "Printing aborted.", "");
  return kPrintFailed;
}

void PrintFiles() {
  SetFileOpsHelp(kHelpPrint);
  if (CurrentPanel->count == 0) return;
  if (!DrawPanelHead("File Print Panel", "", PromptKeyLabels)) return;
  const std::string dir = PanelDirectory();
  if (CurrentPanel->taggedCount > 0) {
    for (int i = 1; i <= CurrentPanel->count; ++i) {
      FileEntry& e = FileTable[i];
      if (!(e.flags & kFlagTagged)) continue;
      // Any result but done ends the batch, so the file concerned and those after it keep their
      // tags and can be printed later.
      if (PrintFile(i, dir + "\\" + EntryCallName(e)) != kPrintDone) break;
      e.flags = static_cast<uint16_t>((e.flags & ~kFlagTagged) | kFlagWasTagged);
    }
  } else {
    const int i = CurrentIndex();
    PrintFile(i, dir + "\\" + EntryCallName(FileTable[i]));
  }
  CloseWindow();
  // The loop clears tag flags without adjusting taggedCount, hence the recount.
  RecountTotals();
}

}  // namespace quim
