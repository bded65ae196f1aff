/*
 * Checks that interlocked_increment and interlocked_decrement return the new value and lose no
 * update when threads share a counter. One template serves both a volatile int and a
 * std::atomic<int>, and needs the counter to start at 0.
 */
#include "engine2/osApiWrappers/interlocked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace
{
// Every thread records the values its increments returned; together they must be 1..N exactly once.
template <class Counter> void check_unique_results(Counter &counter)
{
  constexpr int kThreads = 4, kPerThread = 20000;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back(
        [&, t]
        {
          // Each thread appends only to its own vector, so recording needs no lock.
          for (int i = 0; i < kPerThread; i++) seen[t].push_back(interlocked_increment(counter));
        });
  for (std::thread &th : threads) th.join();
  std::vector<int> all;
  for (const auto &v : seen) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ((int)all.size(), kThreads * kPerThread);
  for (int i = 0; i < (int)all.size(); i++) ASSERT_EQ(all[i], i + 1);

  // Counts down from 79999 to 0, leaving the counter at its starting value for the caller's last
  // check.
  for (int i = kThreads * kPerThread - 1; i >= 0; i--) ASSERT_EQ(interlocked_decrement(counter), i);
}
} // namespace

TEST(InterlockedTest, plainCounterGivesEachNewValueOnce)
{
  volatile int counter = 0;
  check_unique_results(counter);
  EXPECT_EQ(interlocked_decrement(counter), -1);
}

TEST(InterlockedTest, atomicCounterGivesEachNewValueOnce)
{
  std::atomic<int> counter{0};
  check_unique_results(counter);
  EXPECT_EQ(counter.load(), 0);
}
