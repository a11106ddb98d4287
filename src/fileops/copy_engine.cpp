// The copy engine, the per-entry copy and move steps, file removal and the progress row.
#include "fileops/copy_engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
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

// A name beside the target that no entry holds yet.
bool FreeNameIn(const DosPath& dir, std::string& path) {
  uint16_t handle = 0;
  if (!DosCreateUnique(dir, 0, handle, path)) return false;
  DosClose(handle);
  return DosDelete(path);
}

// How often a long copy lets the screen and the keyboard keep up with it.
constexpr auto kLiveEvery = std::chrono::milliseconds(50);
// What a read-back that differs from the source is reported as.
constexpr uint16_t kErrDataError = 23;

// During one long file: shows what was drawn and takes in the keys typed meanwhile (so that
// a lone Esc is a key by the next check between files), at most every kLiveEvery.
void KeepScreenLive() {
  static std::chrono::steady_clock::time_point last;
  const auto now = std::chrono::steady_clock::now();
  if (now - last < kLiveEvery) return;
  last = now;
  FlushScreen();
  KeyWaitingFast();
}

// Bytes of the first step: about one percent of the file, in whole MiB. A step that ends
// inside a page makes the kernel copy every later page in pieces (40 % slower on a large
// file), so steps are not whole copy buffers.
constexpr uint64_t kStepUnit = 1 << 20;
uint64_t FirstStep(uint64_t size) { return std::max<uint64_t>(1, size / 100 / kStepUnit) * kStepUnit; }

// A step that went by faster than the screen shows it is doubled: every call to the host
// costs a large copy more than its share, and the percentage still moves at its pace.
constexpr auto kQuickStep = std::chrono::milliseconds(25);

// Reads the finished copy back against its source (both from their start). Returns 0 when
// they agree, else the failure and, in g.copyError, its error.
CopyResult ReadBack(uint16_t in, uint16_t out, uint32_t bufferSize) {
  std::unique_ptr<uint8_t[]> a(new (std::nothrow) uint8_t[bufferSize]);
  std::unique_ptr<uint8_t[]> b(new (std::nothrow) uint8_t[bufferSize]);
  if (!a || !b) return kCopyNoBuffer;
  auto failed = [](CopyResult r, uint16_t error) {
    g.copyError = error;
    return r;
  };
  uint64_t pos = 0;
  if (!DosSeek(in, 0, 0, pos)) return failed(kCopyReadError, LastDosError);
  if (!DosSeek(out, 0, 0, pos)) return failed(kCopyWriteError, LastDosError);
  for (;;) {
    uint32_t na = 0, nb = 0;
    if (!DosRead(in, a.get(), bufferSize, na)) return failed(kCopyReadError, LastDosError);
    if (!DosRead(out, b.get(), bufferSize, nb)) return failed(kCopyWriteError, LastDosError);
    if (na != nb || std::memcmp(a.get(), b.get(), na) != 0) return failed(kCopyWriteError, kErrDataError);
    if (na == 0) return kCopyDone;
    KeepScreenLive();
  }
}

// The two ends of one copy under way and what stood at the target's name.
struct CopyEnds {
  uint16_t in = 0, out = 0;
  HostTargetInfo existing;
};

// Opens the source and stages the target. kCopyDone with both ends open; on any other
// result nothing is left open.
CopyResult OpenTarget(const DosPath& source, const DosPath& target, CopyHow how, CopyEnds& ends) {
  if (!DosOpen(source, 0, ends.in) && !DosOpen(source, 64, ends.in)) {
    g.copyError = LastDosError;
    return kCopyNoSource;
  }
  auto refused = [&](uint16_t error) {
    g.copyError = error;
    DosClose(ends.in);
    return kCopyNoTarget;
  };
  // A target that must be new needs no look: its placement fails on a name that is taken.
  if (!how.mustBeNew && !HostCopyTarget(ends.in, target, ends.existing)) return refused(LastDosError);
  // Two names for one file (a drive inside another, a link): a copy would replace its own
  // source, so nothing changes.
  if (ends.existing.sameFile) {
    DosClose(ends.in);
    return kCopySameName;
  }
  // A directory or a device of that name is nothing a file replaces.
  if (ends.existing.exists && !ends.existing.plainFile) return refused(kErrAccessDenied);
  if (!HostStageFile(target, how.longName, ends.out)) return refused(LastDosError);
  return kCopyDone;
}

