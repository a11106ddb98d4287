#pragma once
// A path as the program hands it to the DOS calls: the text the user sees, and for some of
// its components a reference to an entry a search returned. A DOS name is a view of an
// entry, not its identity: two entries may show the same name, and a file may be replaced
// behind Quim's back, so a command names the entry it means by reference. Typed text makes
// a path with no references; the screen only ever gets shown(), and lengths are measured
// on it.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_str.h"

namespace quim {

// A search's name for the entry it returned (0: none, as for '.', '..' and a label). Each
// kind of drive gives out its own and knows what it stands for (a host entry's exact name,
// device and inode; an image entry's slot and first cluster; a remote entry's path, type,
// size and time).
using HostRef = uint32_t;

// What a component's reference asks of the drive.
enum class RefUse : uint8_t {
  // That very entry: it resolves through the entry's exact name, and only while that still
  // leads to the same entry; else the call fails with error 2 (3 for a directory on the
  // way) and touches nothing.
  kItself,
  // An entry spelled with that entry's exact name, in whatever directory the path leads to
  // (the target of a copy is named like its source).
  kNamedLike,
};

struct EntryRef {
  HostRef ref = 0;
  RefUse use = RefUse::kItself;
};

class DosPath {
 public:
  DosPath() = default;
  DosPath(std::string_view text) : text_(text) {}
  DosPath(const char* text) : text_(text) {}
  DosPath(const std::string& text) : text_(text) {}
  DosPath(std::string&& text) : text_(std::move(text)) {}
  template <std::size_t N>
  DosPath(const ShortStr<N>& text) : text_(text.view()) {}

  // One component named by reference (a reference of 0 gives the name as it is).
  static DosPath Itself(std::string_view name, HostRef ref) { return Referring(name, {ref, RefUse::kItself}); }
  static DosPath NamedLike(std::string_view name, HostRef ref) { return Referring(name, {ref, RefUse::kNamedLike}); }

  const std::string& shown() const { return text_; }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  bool HasRefs() const { return !marks_.empty(); }

  // The reference of the component that ends at offset end of shown() (its text runs up to
  // there from the separator before it), or null.
  const EntryRef* RefEndingAt(std::size_t end) const;
  // The first n characters, with the references of the components they hold whole; the
  // rest from offset from, with the references of the components in it.
  DosPath Prefix(std::size_t n) const;
  DosPath Suffix(std::size_t from) const;

  DosPath& operator+=(const DosPath& more);
  DosPath& operator+=(std::string_view more);
  DosPath& operator+=(const char* more) { return *this += std::string_view(more); }
  DosPath& operator+=(const std::string& more) { return *this += std::string_view(more); }
  DosPath& operator+=(char c);

  friend DosPath operator+(DosPath a, const DosPath& b) { return a += b; }
  friend DosPath operator+(DosPath a, std::string_view b) { return a += b; }
  friend DosPath operator+(DosPath a, const char* b) { return a += b; }
  friend DosPath operator+(DosPath a, const std::string& b) { return a += b; }
  friend DosPath operator+(DosPath a, char b) { return a += b; }
  friend DosPath operator+(std::string_view a, const DosPath& b) { return DosPath(a) += b; }
  friend DosPath operator+(const char* a, const DosPath& b) { return DosPath(a) += b; }
  friend DosPath operator+(const std::string& a, const DosPath& b) { return DosPath(a) += b; }

  // Equal text and equal references.
  friend bool operator==(const DosPath& a, const DosPath& b);

 private:
  static DosPath Referring(std::string_view name, EntryRef ref);
  void Continue(std::string_view more);
  struct Mark {
    std::size_t end;
    EntryRef ref;
  };
  std::string text_;
  std::vector<Mark> marks_;  // by end, ascending
};

// The shown text (for test reports and logs).
std::ostream& operator<<(std::ostream& out, const DosPath& path);

// The two kinds of reference, as the callers that name entries spell them.
inline DosPath IdentifiedName(std::string_view dosName, HostRef ref) { return DosPath::Itself(dosName, ref); }
inline DosPath NamedLikeName(std::string_view dosName, HostRef ref) { return DosPath::NamedLike(dosName, ref); }

}  // namespace quim
