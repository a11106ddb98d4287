#include "exec/command_line.h"

#include <algorithm>

#include "app/settings.h"
#include "base/strings.h"
#include "dos/lfn.h"
#include "dos/paths.h"
#include "exec/history.h"
#include "exec/run_program.h"
#include "exec/shell_quote.h"
#include "panel/dir_read.h"
#include "panel/drive_change.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "platform/cp437.h"
#include "platform/dos_calls.h"
#include "platform/process/host_exec.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/line_edit.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace quim {
namespace {

// Long enough for a path at the limit that a name key inserts.
constexpr int kMaxLine = static_cast<int>(kMaxPathLength);
// The editor takes at most 80 stuffed keys at a time; longer text goes in pieces, each
// ended by this extended key, which asks for the next piece.
constexpr uint8_t kMoreStuff = 0xFE;
constexpr std::size_t kStuffPiece = 78;

enum : uint8_t {
  kF2 = 0x3C, kF4 = 0x3E, kF5 = 0x3F, kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44,
  kUp = 0x48, kPgUp = 0x49, kDown = 0x50, kPgDn = 0x51,
  kCtrlEnd = 0x75, kCtrlPgDn = 0x76, kCtrlHome = 0x77, kCtrlPgUp = 0x84,
};

struct CommandLineState {
  int promptLength = 1;
  std::string pending;  // stuffed text still to come
};
CommandLineState cl;

int PromptRow() { return ScreenRows - 1; }

uint8_t LineAttr() {
  return static_cast<uint8_t>((CommandLineTextColor & 0x0F) | ((PromptLineColors.bg & 0x07) << 4));
}

// Clears the prompt row and writes the current directory with ">".
void DrawPrompt() {
  const uint8_t attr = LineAttr();
  PutText(PromptRow(), 1, attr, CharString(' ', static_cast<std::size_t>(ScreenCols)));
  std::string_view dir = LfnDisplay() ? CurrentPanel->longPath.view() : CurrentPanel->path.view();
  const std::string prompt = ShortenPath(dir, 40).str() + ">";
  PutText(PromptRow(), 1, attr, prompt);
  cl.promptLength = static_cast<int>(prompt.size());
}

void FeedStuff() {
  std::size_t n = std::min(cl.pending.size(), kStuffPiece);
  if (n > 0 && n < cl.pending.size() && cl.pending[n - 1] == '\x10') --n;  // keep Ctrl-P with its key
  StuffKeys(std::string_view(cl.pending).substr(0, n));
  cl.pending.erase(0, n);
  if (!cl.pending.empty()) StuffKeys(std::string_view("\0\xFE", 2));
}

// Text from the disk or the history becomes typed keys; control characters would act as
// editing keys (Enter, Esc, Tab), so they go behind Ctrl-P. One push per key of the user,
// so the editor's queue is empty when a piece goes in. Text that does not fit whole is
// refused with the bell and the line stays as it was: a command cut short could still run.
void PushName(std::string_view text, bool clearFirst = false) {
  if (clearFirst ? text.size() > static_cast<std::size_t>(kMaxLine) : !LineEditRoomFor(text.size())) {
    Beep();
    return;
  }
  std::string s = clearFirst ? "\x19" : "";  // Ctrl-Y empties the line
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) s += '\x10';
    s += c;
  }
  cl.pending = s;
  FeedStuff();
}

bool CurrentHostName(std::string& name) {
  if (CurrentPanel->count == 0) return false;
  const FileEntry& e = FileTable[CurrentIndex()];
  if (!EntryHostBytes(e, name)) name = EntryFileName(e);
  return true;
}

// A name typed at the cursor after lead: written for the place in the line where it lands,
// as the shell that runs the line reads it. Where that shell would evaluate it as code (or
// the line cannot be read exactly) nothing goes in and the bell rings.
void PushNameAtCursor(std::string_view lead, std::string_view hostBytes, std::string_view tail = "") {
  std::string before(LineEditText().substr(0, std::min(LineEditCursor(), LineEditText().size())));
  before += lead;
  std::string word;
  if (!ShellWordAt(hostBytes, ShellSpotAfter(before, HostShellKnowsAnsiQuotes(CommandLineShell())), word)) {
    Beep();
    return;
  }
  PushName(std::string(lead) + word + std::string(tail));
}

bool IsNavigationKey(uint8_t scan) {
  switch (scan) {
    case kUp: case kDown: case kPgUp: case kPgDn:
    case kCtrlEnd: case kCtrlPgDn: case kCtrlHome: case kCtrlPgUp: return true;
    default: return false;
  }
}

