// The host's memory figures and the XMS driver held in the process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <string>

#include "platform/dos_calls.h"
#include "support/temp_drive.h"

namespace quim {
namespace {

// Read system calls the process has made so far (the kernel's own count).
long ReadCalls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  long value = -1;
  while (in >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

// A caller that asks once per tree node must not cost a read of the host's figure each time.
TEST(HostMemory, TheHostFigureIsReadAFewTimesASecondAtMost) {
  if (ReadCalls() < 0) GTEST_SKIP() << "no /proc/self/io";
  test::TempDrive drive;
  const long before = ReadCalls();
  const auto start = std::chrono::steady_clock::now();
  int64_t low = INT64_MAX;
  for (int i = 0; i < 5000; ++i) low = std::min(low, std::min(HostMemAvail(), HostMaxAvail()));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long reads = ReadCalls() - before;
  EXPECT_GT(low, 0);
  // One read of the figure per quarter second, and the reads of the count itself.
  EXPECT_LE(reads, 4 + static_cast<long>(seconds * 4) * 2) << reads << " reads in " << seconds << " s";
}

TEST(HostMemory, FiguresAndXms) {
  test::TempDrive drive({"QUIM_HEAP=123456"});
  EXPECT_EQ(HostMemAvail(), 123456);
  EXPECT_EQ(HostMaxAvail(), 123456);
  ::unsetenv("QUIM_HEAP");
  drive.Reinit();
  EXPECT_GT(HostMemAvail(), 0);
  EXPECT_LE(HostMemAvail(), 2147483647);
  ASSERT_TRUE(XmsPresent());
  EXPECT_EQ(XmsFreeKilobytes(), 16384u);
  uint16_t a = 0, b = 0;
  ASSERT_TRUE(XmsAllocate(64, a));
  ASSERT_TRUE(XmsAllocate(16384 - 64, b));
  EXPECT_NE(a, b);
  uint16_t c = 0;
  EXPECT_FALSE(XmsAllocate(1, c));
  EXPECT_EQ(c, 0);
  const char data[] = "table bytes";
  ASSERT_TRUE(XmsStore(a, 100, data, sizeof data));
  char back[sizeof data] = {};
  ASSERT_TRUE(XmsLoad(a, 100, back, sizeof back));
  EXPECT_STREQ(back, data);
  EXPECT_FALSE(XmsStore(a, 64 * 1024 - 4, data, sizeof data));  // past the block
  EXPECT_FALSE(XmsLoad(99, 0, back, 1));
  ASSERT_TRUE(XmsFree(a));
  EXPECT_FALSE(XmsFree(a));
  ASSERT_TRUE(XmsFree(b));
  EXPECT_EQ(XmsFreeKilobytes(), 16384u);
}

}  // namespace
}  // namespace quim
