/*
 * Keeps a path's text and the references on its components together while the path is built, cut
 * and joined, and turns the pair into one string and back. A reference is tied to its component
 * only by the offset where that component ends, so each edit has to shift, rebase or drop marks
 * along with the text. KindText writes the references into the text behind their components, and
 * FromKindText rebuilds the path from that through SplitKindComponent.
 */
#include "platform/dos_path.h"

#include <algorithm>
#include <ostream>

#include "platform/drive.h"

namespace quim {

DosPath DosPath::Referring(std::string_view name, EntryRef ref) {
  DosPath p(name);
  // A reference of 0 leaves no mark, so such a path counts as plain text in HasRefs and in
  // comparisons.
  if (ref.ref != 0) p.marks_.push_back({p.text_.size(), ref});
  return p;
}

const EntryRef* DosPath::RefEndingAt(std::size_t end) const {
  for (const Mark& m : marks_)
    if (m.end == end) return &m.ref;
  return nullptr;
}

DosPath DosPath::Prefix(std::size_t n) const {
  DosPath p(std::string_view(text_).substr(0, n));
  for (const Mark& m : marks_)
    if (m.end <= p.text_.size()) p.marks_.push_back(m);
  return p;
}

DosPath DosPath::Suffix(std::size_t from) const {
  // substr throws for a start past the end, so a large offset gives an empty path instead.
  from = std::min(from, text_.size());
  DosPath p(std::string_view(text_).substr(from));
  // A mark ending exactly at the cut belongs to the part left behind. With marks at 2 and 5 on
  // "AB\CD", Suffix(3) keeps only the second, now at 2.
  for (const Mark& m : marks_)
    if (m.end > from) p.marks_.push_back({m.end - from, m.ref});
  return p;
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Text that goes on where a referring component ends makes it another name, which is
// spelled as typed.
void DosPath::Continue(std::string_view more) {
  if (!more.empty() && !IsSeparator(more.front()) && !marks_.empty() && marks_.back().end == text_.size())
    marks_.pop_back();
}

DosPath& DosPath::operator+=(const DosPath& more) {
  // Must run before the text grows, since it compares the last mark with the present end.
  Continue(more.text_);
  const std::size_t at = text_.size();
  text_ += more.text_;
  for (const Mark& m : more.marks_) marks_.push_back({at + m.end, m.ref});
  return *this;
}

DosPath& DosPath::operator+=(std::string_view more) {
  Continue(more);
  text_ += more;
  return *this;
}

DosPath& DosPath::operator+=(char c) {
  Continue(std::string_view(&c, 1));
  text_ += c;
  return *this;
}

bool operator==(const DosPath& a, const DosPath& b) {
  if (a.text_ != b.text_ || a.marks_.size() != b.marks_.size()) return false;
  for (std::size_t i = 0; i < a.marks_.size(); ++i) {
    const DosPath::Mark &x = a.marks_[i], &y = b.marks_[i];
    if (x.end != y.end || x.ref.ref != y.ref.ref || x.ref.use != y.ref.use) return false;
  }
  return true;
}

std::ostream& operator<<(std::ostream& out, const DosPath& path) { return out << path.shown(); }

// Each reference follows its component's shown name as "\0=n\0" (that very entry) or
// "\0+n\0" (named like it).
std::string KindText(const DosPath& path) {
  const std::string& text = path.shown();
  if (!path.HasRefs()) return text;
  std::string out;
  out.reserve(text.size() + 16);
  // Runs one step past the last character, because the last component's mark sits at text.size().
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (const EntryRef* r = path.RefEndingAt(i)) {
      out += '\0';
      out += r->use == RefUse::kItself ? '=' : '+';
      out += std::to_string(r->ref);
      out += '\0';
    }
    if (i < text.size()) out += text[i];
  }
  return out;
}

bool SplitKindComponent(std::string_view comp, std::string_view& shown, EntryRef& ref, bool& marked) {
  ref = EntryRef();
  marked = false;
  const std::size_t nul = comp.find('\0');
  shown = comp.substr(0, nul);
  if (nul == std::string_view::npos) return true;
  const std::string_view rest = comp.substr(nul + 1);
  if (rest.size() < 3 || (rest[0] != '=' && rest[0] != '+') || rest.back() != '\0') return false;
  HostRef n = 0;
  for (char c : rest.substr(1, rest.size() - 2)) {
    // Tested before multiplying: 400,000,000 still passes and gives at most 4,000,000,009, which
    // fits in 32 bits.
    if (c < '0' || c > '9' || n > 400'000'000) return false;
    n = n * 10 + static_cast<HostRef>(c - '0');
  }
  if (n == 0) return false;
  ref = {n, rest[0] == '=' ? RefUse::kItself : RefUse::kNamedLike};
  marked = true;
  return true;
}

DosPath FromKindText(std::string_view text) {
  DosPath out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && text[j] != '\\' && text[j] != '/') {
      // Jumps to the closing NUL so that a separator between the two does not split the component;
      // an unclosed one takes the rest of the text.
      if (text[j] == '\0') {
        const std::size_t close = text.find('\0', j + 1);
        j = close == std::string_view::npos ? text.size() : close;
      }
      if (j < text.size()) ++j;
    }
    std::string_view shown;
    EntryRef ref;
    bool marked = false;
    const std::string_view comp = text.substr(i, j - i);
    if (SplitKindComponent(comp, shown, ref, marked) && marked)
      out += ref.use == RefUse::kItself ? DosPath::Itself(shown, ref.ref) : DosPath::NamedLike(shown, ref.ref);
    else
      out += comp;
    if (j < text.size()) out += text[j];
    i = j + 1;
  }
  return out;
}

}  // namespace quim
