#include "exec/user_keys.h"

#include <cstdlib>
#include <vector>

#include "app/settings.h"
#include "base/strings.h"
#include "dos/number_format.h"
#include "dos/temp_names.h"
#include "exec/run_program.h"
#include "exec/shell_quote.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "platform/cp437.h"
#include "platform/dos_calls.h"
#include "platform/process/host_exec.h"
#include "tui/colors.h"
#include "tui/input_box.h"
#include "tui/key_bar.h"
#include "tui/window.h"

namespace quim {
namespace {

// The working text as pieces: what the user stored, the answer to "[?]", and what a
// placeholder inserted. Placeholders are looked for in stored pieces only, so a file named
// "[=]" or an answer holding "[F]" cannot change what the command does.
enum class PieceKind { kStored, kAnswer, kInserted };
struct Piece {
  std::string text;
  PieceKind kind = PieceKind::kStored;
};
using Pieces = std::vector<Piece>;

bool Contains(const Pieces& pieces, std::string_view placeholder) {
  for (const Piece& p : pieces)
    if (p.kind == PieceKind::kStored && p.text.find(placeholder) != std::string::npos) return true;
  return false;
}

// Replaces the first occurrence by the piece that make(text before it) gives; false when
// there is none.
template <typename Make>
bool ReplaceFirstWith(Pieces& pieces, std::string_view placeholder, PieceKind kind, Make make) {
  std::string before;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::size_t at = pieces[i].kind == PieceKind::kStored ? pieces[i].text.find(placeholder)
                                                           : std::string::npos;
    if (at == std::string::npos) {
      before += pieces[i].text;
      continue;
    }
    Piece head{pieces[i].text.substr(0, at)};
    Piece tail{pieces[i].text.substr(at + placeholder.size())};
    Piece middle{make(before + head.text), kind};
    pieces.erase(pieces.begin() + static_cast<long>(i));
    pieces.insert(pieces.begin() + static_cast<long>(i), {head, middle, tail});
    return true;
  }
  return false;
}

// A relative name as an argument: never taken for an option.
std::string NotAnOption(std::string name) {
  if (!name.empty() && name[0] == '-') name.insert(0, "./");
  return name;
}

// What the placeholders of one expansion give: the environment values, or in the shown
// form (the question's prompt) the names themselves, quoted for where they land.
struct Expansion {
  bool shown = false;
  bool ansiQuotes = false;
  HostEnvValues values;
  std::string codeAt;
};

// A host name or path as a reference to a variable of the child's environment, fitted to
// the place in the shell text where it lands. relative: a name without its directory, which
// standing alone as a word that begins with '-' is given as ./-name, never an option.
bool ReplaceName(Pieces& pieces, std::string_view placeholder, const char* variable,
                 const std::string& hostBytes, bool relative, Expansion& x) {
  return ReplaceFirstWith(pieces, placeholder, PieceKind::kInserted, [&](const std::string& before) {
    const ShellSpot spot = ShellSpotAfter(before, x.ansiQuotes);
    if (spot.place == ShellPlace::kCode && x.codeAt.empty()) x.codeAt = spot.code;
    if (x.shown) {
      std::string word;
      return ShellWordAt(hostBytes, spot, word) ? word : std::string(placeholder);
    }
    const bool alone = relative && spot.wordStart && !spot.escaped;
    x.values.push_back(HostEnvValue{variable, alone ? NotAnOption(hostBytes) : hostBytes});
    return ShellReferenceAt(variable, spot);
  });
}

bool ReplaceText(Pieces& pieces, std::string_view placeholder, const std::string& text, PieceKind kind) {
  return ReplaceFirstWith(pieces, placeholder, kind, [&](const std::string&) { return text; });
}

std::string Joined(const Pieces& pieces) {
  std::string s;
  for (const Piece& p : pieces) s += p.text;
  return s;
}

// The list file of this session: made new for each run, never through a link someone
// planted under its name; a name someone else holds is passed by for the next number.
struct ListFileState {
  LongStr path;  // the one made last, "" before the first
};
ListFileState lf;

LongStr NextListName(const LongStr& path) {
  const std::string_view p = path.view();
  const std::size_t at = p.rfind("$TD");
  const unsigned number = at == std::string_view::npos ? 0 : static_cast<unsigned>(std::atoi(std::string(p.substr(at + 3)).c_str()));
  const std::string digits = std::to_string((number + 1) % 65535);
  return TempDirectory().str() + "$TD" + std::string(5 - digits.size(), '0') + digits + ".TMP";
}

bool CreateListFile(LongStr& name, uint16_t& handle) {
  // Ours, from the run before (a temporary directory of its own starts afresh).
  if (lf.path.view().substr(0, TempDirectory().size()) != TempDirectory().view()) lf.path = "";
  if (!lf.path.empty()) DosDelete(lf.path.view());
  name = lf.path.empty() ? TempFilePath('D') : lf.path;
  for (int tries = 0; tries < 100; ++tries) {
    if (DosCreatePrivate(name.view(), 0, handle)) {
      if (name.view() == TempFilePath('D').view()) NoteTempFileMade('D');
      lf.path = name;
      return true;
    }
    if (LastDosError != kErrFileExists) return false;
    name = NextListName(name);
  }
  return false;
}

// One line per tagged file (or the current one): with paths, the directory and the name;
// the exact bytes, and a name with a line break in it quoted as one shell word.
bool WriteListFile(bool withPaths, std::string& hostName) {
  std::string dir;
  PanelHostDirBytes(dir);
  std::string text;
  bool anyTagged = CurrentPanel->taggedCount > 0;
  for (int i = 1; i <= CurrentPanel->count; ++i) {
    const FileEntry& e = FileTable[i];
    if (anyTagged ? (e.flags & kFlagTagged) == 0 : i != CurrentIndex()) continue;
    std::string host;
    if (!EntryHostBytes(e, host)) continue;
    host = withPaths ? dir + host : NotAnOption(host);
    text += host.find_first_of("\r\n") == std::string::npos ? host : ShellQuote(host);
    text += '\n';
  }
  LongStr name;
  uint16_t handle = 0;
  bool ok = CreateListFile(name, handle);
  if (ok) {
    uint32_t done = 0;
    ok = DosWrite(handle, text.data(), static_cast<uint32_t>(text.size()), done) &&
         done == text.size();
    const uint16_t err = LastDosError;
    ok = DosClose(handle) && ok;
    if (err != 0) LastDosError = err;
  }
  if (!ok) {
    const uint16_t err = LastDosError != 0 ? LastDosError : uint16_t{kErrDiskFull};
    ShowMessage(MessageColors, "Can't create temporary file", name.view(), ExecErrorText(err));
  }
  if (!HostPathBytes(name.view(), hostName)) hostName = Cp437ToUtf8(name.view());
  return ok;
}

// A list file under a name other than the one the exit removes goes once the command has
// ended.
void DropStrayListFile() {
  if (lf.path.empty() || lf.path.view() == TempFilePath('D').view()) return;
  DosDelete(lf.path.view());
  lf.path = "";
}

bool Exists(const FileEntry& e) {
  uint8_t attr = 0;
  return DosGetAttr(EntryDosPath(e), attr);
}

// After a run that did not read the directory again: the table follows what the command
// did to the files.
void UpdateTableAfterRun(bool listFileUsed) {
  if (CurrentPanel->taggedCount > 0) {
    for (int i = CurrentPanel->count; i >= 1; --i) {
      FileEntry& e = FileTable[i];
      if ((e.flags & kFlagTagged) == 0) continue;
      if (!Exists(e)) {
        RemoveEntry(i);
      } else if (listFileUsed) {
        e.flags = static_cast<uint16_t>((e.flags & ~kFlagTagged) | kFlagWasTagged);
      }
    }
  } else if (CurrentPanel->count > 0 && !Exists(FileTable[CurrentIndex()])) {
    RemoveEntry(CurrentIndex());
  }
  RecountTotals();
}

}  // namespace

