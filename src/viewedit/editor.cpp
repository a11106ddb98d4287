// The built-in editor: starting an edit (built-in or external), loading, the edit loop
// with every key, the status line, saving with the backup copy, and leaving.
#include <algorithm>
#include <string>

#include "base/strings.h"
#include "dos/lfn.h"
#include "dos/number_format.h"
#include "dos/paths.h"
#include "exec/run_program.h"
#include "exec/shell_quote.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "platform/dos_calls.h"
#include "platform/process/host_exec.h"
#include "tui/colors.h"
#include "tui/input_box.h"
#include "tui/key_bar.h"
#include "tui/key_commands.h"
#include "tui/line_edit.h"
#include "tui/screen.h"
#include "tui/window.h"
#include "viewedit/edit_buffer.h"
#include "viewedit/viewedit.h"

namespace quim {

// These three outlast a single edit and keep their values from one file to the next; ResetViewEdit
// puts them back to empty and false.
ShortStr<79> SearchText;
bool ViewFilter = false;
bool ViewAsciiMode = false;

namespace {

using edit::EditBuffer;

// What the rest of the program supplies through SetViewEditHooks. Each pointer may stay null:
// settings then fall back to a default EditorSettings, error texts to an empty string and the help
// context to 0.
struct ViewEditState {
  EditorSettingsFn settings = nullptr;
  ViewEditErrorTextFn errorText = nullptr;
  uint8_t* helpContext = nullptr;
};
ViewEditState hooks;

// Commands of the editor's key table.
enum : uint8_t {
  // The numbers run on from 2, so kHelp is 33. The block commands 35 to 47 have no names here and
  // appear as bare numbers in the key table; a longer list must not grow into that range, or
  // RunCommand would mix the two up.
  kLiteral = 2, kEnter, kLeave, kRestoreLine, kHome, kEnd, kLeft, kRight, kUp, kDown,
  kScrollDown, kScrollUp, kPageUp, kPageDown, kWindowTop, kWindowBottom, kTextStart, kTextEnd,
  kWordLeft, kWordRight, kDeleteLeft, kDeleteChar, kDeleteToEnd, kDeleteLine, kDeleteWord,
  kTab, kInsertToggle, kIndentToggle, kNoAction1, kNoAction2, kNoAction3, kHelp,
  kSave = 60, kSaveLeave = 61,
};

// Three shapes of key: X is an extended key, sent as a zero byte and then its scan code; K is a
// single character; K2 is a prefix character followed by a second one.
KeyCommandEntry X(uint8_t scan, uint8_t cmd) { return {{0, scan}, cmd}; }
KeyCommandEntry K(uint8_t ch, uint8_t cmd) { return {{ch}, cmd}; }
KeyCommandEntry K2(uint8_t a, uint8_t b, uint8_t cmd) { return {{a, b}, cmd}; }

// A control key sends its letter's place in the alphabet: K is 11, Q is 17, O is 15. The bare
// numbers in the table read the same way, so 19 is Ctrl-S and 24 is Ctrl-X.
constexpr uint8_t kCtrlK = 11, kCtrlQ = 17, kCtrlO = 15;

// The table as shipped, with 289 bytes of room for added bindings; the save bindings are
// added at the start of each run.
KeyCommandTable MakeEditorTable() {
  // Several keys may lead to one command, as scan code 0x47 and Ctrl-Q Ctrl-S both do for kHome. A
  // new command needs its binding here and its case in RunCommand.
  return KeyCommandTable(
      {K(16, kLiteral), K(13, kEnter), K(27, kLeave), X(0x3D, kLeave), X(0, kLeave),
       K2(kCtrlQ, 12, kRestoreLine), X(0x47, kHome), K2(kCtrlQ, 19, kHome), X(0x4F, kEnd),
       K2(kCtrlQ, 4, kEnd), X(0x4B, kLeft), K(19, kLeft), X(0x4D, kRight), K(4, kRight),
       X(0x48, kUp), K(5, kUp), X(0x50, kDown), K(24, kDown), K(23, kScrollDown),
       K(26, kScrollUp), X(0x49, kPageUp), K(18, kPageUp), X(0x51, kPageDown), K(3, kPageDown),
       X(0x77, kWindowTop), K2(kCtrlQ, 5, kWindowTop), X(0x75, kWindowBottom),
       K2(kCtrlQ, 24, kWindowBottom), X(0x84, kTextStart), K2(kCtrlQ, 18, kTextStart),
       X(0x76, kTextEnd), K2(kCtrlQ, 3, kTextEnd), X(0x73, kWordLeft), K(1, kWordLeft),
       X(0x74, kWordRight), K(6, kWordRight), K(8, kDeleteLeft), K(127, kDeleteLeft),
       X(0x53, kDeleteChar), K(7, kDeleteChar), K2(kCtrlQ, 25, kDeleteToEnd),
       K(25, kDeleteLine), K(20, kDeleteWord), K(9, kTab), X(0x52, kInsertToggle),
       K(22, kInsertToggle), K2(kCtrlO, 9, kIndentToggle), K2(kCtrlO, 23, kNoAction1),
       K(2, kNoAction2), X(0x13, kNoAction3), X(0x3B, kHelp),
       // Blocks, find and replace.
       X(0x41, 35), K2(kCtrlK, 2, 35), X(0x42, 36), K2(kCtrlK, 11, 36), X(0x67, 37),
       K2(kCtrlK, 25, 37), X(0x44, 38), K2(kCtrlK, 22, 38), X(0x43, 39), K2(kCtrlK, 3, 39),
       X(0x65, 40), K2(kCtrlK, 23, 40), X(0x64, 41), K2(kCtrlK, 18, 41), K2(kCtrlQ, 2, 42),
       K2(kCtrlQ, 11, 43), X(0x3F, 44), K2(kCtrlQ, 6, 44), X(0x40, 45), K(12, 45),
       X(0x62, 46), K2(kCtrlQ, 1, 46), X(0x63, 47)},
      289);
}

// The single-key bindings carry the scan code in the high byte (0x3C and 0x5F) over a zero low
// byte. The two-key ones are Ctrl-K Ctrl-S to save and Ctrl-K Ctrl-X to save and leave.
void AddSaveBindings(KeyCommandTable& t) {
  AddKeyCommand(t, kSave, 1, 0x3C00);
  AddKeyCommand(t, kSave, 2, kCtrlK, 19);
  AddKeyCommand(t, kSaveLeave, 1, 0x5F00);
  AddKeyCommand(t, kSaveLeave, 2, kCtrlK, 24);
}

std::string ErrText(int code) { return edit::ErrorTextOf(code); }

EditorSettings CurrentSettings() { return hooks.settings ? hooks.settings() : EditorSettings{}; }

// ---- Load ---------------------------------------------------------------------------------

bool Load(EditBuffer& e) {
  e.fileName = LeafPart(e.path.shown());
  const DosPath& name = e.path;
  e.buf[1] = edit::kEndMarker;
  e.textLen = 1;
  e.lineCount = 1;
  e.tail.clear();
  e.lineBreak = "\r\n";
  uint16_t h = 0;
  if (!DosOpen(name, kOpenRead, h)) {
    if (LastDosError == kErrPathNotFound) {
      ShowMessage(MessageColors, "", name.shown() + " is an invalid pathname", "");
      return false;
    }
    // A drive that does not answer (a remote one given up) says nothing of the file: it
    // is not taken for an empty one.
    if (LastDosError == kErrNotReady) {
      ShowMessage(MessageColors, "", "Error reading " + name.shown(), ErrText(kErrNotReady));
      return false;
    }
    return true;  // edited as a new, empty text
  }
  uint64_t size = 0, at = 0;
  if (!DosSeek(h, 0, 2, size) || !DosSeek(h, 0, 0, at)) {
    const int code = LastDosError;
    DosClose(h);
    ShowMessage(MessageColors, "", "Unknown Error: " + NumStr(code, 3).str(), "");
    return false;
  }
  if (size > static_cast<uint64_t>(e.bufSize - 3)) {
    DosClose(h);
    // The limit that refused the file, whether memory or the largest buffer set it.
    const int64_t n = e.bufSize - 3;
    ShowMessage(MessageColors, name.shown() + " is too large to edit.",
                "There are only " + NumStr(n, 6).str() + " bytes available.",
                "Use an external editor to edit this file.");
    return false;
  }
  uint32_t done = 0;
  const uint32_t want = static_cast<uint32_t>(size);
  if (!DosRead(h, e.buf.data() + 1, want, done) || done != want) {
    DosClose(h);
    ShowMessage(MessageColors, "", "Error reading " + name.shown(), "");
    return false;
  }
  if (!DosClose(h)) {
    ShowMessage(MessageColors, "", "Error closing " + name.shown(), "");
    return false;
  }
  const int n = static_cast<int>(size);
  e.buf[static_cast<std::size_t>(n + 1)] = edit::kEndMarker;
  // The text ends at the first Ctrl-Z; what follows a Ctrl-Z inside the file is kept aside
  // and written back after it, so that no byte is lost.
  int z = 1;
  while (e.buf[static_cast<std::size_t>(z)] != edit::kEndMarker) ++z;
  if (z < n) e.tail.assign(e.buf.data() + z + 1, static_cast<std::size_t>(n - z));
  e.textLen = z;
  e.buf[static_cast<std::size_t>(z)] = edit::kEndMarker;
  e.lineCount = edit::CountLines(e);
  const std::string_view text(e.buf.data() + 1, static_cast<std::size_t>(z - 1));
  const std::size_t lf = text.find('\n');
  if (lf != std::string_view::npos && (lf == 0 || text[lf - 1] != '\r')) e.lineBreak = "\n";
  return true;
}

// ---- Save ---------------------------------------------------------------------------------

// The name with the extension "BAK"; a leading dot starts no extension (".bashrc" has its
// backup in ".bashrc.BAK", never in ".BAK").
LongStr BackupName(std::string_view path) {
  std::string_view file = LeafPart(path);
  std::size_t dot = file.rfind('.');
  if (dot == 0) dot = std::string_view::npos;
  std::string base(path.substr(0, path.size() - file.size()));
  base += dot == std::string_view::npos ? file : file.substr(0, dot);
  return LongStr(base + ".BAK");
}

// Another file of the directory whose backup has the same name (x.h beside x.c), or "".
std::string BackupSharer(std::string_view target, std::string_view backup, std::string_view temp) {
  const std::string dir(DirPart(target));
  const std::string bakName = UpcaseText(LeafPart(backup));
  const std::string self = UpcaseText(LeafPart(target)), fresh = UpcaseText(LeafPart(temp));
  const bool lfn = LfnActive != 0;
  DosSearchRec rec;
  std::string other;
  for (bool ok = lfn ? LfnHostFindFirst(dir + "*", kAttrFiles, 0, rec) : DosFindFirst(dir + "*.*", kAttrFiles, rec);
       ok && other.empty(); ok = lfn ? LfnHostFindNext(rec) : DosFindNext(rec)) {
    const std::string name = rec.name.str();
    const std::string upper = UpcaseText(name);
    if (upper == bakName || upper == self || upper == fresh ||
        (!rec.shortName.empty() && UpcaseText(rec.shortName.view()) == self))
      continue;
    if (UpcaseText(BackupName(name).view()) == bakName) other = name;
  }
  if (lfn) LfnHostFindClose(rec);
  return other;
}

// The bytes a save writes: the text, and after an early Ctrl-Z what followed it in the file.
std::string TextBytes(const EditBuffer& e) {
  std::string data(e.buf.data() + 1, static_cast<std::size_t>(e.textLen - 1));
  if (!e.tail.empty()) {
    data += edit::kEndMarker;
    data += e.tail;
  }
  return data;
}

// Writes data as the file at path (made or emptied first); false with the failure's text.
bool WriteWhole(const DosPath& path, const std::string& data, std::string& failure) {
  uint16_t h = 0;
  if (!DosCreate(path, 0, h, LfnActive != 0)) {
    failure = "Error creating ";
    return false;
  }
  uint32_t done = 0;
  const bool wrote = DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), done) && done == data.size();
  const uint16_t code = wrote ? 0 : (LastDosError != 0 ? LastDosError : static_cast<uint16_t>(kErrDiskFull));
  const bool closed = DosClose(h);
  if (!wrote || !closed) {
    if (!wrote) LastDosError = code;
    failure = !wrote ? "Error writing to " : "Error closing ";
    return false;
  }
  return true;
}