// Moves the data in growing steps with the percentage, and reads it back when verify is on.
CopyResult Pump(const CopyEnds& ends, uint64_t size, uint32_t bufferSize) {
  uint64_t step = FirstStep(size);
  uint64_t done = 0;
  g.copyError = 0;
  for (;;) {
    const auto started = std::chrono::steady_clock::now();
    uint64_t moved = 0;
    bool readFailed = false;
    const bool ok = DosCopyRange(ends.in, ends.out, step, moved, readFailed);
    done += moved;
    ShowPercent(done, size);
    KeepScreenLive();
    if (!ok) {
      g.copyError = LastDosError;
      return readFailed ? kCopyReadError : kCopyWriteError;
    }
    if (moved < step) break;
    if (std::chrono::steady_clock::now() - started < kQuickStep && step < (uint64_t{1} << 40)) step *= 2;
  }
  if (!DosGetVerify()) return kCopyDone;
  if (!DosCommit(ends.out)) {
    g.copyError = LastDosError;
    return kCopyWriteError;
  }
  return ReadBack(ends.in, ends.out, bufferSize);
}

// After the pump: a whole copy gets the source's owner, mode, times and attributes and
// takes its name; a failed one is dropped. Both ends are closed.
CopyResult FinishTarget(const CopyEnds& ends, CopyResult failure, uint8_t attr, uint32_t time, CopyHow how) {
  if (failure == kCopyDone) {
    // Owner first: a new owner would clear the set-id bits the mode then carries over.
    if (how.keepOwner) HostCopyOwner(ends.in, ends.out);
    // The source's mode, attributes and exact times; a target that keeps none gets the time.
    if (!DosCopyStamp(ends.in, ends.out, time)) DosSetHandleTime(ends.out, time);
    // A new file shows the archive bit by itself.
    if (ends.existing.exists || attr != kAttrArchive) HostStageAttr(ends.out, attr);
  }
  DosClose(ends.in);
  if (failure != kCopyDone) {
    HostDropFile(ends.out);
  } else if (!HostPlaceFile(ends.out, ends.existing.exists)) {
    g.copyError = LastDosError;
    // A name taken meanwhile, or a directory that refuses it: the file cannot be made there.
    failure = g.copyError == kErrDiskFull || g.copyError == kErrGeneralFailure ? kCopyWriteError : kCopyNoTarget;
  }
  return failure;
}

// A write that failed on a drive with no room for the file is a full disk.
bool NoRoomFor(const DosPath& target, uint64_t size) {
  uint64_t freeBytes = 0;
  const int drive = UpcaseChar(target.empty() ? 'C' : target.shown()[0]) - 'A';
  return CopyFreeSpace(drive, freeBytes) && size >= freeBytes;
}

std::string Failure(std::string_view what) { return "Failure while copying: " + std::string(what); }

std::string Cut70(std::string_view path) { return ShortenPath(path, 70).str(); }

// The one question before a file takes the place of another: kCopyDone to replace it, else
// skipped or cancelled. After an A it is not asked again.
CopyResult AskReplace(std::string_view shownTarget) {
  if (ReplaceAll) return kCopyDone;
  switch (AskKey(MessageColors.fg, MessageColors.bg, MessageHotColor, "ACOS\x1B", "File allready exist.",
                 shownTarget, "Replace this (^O)nly, (^S)kip, (^C)ancel, replace (^A)ll.", true, true)) {
    case 'S': return kCopySkipped;
    case 'A': ReplaceAll = true; return kCopyDone;
    case 'O': return kCopyDone;
    default: return kCopyCancelled;
  }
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

}  // namespace

void SetFreeSpaceHook(FreeSpaceFn fn) { g.freeSpace = fn; }

bool FitsCopyRun(uint64_t size) {
  // Read back one by one, as verify asks; a large file shows its own percentage.
  constexpr uint64_t kLargest = 256 << 10;
  return size <= kLargest && !DosGetVerify();
}

