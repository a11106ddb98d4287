#pragma once
// The copy engine every file copy of Copy and Move goes through, the per-entry steps with
// their questions and reports, the removal of a file (read-only bit cleared first), and
// the progress display the multi-file commands share.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_path.h"
#include <vector>

#include "platform/dos_calls.h"

namespace quim {

// Per-file result of the engine and of the entry steps.
using CopyResult = uint8_t;
enum : CopyResult {
  kCopyDone = 0,
  kCopySameName = 1,
  kCopyNoSource = 2,
  kCopyNoTarget = 3,
  kCopyDiskFull = 4,
  kCopyNoBuffer = 5,
  kCopyReadError = 6,
  kCopyWriteError = 7,
  kCopyCancelled = 8,
  kCopyAborted = 9,
  kCopySkipped = 10,
  kCopyMoveFailed = 11,
  kCopyPathTooLong = 15,
};
// Whether a multi-file command goes on after the result. A damaged source has been shown
// and left as it was: the files after it are no less whole.
inline bool CopyGoesOn(CopyResult r) { return r == kCopyDone || r == kCopySkipped || r == kCopyReadError; }

// Bytes of the copy buffer; lowered to the largest free heap block, never raised.
extern int32_t CopyBufferSize;
// Set by the answer A at a replace question; cleared at the start of each Copy or Move.
extern bool ReplaceAll;

// How a copy meets its target.
struct CopyHow {
  bool longName = false;   // a new target takes the last component as a long name
  bool mustBeNew = false;  // an existing target is not replaced: result 3 (error 80)
  bool keepOwner = false;  // a move: the owner and group go along where the host allows
};

// Copies source to target (complete paths with drive letter) and gives the copy the
// attribute byte and date/time, the source's mode, extended attributes and ACL; size is the
// source entry's, for the percentage and the disk-full test. The copy is written unnamed (or
// under a temporary name) and takes the target's name only once it is complete, replacing
// an existing target in one step: a failed or killed copy leaves no partial file under the
// name. Returns 0..7 or 15.
CopyResult CopyFileData(const DosPath& source, const DosPath& target, uint8_t attr,
                        uint32_t time, uint64_t size, CopyHow how = {});

// Small files of a multi-file copy whose names the target lacks go many at once
// (HostCopyNewFiles) in runs of up to kCopyRun files and kCopyRunBytes, on the work pool;
// the progress and Esc are seen between runs. A run shorter than kCopyRunAtLeast is not
// worth the threads and goes one file at a time. A larger file, and every file while verify
// is on, goes alone through CopyFileData.
constexpr std::size_t kCopyRun = 1024;
constexpr uint64_t kCopyRunBytes = uint64_t{16} << 20;
constexpr std::size_t kCopyRunAtLeast = 128;
bool FitsCopyRun(uint64_t size);
// Whether the jobs from `from` on that a batch did not try are enough for another batch:
// a stretch of kCopyRunAtLeast of them before the next name that is taken.
bool WorthAnotherRun(const std::vector<HostCopyJob>& jobs, std::size_t from);
// Whether a run of count files and bytes is complete.
inline bool CopyRunFull(std::size_t count, uint64_t bytes) { return count >= kCopyRun || bytes >= kCopyRunBytes; }

// One entry of the file table (1-based index) from sourceDir to targetDir (both ending in
// '\'); label "Copying" or "Moving". Asks and reports itself.
CopyResult CopyEntry(int index, const DosPath& sourceDir, const DosPath& targetDir, std::string_view label);
// One entry moved: a rename within a drive, else a copy and the removal of the source.
CopyResult MoveEntry(int index, const DosPath& sourceDir, const DosPath& targetDir);
// Removes dir + the file (either name may be empty, the other is looked up), clearing its
// read-only bit first. Shows its failures.
bool RemoveFile(const DosPath& dir, const DosPath& shortName, std::string_view longName);

// The progress row of the open panel: label and the names still to go, and the percentage.
void ShowPendingFiles(std::string_view label, int index);
void ShowPercent(uint64_t done, uint64_t total);
// done of total as a whole percentage, rounded; 0 of nothing.
int CopyPercent(uint64_t done, uint64_t total);

// The free space of a drive (0 = A:) as every copy sees it: the disk-full test of a file
// and the space check before a directory copy. Tests put in a figure of their own through
// the hook; nullptr gives the drive's real one back.
bool CopyFreeSpace(int drive, uint64_t& freeBytes);
using FreeSpaceFn = bool (*)(int drive, uint64_t& freeBytes);
void SetFreeSpaceHook(FreeSpaceFn fn);

}  // namespace quim