// The whole text of the file at path; false, with its DOS error, when it cannot be read.
bool ReadWhole(const DosPath& path, std::string& text) {
  text.clear();
  uint16_t h = 0;
  if (!DosOpen(path, kOpenRead, h)) return false;
  char chunk[16384];
  uint32_t done = 0;
  bool read = true;
  while ((read = DosRead(h, chunk, sizeof chunk, done)) && done > 0) text.append(chunk, done);
  const uint16_t readError = LastDosError;
  DosClose(h);
  LastDosError = readError;
  return read;
}

// A link to a file that no path of its drive names (on a remote drive, one outside the
// drive's directory): the old text is copied to the backup beside the link and the file
// written in place through the link, so the link stays a link to its file.
bool WriteThroughLink(EditBuffer& e, std::string& failure) {
  std::string old;
  if (!ReadWhole(e.path, old)) {
    failure = "Error creating ";
    return false;
  }
  // The backup is named from the long name the link shows.
  std::string shown(LeafPart(e.path.shown()));
  LfnSearchRec rec;
  if (LfnActive && LfnFindFirst(e.path, kAttrFiles, rec)) {
    LfnFindClose(rec);
    shown = rec.name.view().find('?') == std::string_view::npos || rec.shortName.empty() ? rec.name.str()
                                                                                        : rec.shortName.str();
  }
  const LongStr backup = BackupName(std::string(DirPart(e.path.shown())) + shown);
  uint8_t bakAttr = 0;
  if (!e.backupOurs && DosGetAttr(backup, bakAttr)) {
    const std::string sharer = BackupSharer(e.path.shown(), backup.view(), "");
    if (!sharer.empty() &&
        AskKey(MessageColors.fg, MessageColors.bg, MessageHotColor, "YN\x1B",
               std::string(LeafPart(backup.view())) + " may hold the backup of " + sharer + ".", "Overwrite it",
               "^Yes or ^No?", true, true) != 'Y') {
      failure.clear();
      return false;
    }
  }
  if (bakAttr & kAttrReadOnly) DosSetAttr(backup, static_cast<uint8_t>(bakAttr & ~kAttrReadOnly));
  if (!WriteWhole(backup.str(), old, failure) || !WriteWhole(e.path, TextBytes(e), failure)) return false;
  e.backupOurs = true;
  return true;
}

