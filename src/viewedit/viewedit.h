#pragma once
// The file viewer and the built-in text editor, and what they need from the program frame.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/short_str.h"
#include "platform/dos_path.h"

namespace quim {

// ---- What the frame hands down ------------------------------------------------------------
// The settings the editor reads when an edit starts.
struct EditorSettings {
  bool useExternalEditor = false;
  PathStr editorFile;          // the external editor program (DOS path)
  bool waitAfterExec = true;   // wait for a key after the external editor ends
  bool useIdleTime = false;    // the key bar follows the Ctrl key while idle
};
using EditorSettingsFn = EditorSettings (*)();
using ViewEditErrorTextFn = std::string (*)(int code);
// Installs the hooks (any may be nullptr: defaults, no error text, no help context).
void SetViewEditHooks(EditorSettingsFn settings, ViewEditErrorTextFn errorText,
                      uint8_t* helpContext);

// ---- Texts kept for the whole run ---------------------------------------------------------
// The last search string (upper case), shared by the viewer and the editor's find.
extern ShortStr<79> SearchText;
// The viewer's filter and raw mode; both off at start-up.
extern bool ViewFilter;
extern bool ViewAsciiMode;
// Forgets the texts and modes kept between runs (start-up and tests).
void ResetViewEdit();

// ---- Entries ------------------------------------------------------------------------------
// Edits the file (a DOS path) in the built-in editor or the external one; an empty name
// asks for the name of a new file in the current directory. Afterwards the file's entry
// of the shown directory is refreshed (or added) and the list redrawn.
void EditFile(const DosPath& name);
// True, after saying so, when a file of these attributes may not be edited: the editor's
// save would make a read-only file writable.
bool RefuseReadOnlyEdit(uint8_t attr);
// At an end by SIGHUP or SIGTERM: unsaved text of the built-in editor is written beside
// its file as NAME + kRecoverySuffix (or in the program directory when the file's directory
// takes no new file), readable by the user alone. True when a file was written.
inline constexpr const char* kRecoverySuffix = ".quim-recover";
bool SaveEditorRecovery();
// Shows the file read-only; F9 there hands it to EditFile.
void ViewFile(const DosPath& path);

}  // namespace quim
