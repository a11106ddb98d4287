#include "exec/shell_quote.h"

#include <vector>

#include "platform/cp437.h"
#include "platform/dos_calls.h"
#include "platform/process/host_exec.h"

namespace quim {
namespace {

// Tests plain ASCII ranges, so bytes above 127 count as special and get quoted.
bool IsPlainShellChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_./+-,:@%=").find(ch) != std::string_view::npos;
}

// "a.tar.gz" splits at 5 into "a.tar" and ".gz". With no dot, or only a leading one, the whole
// name is body.
std::size_t BodyEnd(std::string_view hostName) {
  std::size_t dot = hostName.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? hostName.size() : dot;
}

bool AllPlain(std::string_view text) {
  for (char ch : text)
    if (!IsPlainShellChar(ch)) return false;
  return true;
}

// Always three digits, so a digit that follows cannot be read into the escape: 0xE9 gives \351.
// The unsigned cast keeps high bytes from going negative in the shift.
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
    // A single-quoted string cannot hold a quote, so it is closed, an escaped quote added and the
    // string reopened: it's becomes it'\''s.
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
    // The double quotes stop the shell from splitting or globbing the result. Inside single quotes
    // nothing expands, so that string is closed around the piece and reopened after it.
    if (place == ShellPlace::kBare) out += '"' + printed + '"';
    else if (place == ShellPlace::kInDouble) out += printed;
    else out += "'\"" + printed + "\"'";
  }
  const std::string newlines(bytes.size() - keep, '\n');
  // A bare newline would end the command, so outside quotes it gets its own.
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

