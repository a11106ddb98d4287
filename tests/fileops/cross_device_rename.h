#pragma once
// Two drives of one temporary directory share a file system, so a move between them is a
// rename. While QUIM_TEST_XDEV is set (test::OtherFileSystems, or in a child's environment),
// every rename into another directory fails with EXDEV, as between two file systems: moves
// across drives then copy and erase. A test program's own definitions take the place of the
// C library's for the code linked into it: exactly one file of a test program includes this.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>

#include <string_view>

namespace {

inline bool Across(const char* from, const char* to) {
  if (!::getenv("QUIM_TEST_XDEV") || !from || !to || from[0] != '/' || to[0] != '/') return false;
  const std::string_view a(from), b(to);
  return a.substr(0, a.rfind('/')) != b.substr(0, b.rfind('/'));
}

template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept {
  static auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  if (Across(from, to)) {
    errno = EXDEV;
    return -1;
  }
  return real(fromDir, from, toDir, to, flags);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static auto real = Real<int (*)(const char*, const char*)>("rename");
  if (Across(from, to)) {
    errno = EXDEV;
    return -1;
  }
  return real(from, to);
}
