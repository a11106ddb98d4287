#include "exec/user_keys.h"

#include <vector>

#include "app/settings.h"
#include "base/strings.h"
#include "dos/number_format.h"
#include "dos/temp_names.h"
#include "exec/run_program.h"
#include "exec/shell_quote.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "platform/dos_calls.h"
#include "platform/host_exec.h"
#include "tui/colors.h"
#include "tui/input_box.h"
#include "tui/key_bar.h"
#include "tui/window.h"

namespace quim {
namespace {

// The working text as pieces: what the user stored, and what a placeholder inserted.
// Placeholders are looked for in stored pieces only, so a file named "[=]" or one whose
// quoted name sits next to another cannot change what the command does.
struct Piece {
  std::string text;
  bool inserted = false;
  bool quoted = false;  // inserted text that ShellQuote put in quotes
};
using Pieces = std::vector<Piece>;

bool Contains(const Pieces& pieces, std::string_view placeholder) {
  for (const Piece& p : pieces)
    if (!p.inserted && p.text.find(placeholder) != std::string::npos) return true;
  return false;
}

// Replaces the first occurrence; false when there is none.
bool ReplaceFirst(Pieces& pieces, std::string_view placeholder, const std::string& value,
                  bool quoted) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].inserted) continue;
    std::size_t at = pieces[i].text.find(placeholder);
    if (at == std::string::npos) continue;
    Piece before{pieces[i].text.substr(0, at)};
    Piece after{pieces[i].text.substr(at + placeholder.size())};
    Piece middle{value, true, quoted};
    pieces.erase(pieces.begin() + static_cast<long>(i));
    pieces.insert(pieces.begin() + static_cast<long>(i), {before, middle, after});
    return true;
  }
  return false;
}

std::string Joined(const Pieces& pieces) {
  std::string s;
  for (const Piece& p : pieces) s += p.text;
  return s;
}

// A quoted name written inside double quotes ("[F]") keeps its own quotes only; with the
// long-name flag, pairs of adjacent double quotes in the stored text go as well.
void DropExtraQuotes(Pieces& pieces, bool useLfn) {
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    Piece& l = pieces[i - 1];
    Piece& r = pieces[i + 1];
    if (!pieces[i].quoted || l.inserted || r.inserted) continue;
    if (!l.text.empty() && l.text.back() == '"' && !r.text.empty() && r.text.front() == '"') {
      l.text.pop_back();
      r.text.erase(0, 1);
    }
  }
  if (!useLfn) return;
  for (Piece& p : pieces) {
    if (p.inserted) continue;
    std::size_t at;
    while ((at = p.text.find("\"\"")) != std::string::npos) p.text.erase(at, 2);
  }
}

Piece Quoted(const std::string& hostText) {
  std::string q = ShellQuote(hostText);
  return Piece{q, true, q != hostText};
}

bool ReplaceQuoted(Pieces& pieces, std::string_view placeholder, const std::string& hostText) {
  Piece p = Quoted(hostText);
  return ReplaceFirst(pieces, placeholder, p.text, p.quoted);
}

// One line per tagged file (or the current one): with paths, the directory and the name.
bool WriteListFile(bool withPaths, std::string& hostName) {
  const LongStr name = TempFilePath('D');
  std::string dir;
  PanelHostDir(dir);
  std::string text;
  bool anyTagged = CurrentPanel->taggedCount > 0;
  for (int i = 1; i <= CurrentPanel->count; ++i) {
    const FileEntry& e = FileTable[i];
    if (anyTagged ? (e.flags & kFlagTagged) == 0 : i != CurrentIndex()) continue;
    std::string host;
    if (!EntryHostName(e, host)) continue;
    text += ShellQuote(withPaths ? dir + host : host);
    text += '\n';
  }
  uint16_t handle = 0;
  bool ok = DosCreate(name.view(), 0, handle, true);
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
  if (!HostPathOf(name.view(), hostName)) hostName = name.str();
  return ok;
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

bool ExpandUserKey(std::string_view command, bool useLfn, std::string& text, bool& listFileUsed) {
  listFileUsed = false;
  Pieces pieces{Piece{std::string(command)}};
  if (CurrentPanel->count > 0) {
    const FileEntry& e = FileTable[CurrentIndex()];
    std::string dir, name;
    PanelHostDir(dir);
    if (!EntryHostName(e, name)) name = EntryDosName(e);
    ReplaceQuoted(pieces, "[!]", dir + name);
    ReplaceQuoted(pieces, "[F]", name);
    ReplaceQuoted(pieces, "[N]", HostNameBody(name));
    ReplaceQuoted(pieces, "[E]", HostNameExt(name));
    const bool withPaths = Contains(pieces, "[*]");
    if (withPaths || Contains(pieces, "[\\]")) {
      std::string list;
      WriteListFile(withPaths, list);
      ReplaceQuoted(pieces, withPaths ? "[*]" : "[\\]", list);
      listFileUsed = true;
    }
  }
  std::string dir;
  if (PanelHostDir(dir)) ReplaceQuoted(pieces, "[=]", dir);
  DropExtraQuotes(pieces, useLfn);
  if (Contains(pieces, "[?]")) {
    Pieces shown = pieces;
    ReplaceFirst(shown, "[?]", "", false);
    LongStr answer;
    InputField(answer, 79, "Run " + Joined(shown) + " with:", "", false);
    if (LastKey == 27) return false;
    ReplaceFirst(pieces, "[?]", answer.str(), false);
  }
  text = Joined(pieces);
  return true;
}

void RunUserKey(std::string_view label, std::string_view command, bool wait, bool useLfn) {
  (void)label;
  if (command.empty()) {
    ShowMessage(MessageColors, "", "Command line is empty.", "");
    return;
  }
  std::string text;
  bool listFileUsed = false;
  if (!ExpandUserKey(command, useLfn, text, listFileUsed)) return;
  const std::string comspec = ComspecValue();
  const std::size_t length = comspec.size() + 3 + text.size();
  if (length > kMaxUserCommand) {
    ShowMessage(MessageColors, "Length of commandline " + NumStr(static_cast<int64_t>(length), 3).str() + " chars",
                "exeeds command line length limit (" + std::to_string(kMaxUserCommand) + " chars).",
                "");
    return;
  }
  RunOutcome outcome = RunProgram(comspec, "/C " + text, false, wait);
  if (outcome != RunOutcome::kRescanned) UpdateTableAfterRun(listFileUsed);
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