// On a disk image or a remote drive: the text goes to a new file beside the target, the
// old text is copied to the backup, and the new file takes the target's place in one step:
// a failure at any step, or a wait given up, leaves the name holding a whole text. False
// with an empty failure when the user chose not to save.
bool WriteThroughCalls(EditBuffer& e, std::string& failure) {
  DosPath name = e.path;
  std::string linked;
  if (HostLinkTarget(name, linked)) name = linked;
  else if (HostNoDescend(name)) return WriteThroughLink(e, failure);
  const bool lfn = LfnActive != 0;
  // The old file goes by the entry itself (name); the new one takes its exact host name
  // (target), which its long name shown may not spell.
  DosPath target = name;
  uint8_t attr = 0;
  const bool exists = DosGetAttr(name, attr) && (attr & (kAttrDirectory | kAttrVolume)) == 0;
  LongStr backup;
  if (exists) {
    std::string shown(LeafPart(name.shown()));
    LfnSearchRec rec;
    if (lfn && LfnFindFirst(name, kAttrFiles, rec)) {
      LfnFindClose(rec);
      shown = rec.name.str();
      target = DirPartOf(name) + NamedLikeName(shown, rec.ref);
    }
    // A long name that shows characters CP437 lacks cannot name a new file: the backup then
    // takes the alias's base.
    if (shown.find('?') != std::string::npos && lfn) shown = rec.shortName.empty() ? rec.name.str() : rec.shortName.str();
    backup = BackupName(std::string(DirPart(name.shown())) + shown);
  }
  std::string temp;
  uint16_t h = 0;
  if (!DosCreateUnique(DirPartOf(name), 0, h, temp)) {
    failure = "Error creating ";
    return false;
  }
  const std::string data = TextBytes(e);
  uint32_t done = 0;
  const bool wrote = DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), done) &&
                     done == data.size();
  const uint16_t writeError = LastDosError;
  const bool closed = DosClose(h);
  if (!wrote || !closed) {
    uint16_t code = LastDosError;
    if (!wrote) code = writeError != 0 ? writeError : static_cast<uint16_t>(kErrDiskFull);
    DosDelete(temp);
    LastDosError = code;
    failure = !wrote ? "Error writing to " : "Error closing ";
    return false;
  }
  if (exists) {
    HostCopyOwnership(name, temp);
    uint8_t bakAttr = 0;
    bool ok = true;
    if (DosGetAttr(backup, bakAttr)) {
      // A backup that another file of the directory may own is not replaced unasked.
      const std::string sharer = e.backupOurs ? std::string() : BackupSharer(target.shown(), backup.view(), temp);
      if (!sharer.empty() &&
          AskKey(MessageColors.fg, MessageColors.bg, MessageHotColor, "YN\x1B",
                 std::string(LeafPart(backup.view())) + " may hold the backup of " + sharer + ".",
                 "Overwrite it", "^Yes or ^No?", true, true) != 'Y') {
        DosDelete(temp);
        failure.clear();
        return false;
      }
      if (bakAttr & kAttrReadOnly) DosSetAttr(backup, static_cast<uint8_t>(bakAttr & ~kAttrReadOnly));
      ok = DosDelete(backup);
    }
    std::string old, unused;
    uint32_t oldTime = 0;
    ok = ok && ReadWhole(name, old) && WriteWhole(backup.str(), old, unused);
    if (ok && DosPathTimes(name, 4, oldTime)) DosPathTimes(backup, 3, oldTime);
    ok = ok && HostReplaceFile(temp, target);
    if (!ok) {
      const uint16_t code = LastDosError;
      DosDelete(temp);
      LastDosError = code;
      failure = "Error creating ";
      return false;
    }
  } else if (!DosRename(temp, target, lfn)) {
    const uint16_t code = LastDosError;
    DosDelete(temp);
    LastDosError = code;
    failure = "Error creating ";
    return false;
  }
  if (exists) {
    e.backupOurs = true;
    const uint16_t keep = LastDosError;
    DosSetAttr(target, static_cast<uint8_t>((attr & (kAttrHidden | kAttrSystem)) | kAttrArchive));
    LastDosError = keep;
  }
  // The saved file is a new entry: the next save goes by it.
  if (name == e.path) {
    DosSearchRec now;
    const uint16_t keep = LastDosError;
    if (FindFirstAny(target, kAttrFiles, now)) {
      if (lfn) LfnFindClose(now);
      const std::string shortName = now.shortName.empty() ? now.name.str() : now.shortName.str();
      e.path = DirPartOf(e.path) + IdentifiedName(shortName, now.ref);
    }
    LastDosError = keep;
  }
  return true;
}

enum class SaveOutcome { kSaved, kFailed, kDeclined, kReadOnly };