bool CommandLineKey(uint8_t scan, uint8_t& endKey) {
  std::string name;
  switch (scan) {
    case kMoreStuff: FeedStuff(); return false;
    case kF2: PushName(PreviousCommand(), true); return false;
    case kF5: PushName(NextCommand(), true); return false;
    case kF4:
      RunPreviousDirectoryHook();
      DrawPrompt();
      RedrawField(cl.promptLength + 1, PromptRow(), 78 - cl.promptLength);
      return false;
    case kF6:
      if (CurrentHostName(name)) PushNameAtCursor(" ", HostNameBody(name));
      return false;
    case kF7:
      if (CurrentHostName(name)) {
        const std::string ext = HostNameExt(name);
        if (ext.empty()) PushName(" ");
        else PushNameAtCursor("", ext, " ");
      }
      return false;
    case kF8:
      if (CurrentHostName(name)) PushNameAtCursor("", name, " ");
      return false;
    case kF9:
      if (PanelHostDirBytes(name)) PushNameAtCursor("", name);
      return false;
    case kF10:
      DosShell();
      endKey = 13;
      return true;
    default: break;
  }
  if (IsNavigationKey(scan)) {
    const uint8_t attr = TextAttr;
    MoveHighlight(scan);
    TextAttr = attr;
    RedrawField(-1, -1, -1);
  }
  return false;
}

// The line as typed at the prompt; exitKey tells how it ended.
void ReadCommandLine(LongStr& line, uint8_t& exitKey) {
  // Host commands are case-sensitive: the line is taken as typed.
  const uint8_t savedAttr = TextAttr;
  cl.pending.clear();
  TextAttr = LineAttr();
  uint16_t pos = 0, shape = 0;
  SaveCursor(pos, shape);
  RestoreCursor(static_cast<uint16_t>((PromptRow() << 8) | (cl.promptLength + 1)), shape);
  EditLine(line, exitKey, 78 - cl.promptLength, kMaxLine,
           {.scroll = true, .refuseFull = true, .extHook = CommandLineKey});
  cl.pending.clear();
  TextAttr = savedAttr;
}

}  // namespace

void CommandLine() {
  DrawKeyBar(CommandLineKeyLabels);
  ResetBrowse();
  DrawPrompt();
  LongStr line;
  uint8_t exitKey = 0;
  ReadCommandLine(line, exitKey);
  CursorHidden();
  if (exitKey == 27 || TrimRight(line.view()).empty()) return;
  AddToHistory(line.view());
  RunProgram(CommandLineShell(), "/C " + line.str(), false, Settings.waitAfterExec != 0);
}

void RunHighlighted() {
  if (CurrentPanel->count == 0) return;
  const FileEntry& e = FileTable[CurrentIndex()];
  const DosPath dosPath = EntryDosPath(e);
  std::string host;
  if (!HostPathOf(dosPath, host)) host = EntryFileName(e);
  const std::string ext = UpcaseText(e.ext.view());
  const bool wait = Settings.waitAfterExec != 0;
  const bool executable = (e.attr & kAttrDirectory) == 0 && HostIsExecutable(dosPath);
  // An archive opens as a drive of its own, at its root; F4 comes back.
  if (int drive = -1; !executable && HostMapArchive(dosPath, drive)) {
    const char letter = static_cast<char>('A' + drive);
    DosChDir(std::string{letter, ':', '\\'});
    if (ChangeDrive(letter)) RereadDirectory();
    return;
  }
  std::string opener;
  const bool canOpen = HostWindowsVersion >= 4 && HostFindProgram("xdg-open", opener);
  if (!executable && ext != ".BAT" && !canOpen) {
    ShowMessage(MessageColors, "DOS only runs COM, EXE or BAT files.", "", "Execution terminated.");
    return;
  }
  // The shell gets the file's exact host bytes through its environment, never as text.
  std::string bytes;
  if (!HostPathBytes(dosPath, bytes)) bytes = Cp437ToUtf8(host);
  const HostEnvValues values = {{"QUIM_PATH", bytes}};
  const std::string shell = CommandLineShell();
  if (executable) {
    if (Settings.swapCode) RunProgram(shell, "/C \"${QUIM_PATH}\"", false, wait, values);
    else RunProgram(host, "", false, wait);
  } else if (ext == ".BAT") {
    RunProgram(shell, "/C " + ShellQuote(shell) + " \"${QUIM_PATH}\"", false, wait, values);
  } else {
    RunProgram(shell, "/C xdg-open \"${QUIM_PATH}\"", false, wait, values);
  }
}

}  // namespace quim
