// 8.3 aliases of host names. An alias, once given, stays with its name for the whole run:
// every directory keeps a memory of what it handed out, so that creating or removing a
// sibling never shifts the alias of another entry.

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "platform/cp437.h"
#include "platform/host/host_files.h"

namespace quim::host {
namespace {

// Numbers given out under one alias prefix, kept as runs first..last, so that a long row of
// taken numbers is skipped in one step.
using Runs = std::map<int, int>;

int FirstFree(Runs& runs, int from) {
  auto it = runs.upper_bound(from);
  if (it != runs.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= from) from = prev->second + 1;
  }
  while (it != runs.end() && it->first == from) {
    from = it->second + 1;
    ++it;
  }
  return from;
}

void MarkUsed(Runs& runs, int n) {
  auto it = runs.upper_bound(n);
  bool joinPrev = false;
  Runs::iterator prev;
  if (it != runs.begin()) {
    prev = std::prev(it);
    if (prev->second >= n) return;
    joinPrev = prev->second + 1 == n;
  }
  bool joinNext = it != runs.end() && it->first == n + 1;
  if (joinPrev && joinNext) {
    prev->second = it->second;
    runs.erase(it);
  } else if (joinPrev) {
    prev->second = n;
  } else if (joinNext) {
    int last = it->second;
    runs.erase(it);
    runs.emplace(n, last);
  } else {
    runs.emplace(n, n);
  }
}

}  // namespace

// What one directory handed out in this run. A name that is its own alias (an 8.3 name,
// upper-cased) is only recorded as the owner of that alias: one look-up settles it.
struct AliasMemory {
  std::unordered_map<std::string, std::string> owners;  // every alias handed out -> its host name
  std::unordered_map<std::string, std::string> tails;   // host name -> its numeric-tail alias
  std::unordered_map<std::string, int> counters;         // stem.ext -> last tail number
  std::unordered_map<std::string, Runs> used;            // prefix.ext -> tail numbers given
};

namespace {

std::unordered_map<std::string, std::unique_ptr<AliasMemory>> memories;

}  // namespace

AliasMemory& AliasMemoryOf(const std::string& dir) {
  auto& m = memories[dir];
  if (!m) m = std::make_unique<AliasMemory>();
  return *m;
}

void ForgetAliasMemories() { memories.clear(); }

bool IsLegal83Char(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  if (c >= 128) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
    case '-': case '@': case '^': case '_': case '`': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

bool IsValid83(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base)
    if (!IsLegal83Char(static_cast<unsigned char>(c))) return false;
  for (char c : ext)
    if (!IsLegal83Char(static_cast<unsigned char>(c))) return false;
  return true;
}

namespace {

// The alias a host name was given before, or null.
const std::string* KnownAlias(const AliasMemory& m, const std::string& host, const std::string& upper) {
  if (auto o = m.owners.find(upper); o != m.owners.end() && o->second == host) return &o->first;
  if (auto t = m.tails.find(host); t != m.tails.end()) return &t->second;
  return nullptr;
}

std::string UpperOf(const std::string& host) { return UpcaseText(Utf8ToCp437(host)); }

}  // namespace

void CarryAlias(const std::string& dir, const std::string& from, const std::string& to) {
  AliasMemory& m = AliasMemoryOf(dir);
  const std::string toUpper = UpperOf(to);
  const std::string* old = KnownAlias(m, from, UpperOf(from));
  if (!old || KnownAlias(m, to, toUpper)) return;
  // A name that only changes its case is the same entry under the same alias.
  if (toUpper != *old) return;
  const std::string alias = *old;
  m.owners[alias] = to;
  if (m.tails.count(from)) m.tails.emplace(to, alias);
}

// Stem and extension of the numeric-tail alias of a long name: blanks and leading dots
// go, every dot but the last goes, other illegal characters become '_'.
void TailParts(std::string_view longName, std::string& stem, std::string& ext) {
  std::size_t start = 0;
  while (start < longName.size() && (longName[start] == ' ' || longName[start] == '.')) ++start;
  const std::string_view rest = longName.substr(start);
  const std::size_t dot = rest.rfind('.');
  auto fold = [](std::string_view in, std::size_t max, std::string& out) {
    out.clear();
    for (char c : in) {
      if (out.size() == max) break;
      if (c == ' ' || c == '.') continue;
      const char u = UpcaseChar(c);
      out += IsLegal83Char(static_cast<unsigned char>(u)) ? u : '_';
    }
  };
  fold(dot == std::string_view::npos ? rest : rest.substr(0, dot), 6, stem);
  fold(dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1), 3, ext);
  if (stem.empty()) stem = "_";
}

void LongNameOf(const std::string& host, std::string& longName) {
  bool plain = true;
  for (char c : host)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\\') {
      plain = false;
      break;
    }
  if (plain) {
    longName = host;
  } else {
    longName = Utf8ToCp437(host);
    // A backslash would split the long name into two components.
    std::replace(longName.begin(), longName.end(), '\\', '?');
  }
}