bool WorthAnotherRun(const std::vector<HostCopyJob>& jobs, std::size_t from) {
  std::size_t stretch = 0;
  for (std::size_t k = from; k < jobs.size() && jobs[k].state == HostCopyJob::kNotTried; ++k)
    if (++stretch >= kCopyRunAtLeast) return true;
  return false;
}

bool CopyFreeSpace(int drive, uint64_t& freeBytes) {
  if (g.freeSpace) return g.freeSpace(drive, freeBytes);
  uint64_t total = 0;
  return DosDiskSpace(drive, freeBytes, total);
}

CopyResult CopyFileData(const DosPath& source, const DosPath& target, uint8_t attr,
                        uint32_t time, uint64_t size, CopyHow how) {
  g.copyError = 0;
  ShowPercent(0, size);
  const int64_t largest = HostMaxAvail();
  if (largest < CopyBufferSize) CopyBufferSize = static_cast<int32_t>(std::max<int64_t>(largest, 0));
  if (CopyBufferSize < 1024) return kCopyNoBuffer;
  if (!PathFits(source.shown()) || !PathFits(target.shown())) return kCopyPathTooLong;
  if (source == target) return kCopySameName;

  CopyEnds ends;
  CopyResult r = OpenTarget(source, target, how, ends);
  if (r == kCopyDone) r = FinishTarget(ends, Pump(ends, size, static_cast<uint32_t>(CopyBufferSize)), attr, time, how);
  if (r == kCopyDone) {
    LastDosError = 0;
    return kCopyDone;
  }
  if (r == kCopyWriteError && g.copyError != kErrDataError && NoRoomFor(target, size)) r = kCopyDiskFull;
  // The caller sees the error that made the copy fail, not that of the clean-up after it.
  if (g.copyError != 0) LastDosError = g.copyError;
  return r;
}

namespace {

// The entry a copy or a move of that name meets in dir.
struct MetTarget {
  bool exists = false;
  uint8_t attr = 0;
  DosPath path;       // names that very entry
  std::string shown;  // its name as listed
};

// An existing target is the entry of the source's exact host name (whatever other entry holds
// the alias or the long name it shows), else its case twin, which a host that ignores case
// would take for it.
MetTarget FindTarget(const DosPath& dir, const DosPath& targetName) {
  MetTarget met;
  auto look = [&](const DosPath& name) {
    if (LfnActive) {
      LfnSearchRec rec;
      if (!LfnFindFirst(dir + name, kPlainFileMask, rec)) return false;
      LfnFindClose(rec);
      met = {true, rec.attr, dir + IdentifiedName(rec.name.view(), rec.ref), rec.name.str()};
      return true;
    }
    DosSearchRec rec;
    if (!DosFindFirst(dir + name, kAllButLabel, rec)) return false;
    met = {true, rec.attr, dir + IdentifiedName(rec.name.view(), rec.ref), rec.name.str()};
    return true;
  };
  // A directory twin is nothing a file replaces: the file is made beside it.
  DosPath twin;
  if (!look(targetName) && HostCaseTwin(dir + targetName, twin) && look(twin) && (met.attr & kAttrDirectory))
    met = MetTarget();
  return met;
}

void SameFileMessage(std::string_view label) {
  ShowMessage(MessageColors, "",
              label == "Moving" ? "Cannot move a file to the same directory." : "Cannot copy to the same directory.",
              "");
}

}  // namespace

