/*
 * Turns help source text into the bytes of a packed help file, in two steps that CompileHelp
 * chains. Parser walks the source files line by line, translating markup into control bytes, and
 * gathers each topic's lines until the next topic, the next file or the end of input closes it.
 * BuildHelpFile then picks one table of frequent bytes for all topics, packs each text with it
 * into 4-bit codes, and lays out header, names, topic table, index order and texts. Problems are
 * collected as messages in a shared errors list, so a single parse can report several.
 */
#include "help_compiler.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace quim::helpc {
namespace {

// Control bytes of the topic text. Bytes 1 to 3 are taken as well, as the emphasis marks TextLine
// writes, so everything up to kRefText is off limits for literal characters.
constexpr uint8_t kEnd = 0, kRefStart = 4, kRefText = 5, kPageBreak = 12, kLineBreak = 13;

// Parsing state for one run. Topics and errors belong to the caller and are filled through
// references. The collected lines always belong to topics.back(), so CloseTopic must run before
// another topic is pushed.
struct Parser {
  const CompileOptions& options;
  std::vector<Topic>& topics;
  std::vector<std::string>& errors;
  std::vector<std::vector<uint8_t>> lines;  // lines of the open topic, each with its end byte
  std::vector<std::string> lineWhere;
  std::vector<std::pair<uint16_t, std::string>> references;  // target, where

