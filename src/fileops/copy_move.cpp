#include "fileops/copy_move.h"

#include <string>
#include <vector>

#include "base/strings.h"
#include "dos/paths.h"
#include "dos/pick_drive.h"
#include "fileops/copy_engine.h"
#include "fileops/fileops_services.h"
#include "panel/file_table.h"
#include "platform/dos_calls.h"
#include "tree/tree_model.h"
#include "tree/tree_panel.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/window.h"

namespace quim {
namespace {

constexpr uint8_t kHelpCopy = 3;
constexpr uint8_t kHelpMove = 5;

// The target directory from the tree of the drive, ending in '\'; false when none was
// picked (or its path is beyond the limit, which the tree has reported).
bool PickTargetDir(char drive, std::string_view prompt, DosPath& targetDir) {
  TreeNode* node = TreePanel(drive, prompt, false, nullptr);
  if (!node) return false;
  const DosPath path = NodePath(node);
  if (path.shown() == kPathError) return false;
  targetDir = path.shown().ends_with('\\') ? path : path + "\\";
  return true;
}

// The same directory by name, or one directory reached another way (a second drive on it, a
// link to it).
bool SameDirectory(const DosPath& targetDir, std::string_view current) {
  return CompareTextNoCase(StripBackslash(targetDir.shown()).view(), current) == 0 ||
         HostSameFile(StripBackslashOf(targetDir), current);
}

std::string SourceDir() { return PanelDirectory() + "\\"; }

// The tagged files copied in the order of the table; false once one of them stops the rest.
class TaggedCopy {
 public:
  TaggedCopy(DosPath sourceDir, DosPath targetDir)
      : sourceDir_(std::move(sourceDir)), targetDir_(std::move(targetDir)) {}

  bool Add(int index) {
    if (!FitsCopyRun(FileTable[index].size) || FileTable[index].ref == 0) return Flush() && One(index);
    run_.push_back(index);
    runBytes_ += FileTable[index].size;
    return !CopyRunFull(run_.size(), runBytes_) || Flush();
  }

  // The run so far: many at once where it is long enough, each file that the batch leaves
  // (and one whose name the target holds, with its question) in its place in the order.
  bool Flush() {
    std::vector<int> run;
    run.swap(run_);
    runBytes_ = 0;
    while (!run.empty()) {
      if (run.size() < kCopyRunAtLeast) {
        for (std::size_t k = 0; k < run.size(); ++k)
          if (!One(run[k])) return false;
        return true;
      }
      ShowPendingFiles("Copying", run.front());
      if (CheckUserBreak(kHelpCopy)) return false;
      std::vector<HostCopyJob> jobs(run.size());
      for (std::size_t k = 0; k < run.size(); ++k) {
        const FileEntry& e = FileTable[run[k]];
        jobs[k].source = sourceDir_ + EntryCallName(e);
        jobs[k].target = targetDir_ + NamedLikeName(EntryFileName(e), e.ref);
        jobs[k].attr = e.attr;
      }
      HostCopyNewFiles(jobs, false);
      // In order: what the batch made, and one by one what it left or found taken, up to
      // a stretch of new names long enough for another batch.
      std::size_t k = 0;
      for (; k < run.size() && !(jobs[k].state == HostCopyJob::kNotTried && WorthAnotherRun(jobs, k)); ++k) {
        if (jobs[k].state == HostCopyJob::kCopied) {
          Copied(run[k]);
        } else if (!One(run[k])) {
          // Those after it that the batch made are copies all the same.
          for (std::size_t m = k + 1; m < run.size(); ++m)
            if (jobs[m].state == HostCopyJob::kCopied) Copied(run[m]);
          return false;
        }
      }
      run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return true;
  }

 private:
  static void Copied(int index) {
    FileEntry& e = FileTable[index];
    e.flags = static_cast<uint16_t>((e.flags & ~kFlagTagged) | kFlagWasTagged);
  }
  bool One(int index) {
    const CopyResult r = CopyEntry(index, sourceDir_, targetDir_, "Copying");
    if (r == kCopyDone) Copied(index);
    return CopyGoesOn(r);
  }

  DosPath sourceDir_, targetDir_;
  std::vector<int> run_;
  uint64_t runBytes_ = 0;
};

}  // namespace

void FileCopyPanel() {
  ReplaceAll = false;
  const uint8_t drive = PickDrive("Select targetdrive: ", 'A', 'Z');
  if (drive == 27) return;
  VerifyScope verify(static_cast<char>(drive));
  if (!DrawPanelHead("File Copy Panel", "", PromptKeyLabels)) return;
  DosPath targetDir;
  const bool picked =
      PickTargetDir(static_cast<char>(drive), "Select the targetdirectory where to copy", targetDir);
  SetFileOpsHelp(kHelpCopy);
  if (picked) {
    const std::string current = CurrentPanel->path.str();
    DrawSubtitle("Copy from " + ShortenPath(current, 30).str() + " to " +
                 ShortenPath(StripBackslash(targetDir.shown()).view(), 30).str());
    if (SameDirectory(targetDir, current)) {
      ShowMessage(MessageColors, "", "Cannot copy to the same directory.", "");
    } else if (CurrentPanel->taggedCount > 0) {
      TaggedCopy copy(SourceDir(), targetDir);
      bool goesOn = true;
      for (int i = 1; i <= CurrentPanel->count && goesOn; ++i)
        if (FileTable[i].flags & kFlagTagged) goesOn = copy.Add(i);
      if (goesOn) copy.Flush();
    } else {
      CopyEntry(CurrentIndex(), SourceDir(), targetDir, "Copying");
    }
  }
  CloseWindow();
}

void FileMovePanel() {
  const uint8_t drive = PickDrive("Select targetdrive: ", 'A', 'Z');
  if (drive == 27) return;
  ReplaceAll = false;
  if (!DrawPanelHead("File Move Panel", "", PromptKeyLabels)) return;
  DosPath targetDir;
  const bool picked =
      PickTargetDir(static_cast<char>(drive), "Select the targetdirectory where to move", targetDir);
  SetFileOpsHelp(kHelpMove);
  if (picked) {
    const std::string current = CurrentPanel->path.str();
    DrawSubtitle(("Move from  " + current + "  to  " + StripBackslash(targetDir.shown()).str()).substr(0, 80));
    if (SameDirectory(targetDir, current)) {
      ShowMessage(MessageColors, "", "Cannot move a file to the same directory.", "");
    } else {
      VerifyScope verify(static_cast<char>(drive));
      const std::string sourceDir = SourceDir();
      if (CurrentPanel->taggedCount > 0) {
        for (int i = 1; i <= CurrentPanel->count;) {
          if (!(FileTable[i].flags & kFlagTagged)) {
            ++i;
            continue;
          }
          const CopyResult r = MoveEntry(i, sourceDir, targetDir);
          if (r == kCopyDone) RemoveEntry(i);  // the next entry moved up to i
          else ++i;
          if (!CopyGoesOn(r)) break;
        }
      } else {
        const int i = CurrentIndex();
        if (MoveEntry(i, sourceDir, targetDir) == kCopyDone) RemoveEntry(i);
      }
    }
  }
  CloseWindow();
}

}  // namespace quim
