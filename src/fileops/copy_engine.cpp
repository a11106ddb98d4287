// The copy engine, the per-entry copy and move steps, file removal and the progress row.
#include "fileops/copy_engine.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "base/short_str.h"
#include "base/strings.h"
#include "dos/lfn.h"
#include "dos/paths.h"
#include "fileops/fileops_services.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "tui/colors.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {

int32_t CopyBufferSize = 65500;
bool ReplaceAll = false;

namespace {

constexpr uint8_t kHelpCopy = 3;
constexpr uint8_t kHelpMove = 5;
// Every file but directories and volume labels.
constexpr uint8_t kPlainFileMask = 0xE7;
constexpr uint8_t kAllButLabel = kAttrAny & ~kAttrVolume;

struct EngineState {
  FreeSpaceFn freeSpace = nullptr;
  uint16_t copyError = 0;  // the extended error of the last failed copy step
} g;

bool FreeSpace(int drive, uint64_t& freeBytes) {
  if (g.freeSpace) return g.freeSpace(drive, freeBytes);
  uint64_t total = 0;
  return DosDiskSpace(drive, freeBytes, total);
}

// Directory part of a path, with its final backslash.
std::string DirOf(std::string_view path) {
  std::size_t cut = path.rfind('\\');
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string LeafOf(std::string_view path) {
  std::size_t cut = path.rfind('\\');
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool EraseFileAt(std::string_view path) { return LfnActive ? LfnErase(path) : DosDelete(path); }

// A name beside the target that no entry holds yet.
bool FreeNameIn(const std::string& dir, std::string& path) {
  uint16_t handle = 0;
  if (!DosCreateUnique(dir, 0, handle, path)) return false;
  DosClose(handle);
  return DosDelete(path);
}

bool RemoveQuietly(std::string_view path) {
  uint8_t attr = 0;
  if (DosGetAttr(path, attr) && (attr & kAttrReadOnly)) DosSetAttr(path, attr & ~kAttrReadOnly);
  return DosDelete(path);
}

// The complete copy at fresh takes the place of the existing target; the old file goes only
// once the new one carries its name. finalPath receives the target's name as it now is.
CopyResult SwapIntoPlace(std::string_view source, std::string_view target, const std::string& fresh,
                         std::string& finalPath) {
  const std::string dir = DirOf(target);
  std::string leaf = LeafOf(target);
  bool longForm = false;
  if (LfnActive) {
    LongStr name;
    if (LongNameOf(target, name)) leaf = name.str(), longForm = true;
  }
  finalPath = dir + leaf;
  std::string aside;
  if (!FreeNameIn(dir, aside) || !DosRename(target, aside, false)) {
    g.copyError = LastDosError;
    DosDelete(fresh);
    return kCopyNoTarget;
  }
  // Two names for one file (a drive inside another, a link): the copy would replace its own
  // source, so the old file comes back and nothing changes.
  if (!IsPlainFile(source)) {
    DosRename(aside, finalPath, longForm);
    DosDelete(fresh);
    return kCopySameName;
  }
  if (!DosRename(fresh, finalPath, longForm)) {
    g.copyError = LastDosError;
    DosRename(aside, finalPath, longForm);
    DosDelete(fresh);
    return kCopyNoTarget;
  }
  RemoveQuietly(aside);
  return kCopyDone;
}

CopyResult CopyData(std::string_view source, std::string_view target, uint8_t attr, uint32_t time,
                    uint64_t size, bool keepOld) {
  ShowPercent(0, size);
  const int64_t largest = HostMaxAvail();
  if (largest < CopyBufferSize) CopyBufferSize = static_cast<int32_t>(std::max<int64_t>(largest, 0));
  if (CopyBufferSize < 1024) return kCopyNoBuffer;
  if (!PathFits(source) || !PathFits(target)) return kCopyPathTooLong;
  if (source == target) return kCopySameName;

  uint16_t in = 0;
  if (!DosOpen(source, 0, in) && !DosOpen(source, 64, in)) {
    g.copyError = LastDosError;
    return kCopyNoSource;
  }
  std::string writePath(target);
  uint16_t out = 0;
  const bool created =
      keepOld ? DosCreateUnique(DirOf(target), 0, out, writePath) : DosCreate(target, 0, out, false);
  if (!created) {
    g.copyError = LastDosError;
    DosClose(in);
    return kCopyNoTarget;
  }
  const uint32_t bufferSize = static_cast<uint32_t>(CopyBufferSize);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferSize]);
  if (!buffer) {
    DosClose(in);
    DosClose(out);
    EraseFileAt(writePath);
    return kCopyNoBuffer;
  }
  uint64_t done = 0;
  g.copyError = 0;
  bool readOk = true, writeOk = true, shortWrite = false;
  uint32_t countRead = 0, countWritten = 0;
  for (;;) {
    readOk = DosRead(in, buffer.get(), bufferSize, countRead);
    if (!readOk) {
      g.copyError = LastDosError;
      break;
    }
    if (countRead == 0) break;
    writeOk = DosWrite(out, buffer.get(), countRead, countWritten);
    if (!writeOk) g.copyError = LastDosError;
    done += countWritten;
    ShowPercent(done, size);
    shortWrite = countWritten != countRead;
    if (!writeOk || shortWrite) break;
  }
  DosClose(in);
  const bool complete = readOk && writeOk && !shortWrite;
  if (complete) DosSetHandleTime(out, time);
  if (!DosClose(out) && complete) {
    // The last data may not have reached the disk.
    g.copyError = LastDosError;
    writeOk = false;
  }
  buffer.reset();

  if (complete && writeOk) {
    if (LfnActive) {
      uint32_t created = 0;
      if (LfnFileTimes(source, 8, created) && created != 0 && LastDosError == 0)
        LfnFileTimes(writePath, 7, created);  // the host may keep no creation time
    }
    std::string finalPath(target);
    if (keepOld) {
      CopyResult r = SwapIntoPlace(source, target, writePath, finalPath);
      if (r != kCopyDone) return r;
    }
    DosSetAttr(finalPath, attr);
    LastDosError = 0;
    return kCopyDone;
  }

  EraseFileAt(writePath);
  if (!readOk) return kCopyReadError;
  uint64_t freeBytes = 0;
  const int drive = UpcaseChar(target.empty() ? 'C' : target[0]) - 'A';
  if (FreeSpace(drive, freeBytes) && size >= freeBytes) return kCopyDiskFull;
  return kCopyWriteError;
}

std::string Failure(std::string_view what) { return "Failure while copying: " + std::string(what); }

std::string Cut70(std::string_view path) { return ShortenPath(path, 70).str(); }

uint8_t AskReplace(std::string_view line2) {
  return AskKey(MessageColors.fg, MessageColors.bg, MessageHotColor, "ACOS\x1B",
                "File allready exist.", line2,
                "Replace this (^O)nly, (^S)kip, (^C)ancel, replace (^A)ll.", true, true);
}

void ReportCopy(CopyResult r, const std::string& sourceDir, const std::string& targetDir,
                std::string_view display, std::string_view shortName) {
  const ColorPair c = MessageColors;
  switch (r) {
    case kCopyDone:
    case kCopyCancelled:
    case kCopyAborted:
    case kCopySkipped:
    case kCopyDiskFull:
      return;
    case kCopyNoSource:
      ShowMessage(c, Failure("Sourcefile not found."), Cut70(sourceDir + std::string(display)), "");
      return;
    case kCopyNoTarget:
      ShowMessage(c, Failure("Cannot create targetfile."), Cut70(targetDir + std::string(display)),
                  FileOpsErrorText(g.copyError));
      return;
    case kCopyNoBuffer:
      ShowMessage(c, Failure(""), "Out of memory", "");
      return;
    case kCopyReadError:
      ShowMessage(c, Failure("Source file is damaged:"), Cut70(sourceDir + std::string(shortName)),
                  FileOpsErrorText(g.copyError));
      return;
    case kCopyWriteError:
      ShowMessage(c, Failure("Target disk is damaged"), Cut70(targetDir + std::string(display)),
                  FileOpsErrorText(g.copyError));
      return;
    case kCopyPathTooLong:
      ShowMessage(c, Failure(""), "Source path exeeds file system limits:",
                  Cut70(targetDir + std::string(display)));
      return;
    default:
      ShowMessage(c, "Unknown error while copying:", "Error = " + PadLeft(std::to_string(r), 3), "");
      return;
  }
}

NameStr EntryShortName(const FileEntry& e) { return NameStr(e.name.str() + e.ext.str()); }

}  // namespace

