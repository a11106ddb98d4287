// Dskcpy: a read pass into the image, then write passes from it until one is done.
#include "fileops/disk_copy.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "base/strings.h"
#include "dos/drives.h"
#include "dos/number_format.h"
#include "dos/pick_drive.h"
#include "dos/temp_names.h"
#include "fileops/fileops_services.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

// Copies a floppy through a temporary image file, so that one drive is enough. DiskCopy checks the
// drive, swap directory, space and memory, then ReadPass fills the image and WritePass writes it
// back, again and again while the user asks for another disk. Both passes move groups of sectors
// through one shared buffer and take their length from g.totalSectors, which must be set before
// either runs. Disk access goes through small wrappers that prefer an installed hook to the real
// service.
constexpr uint8_t kHelpDiskCopy = 52;
constexpr int64_t kMinBuffer = 10000;
// Keeps both the bytes and the sectors of one group within 16 bits: 512-byte sectors give 65500 /
// 512 = 127 sectors, or 65024 bytes.
constexpr int64_t kMaxBuffer = 65500;

struct DiskCopyState {
  DiskCopyHooks hooks;
  uint64_t totalSectors = 0;
} g;

// The real drive parameters: a disk image gives its whole size in sectors, a directory
// drive its size in 512-byte sectors.
bool HostGeometry(int drive, DiskGeometry& geometry) {
  uint16_t bytesPerSector = 0;
  uint64_t sectors = 0;
  if (HostDiskSectors(drive, bytesPerSector, sectors)) {
    geometry.bytesPerSector = bytesPerSector;
    geometry.sectorsPerCluster = 1;
    // With one sector per cluster Sectors() returns this figure unchanged; a count beyond 32 bits
    // is cut to the largest value the field holds.
    geometry.clusters = static_cast<uint32_t>(std::min<uint64_t>(sectors, 0xFFFFFFFFu));
    return true;
  }
  uint64_t freeBytes = 0, total = 0;
  if (!DosDiskSpace(drive, freeBytes, total)) return false;
  geometry.bytesPerSector = 512;
  geometry.sectorsPerCluster = 1;
  geometry.clusters = static_cast<uint32_t>(std::min<uint64_t>(total / 512, 0xFFFFFFFFu));
  return true;
}

// An installed hook replaces the host query entirely: when it fails, the real drive is not tried.
bool ReadGeometry(int drive, DiskGeometry& geometry) {
  return g.hooks.geometry ? g.hooks.geometry(drive, geometry) : HostGeometry(drive, geometry);
}
int DriveType(char letter) { return g.hooks.classify ? g.hooks.classify(letter) : ClassifyDrive(letter); }
bool ReadSectors(int drive, uint32_t first, uint16_t count, void* buffer) {
  return g.hooks.read ? g.hooks.read(drive, first, count, buffer) : AbsoluteRead(drive, first, count, buffer);
}
bool WriteSectors(int drive, uint32_t first, uint16_t count, const void* buffer) {
  return g.hooks.write ? g.hooks.write(drive, first, count, buffer) : AbsoluteWrite(drive, first, count, buffer);
}

// Every character key: the "press any key" questions.
const std::string& AnyKey() {
  // Built once, on first use. Code 27 is among the keys, so callers tell Escape by comparing the
  // answer.
  static const std::string keys = [] {
    std::string k;
    for (int c = 1; c < 256; ++c) k += static_cast<char>(c);
    return k;
  }();
  return keys;
}

uint8_t AskMessage(std::string_view keys, std::string_view l1, std::string_view l2, std::string_view l3) {
  return AskKey(MessageColors.fg, MessageColors.bg, MessageHotColor, keys, l1, l2, l3, true, true);
}

