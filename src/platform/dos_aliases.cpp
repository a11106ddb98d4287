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
#include "platform/host_files.h"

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

// What one directory handed out in this run.
struct AliasMemory {
  std::unordered_map<std::string, std::string> byHost;  // host name -> its alias
  std::unordered_set<std::string> given;                 // every alias handed out
  std::unordered_map<std::string, int> counters;          // stem.ext -> last tail number
  std::unordered_map<std::string, Runs> used;             // prefix.ext -> tail numbers given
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

void CarryAlias(const std::string& dir, const std::string& from, const std::string& to) {
  AliasMemory& m = AliasMemoryOf(dir);
  auto old = m.byHost.find(from);
  if (old == m.byHost.end() || m.byHost.count(to)) return;
  // A name that only changes its case is the same entry under the same alias.
  if (UpcaseText(Utf8ToCp437(to)) == old->second) m.byHost.emplace(to, old->second);
}

// Stem and extension of the numeric-tail alias of a long name: blanks and leading dots
// go, every dot but the last goes, other illegal characters become '_'.
void TailParts(std::string_view longName, std::string& stem, std::string& ext) {
  std::string s;
  for (char c : longName)
    if (c != ' ') s += c;
  std::size_t lead = 0;
  while (lead < s.size() && s[lead] == '.') ++lead;
  s.erase(0, lead);
  std::size_t dot = s.rfind('.');
  std::string base = dot == std::string::npos ? s : s.substr(0, dot);
  std::string tail = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  base.erase(std::remove(base.begin(), base.end(), '.'), base.end());
  auto fold = [](std::string_view in, std::size_t max) {
    std::string out;
    for (char c : in) {
      if (out.size() == max) break;
      char u = UpcaseChar(c);
      out += IsLegal83Char(static_cast<unsigned char>(u)) ? u : '_';
    }
    return out;
  };
  stem = fold(base, 6);
  ext = fold(tail, 3);
  if (stem.empty()) stem = "_";
}

void SetLongNames(NameEntry& e) {
  e.longName = Utf8ToCp437(e.host);
  // A backslash would split the long name into two components.
  std::replace(e.longName.begin(), e.longName.end(), '\\', '?');
  e.upperLong = UpcaseText(e.longName);
}

void AssignAliases(std::vector<NameEntry>& entries, AliasMemory& memory) {
  std::vector<int> fresh;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    NameEntry& e = entries[i];
    SetLongNames(e);
    auto known = memory.byHost.find(e.host);
    if (known != memory.byHost.end()) {
      e.alias = known->second;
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
  for (int i : fresh) {
    NameEntry& e = entries[i];
    if (!IsValid83(e.upperLong) || memory.given.count(e.upperLong)) continue;
    auto [it, added] = owner.try_emplace(e.upperLong, i);
    if (added) continue;
    const NameEntry& o = entries[it->second];
    bool eExact = e.longName == e.upperLong, oExact = o.longName == o.upperLong;
    if ((eExact && !oExact) || (eExact == oExact && e.host < o.host)) it->second = i;
  }
  for (auto& [alias, i] : owner) {
    NameEntry& e = entries[i];
    e.alias = e.upperLong;
    memory.given.insert(e.alias);
    memory.byHost.emplace(e.host, e.alias);
  }
  std::vector<int> rest;
  for (int i : fresh)
    if (entries[i].alias.empty()) rest.push_back(i);
  std::sort(rest.begin(), rest.end(), [&](int a, int b) { return entries[a].host < entries[b].host; });
  std::string stem, ext;
  for (int i : rest) {
    TailParts(entries[i].longName, stem, ext);
    int& counter = memory.counters[stem + '.' + ext];
    int n = counter + 1;
    for (;;) {
      int digits = static_cast<int>(std::to_string(n).size());
      int64_t limit = 1;
      for (int d = 0; d < digits; ++d) limit *= 10;
      std::string prefix = stem.substr(0, static_cast<std::size_t>(std::max(0, 7 - digits)));
      Runs& runs = memory.used[prefix + '.' + ext];
      n = FirstFree(runs, n);
      if (n >= limit) continue;  // on to the next width, with a shorter stem
      MarkUsed(runs, n);
      std::string alias = prefix + "~" + std::to_string(n);
      if (!ext.empty()) alias += '.' + ext;
      if (memory.given.insert(alias).second) {
        entries[i].alias = alias;
        memory.byHost.emplace(entries[i].host, std::move(alias));
        counter = n;
        break;
      }
    }
  }
}

void AssignAliases(std::vector<NameEntry>& entries) {
  AliasMemory fresh;
  AssignAliases(entries, fresh);
}

}  // namespace quim::host