void SetFreeSpaceHook(FreeSpaceFn fn) { g.freeSpace = fn; }

CopyResult CopyFileData(std::string_view source, std::string_view target, uint8_t attr,
                        uint32_t time, uint64_t size) {
  return CopyData(source, target, attr, time, size, PathFits(target) && IsPlainFile(target));
}

CopyResult CopyEntry(int index, std::string_view sourceDirView, std::string_view targetDirView,
                     std::string_view label, uint8_t /*openMode: always read, compatibility*/) {
  const std::string sourceDir(sourceDirView), targetDir(targetDirView);
  ShowPendingFiles(label.substr(0, std::min<std::size_t>(label.size(), 7)), index);
  if (CheckUserBreak(kHelpCopy)) return kCopyAborted;
  const FileEntry& e = FileTable[index];
  const NameStr shortName = EntryShortName(e);
  std::string display = shortName.str();
  bool exists = false;
  uint8_t targetAttr = 0;
  if (LfnActive) {
    LongStr longName;
    if (LongNameOf(sourceDir + shortName.str(), longName)) display = longName.str();
    LfnSearchRec rec;
    if (LfnFindFirst(targetDir + display, kPlainFileMask, rec)) {
      exists = true;
      targetAttr = rec.attr;
      LfnFindClose(rec);
    }
  } else {
    DosSearchRec rec;
    if (DosFindFirst(targetDir + shortName.str(), kAllButLabel, rec)) {
      exists = true;
      targetAttr = rec.attr;
    }
  }
  if (exists && !ReplaceAll) {
    switch (AskReplace(ShortenPath(targetDir + display, 77).view())) {
      case 'S': return kCopySkipped;
      case 'A': ReplaceAll = true; break;
      case 'O': break;
      default: return kCopyCancelled;
    }
  }
  const std::string existing = targetDir + (LfnActive ? display : shortName.str());
  const bool readOnlyTarget = exists && (targetAttr & kAttrReadOnly);
  if (readOnlyTarget) DosSetAttr(existing, static_cast<uint8_t>(targetAttr - kAttrReadOnly));

  CopyResult r = kCopyDone;
  const std::string source = sourceDir + shortName.str();
  if (LfnActive) {
    NameStr targetShort;
    bool madeEmpty = false;
    if (!exists && !(madeEmpty = LfnCreateNew(targetDir + display, 0))) {
      g.copyError = LastDosError;
      r = kCopyNoTarget;
    } else if (!ShortNameOf(targetDir + display, targetShort)) {
      g.copyError = LastDosError;
      r = kCopyNoTarget;
    } else {
      r = CopyData(source, targetDir + targetShort.str(), e.attr, e.time, e.size, exists);
    }
    // Only the empty file made above goes; an existing target stays as it was.
    if (r != kCopyDone && madeEmpty) LfnErase(targetDir + display);
  } else {
    r = CopyData(source, targetDir + shortName.str(), e.attr, e.time, e.size, exists);
  }
  if (r != kCopyDone && readOnlyTarget) DosSetAttr(existing, targetAttr);

  if (r == kCopyDiskFull) {
    const uint8_t key = AskKey(MessageColors.fg, MessageColors.bg, MessageHotColor, "RS\x1B",
                               "Targetdisk is full.", "Press ^E^S^C to cancel copy, (^S)kip file",
                               "or (^R)etry to continue with new disk.", true, true);
    if (key == 'S') return kCopySkipped;
    if (key == 'R') return CopyEntry(index, sourceDir, targetDir, label, 0);
    return kCopyAborted;
  }
  ReportCopy(r, sourceDir, targetDir, display, shortName.view());
  return r;
}