void ShowCopyStatus(std::string_view pass, uint64_t done) {
  const uint8_t attr = PanelColors.Attr();
  const int row = ScreenRows / 2 - 2;
  // An empty disk counts as 100 percent, which avoids dividing by zero; 720 of 1440 sectors give
  // 50.
  const double share = g.totalSectors ? static_cast<double>(done) / static_cast<double>(g.totalSectors) * 100.0 : 100.0;
  PutText(row, ScreenCols / 2 - 8, attr, "Status: " + std::string(pass));
  PutText(row + 2, ScreenCols / 2 - 10, attr, "Finished: " + NumStr(std::llround(share), 6).str() + "%");
  PutText(row + 3, ScreenCols / 2 - 19, attr, "Sectors processed: " + NumStr(static_cast<int64_t>(done), 6).str());
}

// The directory without its final separator, for the existence test.
std::string DirWithoutSeparator(std::string dir) {
  // A root keeps its separator, since "C:" alone means the current directory of that drive:
  // "C:\TEMP\" becomes "C:\TEMP", while "C:\" and "/" stay.
  if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/') && !(dir.size() == 3 && dir[1] == ':'))
    dir.pop_back();
  return dir;
}

bool DirectoryExists(const std::string& dir) {
  uint8_t attr = 0;
  const std::string d = DirWithoutSeparator(dir);
  if (d.size() == 3 && d[1] == ':') return DriveReady(d[0]);
  return DosGetAttr(d, attr) && (attr & kAttrDirectory);
}

// The read pass: true when every sector is in the image.
// The image is a file of Quim's own: made new, never through a link someone planted in the
// temporary directory, readable by the user alone. A name that is taken gives way to the
// next number; image receives the name made.
bool CreateImage(std::string& image, uint16_t& h) {
  // Only a name already in use leads to another attempt; after any other error the loop ends at
  // once, and the caller finds the reason in LastDosError.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (DosCreatePrivate(image, 0, h)) return true;
    if (LastDosError != kErrFileExists) return false;
    // "...$TAnnnnn.TMP": the five digits before the extension count on.
    const std::size_t dot = image.rfind('.');
    if (dot == std::string::npos || dot < 5) return false;
    // Counting up from the end, a carry past 9 wrapping to 0.
    for (std::size_t i = dot; i-- > dot - 5;) {
      // Digits 00199 become 00200: both nines turn to 0 and the 1 takes the carry. A character
      // other than a digit ends the attempts, as the name does not have the expected form.
      if (image[i] < '0' || image[i] > '9') return false;
      if (image[i] != '9') {
        ++image[i];
        break;
      }
      image[i] = '0';
    }
  }
  return false;
}

// made: the image was made (and is to be removed at the end).
bool ReadPass(int drive, std::string& image, bool& made, uint8_t* buffer, uint16_t group, uint16_t bytesPerSector) {
  uint16_t h = 0;
  // made is kept apart from the result, so that a pass broken off later still has its image
  // removed by DiskCopy. The name in image may change here.
  made = CreateImage(image, h);
  if (!made) {
    ShowMessage(MessageColors, "Cannot create temporary file.", FileOpsErrorText(LastDosError), "");
    return false;
  }
  bool ok = true;
  for (uint64_t s = 0; s < g.totalSectors && ok; s += group) {
    // The last group may be shorter: 2880 sectors in groups of 127 make 22 full groups and one of
    // 86.
    const auto n = static_cast<uint16_t>(std::min<uint64_t>(group, g.totalSectors - s));
    if (CheckUserBreak(kHelpDiskCopy)) {
      ok = false;
      break;
    }
    ShowCopyStatus("Reading source disk", s);
    // The same group is read until it succeeds or Escape is pressed. Nothing of it reaches the
    // image before that, so the image has no gaps and its offsets match the sector numbers.
    while (!ReadSectors(drive, static_cast<uint32_t>(s), n, buffer)) {
      if (AskMessage(AnyKey(), "Error reading source disk.", "Press any key to retry", "or press ^E^S^C to abort.") == 27) {
        ok = false;
        break;
      }
    }
    if (!ok) break;
    const uint32_t bytes = static_cast<uint32_t>(n) * bytesPerSector;
    uint32_t written = 0;
    // A short write is a failure even when the call itself succeeds; with no error code set it is
    // reported as a full disk.
    if (!DosWrite(h, buffer, bytes, written) || written != bytes) {
      ShowMessage(MessageColors, "Error writing to temporary file.",
                  FileOpsErrorText(written != bytes && LastDosError == 0 ? int{kErrDiskFull} : int{LastDosError}), "");
      ok = false;
    }
  }
  // The close stands first in the test so that the handle is released after a failure too; its own
  // error is shown only when nothing ended the pass earlier.
  if (!DosClose(h) && ok) {
    ShowMessage(MessageColors, "Error writing to temporary file.", FileOpsErrorText(LastDosError), "");
    ok = false;
  }
  if (ok) ShowCopyStatus("Reading source disk", g.totalSectors);
  return ok;
}

