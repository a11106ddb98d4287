#pragma once
// Reading the DOS current directory into the file table through the file filter, and the
// table swap store that keeps the table of the directory shown before.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/short_str.h"
#include "platform/dos_calls.h"

namespace quim {

// Makes the table show the DOS current directory of the current drive. Leaving another
// directory first saves its table under "$TB"; a plain re-read saves nothing. Draws
// through the redraw hook and sorts through the sort hook when they are set.
void RereadDirectory();

// Fills the table of CurrentPanel from its drive's current directory: every pattern of
// nameFilter in turn, each file once, within the dates (the upper one taken to the end of
// its day), the sizes (sizeTo of kFilterSizeUnbounded or more: no upper bound) and the
// attribute selectors. Shows the overflow message when the last pattern was cut short.
void ReadDirectory(std::string_view nameFilter, uint32_t dateFrom, uint32_t dateTo, uint32_t sizeFrom,
                   uint32_t sizeTo, const std::array<char, 4>& attrSelect);

// Name of the volume label of a drive (cut to 12), "" when it has none.
ShortStr<12> VolumeLabelOf(char drive);
// The current directory of drive (0 = current, 1 = A:) as a full path: the long one with
// long names, else the DOS one; "" with LastDosError set when it cannot be read.
ShortStr<255> GetCurrentDir(CurDirDrive drive);
// True when less than 65,500 bytes of memory are free.
bool LowMemory();

// Forgets that a directory was read: the next RereadDirectory is the first since start-up.
// InitFileTable's companion for start-up and tests.
void ResetDirectoryReading();

// ---- Table swap store ---------------------------------------------------------------------
// Start-up: with useXms, an XMS driver with more than 127 KB free and both blocks
// allocated, saved tables are kept in XMS; otherwise in the temporary files. True when XMS
// is used.
bool AllocateTableStore(bool useXms);
// Gives the XMS blocks back (shutdown); afterwards the files are used.
void FreeTableStore();
bool TableStoreInXms();
// With XMS: the two blocks exchange roles (save block and restore block).
void SwapTableStoreBlocks();

// Writes the first count entries of the table under the store name ('B' for "$TB", 'C'
// for "$TC"): into the XMS save block, or into the hidden and system temporary file of
// that name. Failures are shown; an XMS error falls back to the file. True when the
// table was stored somewhere.
bool SaveTable(char store);
// Reads count entries into table entries 1..count: from the XMS restore block (what the
// save block held before the last SwapTableStoreBlocks), or from the store's file, which
// stays. Shows nothing; false with LastDosError on failure.
bool LoadTable(char store, int count);

// ---- Hooks of the layers above --------------------------------------------------------------
// The main-panel display: clearList empties the list window, drawList draws the list and
// the highlighted row.
using PanelDrawFn = void (*)();
void SetPanelRedrawHook(PanelDrawFn clearList, PanelDrawFn drawList);
// The sort of the table in CurrentPanel's order (orders below 10).
void SetPanelSortHook(PanelDrawFn sortTable);
// The text of a DOS error code for the swap-file messages.
using ErrorTextFn = std::string (*)(int code);
void SetErrorTextHook(ErrorTextFn errorText);
// The text of a DOS error code through that hook ("DOS error n" without it).
std::string SwapErrorText(int code);

}  // namespace quim