void SetLongNames(NameEntry& e) {
  LongNameOf(e.host, e.longName);
  e.upperLong = UpcaseText(e.longName);
}

namespace {

// Every entry of a listing, directories and files alike: an alias and a numeric tail depend
// on all the names beside them.
void NameAll(std::vector<NameEntry>& entries, AliasMemory& memory) {
  std::vector<int> fresh;
  fresh.reserve(entries.size());
  // A directory named for the first time in this run has nothing to look up.
  const bool remembers = !memory.owners.empty();
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    NameEntry& e = entries[i];
    SetLongNames(e);
    if (const std::string* known = remembers ? KnownAlias(memory, e.host, e.upperLong) : nullptr) {
      e.alias = *known;
    } else {
      e.alias.clear();
      fresh.push_back(i);
    }
  }
  if (fresh.empty()) return;
  // Names that are 8.3 once upper-cased keep themselves unless that alias was handed out
  // already; among several candidates the one spelled exactly so wins, else the first in
  // byte order.
  std::unordered_map<std::string_view, int> owner;
  owner.reserve(fresh.size());
  memory.owners.reserve(memory.owners.size() + fresh.size());
  for (int i : fresh) {
    NameEntry& e = entries[i];
    if (!IsValid83(e.upperLong) || (remembers && memory.owners.count(e.upperLong))) continue;
    auto [it, added] = owner.try_emplace(e.upperLong, i);
    if (added) continue;
    const NameEntry& o = entries[it->second];
    bool eExact = e.longName == e.upperLong, oExact = o.longName == o.upperLong;
    if ((eExact && !oExact) || (eExact == oExact && e.host < o.host)) it->second = i;
  }
  for (auto& [alias, i] : owner) {
    NameEntry& e = entries[i];
    e.alias = e.upperLong;
    memory.owners.emplace(e.alias, e.host);
  }
  // The rest take numeric tails, in byte order of their host names.
  struct Tail {
    uint64_t head;  // the first eight bytes, big end first: most comparisons end there
    std::string_view host;
    int i;
    bool operator<(const Tail& o) const { return head != o.head ? head < o.head : host < o.host; }
  };
  std::vector<Tail> rest;
  for (int i : fresh) {
    if (!entries[i].alias.empty()) continue;
    const std::string& h = entries[i].host;
    uint64_t head = 0;
    for (std::size_t k = 0; k < 8; ++k)
      head = head << 8 | (k < h.size() ? static_cast<unsigned char>(h[k]) : 0);
    rest.push_back({head, h, i});
  }
  if (rest.empty()) return;
  std::sort(rest.begin(), rest.end());
  memory.tails.reserve(memory.tails.size() + rest.size());
  // Names in a row often share their stem: the counters of the last one are kept at hand
  // (references into the maps stay valid as they grow).
  std::string stem, ext, counterKey, usedKey, number;
  int* counter = nullptr;
  Runs* runs = nullptr;
  for (const Tail& t : rest) {
    const int i = t.i;
    TailParts(entries[i].longName, stem, ext);
    std::string key = stem + '.' + ext;
    if (!counter || key != counterKey) {
      counter = &memory.counters[key];
      counterKey = std::move(key);
    }
    int n = *counter + 1;
    for (;;) {
      number = std::to_string(n);
      const int digits = static_cast<int>(number.size());
      int64_t limit = 1;
      for (int d = 0; d < digits; ++d) limit *= 10;
      std::string prefix = stem.substr(0, static_cast<std::size_t>(std::max(0, 7 - digits)));
      std::string used = prefix + '.' + ext;
      if (!runs || used != usedKey) {
        runs = &memory.used[used];
        usedKey = std::move(used);
      }
      n = FirstFree(*runs, n);
      if (n >= limit) continue;  // on to the next width, with a shorter stem
      MarkUsed(*runs, n);
      std::string alias = prefix + "~" + std::to_string(n);
      if (!ext.empty()) alias += '.' + ext;
      if (memory.owners.emplace(alias, entries[i].host).second) {
        entries[i].alias = alias;
        memory.tails.emplace(entries[i].host, std::move(alias));
        *counter = n;
        break;
      }
    }
  }
}

}  // namespace

void AssignAliases(std::vector<NameEntry>& entries, AliasMemory& memory, NameWhich which) {
  // A walk that asks for directories only names the files too: the tails count over both,
  // so a directory gets the alias a full listing gives it. A later call for the others
  // finds them all known.
  (void)which;
  NameAll(entries, memory);
}

void AssignAliases(std::vector<NameEntry>& entries) {
  AliasMemory fresh;
  AssignAliases(entries, fresh, NameWhich::kAll);
}

}  // namespace quim::host