// A file of a host drive is saved as a Linux editor saves it: the old text goes to the
// backup named from the host name, and the file keeps its links, owner, mode, extended
// attributes and ACL. A file the user may not write is refused.
SaveOutcome WriteAndReplace(EditBuffer& e, std::string& failure) {
  HostSaveInfo info;
  if (!HostSaveLook(e.path, info)) {
    failure = "Error creating ";
    return SaveOutcome::kFailed;
  }
  if (!info.hostFile) {
    if (WriteThroughCalls(e, failure)) return SaveOutcome::kSaved;
    return failure.empty() ? SaveOutcome::kDeclined : SaveOutcome::kFailed;
  }
  if (info.exists && !info.writable) return SaveOutcome::kReadOnly;
  // A backup that another file of the directory may own is not replaced unasked.
  if (info.exists && info.backupExists && !e.backupOurs && !info.sharer.empty() &&
      AskKey(MessageColors.fg, MessageColors.bg, MessageHotColor, "YN\x1B",
             info.backupName + " may hold the backup of " + info.sharer + ".", "Overwrite it",
             "^Yes or ^No?", true, true) != 'Y')
    return SaveOutcome::kDeclined;
  const bool lfn = LfnActive != 0;
  // The saved file may be a new entry: it is found again by its exact host name.
  DosPath again = e.path.shown();
  uint8_t attr = 0;
  const bool known = info.exists && DosGetAttr(e.path, attr);
  if (info.exists) {
    LfnSearchRec rec;
    DosSearchRec plain;
    if (lfn && LfnFindFirst(e.path, kAttrFiles, rec)) {
      LfnFindClose(rec);
      again = DirPartOf(e.path) + NamedLikeName(rec.name.view(), rec.ref);
    } else if (!lfn && DosFindFirst(e.path, kAttrFiles, plain)) {
      again = DirPartOf(e.path) + plain.name.str();
    }
  }
  bool writing = false;
  if (!HostSaveFile(e.path, TextBytes(e), info.exists, writing)) {
    failure = writing ? "Error writing to " : "Error creating ";
    return SaveOutcome::kFailed;
  }
  const uint16_t keep = LastDosError;
  if (info.exists) e.backupOurs = true;
  std::string linked;
  if (!HostLinkTarget(e.path, linked)) {
    DosSearchRec now;
    if (FindFirstAny(again, kAttrFiles, now)) {
      if (lfn) LfnFindClose(now);
      const std::string shortName = now.shortName.empty() ? now.name.str() : now.shortName.str();
      e.path = DirPartOf(e.path) + IdentifiedName(shortName, now.ref);
    }
  }
  // The file changed: it shows the archive bit.
  if (known && !(attr & kAttrArchive)) DosSetAttr(e.path, static_cast<uint8_t>(attr | kAttrArchive));
  LastDosError = keep;
  return SaveOutcome::kSaved;
}

void Save(EditBuffer& e) {
  edit::Commit(e);
  const bool notice = ShowStatus("Saving " + e.path.shown());
  std::string failure;
  const SaveOutcome outcome = WriteAndReplace(e, failure);
  const uint16_t code = LastDosError;
  // The notice goes first: a message window is smaller and would leave its frame showing.
  if (notice) CloseWindow();
  switch (outcome) {
    case SaveOutcome::kSaved:
      e.modified = false;
      e.origText = e.curText;  // the line as saved is the unchanged state now
      break;
    case SaveOutcome::kFailed:
      ShowMessage(MessageColors, "", failure + e.path.shown(), ErrText(code));
      break;
    case SaveOutcome::kReadOnly:
      RefuseReadOnlyEdit(kAttrReadOnly);
      break;
    case SaveOutcome::kDeclined:
      break;
  }
}

// The edit that runs now, for the recovery at an end by a signal.
EditBuffer* activeEdit = nullptr;

// ---- The edit loop ------------------------------------------------------------------------

void TrimBlanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// Length of the current line as edited, which may differ from its copy in the buffer until the
// next commit. It is an int so that it can be compared with columns and subtracted from them.
int TextSize(const EditBuffer& e) { return static_cast<int>(e.curText.size()); }

void DrawStatus(const EditBuffer& e) {
  // Numbers and switches are padded to fixed widths, so a shorter value wipes out what a longer
  // one left on the screen.
  std::string s = " Line: " + PadRight(std::to_string(e.curLine), 5) + "  Column: " +
                  PadRight(std::to_string(e.curCol), 3) + "  Insert: " +
                  (e.insertMode ? "On " : "Off") + "  Indent: " + (e.autoIndent ? "On " : "Off") +
                  std::string(10, ' ') + "File: " + PadRight(e.fileName.view(), 12);
  PutText(2, 1, SubtitleColors.Attr(), s.substr(0, 79));
}

void SetCursorShape(const EditBuffer& e) {
  if (e.insertMode) CursorBlock();
  else CursorNormal();
}

// Puts one character at the cursor and moves on. The character is silently refused when the line
// is at its greatest length or the buffer has no room.
void TypeChar(EditBuffer& e, char c) {
  if (e.curCol > edit::kMaxLineLen) return;
  if (c == ' ' && e.curCol > TextSize(e)) {  // a blank beyond the end only moves
    ++e.curCol;
    return;
  }
  // The length before padding is kept so that a refusal can take the padding off again. With "ab"
  // and the cursor in column 5, typing x first pads to four characters and then gives "ab  x".
  const int before = TextSize(e);
  edit::PadToCursor(e);
  const int pad = TextSize(e) - before;
  const std::size_t at = static_cast<std::size_t>(e.curCol - 1);
  if (e.insertMode) {
    if (TextSize(e) >= edit::kMaxLineLen || !edit::Room(e, 1)) {
      e.curText.resize(static_cast<std::size_t>(before));
      return;
    }
    e.curText.insert(at, 1, c);
    // Block marks on this line must move with the text whenever characters enter or leave it; the
    // other editing methods make the same call.
    edit::ShiftLocalMarks(e, static_cast<int>(at), 1);
  } else if (at < e.curText.size()) {
    // Replacing a character leaves the length alone, so no room has to be asked for.
    e.curText[at] = c;
  } else {
    if (!edit::Room(e, 1)) {
      e.curText.resize(static_cast<std::size_t>(before));
      return;
    }
    e.curText.push_back(c);
  }
  (void)pad;
  ++e.curCol;
}

int LeadingBlanks(const std::string& s) {
  int n = 0;
  while (n < static_cast<int>(s.size()) && s[static_cast<std::size_t>(n)] == ' ') ++n;
  return n;
}

// In insert mode this splits the line at the cursor; in overwrite mode it only moves to the next
// line and stops at the last one.
void Enter(EditBuffer& e) {
  TrimBlanks(e.curText);
  const int indent = LeadingBlanks(e.curText);
  if (e.insertMode) {
    const bool within = e.curCol <= TextSize(e);
    // Blanks are added only when text follows the cursor. For "    abcd" with the cursor on c,
    // four blanks go in before c, the break goes before them, and the new line reads "    cd". At
    // the end of a line no blanks are stored; only the cursor is indented.
    const int extra = (e.autoIndent && within && indent > 0) ? indent : 0;
    if (e.lineCount >= edit::kMaxLines) {
      edit::ShowEditMessage(edit::kMsgLinesReached);
      return;
    }
    // Two bytes are the longest break; a text with "\n" breaks needs one less.
    if (!edit::Room(e, 2 + extra)) return;
    if (extra > 0) {
      e.curText.insert(static_cast<std::size_t>(e.curCol - 1), static_cast<std::size_t>(extra), ' ');
      edit::ShiftLocalMarks(e, e.curCol - 1, extra);
    }
    // The split is made in the buffer, so the edited line has to be there first.
    edit::Commit(e);
    if (e.curCol > TextSize(e) + 1) e.curCol = TextSize(e) + 1;
    // The break takes the place of the blanks just before the cursor. In "ab  cd" with the cursor
    // on c, p is linePos + 4 and q is linePos + 2, so two blanks give way and the first line ends
    // as "ab".
    const int p = e.linePos + e.curCol - 1;
    int q = p;
    while (q > e.linePos && e.buf[static_cast<std::size_t>(q - 1)] == ' ') --q;
    const int line = e.curLine;
    edit::ReplaceBytes(e, q, p - q, e.lineBreak);
    // ReplaceBytes is followed by a change of lineCount wherever a break is added or removed here;
    // the two must stay in step.
    ++e.lineCount;
    e.modified = true;
    e.windowChanged = true;
    // The buffer changed under the current line: take it again before moving on.
    e.curLine = line;
    e.linePos = edit::LinePos(e, line);
    // The first half is now shorter. JoinNext and DeleteLine find the line's break by linePos plus
    // committedLen, so an old length would point into the wrong bytes.
    e.committedLen = static_cast<int>(edit::LineContent(e, e.linePos).size());
    e.curText.assign(edit::LineContent(e, e.linePos));
    e.origText = e.curText;
    edit::GotoLine(e, line + 1);
  } else {
    if (e.curLine >= e.lineCount) return;
    edit::GotoLine(e, e.curLine + 1);
  }
  e.curCol = (e.autoIndent && e.insertMode) ? indent + 1 : 1;
}