void RefreshUserKeyLabels() {
  for (int k = 1; k <= kUserKeys; ++k) {
    MainAltKeyLabels[k] = Settings.altLabels[static_cast<std::size_t>(k - 1)];
    MainShiftKeyLabels[k] = Settings.shiftLabels[static_cast<std::size_t>(k - 1)];
  }
}

namespace {

// Every placeholder but "[?]"; the list file is written only when the run is real (the
// question shows the text before anything is written).
void ExpandNames(Pieces& pieces, Expansion& x, bool& listFileUsed) {
  listFileUsed = false;
  std::string dir;
  const bool haveDir = PanelHostDirBytes(dir);
  if (CurrentPanel->count > 0) {
    const FileEntry& e = FileTable[CurrentIndex()];
    std::string name;
    if (!EntryHostBytes(e, name)) name = Cp437ToUtf8(EntryFileName(e));
    ReplaceName(pieces, "[!]", "QUIM_PATH", dir + name, false, x);
    ReplaceName(pieces, "[F]", "QUIM_FILE", name, true, x);
    ReplaceName(pieces, "[N]", "QUIM_NAME", HostNameBody(name), true, x);
    ReplaceName(pieces, "[E]", "QUIM_EXT", HostNameExt(name), true, x);
    const bool withPaths = Contains(pieces, "[*]");
    if (withPaths || Contains(pieces, "[\\]")) {
      std::string list;
      if (!x.shown && x.codeAt.empty()) {
        WriteListFile(withPaths, list);
        listFileUsed = true;
      } else if (!HostPathBytes(TempFilePath('D').view(), list)) {
        list = Cp437ToUtf8(TempFilePath('D').view());
      }
      ReplaceName(pieces, withPaths ? "[*]" : "[\\]", "QUIM_LIST", list, false, x);
    }
  }
  if (haveDir) ReplaceName(pieces, "[=]", "QUIM_DIR", dir, false, x);
}

}  // namespace

