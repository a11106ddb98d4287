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

// A host name or path, written for the place in the shell text where it lands.
bool ReplaceName(Pieces& pieces, std::string_view placeholder, const std::string& hostBytes) {
  return ReplaceFirstWith(pieces, placeholder, PieceKind::kInserted, [&](const std::string& before) {
    return ShellWordAt(hostBytes, ShellSpotAfter(before));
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

// One line per tagged file (or the current one): with paths, the directory and the name.
bool WriteListFile(bool withPaths, std::string& hostName) {
  const LongStr name = TempFilePath('D');
  std::string dir;
  PanelHostDirBytes(dir);
  std::string text;
  bool anyTagged = CurrentPanel->taggedCount > 0;
  for (int i = 1; i <= CurrentPanel->count; ++i) {
    const FileEntry& e = FileTable[i];
    if (anyTagged ? (e.flags & kFlagTagged) == 0 : i != CurrentIndex()) continue;
    std::string host;
    if (!EntryHostBytes(e, host)) continue;
    // The file holds host bytes: each line one shell word, a bare name never an option.
    if (withPaths) host = dir + host;
    else if (!host.empty() && host[0] == '-') host.insert(0, "./");
    text += ShellQuote(host);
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
  if (!HostPathBytes(name.view(), hostName)) hostName = name.str();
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

namespace {

// Every placeholder but "[?]"; the list file is written only when writeList is set (the
// question shows the text before anything is written).
void ExpandNames(Pieces& pieces, bool writeList, bool& listFileUsed) {
  listFileUsed = false;
  std::string dir;
  const bool haveDir = PanelHostDirBytes(dir);
  if (CurrentPanel->count > 0) {
    const FileEntry& e = FileTable[CurrentIndex()];
    std::string name;
    if (!EntryHostBytes(e, name)) name = EntryFileName(e);
    ReplaceName(pieces, "[!]", dir + name);
    ReplaceName(pieces, "[F]", name);
    ReplaceName(pieces, "[N]", HostNameBody(name));
    ReplaceName(pieces, "[E]", HostNameExt(name));
    const bool withPaths = Contains(pieces, "[*]");
    if (withPaths || Contains(pieces, "[\\]")) {
      std::string list;
      if (writeList) WriteListFile(withPaths, list);
      else if (!HostPathBytes(TempFilePath('D').view(), list)) list = TempFilePath('D').str();
      ReplaceName(pieces, withPaths ? "[*]" : "[\\]", list);
      listFileUsed = writeList;
    }
  }
  if (haveDir) ReplaceName(pieces, "[=]", dir);
}

}  // namespace

bool ExpandUserKey(std::string_view command, bool useLfn, std::string& text, bool& listFileUsed) {
  listFileUsed = false;
  std::string stored(command);
  // With the long-name flag, pairs of adjacent double quotes in the stored text go.
  if (useLfn)
    for (std::size_t at; (at = stored.find("\"\"")) != std::string::npos;) stored.erase(at, 2);
  Pieces pieces{Piece{stored}};
  if (Contains(pieces, "[?]")) {
    Pieces shown = pieces;
    bool unused = false;
    ExpandNames(shown, false, unused);
    ReplaceText(shown, "[?]", "", PieceKind::kAnswer);
    LongStr answer;
    InputField(answer, 79, "Run " + Joined(shown) + " with:", "", false);
    if (LastKey == 27) return false;
    // The answer is shell text of the user's own; names after it are quoted for where
    // it leaves them.
    ReplaceText(pieces, "[?]", answer.str(), PieceKind::kAnswer);
  }
  ExpandNames(pieces, true, listFileUsed);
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
