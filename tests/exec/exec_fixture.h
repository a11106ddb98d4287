#pragma once
// The whole program with /bin/sh as its interpreter and a temporary directory of its own,
// plus small helpers for files and key scripts.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "exec/shell_quote.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "support/quim_session.h"

namespace quim::test {

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The table index of the entry with that host name, 0 when there is none.
inline int IndexOf(std::string_view hostName) {
  for (int i = 1; i <= CurrentPanel->count; ++i) {
    std::string name;
    if (EntryHostBytes(FileTable[i], name) && name == hostName) return i;
  }
  return 0;
}
// Puts the highlight on the entry with that host name.
inline bool Highlight(std::string_view hostName) {
  const int i = IndexOf(hostName);
  if (i != 0) GotoEntry(i);
  return i != 0 && CurrentIndex() == i;
}

// The table index of the entry whose host name has exactly these bytes, 0 when none.
inline int IndexOfBytes(std::string_view hostBytes) {
  for (int i = 1; i <= CurrentPanel->count; ++i) {
    std::string name;
    if (EntryHostBytes(FileTable[i], name) && name == hostBytes) return i;
  }
  return 0;
}

// Names that try to be commands, options or quotes, and names whose bytes CP437 cannot
// carry (not UTF-8; characters the code page lacks).
inline const std::vector<std::string>& HostileNames() {
  static const std::vector<std::string> names = {
      "x;touch PWNED",        "a b$(touch P).txt", "q`touch P`.txt", "it's \"quoted\".txt",
      "-rf",                  "caf\xe9 \xff.txt",  "\xe6\x97\xa5\xe6\x9c\xac.txt", "caf\xc3\xa9.txt",
      "back\\slash$HOME.txt",
  };
  return names;
}

// Every path below root, relative, sorted.
inline std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> made;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    made.push_back(e.path().lexically_relative(root).string());
  std::sort(made.begin(), made.end());
  return made;
}

// Key words of a typed text.
inline std::vector<uint16_t> Typed(std::string_view text) {
  std::vector<uint16_t> keys;
  for (char c : text) keys.push_back(Chr(static_cast<uint8_t>(c)));
  return keys;
}

inline std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct ExecSession {
  explicit ExecSession(std::vector<std::string> env = {}) {
    SessionOptions o;
    o.env = {"COMSPEC=/bin/sh"};
    for (std::string& e : env) o.env.push_back(std::move(e));
    session = std::make_unique<QuimSession>(o);
    // The list file goes to the program directory of the test.
    ::setenv("TEMP", session->drive().home().c_str(), 1);
  }
  ~ExecSession() {
    session.reset();
    ::unsetenv("TEMP");
  }
  QuimSession& operator*() { return *session; }
  QuimSession* operator->() { return session.get(); }

  // A script on the drive with execute permission.
  void Script(const std::string& relative, const std::string& body) {
    session->drive().WriteFile(relative, "#!/bin/sh\n" + body);
    ::chmod(session->drive().Host(relative).c_str(), 0755);
  }
  std::string Read(const std::string& relative) {
    return ReadHostFile(session->drive().Host(relative));
  }
  bool Exists(const std::string& relative) {
    return std::filesystem::exists(session->drive().Host(relative));
  }

  std::unique_ptr<QuimSession> session;
};

}  // namespace quim::test