  // Returns nothing, which lets callers write "return Error(...), false" to report and fail in one
  // statement.
  void Error(const std::string& where, const std::string& text) {
    errors.push_back(where + ": " + text);
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  // One text line to topic bytes (without its end byte); false on a markup error.
  bool TextLine(const std::string& line, const std::string& where, std::vector<uint8_t>& out) {
    // A stack with the innermost markup last, so a '}' needs no kind of its own: it closes
    // whatever was opened most recently.
    std::vector<char> open;  // '1'..'3' or '@'
    // Counts only characters that take a column. Markup bytes are left out, so "{1 ab}" counts as
    // 2 although it yields four bytes.
    int shown = 0;
    const int room = options.width - 4;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      uint8_t byte = 0;
      if (c == '\\') {
        if (i + 1 >= line.size()) return Error(where, "'\\' at the end of a line"), false;
        char e = line[++i];
        if (e == 'x') {
          // Both digits are bounds-checked before reading, so an escape cut off by the end of the
          // line gives -1 and an error. \x41 gives 4 * 16 + 1 = 65.
          int hi = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
          int lo = i + 2 < line.size() ? HexDigit(line[i + 2]) : -1;
          if (hi < 0 || lo < 0) return Error(where, "\\x needs two hex digits"), false;
          byte = static_cast<uint8_t>(hi * 16 + lo);
          i += 2;
          // Written raw, such a byte would be read back as markup, a break or the end of the
          // topic.
          if (byte <= kRefText || byte == kPageBreak || byte == kLineBreak)
            return Error(where, "\\x" + line.substr(i - 1, 2) + " is a control byte of the format"), false;
        } else if (e == '\\' || e == '{' || e == '}' || e == '#' || e == '@') {
          byte = static_cast<uint8_t>(e);
        } else {
          return Error(where, std::string("unknown escape \\") + e), false;
        }
      } else if (c == '{') {
        char kind = i + 1 < line.size() ? line[i + 1] : '\0';
        if (kind >= '1' && kind <= '3') {
          if (i + 2 >= line.size() || line[i + 2] != ' ')
            return Error(where, "emphasis is written {1 text}"), false;
          // Cross references share the stack but do not count towards the emphasis depth.
          int depth = static_cast<int>(std::count_if(open.begin(), open.end(),
                                                     [](char k) { return k != '@'; }));
          if (depth >= kMaxEmphasisDepth) return Error(where, "emphasis nested too deep"), false;
          // The same emphasis directly inside itself would read as its end.
          for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if (*it == '@') continue;
            if (*it == kind) return Error(where, "emphasis inside the same emphasis"), false;
            break;
          }
          open.push_back(kind);
          // The same byte opens and closes an emphasis: "{1 a}" becomes 1, 'a', 1. A reader can
          // tell the two apart only by what is currently open.
          out.push_back(static_cast<uint8_t>(kind - '0'));
          // Leaves i on the space after the digit; the loop's own increment then steps to the
          // first character of the text.
          i += 2;
          continue;
        }
        if (kind == '@') {
          if (std::find(open.begin(), open.end(), '@') != open.end())
            return Error(where, "a cross reference inside a cross reference"), false;
          std::size_t j = i + 2;
          unsigned long target = 0;
          // Stopping at six digits keeps the value below 1000000, so it cannot overflow before the
          // range check. A seventh digit fails the test for a space.
          std::size_t digits = 0;
          while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j])) &&
                 digits < 6)
            target = target * 10 + static_cast<unsigned long>(line[j++] - '0'), ++digits;
          if (digits == 0 || target > 65535 || j >= line.size() || line[j] != ' ')
            return Error(where, "a cross reference is written {@N text}"), false;
          // Only noted here, because the target may be defined further down or in a later file.
          // Run checks the list once all sources are read.
          references.emplace_back(static_cast<uint16_t>(target), where);
          open.push_back('@');
          // Start byte, target low byte first, then the text mark: "{@300 More}" gives 4, 44, 1,
          // 5, the four letters and a closing 5.
          out.push_back(kRefStart);
          out.push_back(static_cast<uint8_t>(target & 0xFF));
          out.push_back(static_cast<uint8_t>(target >> 8));
          out.push_back(kRefText);
          i = j;
          continue;
        }
        return Error(where, "'{' starts no markup (write \\{ for the character)"), false;
      } else if (c == '}') {
        if (open.empty()) return Error(where, "'}' closes nothing (write \\} for the character)"), false;
        char kind = open.back();
        open.pop_back();
        out.push_back(kind == '@' ? kRefText : static_cast<uint8_t>(kind - '0'));
        continue;
      } else if (static_cast<unsigned char>(c) >= 0x80 || c == '\t' ||
                 static_cast<unsigned char>(c) < 32) {
        return Error(where, "only printable ASCII in the source (\\xHH for other CP437 bytes)"), false;
      } else {
        byte = static_cast<uint8_t>(c);
      }
      out.push_back(byte);
      ++shown;
    }
    if (!open.empty()) return Error(where, "markup not closed on its line"), false;
    if (shown > room)
      return Error(where, "line of " + std::to_string(shown) + " characters, more than " +
                              std::to_string(room)),
             false;
    return true;
  }

  // Joins the collected lines into the last topic and empties the buffer. It runs before each
  // @topic, at the start of each file and at the end. With nothing collected it does nothing, so
  // calling it again after a rejected @topic does not add to the earlier topic.
  bool CloseTopic() {
    if (topics.empty() || lines.empty()) {
      lines.clear();
      lineWhere.clear();
      return true;
    }
    Topic& t = topics.back();
    // A blank line is a lone line break. Lines of spaces and page breaks do not count as blank, so
    // they stop the trimming at either end.
    auto blank = [](const std::vector<uint8_t>& l) { return l.size() == 1 && l[0] == kLineBreak; };
    std::size_t first = 0, last = lines.size();
    while (first < last && blank(lines[first])) ++first;
    while (last > first && blank(lines[last - 1])) --last;
    for (std::size_t k = first; k < last; ++k) t.text.insert(t.text.end(), lines[k].begin(), lines[k].end());
    // The last line needs no break of its own.
    if (!t.text.empty() && t.text.back() == kLineBreak) t.text.pop_back();
    t.text.push_back(kEnd);
    lines.clear();
    lineWhere.clear();
    return CheckLimits(t);
  }

  bool CheckLimits(const Topic& t) {
    int refs = static_cast<int>(std::count(t.text.begin(), t.text.end(), kRefStart));
    if (refs > kMaxReferences)
      return Error(t.where, "topic " + std::to_string(t.number) + " has " + std::to_string(refs) +
                                " cross references, more than " + std::to_string(kMaxReferences)),
             false;
    int pages = 1, row = 0, col = 0;
    for (std::size_t i = 0; i < t.text.size() && t.text[i] != kEnd; ++i) {
      uint8_t b = t.text[i];
      if (b == kRefStart) {
        // Skips the two target bytes, which can hold any value. The high byte of a target below
        // 256 is 0 and would otherwise end the loop early.
        i += 2;
      } else if (b == kLineBreak) {
        col = 0;
        if (++row == options.linesPerPage) row = 0, ++pages;
      } else if (b == kPageBreak) {
        // A page break at the top of a page adds nothing, so one that follows exactly 20 full
        // lines does not produce an empty page.
        if (row > 0 || col > 0) row = 0, col = 0, ++pages;
      } else if (b > 5) {
        ++col;
      }
    }
    // A break at the very end has already counted a page that holds nothing, so it is taken back.
    if (row == 0 && col == 0 && pages > 1) --pages;
    if (pages > kMaxPages)
      return Error(t.where, "topic " + std::to_string(t.number) + " has more than " +
                                std::to_string(kMaxPages) + " pages"),
             false;
    return true;
  }

  // Reads every source even after an error, so the list covers as much as possible. The result is
  // true only if no step failed.
  bool Run(const std::vector<SourceFile>& sources) {
    bool ok = true;
    std::set<uint16_t> seen;
    for (const SourceFile& f : sources) {
      // CloseTopic stands first in the expression so that it still runs when ok is already false.
      // A topic ends with its file; text at the top of the next one needs its own @topic.
      ok = CloseTopic() && ok;
      bool inTopic = false;
      std::size_t pos = 0;
      int lineNo = 0;
      while (pos <= f.text.size()) {
        std::size_t nl = f.text.find('\n', pos);
        if (nl == std::string::npos) nl = f.text.size();
        std::string line = f.text.substr(pos, nl - pos);
        bool lastLine = nl == f.text.size();
        pos = nl + 1;
        ++lineNo;
        // Text that ends in a newline leaves an empty remainder here, which is not a line of its
        // own.
        if (lastLine && line.empty()) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = f.name + ":" + std::to_string(lineNo);
        // Comment lines vanish without leaving a blank line in the topic, but they have been
        // counted, so positions in messages stay right.
        if (!line.empty() && line[0] == '#') continue;
        if (line.rfind("@topic", 0) == 0) {
          ok = CloseTopic() && ok;
          std::size_t j = 6;
          if (j >= line.size() || line[j] != ' ') {
            Error(where, "@topic needs a number and a name");
            ok = false, inTopic = false;
            continue;
          }
          while (j < line.size() && line[j] == ' ') ++j;
          unsigned long number = 0;
          std::size_t digits = 0;
          while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j])) && digits < 6)
            number = number * 10 + static_cast<unsigned long>(line[j++] - '0'), ++digits;
          while (j < line.size() && line[j] == ' ') ++j;
          std::string name = line.substr(j);
          while (!name.empty() && name.back() == ' ') name.pop_back();
          if (digits == 0 || number == 0 || number > 65535) {
            Error(where, "topic numbers run from 1 to 65535");
            ok = false, inTopic = false;
            continue;
          }
          // Numbers must be unique, since BuildHelpFile uses them to place each topic's entry.
          if (!seen.insert(static_cast<uint16_t>(number)).second) {
            Error(where, "topic " + std::to_string(number) + " is defined twice");
            ok = false, inTopic = false;
            continue;
          }
          // A bad name fails the run, yet the topic is still opened so that its text gets checked
          // too.
          for (char c : name)
            if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 0x80) {
              Error(where, "a topic name is printable ASCII");
              ok = false;
              break;
            }
          Topic t;
          t.number = static_cast<uint16_t>(number);
          t.name = name;
          t.where = where;
          topics.push_back(std::move(t));
          inTopic = true;
          continue;
        }
        // Also reached after a rejected @topic, whose text lines are then each reported here.
        // Blank lines are allowed anywhere.
        if (!inTopic) {
          if (line.find_first_not_of(' ') != std::string::npos) {
            Error(where, "text outside a topic");
            ok = false;
          }
          continue;
        }
        if (line == "@page") {
          lines.push_back({kPageBreak});
          lineWhere.push_back(where);
          continue;
        }
        if (!line.empty() && line[0] == '@') {
          Error(where, "unknown directive (write \\@ for the character)");
          ok = false;
          continue;
        }
        std::vector<uint8_t> bytes;
        if (!TextLine(line, where, bytes)) {
          ok = false;
          continue;
        }
        // Added after TextLine has checked the length, so the break takes no column.
        bytes.push_back(kLineBreak);
        lines.push_back(std::move(bytes));
        lineWhere.push_back(where);
      }
    }
    ok = CloseTopic() && ok;
    // Target 0 means the index and needs no topic.
    for (const auto& [target, where] : references)
      if (target != 0 && !seen.count(target)) {
        Error(where, "cross reference to the missing topic " + std::to_string(target));
        ok = false;
      }
    if (topics.empty()) {
      errors.push_back("no topics in the help source");
      ok = false;
    }
    return ok;
  }
};