namespace {

// ---- Reading a shell text up to a spot ---------------------------------------------------

enum class Kind { kCmd, kDouble, kSingle, kAnsi, kParam, kArith };

struct Frame {
  Kind kind = Kind::kCmd;
  char closer = 0;  // kCmd: ')' inside $( ) and ( ), 0 outermost; kArith: ')' or ']'
  int depth = 0;    // kParam: braces open inside; kArith: parentheses open inside
  // kCmd only: the word being read and the simple command it belongs to.
  std::string word;
  bool wordAny = false;  // something of the word read, quotes included
  bool cmdPos = true;    // the word is a command word
  bool comment = false;
  bool test = false;     // inside [[ ]]
  std::string evalWord;  // eval, let, trap...: the command's words are code
  bool declaration = false;  // declare, typeset, local...: -i makes the values arithmetic
};

struct HereDoc {
  std::string delimiter;
  bool stripTabs = false;
};

bool IsAssignment(std::string_view w) {
  const std::size_t eq = w.find('=');
  if (eq == 0 || eq == std::string_view::npos) return false;
  for (std::size_t i = 0; i < eq; ++i) {
    const char c = w[i];
    const bool ok = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Words after which the next word is again a command word.
bool KeepsCommandPosition(std::string_view w) {
  for (std::string_view k : {"if", "then", "else", "elif", "do", "while", "until", "!", "{", "time",
                             "command", "builtin"})
    if (w == k) return true;
  return IsAssignment(w);
}

bool IsDeclaration(std::string_view w) {
  for (std::string_view k : {"declare", "typeset", "local", "export", "readonly"})
    if (w == k) return true;
  return false;
}

class SpotReader {
 public:
  SpotReader(std::string_view text, bool ansi) : t_(text), ansi_(ansi) { st_.push_back(Frame{}); }

  ShellSpot Read() {
    while (i_ < t_.size() && !done_) Step();
    return done_ ? result_ : Finish();
  }

 private:
  char Peek(std::size_t ahead) const { return i_ + ahead < t_.size() ? t_[i_ + ahead] : '\0'; }
  Frame& Top() { return st_.back(); }

  // A character of the word being read.
  void Literal(std::string_view s) {
    if (Top().kind == Kind::kCmd) {
      Top().word += s;
      Top().wordAny = true;
    }
    wordStart_ = false;
  }
  // An opening quote: part of the word, yet the word still begins after it.
  void Open(Kind kind, std::size_t length) {
    if (Top().kind == Kind::kCmd) {
      Top().word += t_.substr(i_, length);
      Top().wordAny = true;
    }
    Frame f;
    f.kind = kind;
    st_.push_back(f);
    i_ += length;
  }
  void OpenCommand(bool substitution) {
    if (substitution) Literal("$(");
    Frame f;
    f.closer = ')';
    st_.push_back(f);
    wordStart_ = true;
  }
  void OpenArithmetic(char closer) {
    Literal("$");
    Frame f;
    f.kind = Kind::kArith;
    f.closer = closer;
    st_.push_back(f);
  }

  bool InDoubleQuotes() const {
    for (auto it = st_.rbegin(); it != st_.rend() && it->kind != Kind::kCmd; ++it)
      if (it->kind == Kind::kDouble) return true;
    return false;
  }

  void Step() {
    const char c = t_[i_];
    switch (Top().kind) {
      case Kind::kSingle:
        if (c == '\'') st_.pop_back();
        else wordStart_ = false;
        ++i_;
        return;
      case Kind::kAnsi:
        if (c == '\\') {
          wordStart_ = false;
          if (i_ + 1 >= t_.size()) escaped_ = true;
          i_ += 2;
          return;
        }
        if (c == '\'') st_.pop_back();
        else wordStart_ = false;
        ++i_;
        return;
      case Kind::kDouble:
        if (c == '\\') return Backslash();
        if (c == '"') {
          st_.pop_back();
          ++i_;
          return;
        }
        if (c == '$') return Dollar();
        if (c == '`') return Backquote();
        wordStart_ = false;
        ++i_;
        return;
      case Kind::kParam:
        if (c == '\\') return Backslash();
        if (c == '$') return Dollar();
        if (c == '`') return Backquote();
        if (c == '\'') return Open(Kind::kSingle, 1);
        if (c == '"') return Open(Kind::kDouble, 1);
        if (c == '{') ++Top().depth;
        if (c == '}' && Top().depth-- == 0) st_.pop_back();
        ++i_;
        return;
      case Kind::kArith:
        if (c == '$') return Dollar();
        if (c == '`') return Backquote();
        if (c == '"') return Open(Kind::kDouble, 1);
        if (c == '(') ++Top().depth;
        if (c == ')' && Top().closer == ')' && Top().depth-- == 0) {
          st_.pop_back();
          i_ += Peek(1) == ')' ? 2 : 1;
          return;
        }
        if (c == ']' && Top().closer == ']' && Top().depth == 0) st_.pop_back();
        ++i_;
        return;
      case Kind::kCmd: return Command(c);
    }
  }

  void Backslash() {
    if (i_ + 1 >= t_.size()) {
      escaped_ = true;
      ++i_;
      return;
    }
    if (t_[i_ + 1] != '\n') Literal(t_.substr(i_, 2));  // \ and a line break: no character
    i_ += 2;
  }

  void Dollar() {
    const char next = Peek(1);
    if (next == '(' && Peek(2) == '(') {
      OpenArithmetic(')');
      i_ += 3;
    } else if (next == '(') {
      OpenCommand(true);
      i_ += 2;
    } else if (next == '[') {
      OpenArithmetic(']');
      i_ += 2;
    } else if (next == '{') {
      Open(Kind::kParam, 2);
    } else {
      Literal("$");
      ++i_;
    }
  }

  // ` ... `: a closed one is part of the word; an open one holds the spot, and its text is
  // read again as the shell reads it inside.
  void Backquote() {
    std::size_t j = i_ + 1;
    while (j < t_.size() && t_[j] != '`') j += t_[j] == '\\' ? 2 : 1;
    if (j < t_.size()) {
      Literal("``");
      i_ = j + 1;
      return;
    }
    const bool inDouble = InDoubleQuotes();
    std::string inner;
    bool lone = false;
    for (std::size_t k = i_ + 1; k < t_.size();) {
      if (t_[k] != '\\') {
        inner += t_[k++];
      } else if (k + 1 >= t_.size()) {
        inner += '\\';
        lone = true;
        ++k;
      } else {
        const char d = t_[k + 1];
        if (d != '\\' && d != '`' && d != '$' && !(inDouble && d == '"')) inner += '\\';
        inner += d;
        k += 2;
      }
    }
    result_ = SpotReader(inner, ansi_).Read();
    result_.backquotes.insert(result_.backquotes.begin(), ShellBackquote{inDouble, lone});
    const ShellSpot here = Finish();
    if (here.place == ShellPlace::kCode) {
      result_.place = ShellPlace::kCode;
      result_.code = here.code;
    }
    result_.uncertain = result_.uncertain || here.uncertain;
    done_ = true;
  }

  void EndWord() {
    Frame& f = Top();
    if (f.wordAny) {
      const std::string& w = f.word;
      if (f.test) {
        if (w == "]]") f.test = false;
      } else if (f.declaration && w.size() > 1 && w[0] == '-' && w.find('i') != std::string::npos) {
        f.evalWord = "declare -i";  // values of integer variables are arithmetic
      } else if (f.cmdPos) {
        if (w == "[[") f.test = true;
        else if (w == "eval" || w == "let" || w == "trap" || w == "integer") f.evalWord = w;
        else if (IsDeclaration(w)) f.declaration = true;
        // Its patterns end in ')', which inside $( ) cannot be told from the end.
        else if (w == "case" && f.closer == ')') uncertain_ = true;
        f.cmdPos = KeepsCommandPosition(w);
      }
    }
    f.word.clear();
    f.wordAny = false;
    wordStart_ = true;
  }

  void NewCommand() {
    Frame& f = Top();
    f.cmdPos = true;
    f.evalWord.clear();
    f.declaration = false;
    wordStart_ = true;
  }

  void Command(char c) {
    Frame& f = Top();
    if (f.comment) {
      if (c == '\n') {
        f.comment = false;
        return Newline();
      }
      ++i_;
      return;
    }
    // Inside [[ ]] parentheses, && and || and < > are its own operators.
    if (f.test && std::string_view("()<>;&|").find(c) != std::string_view::npos) {
      EndWord();
      ++i_;
      return;
    }
    switch (c) {
      case '\\': return Backslash();
      case '\'': return Open(Kind::kSingle, 1);
      case '"': return Open(Kind::kDouble, 1);
      case '$':
        if (ansi_ && Peek(1) == '\'') return Open(Kind::kAnsi, 2);
        if (Peek(1) == '"') return Open(Kind::kDouble, 2);
        return Dollar();
      case '`': return Backquote();
      case '#':
        if (f.wordAny) break;
        f.comment = true;
        ++i_;
        return;
      case ' ': case '\t':
        EndWord();
        ++i_;
        return;
      case '\n':
        EndWord();
        return Newline();
      case ';': case '&': case '|':
        EndWord();
        NewCommand();
        ++i_;
        return;
      case '(':
        EndWord();
        if (Peek(1) == '(') {  // (( )) and for (( )): arithmetic
          OpenArithmetic(')');
          i_ += 2;
          return;
        }
        OpenCommand(false);
        ++i_;
        return;
      case ')':
        EndWord();
        if (f.closer == ')') st_.pop_back();
        else NewCommand();  // a pattern of case
        wordStart_ = false;
        ++i_;
        return;
      case '<': case '>':
        EndWord();
        if (c == '<' && Peek(1) == '<' && Peek(2) != '<') return HereDocument();
        i_ += Peek(1) == '&' || Peek(1) == '|' || Peek(1) == c ? 2 : 1;
        if (c == '<' && t_[i_ - 1] == '<' && Peek(0) == '<') ++i_;  // <<< a word
        return;
      default: break;
    }
    Literal(t_.substr(i_, 1));
    ++i_;
  }

  // << WORD: the lines after the next line break are the document's, up to WORD alone.
  void HereDocument() {
    i_ += 2;
    HereDoc doc;
    if (Peek(0) == '-') {
      doc.stripTabs = true;
      ++i_;
    }
    while (Peek(0) == ' ' || Peek(0) == '\t') ++i_;
    bool any = false;
    while (i_ < t_.size() && std::string_view(" \t\n;&|<>()").find(t_[i_]) == std::string_view::npos) {
      any = true;
      const char c = t_[i_];
      if (c == '\'' || c == '"') {
        const std::size_t close = t_.find(c, i_ + 1);
        if (close == std::string_view::npos) break;
        doc.delimiter += t_.substr(i_ + 1, close - i_ - 1);
        i_ = close + 1;
      } else if (c == '\\' && i_ + 1 < t_.size()) {
        doc.delimiter += t_[i_ + 1];
        i_ += 2;
      } else {
        doc.delimiter += c;
        ++i_;
      }
    }
    // The spot in (or right before) the delimiter: what goes there is the delimiter.
    if (i_ >= t_.size() || !any) uncertain_ = true;
    if (i_ < t_.size() && (t_[i_] == '\'' || t_[i_] == '"')) {
      uncertain_ = true;
      i_ = t_.size();
    }
    docs_.push_back(doc);
    wordStart_ = true;
  }

  void Newline() {
    ++i_;
    NewCommand();
    for (const HereDoc& doc : docs_) {
      for (;;) {
        const std::size_t end = t_.find('\n', i_);
        if (end == std::string_view::npos) {
          result_ = ShellSpot{};
          result_.place = ShellPlace::kCode;
          result_.code = "a here-document";
          done_ = true;
          return;
        }
        std::string_view line = t_.substr(i_, end - i_);
        if (doc.stripTabs)
          while (!line.empty() && line[0] == '\t') line.remove_prefix(1);
        i_ = end + 1;
        if (line == doc.delimiter) break;
      }
    }
    docs_.clear();
  }

  ShellSpot Finish() const {
    ShellSpot s;
    const Frame& top = st_.back();
    switch (top.kind) {
      case Kind::kSingle: s.place = ShellPlace::kInSingle; break;
      case Kind::kDouble: s.place = ShellPlace::kInDouble; break;
      case Kind::kAnsi: s.place = ShellPlace::kInAnsi; break;
      default: s.place = top.comment ? ShellPlace::kComment : ShellPlace::kBare; break;
    }
    s.wordStart = wordStart_;
    s.escaped = escaped_;
    s.uncertain = uncertain_;
    for (const Frame& f : st_) {
      if (s.place == ShellPlace::kComment || !s.code.empty()) continue;
      if (f.kind == Kind::kArith) s.code = f.closer == ']' ? "$[ ]" : "$(( ))";
      else if (f.kind == Kind::kParam) s.code = "${ }";
      else if (f.test) s.code = "[[ ]]";
      else if (!f.evalWord.empty()) s.code = f.evalWord;
    }
    // The spot within [[ or eval itself, not yet after it, still counts.
    if (s.place == ShellPlace::kBare && s.code.empty() && top.cmdPos &&
        (top.word == "[[" || top.word == "eval" || top.word == "let"))
      s.code = top.word == "[[" ? "[[ ]]" : top.word;
    if (!s.code.empty()) s.place = ShellPlace::kCode;
    return s;
  }

  std::string_view t_;
  bool ansi_;
  std::size_t i_ = 0;
  std::vector<Frame> st_;
  std::vector<HereDoc> docs_;
  bool wordStart_ = true;
  bool escaped_ = false;
  bool uncertain_ = false;
  bool done_ = false;
  ShellSpot result_;
};

std::string WordFor(const std::vector<HostTextRun>& runs, ShellPlace place) {
  std::string out;
  if (place != ShellPlace::kBare) {
    for (const HostTextRun& r : runs) out += r.raw ? RawPiece(r.text, place) : Escaped(r.text, place);
    return out;
  }
  if (runs.empty()) return "''";
  for (const HostTextRun& r : runs) {
    if (r.raw) out += RawPiece(r.text, ShellPlace::kBare);
    // '=' stays quoted: a leading one is a path search in zsh, and name=value before a
    // command is an assignment.
    else if (AllPlain(r.text) && r.text.find('=') == std::string::npos) out += r.text;
    else out += "'" + Escaped(r.text, ShellPlace::kInSingle) + "'";
  }
  return out;
}

// Text for the inside of backquotes, read there once more by the shell.
std::string Backquoted(std::string word, const ShellSpot& spot) {
  for (auto level = spot.backquotes.rbegin(); level != spot.backquotes.rend(); ++level) {
    std::string escaped = level->backslash ? "\\" : "";
    for (char c : word) {
      if (c == '\\' || c == '`' || c == '$' || (level->inDouble && c == '"')) escaped += '\\';
      escaped += c;
    }
    word = escaped;
  }
  return word;
}

}  // namespace

ShellSpot ShellSpotAfter(std::string_view text, bool ansiQuotes) {
  return SpotReader(text, ansiQuotes).Read();
}

std::string ShellReferenceAt(std::string_view variable, const ShellSpot& spot) {
  const std::string v = "${" + std::string(variable) + "}";
  // A backslash before the spot would take the reference's first character: a second one
  // makes the pair a backslash of its own.
  const std::string lead = spot.escaped ? "\\" : "";
  std::string ref;
  switch (spot.place) {
    case ShellPlace::kBare: ref = lead + "\"" + v + "\""; break;
    case ShellPlace::kInDouble: ref = lead + v; break;
    case ShellPlace::kInSingle: ref = "'\"" + v + "\"'"; break;
    case ShellPlace::kInAnsi: ref = lead + "'\"" + v + "\"$'"; break;
    case ShellPlace::kComment: ref = "\"" + v + "\""; break;
    case ShellPlace::kCode: return "";
  }
  return Backquoted(ref, spot);
}

bool ShellWordAt(std::string_view hostBytes, const ShellSpot& spot, std::string& word) {
  word.clear();
  if (spot.place == ShellPlace::kCode || spot.uncertain) return false;
  std::string bytes(hostBytes);
  if (spot.wordStart && !spot.escaped && spot.place != ShellPlace::kComment && !bytes.empty() &&
      bytes[0] == '-')
    bytes.insert(0, "./");
  const std::vector<HostTextRun> runs = SplitHostText(bytes);
  const std::string lead = spot.escaped ? "\\" : "";
  switch (spot.place) {
    case ShellPlace::kBare: word = lead + WordFor(runs, ShellPlace::kBare); break;
    case ShellPlace::kInDouble: word = lead + WordFor(runs, ShellPlace::kInDouble); break;
    case ShellPlace::kInSingle: word = WordFor(runs, ShellPlace::kInSingle); break;
    // Closed and opened again, which reads the same whether the shell knows $'...' or not.
    case ShellPlace::kInAnsi: word = lead + "'" + WordFor(runs, ShellPlace::kBare) + "$'"; break;
    case ShellPlace::kComment:
      for (char c : WordFor(runs, ShellPlace::kBare)) word += c == '\n' ? std::string("\\n") : std::string(1, c);
      break;
    case ShellPlace::kCode: return false;
  }
  word = Backquoted(word, spot);
  return true;
}

std::string HostNameBody(std::string_view hostName) {
  return std::string(hostName.substr(0, BodyEnd(hostName)));
}

std::string HostNameExt(std::string_view hostName) {
  return std::string(hostName.substr(BodyEnd(hostName)));
}

DosPath EntryDosPath(const FileEntry& entry) {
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
