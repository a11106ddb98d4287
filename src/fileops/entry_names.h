#pragma once
// Names of file-table entries as the read-only file commands use them.
#include <string>

#include "dos/paths.h"
#include "panel/file_table.h"

namespace quim {

// The entry's 8.3 name; an entry without extension has no trailing dot.
inline std::string EntryFileName(const FileEntry& e) {
  return e.ext.view() == "." ? e.name.str() : e.name.str() + e.ext.str();
}

// The shown directory as the commands join names to it: a root as drive letter and colon.
inline std::string PanelDirectory() { return RootToDrive(CurrentPanel->path.view()).str(); }

// Shown directory + "\" + name + extension.
inline std::string EntryFullName(const FileEntry& e) {
  return PanelDirectory() + "\\" + EntryFileName(e);
}

}  // namespace quim