bool RemoveFile(std::string_view dirView, std::string_view shortView, std::string_view longView) {
  const std::string dir(dirView);
  std::string shortName(shortView), longName(longView);
  const ColorPair c = MessageColors;
  if (LfnActive && longName.empty()) {
    LongStr found;
    if (!LongNameOf(dir + shortName, found)) {
      ShowMessage(c, "Cannot get long filename for:", dir + shortName, FileOpsErrorText(255));
      return false;
    }
    longName = found.str();
  }
  if (shortName.empty()) {
    NameStr found;
    if (!ShortNameOf(dir + longName, found)) {
      ShowMessage(c, "Cannot get short filename for:", dir + longName, FileOpsErrorText(255));
      return false;
    }
    shortName = found.str();
  }
  const std::string path = dir + shortName;
  DosSearchRec rec;
  if (!DosFindFirst(path, kAllButLabel, rec)) {
    ShowMessage(c, "Cannot get file attributes for:", path, FileOpsErrorText(LastDosError));
    return false;
  }
  if ((rec.attr & kAttrReadOnly) && !DosSetAttr(path, rec.attr & ~kAttrReadOnly)) {
    ShowMessage(c, "Cannot delete file attributes for:", path, FileOpsErrorText(LastDosError));
    return false;
  }
  const bool gone = !longName.empty() && LfnActive ? LfnErase(dir + longName) : DosDelete(path);
  if (!gone) {
    const uint16_t err = LastDosError;
    if (rec.attr & kAttrReadOnly) DosSetAttr(path, rec.attr);
    ShowMessage(c, "Cannot erase this file:", path, FileOpsErrorText(err));
    return false;
  }
  return true;
}