// One write pass; true when it must start again from sector 0.
bool WritePass(int drive, const std::string& image, uint8_t* buffer, uint16_t group, uint16_t bytesPerSector,
               bool verify) {
  uint16_t h = 0;
  // Opened anew for each pass, so that reading starts at the first byte, in step with sector 0.
  if (!DosOpen(image, kOpenRead, h)) {
    ShowMessage(MessageColors, "Cannot access temporary file.", FileOpsErrorText(LastDosError), "");
    return false;
  }
  bool restart = false, done = false;
  for (uint64_t s = 0; s < g.totalSectors && !done; s += group) {
    const auto n = static_cast<uint16_t>(std::min<uint64_t>(group, g.totalSectors - s));
    if (CheckUserBreak(kHelpDiskCopy)) break;
    ShowCopyStatus("Writing target disk", s);
    const uint32_t bytes = static_cast<uint32_t>(n) * bytesPerSector;
    uint32_t got = 0;
    // Fewer bytes than asked mean that the image ends early; writing the buffer then would put
    // stale data on the target.
    if (!DosRead(h, buffer, bytes, got) || got != bytes) {
      ShowMessage(MessageColors, "Error reading from temporary file.",
                  FileOpsErrorText(got != bytes && LastDosError == 0 ? int{kErrGeneralFailure} : int{LastDosError}), "");
      break;
    }
    const auto first = static_cast<uint32_t>(s);
    while (!WriteSectors(drive, first, n, buffer)) {
      if (AskMessage(AnyKey(), "Error writing to target disk", "Press any key to retry or",
                     "press ^E^S^C to abort.") != 27)
        continue;
      // Escape gives up this disk, not yet the whole copy: Y makes DiskCopy start again with
      // another one, N or Escape ends it. The break leaves only the retry loop, so done is needed
      // to leave the outer one.
      restart = AskMessage("YN\x1B", "", "Insert new target disk to continue (^Y/^N)", "") == 'Y';
      done = true;
      break;
    }
    if (done) break;
    // The read back may overwrite the buffer, because the next round refills it from the image. A
    // failed read is what counts as a verify error.
    if (verify && !ReadSectors(drive, first, n, buffer)) {
      restart = AskMessage("YN\x1B", "Error verifying target disk.", "Insert a new disk", "to restart? (^Y/^N)") == 'Y';
      break;
    }
    if (s + n >= g.totalSectors) ShowCopyStatus("Writing target disk", g.totalSectors);
  }
  DosClose(h);
  // False stands for a finished copy as well as for one given up; only a Y to a new disk gives
  // true.
  return restart;
}

}  // namespace

void SetDiskCopyHooks(const DiskCopyHooks& hooks) { g.hooks = hooks; }

