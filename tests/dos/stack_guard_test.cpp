/*
 * Checks the stack reserve rule with made-up addresses and the usage figures on the real stack. A
 * hook stands in for the message window: it copies the three lines into shared variables, which
 * the tests read after each check. The fixture installs the hook and resets the count before a
 * test and removes the hook afterwards, so no test sees another's messages.
 */
#include "dos/stack_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace quim {
namespace {

std::string shown[3];
int shownCount = 0;

void RecordMessage(std::string_view a, std::string_view b, std::string_view c) {
  shown[0] = a;
  shown[1] = b;
  shown[2] = c;
  ++shownCount;
}

class StackGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    shownCount = 0;
    SetStackMessageHook(RecordMessage);
  }
  void TearDown() override { SetStackMessageHook(nullptr); }
};

TEST_F(StackGuard, ReserveRuleAndMessage) {
  const uintptr_t limit = 0x100000;
  // The check needs more than 2048 free bytes: 2049 passes, 2048 fails. The figure is padded to
  // two columns, hence the extra blank before 5.
  struct Case { uintptr_t freeBytes; bool ok; const char* line3; } cases[] = {
      {100000, true, nullptr}, {2049, true, nullptr}, {2048, false, "Free stack = 2048"},
      {5, false, "Free stack =  5"}, {0, false, "Free stack =  0"},
  };
  for (const Case& c : cases) {
    shownCount = 0;
    EXPECT_EQ(StackCheckAt(limit + c.freeBytes, limit, true), c.ok) << c.freeBytes;
    if (c.ok) {
      EXPECT_EQ(shownCount, 0);
    } else {
      ASSERT_EQ(shownCount, 1);
      EXPECT_EQ(shown[0], "");
      EXPECT_EQ(shown[1], "Out of stack memory");
      EXPECT_EQ(shown[2], c.line3);
    }
  }
  // A pointer below the limit has nothing left.
  EXPECT_FALSE(StackCheckAt(limit - 10, limit, true));
  // The shortfall of 10 must show as 0, not wrap round to a huge unsigned number.
  EXPECT_EQ(shown[2], "Free stack =  0");
}

TEST_F(StackGuard, SilentCheckShowsNothing) {
  EXPECT_FALSE(StackCheckAt(0x2000 + 100, 0x2000, false));
  EXPECT_EQ(shownCount, 0);
  SetStackMessageHook(nullptr);
  EXPECT_FALSE(StackCheckAt(0x2000 + 100, 0x2000, true));  // no window layer: no crash
}

[[gnu::noinline]] uint64_t UseAtDepth(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  // Work remains after the recursive call, so each level keeps its own frame with its 512-byte
  // pad.
  uint64_t used = depth == 0 ? StackUsed() : UseAtDepth(depth - 1);
  StackHighWater();
  return used + static_cast<uint64_t>(pad[0] & 0);
}

TEST_F(StackGuard, MeasuresTheRealStack) {
  StackGuardInit();
  uint64_t here = StackUsed();
  EXPECT_GT(here, 0u);
  EXPECT_GE(MaxStackUsed(), here - 256);
  uint64_t deep = UseAtDepth(20);
  EXPECT_GE(deep, here + 20 * 512);  // deeper calls use more
  EXPECT_GE(MaxStackUsed(), deep);
  EXPECT_TRUE(StackCheck(true));     // the test's stack is far from full
  EXPECT_EQ(shownCount, 0);
}

}  // namespace
}  // namespace quim