CopyResult CopyEntry(int index, const DosPath& sourceDir, const DosPath& targetDir, std::string_view label) {
  ShowPendingFiles(label.substr(0, std::min<std::size_t>(label.size(), 7)), index);
  if (CheckUserBreak(kHelpCopy)) return kCopyAborted;
  const FileEntry& e = FileTable[index];
  const NameStr shortName = EntryFileName(e);
  const DosPath source = sourceDir + EntryCallName(e);
  std::string display = shortName.str();
  if (LfnActive) {
    LongStr longName;
    if (LongNameOf(source, longName)) display = longName.str();
  }
  // The target is spelled as the source is on the host, whatever its DOS names show, on
  // the plain host too.
  const DosPath targetName = NamedLikeName(display, e.ref);
  const MetTarget met = FindTarget(targetDir, targetName);
  // Two drive letters, a hard link or a link may lead to one file: never copied onto itself.
  if (met.exists && HostSameFile(source, met.path)) {
    SameFileMessage(label);
    return kCopySkipped;
  }
  if (met.exists) {
    const CopyResult answer = AskReplace(ShortenPath(targetDir.shown() + met.shown, 77).view());
    if (answer != kCopyDone) return answer;
  }
  const bool readOnlyTarget = met.exists && (met.attr & kAttrReadOnly);
  if (readOnlyTarget) DosSetAttr(met.path, static_cast<uint8_t>(met.attr - kAttrReadOnly));

  // An existing target is reached by its own entry and keeps its name; a new one is made
  // under the source's exact host name.
  CopyHow how;
  how.longName = LfnActive != 0;
  how.keepOwner = label == "Moving";
  const CopyResult r = CopyFileData(source, met.exists ? met.path : targetDir + targetName, e.attr, e.time, e.size, how);
  if (r != kCopyDone && readOnlyTarget) DosSetAttr(met.path, met.attr);

  if (r == kCopyDiskFull) {
    const uint8_t key = AskKey(MessageColors.fg, MessageColors.bg, MessageHotColor, "RS\x1B",
                               "Targetdisk is full.", "Press ^E^S^C to cancel copy, (^S)kip file",
                               "or (^R)etry to continue with new disk.", true, true);
    if (key == 'S') return kCopySkipped;
    if (key == 'R') return CopyEntry(index, sourceDir, targetDir, label);
    return kCopyAborted;
  }
  if (r == kCopySameName) {
    // The engine found the target to be the source under another name.
    SameFileMessage(label);
    return kCopySkipped;
  }
  ReportCopy(r, sourceDir.shown(), targetDir.shown(), display, shortName.view());
  return r;
}

bool RemoveFile(const DosPath& dir, const DosPath& shortView, std::string_view longView) {
  DosPath shortName = shortView;
  const std::string longName(longView);
  const ColorPair c = MessageColors;
  if (shortName.empty()) {
    NameStr found;
    if (!ShortNameOf(dir + longName, found)) {
      ShowMessage(c, "Cannot get short filename for:", dir.shown() + longName, FileOpsErrorText(255));
      return false;
    }
    shortName = found.str();
  }
  const DosPath path = dir + shortName;
  DosSearchRec rec;
  if (!DosFindFirst(path, kAllButLabel, rec)) {
    ShowMessage(c, "Cannot get file attributes for:", path.shown(), FileOpsErrorText(LastDosError));
    return false;
  }
  if ((rec.attr & kAttrReadOnly) && !DosSetAttr(path, rec.attr & ~kAttrReadOnly)) {
    ShowMessage(c, "Cannot delete file attributes for:", path.shown(), FileOpsErrorText(LastDosError));
    return false;
  }
  // The entry goes by the name that reaches it alone, never by a long name others may share.
  const bool gone = EraseAny(path);
  if (!gone) {
    const uint16_t err = LastDosError;
    if (rec.attr & kAttrReadOnly) DosSetAttr(path, rec.attr);
    ShowMessage(c, "Cannot erase this file:", path.shown(), FileOpsErrorText(err));
    return false;
  }
  return true;
}