// The checks on drive, directory and space come before the panel is drawn and can simply return.
// Once DrawPanelHead has succeeded, each way out must call CloseWindow.
void DiskCopy() {
  SetFileOpsHelp(kHelpDiskCopy);
  const uint8_t letterKey = PickDrive("Select floppydrive to copy:", 'A', 'B');
  if (letterKey == 27) return;
  const char letter = static_cast<char>(letterKey);
  const int drive = letter - 'A';
  DiskGeometry geometry;
  // A sector size of 0 has to stop here, since the group size is later found by dividing by it.
  if (!ReadGeometry(drive, geometry) || geometry.bytesPerSector == 0) return;
  const int type = DriveType(letter);
  if (type >= kDriveBernoulli) {
    ShowMessage(MessageColors, "Cannot copy this class of disk drives:", DriveTypeName(type).view(), "");
    return;
  }
  const std::string swapDir = TempDirectory().str();
  if (!DirectoryExists(swapDir)) {
    ShowMessage(MessageColors, "The directory for swapping files does not exist.", swapDir,
                "Configure Quim first (Ctrl-F10 at the main panel).");
    return;
  }
  g.totalSectors = geometry.Sectors();
  const uint64_t imageBytes = geometry.ImageBytes();
  // A swap directory given as a host path lies on no drive letter; there the write of
  // the image tells when the space runs out.
  if (swapDir.size() >= 2 && swapDir[1] == ':') {
    uint64_t freeBytes = 0, total = 0;
    // If the free space cannot be read, the copy goes on and a full disk shows up in ReadPass. As
    // a measure, 2880 sectors of 512 bytes need 1474560 bytes.
    if (DosDiskSpace(UpcaseChar(swapDir[0]) - 'A', freeBytes, total) && freeBytes < imageBytes) {
      ShowMessage(MessageColors, "There is not enough space on the swapping drive.", swapDir,
                  FormatNumber(static_cast<int64_t>(imageBytes), 12).str() + " bytes free space are required.");
      return;
    }
  }
  const std::string typeName = DriveTypeName(type).str();
  if (!DrawPanelHead("Diskcopy Panel", "Copy drive " + std::string(1, letter) + ": " + typeName, PromptKeyLabels))
    return;
  const int64_t largest = HostMaxAvail();
  const uint16_t bps = geometry.bytesPerSector;
  if (largest < kMinBuffer || largest < bps) {
    ShowMessage(MessageColors, "", "Out of memory.", "");
    CloseWindow();
    return;
  }
  const auto group = static_cast<uint16_t>(std::min<int64_t>(kMaxBuffer, largest) / bps);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<std::size_t>(group) * bps]);
  if (!buffer) {
    ShowMessage(MessageColors, "", "Out of memory.", "");
    CloseWindow();
    return;
  }
  std::string image = TempFilePath('A').str();
  bool made = false;
  if (ReadPass(drive, image, made, buffer.get(), group, bps)) {
    const std::string driveText = std::string(1, letter) + ":";
    const uint8_t key = AskKey(DialogColors.fg, DialogColors.bg, DialogHotColor, AnyKey(),
                               "Insert target disk in drive " + driveText, "and press a key to write to target disk.",
                               "Press ^E^S^C to abort.", true, true);
    if (key != 27 && key != 0) {
      int target = DriveType(letter);
      while (target != type) {
        const uint8_t answer =
            AskMessage("YN\x1B", "Sourcedisk (" + typeName + ") and targetdisk (" + DriveTypeName(target).str() + ")",
                       " are different disktypes. Insert a new formatted disk?", "^Yes or ^No?");
        if (answer != 'Y') break;
        target = DriveType(letter);
      }
      const bool verify = VerifyWanted(letter);
      // Each round writes the whole image from sector 0; the source disk is not read a second
      // time.
      while (WritePass(drive, image, buffer.get(), group, bps, verify)) {}
    }
  }
  buffer.reset();
  // Done after success, error and abort alike, but only for an image made by this call: a name
  // that could not be created may belong to another file.
  if (made) DosDelete(image);
  CloseWindow();
}

}  // namespace quim
