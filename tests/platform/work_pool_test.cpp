// The shared-out work: every index once, whatever the count, job after job.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/system/work_pool.h"

namespace quim::host {
namespace {

TEST(WorkPool, EveryIndexOnceWhateverTheCount) {
  for (std::size_t count : {0u, 1u, 15u, 16u, 17u, 127u, 128u, 129u, 1000u, 20000u}) {
    // 0: the blocks of looks; else blocks of that size.
    for (std::size_t block : {0u, 1u, 8u}) {
      std::vector<std::atomic<int>> seen(count);
      const auto part = [&](std::size_t from, std::size_t to) {
        ASSERT_LE(from, to);
        ASSERT_LE(to, count);
        for (std::size_t i = from; i < to; ++i) seen[i].fetch_add(1);
      };
      if (block == 0) ShareOut(count, part);
      else ShareOut(count, block, part);
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(seen[i].load(), 1) << "count " << count << " block " << block << " index " << i;
    }
  }
}

TEST(WorkPool, JobsFollowOneAnotherAndLargeOnesAreShared) {
  for (int job = 0; job < 200; ++job) {
    std::atomic<std::size_t> sum{0};
    ShareOut(5000, [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) sum.fetch_add(i);
    });
    ASSERT_EQ(sum.load(), 5000u * 4999u / 2) << "job " << job;
  }
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no helpers";
  // The first block waits for another thread to take one: it comes while this one waits.
  const auto me = std::this_thread::get_id();
  std::atomic<bool> helped{false};
  ShareOut(1000, [&](std::size_t from, std::size_t) {
    if (std::this_thread::get_id() != me) helped = true;
    if (from != 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!helped && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  });
  EXPECT_TRUE(helped);
}

}  // namespace
}  // namespace quim::host