bool ExpandUserKey(std::string_view command, bool useLfn, bool ansiQuotes, UserKeyCommand& out) {
  out = UserKeyCommand{};
  std::string stored(command);
  // With the long-name flag, pairs of adjacent double quotes in the stored text go.
  if (useLfn)
    for (std::size_t at; (at = stored.find("\"\"")) != std::string::npos;) stored.erase(at, 2);
  Pieces pieces{Piece{stored}};
  // The text as the user sees it: refused before anything is asked or written.
  Pieces shown = pieces;
  Expansion look;
  look.shown = true;
  look.ansiQuotes = ansiQuotes;
  bool unused = false;
  ExpandNames(shown, look, unused);
  if (!look.codeAt.empty()) {
    out.codeAt = look.codeAt;
    return false;
  }
  if (Contains(pieces, "[?]")) {
    ReplaceText(shown, "[?]", "", PieceKind::kAnswer);
    LongStr answer;
    InputField(answer, 79, "Run " + Joined(shown) + " with:", "", false);
    if (LastKey == 27) return false;
    // The answer is shell text of the user's own; names after it are quoted for where
    // it leaves them.
    ReplaceText(pieces, "[?]", answer.str(), PieceKind::kAnswer);
  }
  Expansion run;
  run.ansiQuotes = ansiQuotes;
  ExpandNames(pieces, run, out.listFileUsed);
  out.codeAt = run.codeAt;
  if (!out.codeAt.empty()) return false;
  out.text = Joined(pieces);
  out.values = std::move(run.values);
  return true;
}

void RunUserKey(std::string_view label, std::string_view command, bool wait, bool useLfn) {
  (void)label;
  if (command.empty()) {
    ShowMessage(MessageColors, "", "Command line is empty.", "");
    return;
  }
  UserKeyCommand run;
  if (!ExpandUserKey(command, useLfn, HostShellKnowsAnsiQuotes(kKeyShell), run)) {
    if (!run.codeAt.empty())
      ShowMessage(MessageColors, "A file name would be read as a command here:",
                  "the shell evaluates the text of " + run.codeAt + ".", "Execution terminated.");
    return;
  }
  const std::string shell = kKeyShell;
  const std::size_t length = shell.size() + 3 + run.text.size();
  if (length > kMaxUserCommand) {
    ShowMessage(MessageColors, "Length of commandline " + NumStr(static_cast<int64_t>(length), 3).str() + " chars",
                "exeeds command line length limit (" + std::to_string(kMaxUserCommand) + " chars).",
                "");
    DropStrayListFile();
    return;
  }
  RunOutcome outcome = RunProgram(shell, "/C " + run.text, false, wait, run.values);
  DropStrayListFile();
  if (outcome != RunOutcome::kRescanned) UpdateTableAfterRun(run.listFileUsed);
  RedrawMainScreen();
}

bool RunUserKeyForScan(uint8_t scan) {
  bool alt;
  int index;
  if (scan >= 0x54 && scan <= 0x5D) alt = false, index = scan - 0x54;
  else if (scan == 0x87 || scan == 0x88) alt = false, index = scan - 0x87 + 10;
  else if (scan >= 0x68 && scan <= 0x71) alt = true, index = scan - 0x68;
  else if (scan == 0x8B || scan == 0x8C) alt = true, index = scan - 0x8B + 10;
  else return false;
  const std::size_t k = static_cast<std::size_t>(index);
  if (alt)
    RunUserKey(Settings.altLabels[k].view(), Settings.altCommands[k].view(), Settings.altWait[k] != 0,
               Settings.altUseLfn[k] != 0);
  else
    RunUserKey(Settings.shiftLabels[k].view(), Settings.shiftCommands[k].view(),
               Settings.shiftWait[k] != 0, Settings.shiftUseLfn[k] != 0);
  return true;
}

}  // namespace quim
