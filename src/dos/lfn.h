#pragma once
// Long file name services: the one place that uses the long-name functions of the host.
#include <cstdint>
#include <string_view>

#include "base/short_str.h"
#include "platform/dos_calls.h"

namespace quim {

// Windows version of the host (low byte major, high byte minor), 0 without Windows.
extern uint16_t HostWindowsVersion;
// 1 when long names are in use; decided once by DetectLfn.
extern uint8_t LfnActive;

// The long-name search record (sizes are 64-bit on this host).
using LfnSearchRec = DosSearchRec;

void DetectLfn();

// required: attribute bits every match must have (0 as a rule; the tree scan asks for
// directories only, which lets the host skip the files without looking at them, and leaves
// out '.' and '..').
bool LfnFindFirst(const DosPath& path, uint8_t attr, LfnSearchRec& rec, uint8_t required = 0);
bool LfnFindNext(LfnSearchRec& rec);
void LfnFindClose(LfnSearchRec& rec);
bool LfnFileTimes(const DosPath& path, int action, uint32_t& value);
bool LfnRename(const DosPath& oldName, const DosPath& newName);
bool LfnGetCurDir(CurDirDrive drive, ShortStr<255>& longPath);
bool LfnMkDir(const DosPath& path);
bool LfnRmDir(const DosPath& path);
bool LfnCreateNew(const DosPath& path, uint8_t attr);
bool LfnErase(const DosPath& path);

// The same services by whichever functions the host uses: the long-name ones while long
// names are active, the plain ones otherwise.
bool FindFirstAny(const DosPath& path, uint8_t attr, LfnSearchRec& rec);
bool FindNextAny(LfnSearchRec& rec);
bool EraseAny(const DosPath& path);
bool MkDirAny(const DosPath& path);
bool RmDirAny(const DosPath& path);
bool RenameAny(const DosPath& oldName, const DosPath& newName);

bool LongNameOf(const DosPath& path, ShortStr<255>& longName);
ShortStr<255> LongNameOrEmpty(const DosPath& path);
bool ShortNameOf(const DosPath& path, ShortStr<12>& shortName);
bool ShortPathOf(const DosPath& path, ShortStr<255>& shortPath);
bool LongPathOf(const DosPath& path, ShortStr<255>& longPath);

void SplitLongPath(std::string_view path, ShortStr<255>& dir, ShortStr<255>& name, ShortStr<4>& ext);
ShortStr<255> LongNameBody(std::string_view path);
ShortStr<4> LongNameExt(std::string_view path);

}  // namespace quim