// Stores the low 16 bits, low byte first. The two bytes must already exist in out.
void Put16(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
// Low half first, so 123456 (0x0001E240) is stored as 40 E2 01 00.
void Put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  Put16(out, at, v & 0xFFFF);
  Put16(out, at + 2, v >> 16);
}

// Negative, zero or positive like strcmp, ignoring case. If one name begins with the other, the
// shorter sorts first.
int CompareNoCase(const std::string& a, const std::string& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int x = std::toupper(static_cast<unsigned char>(a[i]));
    int y = std::toupper(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

}  // namespace

// Starts with an empty topic list but appends to errors. After a failure, topics may still hold
// what was parsed.
bool ParseHelpSources(const std::vector<SourceFile>& sources, const CompileOptions& options,
                      std::vector<Topic>& topics, std::vector<std::string>& errors) {
  topics.clear();
  // Aggregate initialization: the values must follow the order in which Parser declares its
  // members.
  Parser p{options, topics, errors, {}, {}, {}};
  return p.Run(sources);
}

CharTable ChooseCharTable(const std::vector<Topic>& topics) {
  std::array<uint64_t, 256> count{};
  for (const Topic& t : topics)
    for (uint8_t b : t.text) ++count[b];
  std::vector<int> order(256);
  for (int i = 0; i < 256; ++i) order[static_cast<std::size_t>(i)] = i;
  // The stable sort keeps equal counts in their starting order, which is ascending by byte value;
  // that is what settles ties.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return count[static_cast<std::size_t>(a)] > count[static_cast<std::size_t>(b)];
  });
  CharTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(order[i]);
  return table;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& text, const CharTable& table) {
  std::vector<uint8_t> nibbles;
  for (uint8_t b : text) {
    auto it = std::find(table.begin(), table.end(), b);
    if (it != table.end()) {
      // The position in the table is the code itself, 0 to 14, which leaves 15 free as the escape.
      nibbles.push_back(static_cast<uint8_t>(it - table.begin()));
    } else {
      // A byte outside the table costs three codes. Alone, 0x41 becomes 15, 1, 4 plus the padding
      // 15, packed as 1F F4.
      nibbles.push_back(15);
      nibbles.push_back(b & 0x0F);
      nibbles.push_back(b >> 4);
    }
  }
  if (nibbles.size() % 2 != 0) nibbles.push_back(15);
  std::vector<uint8_t> out(nibbles.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint8_t>(nibbles[2 * i] | (nibbles[2 * i + 1] << 4));
  return out;
}

// Expects unique topic numbers of at least 1, as the parser delivers them. All limits are checked
// before the first byte is written, so file is empty on failure.
bool BuildHelpFile(const std::vector<Topic>& topics, const CompileOptions& options,
                   std::vector<uint8_t>& file, std::vector<std::string>& errors) {
  file.clear();
  if (topics.empty()) {
    errors.push_back("no topics in the help source");
    return false;
  }
  if (options.width < 8 || options.width > 80) {
    errors.push_back("the help window width must lie between 8 and 80");
    return false;
  }
  // n is the highest number, not the count of topics: topics 1 and 5 alone give tables of five
  // entries.
  std::size_t n = 0, longest = 0;
  for (const Topic& t : topics) {
    n = std::max<std::size_t>(n, t.number);
    longest = std::max(longest, t.name.size());
  }
  int s = options.nameSize < 0 ? static_cast<int>(longest) + 1 : options.nameSize;
  if (s == 1) s = 0;  // one byte holds only a length: no names at all
  // One byte of each entry holds the length, so a name may have at most s - 1 characters.
  if (s > 255 || (s > 0 && longest > static_cast<std::size_t>(s - 1))) {
    errors.push_back("topic names do not fit an entry of " + std::to_string(s) + " bytes");
    return false;
  }
  const CharTable table = ChooseCharTable(topics);
  std::vector<std::vector<uint8_t>> packed;
  std::size_t buffer = 1;
  for (const Topic& t : topics) {
    // Kept in the order of topics; the writing loop below pairs packed[i] with topics[i].
    packed.push_back(Compress(t.text, table));
    // Decompression runs in place from the buffer's end, so it needs twice the packed size.
    buffer = std::max({buffer, t.text.size(), 2 * packed.back().size()});
    // Both sizes go into 16-bit fields of the file.
    if (packed.back().size() > 0xFFFF || buffer > 0xFFFF) {
      errors.push_back(t.where + ": topic " + std::to_string(t.number) + " is too long");
      return false;
    }
  }
  std::vector<const Topic*> indexed;
  if (options.index && s > 0)
    for (const Topic& t : topics)
      if (!t.name.empty()) indexed.push_back(&t);
  // Names that differ only in case are ordered by topic number, so the index comes out the same
  // whatever the source order.
  std::stable_sort(indexed.begin(), indexed.end(), [](const Topic* a, const Topic* b) {
    int c = CompareNoCase(a->name, b->name);
    return c != 0 ? c < 0 : a->number < b->number;
  });

  // The sections follow each other without gaps. With n = 3 and s = 12, names start at 28, the
  // table at 64, the order list at 82 and the texts at 88.
  const std::size_t namesAt = kHeaderSize;
  const std::size_t tableAt = namesAt + n * static_cast<std::size_t>(s);
  const std::size_t orderAt = tableAt + n * 6;
  std::size_t textAt = orderAt + n * 2;
  file.assign(textAt, 0);
  file[0] = 'Q', file[1] = 'U', file[2] = 'H', file[3] = 'L';
  Put16(file, 4, static_cast<uint32_t>(n));
  Put16(file, 6, static_cast<uint32_t>(buffer));
  Put16(file, 8, static_cast<uint32_t>(indexed.size()));
  file[10] = static_cast<uint8_t>(s);
  file[11] = static_cast<uint8_t>(options.width);
  for (std::size_t i = 0; i < table.size(); ++i) file[12 + i] = table[i];
  // Marks every entry as absent first; numbers without a topic keep this value.
  for (std::size_t k = 0; k < n; ++k) Put32(file, tableAt + 6 * k, 0xFFFFFFFFu);
  for (std::size_t i = 0; i < topics.size(); ++i) {
    const Topic& t = topics[i];
    const std::size_t k = t.number - 1u;
    if (s > 0) {
      file[namesAt + k * static_cast<std::size_t>(s)] = static_cast<uint8_t>(t.name.size());
      std::copy(t.name.begin(), t.name.end(), file.begin() + static_cast<long>(namesAt + k * static_cast<std::size_t>(s) + 1));
    }
    // The current end of the file is where this text will start, so the offset must be stored
    // before the insert.
    Put32(file, tableAt + 6 * k, static_cast<uint32_t>(file.size()));
    Put16(file, tableAt + 6 * k + 4, static_cast<uint32_t>(packed[i].size()));
    file.insert(file.end(), packed[i].begin(), packed[i].end());
  }
  // The list has room for n entries. Those beyond the count stored in the header stay zero.
  for (std::size_t i = 0; i < indexed.size(); ++i) Put16(file, orderAt + 2 * i, indexed[i]->number);
  return true;
}

// A failed parse leaves file untouched, since BuildHelpFile, which clears it, is not reached.
bool CompileHelp(const std::vector<SourceFile>& sources, const CompileOptions& options,
                 std::vector<uint8_t>& file, std::vector<std::string>& errors) {
  std::vector<Topic> topics;
  if (!ParseHelpSources(sources, options, topics, errors)) return false;
  return BuildHelpFile(topics, options, file, errors);
}

}  // namespace quim::helpc