namespace {

CopyResult MoveByCopy(int index, const std::string& sourceDir, const std::string& targetDir,
                      const std::string& shortName, const std::string& longName) {
  CopyResult r = CopyEntry(index, sourceDir, targetDir, "Moving", 0);
  if (r == kCopyDone && !RemoveFile(sourceDir, shortName, longName)) r = kCopyMoveFailed;
  return r;
}

// The rename found the target taken and the user let it go: the old target steps aside,
// the source takes its name, and only then is the old one removed.
CopyResult RenameOver(const std::string& source, const std::string& target, bool longForm) {
  std::string aside;
  if (!FreeNameIn(DirOf(target), aside) || !DosRename(target, aside, false)) {
    ShowMessage(MessageColors, "Error while moving file", FileOpsErrorText(LastDosError), "");
    return kCopyMoveFailed;
  }
  if (!IsPlainFile(source)) {  // one file under two names
    DosRename(aside, target, longForm);
    ShowMessage(MessageColors, "", "Cannot move a file to the same directory.", "");
    return kCopyMoveFailed;
  }
  if (!DosRename(source, target, longForm)) {
    const uint16_t err = LastDosError;
    DosRename(aside, target, longForm);
    ShowMessage(MessageColors, "Error while moving file", FileOpsErrorText(err), "");
    return kCopyMoveFailed;
  }
  const std::string dir = DirOf(aside);
  return RemoveFile(dir, LeafOf(aside), LfnActive ? LeafOf(aside) : "") ? kCopyDone
                                                                         : kCopyMoveFailed;
}

}  // namespace

CopyResult MoveEntry(int index, std::string_view sourceDirView, std::string_view targetDirView) {
  const std::string sourceDir(sourceDirView), targetDir(targetDirView);
  const FileEntry& e = FileTable[index];
  std::string shortName = EntryShortName(e).str();
  std::string longName, moveName = shortName;
  if (LfnActive) {
    LongStr found;
    if (LongNameOf(sourceDir + shortName, found)) {
      longName = found.str();
      moveName = longName;
      shortName.clear();
    }
  }
  if (CheckUserBreak(kHelpMove)) return kCopyAborted;
  if (UpcaseChar(sourceDir[0]) != UpcaseChar(targetDir[0]))
    return MoveByCopy(index, sourceDir, targetDir, shortName, longName);

  ShowPendingFiles("Moving", index);
  const std::string from = sourceDir + moveName, to = targetDir + moveName;
  if (DosRename(from, to, LfnActive != 0)) return kCopyDone;
  const uint16_t err = LastDosError;
  if (err == kErrLfnUnsupported) {
    ShowMessage(MessageColors, "Long filename move not supported", "", "");
    return kCopyMoveFailed;
  }
  // One drive of the host may span several file systems, which no rename crosses.
  if (err == kErrNotSameDevice) return MoveByCopy(index, sourceDir, targetDir, shortName, longName);
  if (err != kErrAccessDenied) {
    ShowMessage(MessageColors, "Error while moving file", FileOpsErrorText(err), "");
    return kCopyMoveFailed;
  }
  if (!IsPlainFile(to)) {
    ShowMessage(MessageColors, "Sourcefile allready in use:", from, "");
    return kCopyMoveFailed;
  }
  if (!ReplaceAll) {
    switch (AskReplace(to.substr(0, std::min<std::size_t>(to.size(), 80)))) {
      case 'S': return kCopySkipped;
      case 'A': ReplaceAll = true; break;
      case 'O': break;
      default: return kCopyCancelled;
    }
  }
  return RenameOver(from, to, LfnActive != 0);
}

// ---- Progress display -----------------------------------------------------------------------

namespace {

// One below the first row of a full-screen panel's work area (rows 3 .. ScreenRows - 1).
constexpr int kProgressRow = 4;
constexpr int kNameColumn = 40;

void PutName(int row, const FileEntry& e) {
  PutText(row, kNameColumn, PanelColors.Attr(), CharString(' ', 13));
  PutText(row, kNameColumn, PanelColors.Attr(), EntryShortName(e).view());
}

}  // namespace

void ShowPendingFiles(std::string_view label, int index) {
  const uint8_t attr = PanelColors.Attr();
  const std::string head = std::string(label) + " \xCD\xCD\x10 ";
  PutText(kProgressRow, kNameColumn - static_cast<int>(head.size()), attr, head);
  const int lastRow = ScreenRows - 1;
  if (CurrentPanel->taggedCount == 0) {
    PutName(kProgressRow, FileTable[index]);
    return;
  }
  int row = kProgressRow;
  for (int i = index; i <= CurrentPanel->count && row <= lastRow; ++i) {
    if (i != index && !(FileTable[i].flags & kFlagTagged)) continue;
    PutName(row++, FileTable[i]);
  }
  if (row <= lastRow) PutText(row, kNameColumn, attr, CharString(' ', 13));
}

void ShowPercent(uint64_t done, uint64_t total) {
  if (total == 0) return;
  const unsigned __int128 scaled = static_cast<unsigned __int128>(done) * 200 / total;
  const uint64_t percent = static_cast<uint64_t>((scaled + 1) / 2);
  PutText(kProgressRow, 53, PanelColors.Attr(), PadLeft(std::to_string(percent), 3) + "%");
}

}  // namespace quim