// Removes the break after the current line (joining the next one to it).
void JoinNext(EditBuffer& e) {
  // The last line has no break behind it, so there is nothing to join.
  if (e.curLine >= e.lineCount) return;
  edit::Commit(e, false);  // blanks up to the cursor stay
  const int end = e.linePos + e.committedLen;
  // A copy of the exact break, one byte or two, so that it can be put back unchanged if the joined
  // line cannot be taken up.
  const std::string removed(e.buf.data() + end, static_cast<std::size_t>(edit::BreakLen(e, e.linePos)));
  edit::ReplaceBytes(e, end, static_cast<int>(removed.size()), "");
  --e.lineCount;
  e.modified = true;
  e.windowChanged = true;
  if (!edit::Fetch(e)) {
    // No room to split the joined line: put the break back, nothing is lost.
    edit::ReplaceBytes(e, end, 0, removed);
    ++e.lineCount;
    edit::Fetch(e);
    edit::ShowEditMessage(edit::kMsgBufferFull);
  }
}

// At column 1 this removes the break before the line, by going to the end of the previous line and
// joining from there. At the very start of the text it does nothing.
void DeleteLeft(EditBuffer& e) {
  if (e.curCol == 1) {
    if (e.curLine == 1) return;
    edit::Commit(e);
    const int line = e.curLine - 1;
    if (!edit::GotoLine(e, line)) return;
    e.curCol = TextSize(e) + 1;
    JoinNext(e);
    return;
  }
  // Index of the character left of the cursor: column 5 gives index 3. Beyond the end of the text
  // there is no such character and only the cursor moves.
  const int at = e.curCol - 2;
  if (at < TextSize(e)) {
    if (e.insertMode) {
      e.curText.erase(static_cast<std::size_t>(at), 1);
      edit::ShiftLocalMarks(e, at, -1);
    } else {
      // Overwrite mode leaves a blank instead of closing the gap, so the rest of the line keeps
      // its columns.
      e.curText[static_cast<std::size_t>(at)] = ' ';
    }
  }
  --e.curCol;
}

// Removes the character under the cursor. Past the end of the line it pulls up the next line so
// that its text begins at the cursor.
void DeleteChar(EditBuffer& e) {
  if (e.curCol <= TextSize(e)) {
    e.curText.erase(static_cast<std::size_t>(e.curCol - 1), 1);
    edit::ShiftLocalMarks(e, e.curCol - 1, -1);
    return;
  }
  if (e.curLine >= e.lineCount) return;
  // A line of 3 characters with the cursor in column 6 needs 2 blanks. Room is checked before
  // padding, so a refusal leaves the line untouched.
  const int pad = e.curCol - 1 - TextSize(e);
  if (pad > 0 && !edit::Room(e, pad)) return;
  edit::PadToCursor(e);
  JoinNext(e);
}

// Columns count from 1. Columns outside the text are not blank, which is what stops the word scans
// at either end.
bool IsBlank(const EditBuffer& e, int col) {
  return col >= 1 && col <= TextSize(e) && e.curText[static_cast<std::size_t>(col - 1)] == ' ';
}

// Deletes from the cursor through the end of the word and the blanks after it: "one  two" from
// column 1 loses 5 characters and becomes "two". Starting on a blank, only the run of blanks goes;
// past the end of the line it joins, as DeleteChar does.
void DeleteWord(EditBuffer& e) {
  if (e.curCol > TextSize(e)) {
    DeleteChar(e);
    return;
  }
  int end = e.curCol;
  if (!IsBlank(e, end))
    while (end <= TextSize(e) && !IsBlank(e, end)) ++end;
  while (end <= TextSize(e) && IsBlank(e, end)) ++end;
  const int n = end - e.curCol;
  e.curText.erase(static_cast<std::size_t>(e.curCol - 1), static_cast<std::size_t>(n));
  edit::ShiftLocalMarks(e, e.curCol - 1, -n);
}

void DeleteLine(EditBuffer& e) {
  e.curCol = 1;
  // The last line has no break to remove, so it is emptied and stays as a line. The marks are
  // moved first, because that needs the old length.
  if (e.curLine >= e.lineCount) {
    edit::ShiftLocalMarks(e, 0, -TextSize(e));
    e.curText.clear();
    return;
  }
  // Brings linePos and committedLen into line with the edited text before the end of the line is
  // worked out from them.
  edit::Commit(e);
  const int next = e.linePos + e.committedLen + edit::BreakLen(e, e.linePos);
  edit::ReplaceBytes(e, e.linePos, next - e.linePos, "");
  --e.lineCount;
  e.modified = true;
  e.windowChanged = true;
  // curLine keeps its number, which now belongs to the line that followed; it has to be taken from
  // the buffer afresh.
  edit::Fetch(e);
}

void WordLeft(EditBuffer& e) {
  if (e.curCol == 1) {
    if (e.curLine > 1 && edit::GotoLine(e, e.curLine - 1)) e.curCol = TextSize(e) + 1;
    return;
  }
  // A cursor past the end starts from the last character. It then skips blanks leftwards and goes
  // to the start of the word found: in "one two" column 7 leads to 5. In a line of blanks col
  // reaches 0 and is raised to 1.
  int col = std::min(e.curCol, TextSize(e) + 1) - 1;
  while (col >= 1 && IsBlank(e, col)) --col;
  while (col > 1 && !IsBlank(e, col - 1)) --col;
  e.curCol = std::max(1, col);
}

