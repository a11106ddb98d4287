#include "exec/shell_quote.h"

#include <vector>

#include "platform/cp437.h"
#include "platform/dos_calls.h"
#include "platform/process/host_exec.h"

namespace quim {
namespace {

bool IsPlainShellChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_./+-,:@%=").find(ch) != std::string_view::npos;
}

std::size_t BodyEnd(std::string_view hostName) {
  std::size_t dot = hostName.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? hostName.size() : dot;
}

bool AllPlain(std::string_view text) {
  for (char ch : text)
    if (!IsPlainShellChar(ch)) return false;
  return true;
}

std::string Octal(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    out += '\\';
    out += static_cast<char>('0' + (c >> 6));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
  }
  return out;
}

// Literal text inside the given place (quotes of the place not included).
std::string Escaped(std::string_view text, ShellPlace place) {
  std::string out;
  for (char ch : text) {
    if (place == ShellPlace::kInSingle && ch == '\'') out += "'\\''";
    else if (place == ShellPlace::kInDouble && std::string_view("\\\"$`").find(ch) != std::string_view::npos)
      out += '\\', out += ch;
    else out += ch;
  }
  return out;
}

// Host bytes that CP437 cannot carry: printf makes them when the command runs. Command
// substitution drops trailing newlines, so those stay literal newlines.
std::string RawPiece(std::string_view bytes, ShellPlace place) {
  std::size_t keep = bytes.size();
  while (keep > 0 && bytes[keep - 1] == '\n') --keep;
  std::string out;
  if (keep > 0) {
    const std::string printed = "$(printf '" + Octal(bytes.substr(0, keep)) + "')";
    if (place == ShellPlace::kBare) out += '"' + printed + '"';
    else if (place == ShellPlace::kInDouble) out += printed;
    else out += "'\"" + printed + "\"'";
  }
  const std::string newlines(bytes.size() - keep, '\n');
  if (!newlines.empty()) out += place == ShellPlace::kBare ? "'" + newlines + "'" : newlines;
  return out;
}

}  // namespace

std::string ShellQuote(std::string_view text) {
  bool plain = !text.empty();
  for (char ch : text) plain = plain && IsPlainShellChar(ch);
  if (plain) return std::string(text);
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') out += "'\\''";
    else out += ch;
  }
  out += '\'';
  return out;
}

ShellSpot ShellSpotAfter(std::string_view text) {
  // A stack of places: $( ) and ` ` open a fresh one.
  struct Frame {
    ShellPlace place;
    char closer;  // ')' or '`' for a command substitution, 0 for the outermost
    int parens;
  };
  std::vector<Frame> frames{{ShellPlace::kBare, 0, 0}};
  bool wordStart = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    Frame& f = frames.back();
    if (f.place == ShellPlace::kInSingle) {
      if (c == '\'') f.place = ShellPlace::kBare;
      else wordStart = false;
      continue;
    }
    if (c == '\\') {
      ++i;
      wordStart = false;
      continue;
    }
    if (c == '$' && i + 1 < text.size() && text[i + 1] == '(') {
      ++i;
      frames.push_back({ShellPlace::kBare, ')', 0});
      wordStart = true;
      continue;
    }
    if (c == '`') {
      if (f.closer == '`') {
        frames.pop_back();
        wordStart = false;
      } else {
        frames.push_back({ShellPlace::kBare, '`', 0});
        wordStart = true;
      }
      continue;
    }
    if (f.place == ShellPlace::kInDouble) {
      if (c == '"') f.place = ShellPlace::kBare;
      else wordStart = false;
      continue;
    }
    switch (c) {
      case '\'': f.place = ShellPlace::kInSingle; break;
      case '"': f.place = ShellPlace::kInDouble; break;
      case '(': ++f.parens; wordStart = true; break;
      case ')':
        if (f.closer == ')' && f.parens == 0) frames.pop_back();
        else if (f.parens > 0) --f.parens;
        wordStart = false;
        break;
      case ' ': case '\t': case '\n': case ';': case '|': case '&': case '<': case '>':
        wordStart = true;
        break;
      default: wordStart = false; break;
    }
  }
  int backquotes = 0;
  for (const Frame& f : frames) backquotes += f.closer == '`';
  return ShellSpot{frames.back().place, wordStart, backquotes};
}

namespace {

std::string WordFor(const std::vector<HostTextRun>& runs, ShellPlace place) {
  std::string out;
  if (place != ShellPlace::kBare) {
    for (const HostTextRun& r : runs) out += r.raw ? RawPiece(r.text, place) : Escaped(r.text, place);
    return out;
  }
  if (runs.empty()) return "''";
  for (const HostTextRun& r : runs) {
    if (r.raw) out += RawPiece(r.text, ShellPlace::kBare);
    else if (AllPlain(r.text)) out += r.text;
    else out += "'" + Escaped(r.text, ShellPlace::kInSingle) + "'";
  }
  return out;
}

}  // namespace

std::string ShellWordAt(std::string_view hostBytes, ShellSpot spot) {
  std::string bytes(hostBytes);
  if (spot.wordStart && !bytes.empty() && bytes[0] == '-') bytes.insert(0, "./");
  std::string word = WordFor(SplitHostText(bytes), spot.place);
  for (int level = 0; level < spot.backquotes; ++level) {
    std::string escaped;
    for (char c : word) {
      if (c == '\\' || c == '`' || c == '$') escaped += '\\';
      escaped += c;
    }
    word = escaped;
  }
  return word;
}

std::string HostNameBody(std::string_view hostName) {
  return std::string(hostName.substr(0, BodyEnd(hostName)));
}

std::string HostNameExt(std::string_view hostName) {
  return std::string(hostName.substr(BodyEnd(hostName)));
}

std::string EntryDosPath(const FileEntry& entry) {
  std::string dir = CurrentPanel->path.str();
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir + EntryCallName(entry);
}

bool PanelHostDirBytes(std::string& dir) {
  if (!HostPathBytes(CurrentPanel->path.view(), dir)) return false;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return true;
}

bool EntryHostBytes(const FileEntry& entry, std::string& name) {
  std::string full;
  if (!HostPathBytes(EntryDosPath(entry), full)) return false;
  std::size_t slash = full.rfind('/');
  name = slash == std::string::npos ? full : full.substr(slash + 1);
  return true;
}

}  // namespace quim
