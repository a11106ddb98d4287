#pragma once
// What a copy of a host file must keep of it: the data, the mode, the exact times and an
// extended attribute, read without touching the access time it compares.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace quim::test {

struct Kept {
  bool exists = false;
  std::string data;
  mode_t mode = 0;
  int64_t mtimeNs = 0, atimeNs = 0;
  std::string note;  // user.note
};

inline Kept KeptOf(const std::string& path) {
  Kept k;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return k;
  k.exists = true;
  k.mode = st.st_mode & 07777;
  k.mtimeNs = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
  k.atimeNs = st.st_atim.tv_sec * 1'000'000'000LL + st.st_atim.tv_nsec;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME);
  char buffer[1 << 16];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    k.data.append(buffer, static_cast<std::size_t>(n));
  if (fd >= 0) ::close(fd);
  char value[64];
  const ssize_t n = ::getxattr(path.c_str(), "user.note", value, sizeof value);
  if (n > 0) k.note.assign(value, static_cast<std::size_t>(n));
  return k;
}

inline void ExpectKept(const Kept& copy, const Kept& source, const std::string& what) {
  EXPECT_TRUE(copy.exists) << what;
  EXPECT_EQ(copy.data, source.data) << what;
  EXPECT_EQ(copy.mode, source.mode) << what;
  EXPECT_EQ(copy.mtimeNs, source.mtimeNs) << what;
  EXPECT_EQ(copy.atimeNs, source.atimeNs) << what;
  EXPECT_EQ(copy.note, source.note) << what;
}

}  // namespace quim::test