// Skips the rest of the word and the blanks behind it, so "one two" goes from column 1 to 5. It
// may stop one past the last character; from there the next call moves to the following line.
void WordRight(EditBuffer& e) {
  if (e.curCol > TextSize(e)) {
    if (e.curLine < e.lineCount && edit::GotoLine(e, e.curLine + 1)) e.curCol = 1;
    return;
  }
  while (e.curCol <= TextSize(e) && !IsBlank(e, e.curCol)) ++e.curCol;
  while (e.curCol <= TextSize(e) && IsBlank(e, e.curCol)) ++e.curCol;
}

void Tab(EditBuffer& e) {
  // The next stop is always to the right, even from a stop: with a tabSize of 8, column 3 goes to
  // 9 and column 9 goes to 17. The division needs a tabSize above zero.
  const int stop = e.tabSize * ((e.curCol - 1) / e.tabSize + 1) + 1;
  const int n = stop - e.curCol;
  // Text is pushed right only in insert mode, inside the line, and while the result stays below
  // rightMargin. In the other cases only the cursor moves.
  if (e.insertMode && e.curCol <= TextSize(e) && TextSize(e) + n < e.rightMargin) {
    if (!edit::Room(e, n)) return;
    e.curText.insert(static_cast<std::size_t>(e.curCol - 1), static_cast<std::size_t>(n), ' ');
    edit::ShiftLocalMarks(e, e.curCol - 1, n);
  }
  e.curCol = std::min(stop, edit::kMaxCol);
}

// Sets the window's first line and the cursor line together.
void SetTopAndLine(EditBuffer& e, int top, int line) {
  const int oldTop = e.topLine;
  e.topLine = std::clamp(top, 1, e.lineCount);
  // If the move to the line is refused, the window goes back to its old top, so that cursor and
  // window still belong together.
  if (!edit::GotoLine(e, line)) e.topLine = oldTop;
  e.windowChanged = true;
}

void PageUp(EditBuffer& e) {
  const int h = e.height;
  if (e.topLine > 1) {
    if (e.curLine < h - 1) SetTopAndLine(e, 1, 1);
    else SetTopAndLine(e, std::max(1, e.topLine - (h - 1)), e.curLine - (h - 1));
  } else {
    edit::GotoLine(e, 1);
  }
}

void PageDown(EditBuffer& e) {
  const int h = e.height;
  if (e.topLine >= e.lineCount) return;
  // A text that fits into the window has no further page, so its last line becomes both the top
  // and the cursor line.
  if (e.lineCount <= h) SetTopAndLine(e, e.lineCount, e.lineCount);
  else SetTopAndLine(e, e.topLine + (h - 1), std::min(e.curLine + (h - 1), e.lineCount));
}

bool RunCommand(EditBuffer& e, uint8_t cmd, uint16_t keyWord);
// The block's begin and end marks (F7 and F8).
constexpr uint8_t kBlockBegin = 35, kBlockEnd = 36;

// Where the left button went down on the text, while it is held.
struct DragStart {
  bool held = false;
  int line = 0, col = 0;
};
DragStart drag;

// Puts the cursor on the text cell of a mouse event; false when it lies off the text.
bool CursorToMouse(EditBuffer& e, const MouseEvent& m) {
  const int line = e.topLine + m.row - e.winTop;
  if (m.row < e.winTop || m.row >= e.winTop + e.height || line > e.lineCount) return false;
  if (!edit::GotoLine(e, line)) return false;
  e.curCol = std::clamp(e.leftCol + m.col, 1, edit::kMaxCol);
  return true;
}

// The wheel scrolls the text three lines, as the scroll commands do; a left click on the
// text puts the cursor there, and a drag marks the block from the press to the release
// through the block commands (which may refuse it as they would the keys).
uint8_t MouseCommand(EditBuffer& e) {
  const MouseEvent& m = LastMouse();
  if (m.button == MouseEvent::Left && !m.released) {
    drag.held = CursorToMouse(e, m);
    drag.line = e.curLine;
    drag.col = e.curCol;
    return 0;
  }
  if (m.released) {
    const DragStart from = drag;
    drag.held = false;
    if (m.button != MouseEvent::Left || !from.held || !CursorToMouse(e, m)) return 0;
    if (e.curLine == from.line && e.curCol == from.col) return 0;  // a click, no drag
    const int toLine = e.curLine, toCol = e.curCol;
    const bool forward = toLine > from.line || (toLine == from.line && toCol > from.col);
    const int beginLine = forward ? from.line : toLine, beginCol = forward ? from.col : toCol;
    const int endLine = forward ? toLine : from.line, endCol = forward ? toCol : from.col;
    if (!edit::GotoLine(e, beginLine)) return 0;
    e.curCol = beginCol;
    RunCommand(e, kBlockBegin, 0);
    if (!edit::GotoLine(e, endLine)) return 0;
    e.curCol = endCol;
    RunCommand(e, kBlockEnd, 0);
    if (!edit::GotoLine(e, toLine)) return 0;
    e.curCol = toCol;
    return 0;
  }
  if (m.button != MouseEvent::WheelUp && m.button != MouseEvent::WheelDown) return 0;
  const uint8_t cmd = m.button == MouseEvent::WheelUp ? kScrollDown : kScrollUp;
  for (int i = 0; i < 2; ++i) RunCommand(e, cmd, 0);
  return cmd;
}