namespace {

CopyResult MoveByCopy(int index, const DosPath& sourceDir, const DosPath& targetDir,
                      const DosPath& shortName, const std::string& longName) {
  CopyResult r = CopyEntry(index, sourceDir, targetDir, "Moving");
  if (r == kCopyDone && !RemoveFile(sourceDir, shortName, longName)) r = kCopyMoveFailed;
  return r;
}

// The rename found the target taken and the user let it go: the old target steps aside,
// the source takes its name, and only then is the old one removed.
CopyResult RenameOver(const DosPath& source, const DosPath& target, bool longForm) {
  if (HostSameFile(source, target)) {  // one file under two names
    ShowMessage(MessageColors, "", "Cannot move a file to the same directory.", "");
    return kCopyMoveFailed;
  }
  if (HostRenameOver(source, target)) return kCopyDone;
  if (LastDosError != kErrInvalidFunction) {
    ShowMessage(MessageColors, "Error while moving file", FileOpsErrorText(LastDosError), "");
    return kCopyMoveFailed;
  }
  // A disk image renames onto no existing name: the old target steps aside first.
  std::string aside;
  if (!FreeNameIn(DirPartOf(target), aside) || !DosRename(target, aside, false)) {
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
  const std::string_view leaf = LeafPart(aside);
  return RemoveFile(DirPart(aside), leaf, LfnActive ? leaf : "") ? kCopyDone : kCopyMoveFailed;
}

}  // namespace

CopyResult MoveEntry(int index, const DosPath& sourceDir, const DosPath& targetDir) {
  const FileEntry& e = FileTable[index];
  const DosPath shortName = EntryCallName(e);
  std::string name = EntryFileName(e);
  if (LfnActive) {
    LongStr found;
    if (LongNameOf(sourceDir + shortName, found)) name = found.str();
  }
  // The target takes the source's exact host name, on the plain host too.
  const DosPath moveName = NamedLikeName(name, e.ref);
  if (CheckUserBreak(kHelpMove)) return kCopyAborted;
  const bool otherDrive = UpcaseChar(sourceDir.shown()[0]) != UpcaseChar(targetDir.shown()[0]);

  ShowPendingFiles("Moving", index);
  const DosPath from = sourceDir + shortName;
  DosPath to = targetDir + moveName;
  // A host that ignores case would meet the twin of that name: that one is replaced.
  DosPath twin;
  const bool twinThere = HostCaseTwin(to, twin) && IsPlainFile(targetDir + twin);
  if (twinThere) to = targetDir + twin;
  // Between two drive letters on one host file system too the file moves in one step.
  if (!twinThere && DosRename(from, to, LfnActive != 0)) return kCopyDone;
  const uint16_t err = twinThere ? uint16_t{kErrAccessDenied} : LastDosError;
  if (err == kErrLfnUnsupported) {
    ShowMessage(MessageColors, "Long filename move not supported", "", "");
    return kCopyMoveFailed;
  }
  // Another file system (a drive may span several) or another kind of drive: the data is
  // copied. Onto an existing file of another drive the copy asks and replaces.
  if (err == kErrNotSameDevice || (otherDrive && err == kErrAccessDenied))
    return MoveByCopy(index, sourceDir, targetDir, shortName, "");
  if (err != kErrAccessDenied) {
    ShowMessage(MessageColors, "Error while moving file", FileOpsErrorText(err), "");
    return kCopyMoveFailed;
  }
  if (!IsPlainFile(to)) {
    ShowMessage(MessageColors, "Sourcefile allready in use:", from.shown(), "");
    return kCopyMoveFailed;
  }
  if (HostSameFile(from, to)) {  // one file under two names
    SameFileMessage("Moving");
    return kCopySkipped;
  }
  const std::string& shown = to.shown();
  const CopyResult answer = AskReplace(std::string_view(shown).substr(0, 80));
  if (answer != kCopyDone) return answer;
  return RenameOver(from, to, LfnActive != 0);
}

// ---- Progress display -----------------------------------------------------------------------

namespace {

// One below the first row of a full-screen panel's work area (rows 3 .. ScreenRows - 1).
constexpr int kProgressRow = 4;
constexpr int kNameColumn = 40;

void PutName(int row, const FileEntry& e) {
  PutText(row, kNameColumn, PanelColors.Attr(), CharString(' ', 13));
  PutText(row, kNameColumn, PanelColors.Attr(), EntryFileName(e));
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

int CopyPercent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  const unsigned __int128 scaled = static_cast<unsigned __int128>(done) * 200 / total;
  return static_cast<int>((scaled + 1) / 2);
}

void ShowPercent(uint64_t done, uint64_t total) {
  if (total == 0) return;
  PutText(kProgressRow, 53, PanelColors.Attr(), PadLeft(std::to_string(CopyPercent(done, total)), 3) + "%");
}

}  // namespace quim