// One command; false ends the loop with that command.
bool RunCommand(EditBuffer& e, uint8_t cmd, uint16_t keyWord) {
  switch (cmd) {
    case kCmdChar:
      TypeChar(e, static_cast<char>(keyWord & 0xFF));
      break;
    case kLiteral: {
      CursorThick();
      // Takes the next key past the key table, so that a control character can be typed as text.
      // The thick cursor shows that it is awaited.
      const uint16_t w = GetKeyWord();
      SetCursorShape(e);
      const uint8_t ch = static_cast<uint8_t>(w & 0xFF);
      if (ch == 13) Enter(e);
      else if (ch != 0 && ch != 10 && ch != 26) TypeChar(e, static_cast<char>(ch));
      break;
    }
    case kEnter: Enter(e); break;
    case kLeave:
    case kSave:
    case kSaveLeave:
      // Committed before returning, so the caller finds the whole text in the buffer, whether it
      // goes on to save or to leave.
      edit::Commit(e);
      return false;
    case kRestoreLine: e.curText = e.origText; break;
    case kHome: e.curCol = 1; break;
    case kEnd: e.curCol = TextSize(e) + 1; break;
    case kLeft: e.curCol = std::max(1, e.curCol - 1); break;
    // No limit is set here; EditLoop brings the column back to kMaxCol before it draws.
    case kRight: ++e.curCol; break;
    case kUp:
      if (e.curLine > 1) edit::GotoLine(e, e.curLine - 1);
      break;
    case kDown:
      if (e.curLine < e.lineCount) edit::GotoLine(e, e.curLine + 1);
      break;
    case kScrollDown:
      // Scrolling moves the window, and the cursor line follows only when it would fall outside;
      // kScrollUp below is the mirror image.
      if (e.topLine > 1) {
        --e.topLine;
        e.windowChanged = true;
        if (e.curLine > e.topLine + e.height - 1) edit::GotoLine(e, e.topLine + e.height - 1);
      }
      break;
    case kScrollUp:
      if (e.topLine < e.lineCount) {
        ++e.topLine;
        e.windowChanged = true;
        if (e.curLine < e.topLine) edit::GotoLine(e, e.topLine);
      }
      break;
    case kPageUp: PageUp(e); break;
    case kPageDown: PageDown(e); break;
    case kWindowTop: edit::GotoLine(e, e.topLine); break;
    case kWindowBottom: edit::GotoLine(e, std::min(e.topLine + e.height - 1, e.lineCount)); break;
    case kTextStart:
      SetTopAndLine(e, 1, 1);
      e.curCol = 1;
      break;
    case kTextEnd: {
      // The top line that puts the last line at the bottom of the window: 100 lines with a height
      // of 22 give 79. A cursor already at or below it moves without a new top.
      const int top = e.lineCount - (e.height - 1);
      if (e.curLine < top) SetTopAndLine(e, top, e.lineCount);
      else edit::GotoLine(e, e.lineCount);
      e.curCol = TextSize(e) + 1;
      break;
    }
    case kWordLeft: WordLeft(e); break;
    case kWordRight: WordRight(e); break;
    case kDeleteLeft: DeleteLeft(e); break;
    case kDeleteChar: DeleteChar(e); break;
    case kDeleteToEnd:
      if (e.curCol - 1 < TextSize(e)) {
        edit::ShiftLocalMarks(e, e.curCol - 1, -(TextSize(e) - (e.curCol - 1)));
        e.curText.resize(static_cast<std::size_t>(e.curCol - 1));
      }
      break;
    case kDeleteLine: DeleteLine(e); break;
    case kDeleteWord: DeleteWord(e); break;
    case kTab: Tab(e); break;
    case kInsertToggle:
      e.insertMode = !e.insertMode;
      SetCursorShape(e);
      break;
    case kIndentToggle: e.autoIndent = !e.autoIndent; break;
    case kHelp: ShowHelpTopic(17); break;
    default:
      // Numbers 35 to 47 go to the block and search code. The kNoAction commands end up here too
      // and do nothing.
      if (cmd >= 35 && cmd <= 47) edit::RunBlockCommand(e, cmd);
      break;
  }
  return true;
}

// A new ScreenRows while the editor is open: as many rows as now fit, the cursor's line
// still on them.
class EditLayer final : public ScreenLayer {
 public:
  explicit EditLayer(EditBuffer& e) : e_(e) {}
  void Relayout(int) override {
    e_.height = std::max(1, ScreenRows - 3);
    if (e_.curLine > e_.topLine + e_.height - 1) e_.topLine = e_.curLine - e_.height + 1;
    e_.windowChanged = true;
    edit::DrawWindow(e_);
    e_.windowChanged = false;
    DrawStatus(e_);
    MoveCursor(e_.curCol - e_.leftCol, e_.winTop + e_.curLine - e_.topLine);
  }

 private:
  EditBuffer& e_;
};

// Runs keys until a leaving or saving command; returns it.
uint8_t EditLoop(EditBuffer& e, const KeyCommandTable& table, bool switching) {
  const ModifierLabelSets sets{&EditorKeyLabels, nullptr, &EditorCtrlKeyLabels, nullptr};
  for (;;) {
    e.curCol = std::min(e.curCol, edit::kMaxCol);
    if (e.curCol > e.leftCol + 80) {
      e.leftCol = e.curCol - 80;
      e.windowChanged = true;
    }
    if (e.curCol <= e.leftCol) {
      e.leftCol = e.curCol - 1;
      e.windowChanged = true;
    }
    TrimBlanks(e.curText);
    e.modified = e.modified || e.curText != e.origText;
    edit::DrawWindow(e);
    e.windowChanged = false;
    MoveCursor(e.curCol - e.leftCol, e.winTop + e.curLine - e.topLine);
    DrawStatus(e);
    WaitKeyWithLabels(sets, switching);
    uint16_t keyWord = 0;
    uint8_t cmd = ReadCommand(table, keyWord);
    if (keyWord == kMouseKey) cmd = MouseCommand(e);
    if (!RunCommand(e, cmd, keyWord)) {
      e.modified = e.modified || e.curText != e.origText;
      return cmd;
    }
  }
}

// Leaves at once when nothing is unsaved. Otherwise only Y gives up the changes; N and Esc go back
// to the text.
bool LeaveAllowed(const EditBuffer& e) {
  if (!e.modified) return true;
  return AskKey(MessageColors.fg, MessageColors.bg, MessageHotColor, "YN\x1B", "File was modified.",
                "Loose changes", "^Yes or ^No?", true, true) == 'Y';
}

struct EditorState {
  bool insertMode = false;
  bool insertKnown = false;
};
EditorState editor;

void RunBuiltInEditor(const DosPath& path, bool switching) {
  if (!DrawPanelHead("File Edit Panel", "", EditorKeyLabels)) return;
  const int64_t free = std::max<int64_t>(0, HostMaxAvail() - 5000);
  if (free < edit::kMinBufSize) {
    ShowMessage(MessageColors, "", "Out of memory.", "");
    CloseWindow();
    return;
  }
  EditBuffer e;
  e.bufSize = static_cast<int>(std::min<int64_t>(edit::kMaxBufSize, free));
  e.buf.assign(static_cast<std::size_t>(e.bufSize) + 2, '\0');
  e.path = path;
  if (!Load(e)) {
    CloseWindow();
    return;
  }
  KeyCommandTable table = MakeEditorTable();
  AddSaveBindings(table);
  e.height = ScreenRows - 3;
  e.textAttr = PanelColors.Attr();
  e.markAttr = EditorBlockColors.Attr();
  e.insertMode = LineEditInsert;
  const bool breakCheck = BreakCheck;
  BreakCheck = false;
  uint16_t cursorPos = 0, cursorShape = 0;
  SaveCursor(cursorPos, cursorShape);
  SetCursorShape(e);
  if (!edit::Fetch(e)) edit::Fetch(e);
  if (e.lineCount > edit::kMaxLines) edit::ShowEditMessage(edit::kMsgLinesExceeded);
  EditLayer layer(e);
  PushScreenLayer(&layer);
  SetMouseReleases(true);
  drag = DragStart{};
  activeEdit = &e;
  for (;;) {
    const uint8_t cmd = EditLoop(e, table, switching);
    if (cmd == kSave || cmd == kSaveLeave) {
      Save(e);
      if (cmd == kSaveLeave && !e.modified) break;
      continue;
    }
    if (LeaveAllowed(e)) break;
  }
  activeEdit = nullptr;
  SetMouseReleases(false);
  PopScreenLayer(&layer);
  edit::DrawWindow(e);
  BreakCheck = breakCheck;
  RestoreCursor(cursorPos, cursorShape);
  LineEditInsert = e.insertMode;
  CloseWindow();
}

// ---- Start of an edit ---------------------------------------------------------------------

// The configured editor, a host command line of the user's own, through /bin/sh; the file
// is its last argument by its exact host bytes, handed over in the environment, so that no
// name can run commands of its own.
void RunExternalEditor(const EditorSettings& s, const DosPath& path) {
  // The program as found (on PATH, a host path or a DOS path), then the user's arguments.
  std::string_view command = s.editorFile.view();
  command.remove_prefix(std::min(command.find_first_not_of(' '), command.size()));
  const std::size_t cut = std::min(command.find(' '), command.size());
  std::string program;
  if (!HostFindProgram(command.substr(0, cut), program)) program = std::string(command.substr(0, cut));
  const std::string editor = ShellQuote(program) + std::string(command.substr(cut));
  std::string file;
  if (!HostPathOf(path, file)) {  // a new file: its directory exists
    std::string dir;
    const DosPath d = DirPartOf(path);
    if (!HostPathOf(d.empty() ? DosPath(".") : StripBackslashOf(d), dir)) dir = ".";
    file = (dir == "/" ? dir : dir + "/") + std::string(LeafPart(path.shown()));
  }
  RunEditor(editor, path.shown(), file, s.waitAfterExec);
}

// Both sides get a trailing backslash first, so "C:\A" and "C:\A\" count as the same directory;
// case is ignored.
bool SameDir(std::string_view a, std::string_view b) {
  return CompareTextNoCase(AddBackslash(a).view(), AddBackslash(b).view()) == 0;
}

// The entry of the edited file in the shown directory: refreshed, or added when new.
void RefreshEntry(const DosPath& given) {
  if (CurrentPanel == nullptr) return;
  // Whatever file now has the name: a save puts a new file in the old one's place.
  const std::string& path = given.shown();
  const LongStr dir = StripBackslash(DirPart(path));
  if (!dir.empty() && !SameDir(dir.view(), CurrentPanel->path.view())) return;
  DosSearchRec rec;
  const bool found = FindFirstAny(path, kAttrFiles, rec);
  if (LfnActive && found) LfnFindClose(rec);
  if (!found) return;
  const std::string shortName = rec.shortName.empty() ? rec.name.str() : rec.shortName.str();
  int index = 0;
  for (int i = 1; i <= CurrentPanel->count; ++i) {
    const FileEntry& f = FileTable[i];
    if (CompareTextNoCase(EntryFileName(f), shortName) == 0) {
      index = i;
      break;
    }
  }
  if (index == 0) {
    if (CurrentPanel->count >= CurrentPanel->capacity) return;
    index = ++CurrentPanel->count;
    FileTable[index] = FileEntry{};
    FileTable[index].flags = static_cast<uint16_t>(index & kFlagOrder);
  }
  FillEntry(index, rec);
  RecountTotals();
}

// Puts the panel's directory before a bare name. A name that already holds a drive or a backslash,
// or one given while there is no panel, is returned unchanged.
std::string FullName(std::string_view name) {
  if (name.find_first_of(":\\") != std::string_view::npos || CurrentPanel == nullptr)
    return std::string(name);
  return AddBackslash(CurrentPanel->path.view()).str() + std::string(name);
}

}  // namespace

std::string edit::ErrorTextOf(int code) {
  return hooks.errorText ? hooks.errorText(code) : std::string();
}
uint8_t edit::CurrentHelpContext() { return hooks.helpContext ? *hooks.helpContext : 0; }

// The help context is kept as a pointer and written by EditFile, so the variable must live as long
// as edits can start.
void SetViewEditHooks(EditorSettingsFn settings, ViewEditErrorTextFn errorText, uint8_t* helpContext) {
  hooks.settings = settings;
  hooks.errorText = errorText;
  hooks.helpContext = helpContext;
}

void ResetViewEdit() {
  SearchText.clear();
  ViewFilter = false;
  ViewAsciiMode = false;
  edit::ResetBlockTexts();
}

bool SaveEditorRecovery() {
  if (activeEdit == nullptr) return false;
  EditBuffer& e = *activeEdit;
  std::string line = e.curText;
  TrimBlanks(line);
  if (!e.modified && line == e.origText) return false;
  // The text with the line being typed in it, without touching the buffer or the screen.
  std::string data(e.buf.data() + 1, static_cast<std::size_t>(e.linePos - 1));
  data += line;
  data.append(e.buf.data() + e.linePos + e.committedLen,
              static_cast<std::size_t>(std::max(0, e.textLen - e.linePos - e.committedLen)));
  if (!e.tail.empty()) {
    data += edit::kEndMarker;
    data += e.tail;
  }
  std::string made;
  return HostWriteBeside(e.path, kRecoverySuffix, data, made);
}

// True means refused, with the message already shown. EditFile does not look at this attribute, so
// its caller has to ask here first.
bool RefuseReadOnlyEdit(uint8_t attr) {
  if (!(attr & kAttrReadOnly)) return false;
  ShowMessage(MessageColors, "Cannot edit this file because ,", "it is marked as readonly.",
              "Remove the readonly-attribute first.");
  return true;
}

void EditFile(const DosPath& given) {
  if (hooks.helpContext) *hooks.helpContext = 17;
  const EditorSettings s = CurrentSettings();
  DosPath name = given;
  bool isNew = false;
  if (name.empty()) {
    NameStr typed;
    InputBox(typed, "Specify name of new textfile: ", "/,;^+[]\"=*?|<>:\\ ");
    if (LastKey == 27 || typed.empty()) return;
    std::string newName = typed.str();
    if (newName.find('.') == std::string::npos) newName += ".TXT";
    uint8_t attr = 0;
    if (DosGetAttr(newName, attr)) {
      ShowMessage(MessageColors, "File allready exists.", newName, "Cannot create a new file.");
      return;
    }
    name = FullName(newName);
    isNew = true;
  }
  uint64_t size = 0;
  if (!isNew) {
    DosSearchRec rec;
    if (DosFindFirst(name, kAttrFiles, rec)) size = rec.size;
  }
  if (!s.useExternalEditor) {
    const std::string upper = UpcaseText(name.shown());
    if (upper.find(".BAK") != std::string::npos || upper.find(".EXE") != std::string::npos ||
        upper.find(".COM") != std::string::npos) {
      ShowMessage(MessageColors, "Cannot edit COM, EXE or BAK files.", "", name.shown());
      return;
    }
  }
  if (!s.useExternalEditor && size <= 65533) RunBuiltInEditor(name, s.useIdleTime);
  else if (HostCommandFound(s.editorFile.view())) RunExternalEditor(s, name);
  else
    ShowMessage(MessageColors, "Cannot find Editor File.", "Press Ctrl-F10 at the Main Panel to specify a",
                "existing Editor Program.");
  RefreshEntry(name);
}

}  // namespace quim
