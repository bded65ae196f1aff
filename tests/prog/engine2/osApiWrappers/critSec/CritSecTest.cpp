/*
 * Checks that a critical section lets its holder enter again, keeps other threads out until the
 * last leave, and works through both the plain calls and the scoped guard. Sections on the stack
 * go through create, use and destroy in that order, while the static one starts from its
 * initialiser. Exclusion is probed from a second thread, because a try by the holder succeeds and
 * proves nothing.
 */
#include "engine2/osApiWrappers/critSec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Runs the try on a new thread and leaves again there, since a section must be left by the thread
// that entered it. The join comes before the read of got, so a plain bool is enough.
bool try_from_other_thread(OSCriticalSection *cs)
{
  bool got = false;
  std::thread t(
      [&]
      {
        got = try_enter_critical_section(cs);
        if (got) leave_critical_section(cs);
      });
  t.join();
  return got;
}
} // namespace

TEST(CritSecTest, sectionIsReentrantAndExcludesOtherThreadsUntilFullyLeft)
{
  OSCriticalSection cs;
  create_critical_section(&cs, "test");
  enter_critical_section(&cs);
  enter_critical_section(&cs);
  // A successful try counts as a third entry. After one or two leaves the other thread is still
  // refused, and the third lets it in.
  EXPECT_TRUE(try_enter_critical_section(&cs));
  leave_critical_section(&cs);
  EXPECT_FALSE(try_from_other_thread(&cs));
  leave_critical_section(&cs);
  EXPECT_FALSE(try_from_other_thread(&cs));
  leave_critical_section(&cs);
  EXPECT_TRUE(try_from_other_thread(&cs));
  destroy_critical_section(&cs);
}

TEST(CritSecTest, destroyZeroesTheStorageAndAcceptsNull)
{
  OSCriticalSection cs;
  create_critical_section(&cs);
  destroy_critical_section(&cs);
  OSCriticalSection zero;
  // Clears the whole object, padding included, because memcmp compares raw bytes.
  memset((void *)&zero, 0, sizeof(zero));
  EXPECT_EQ(memcmp(&cs, &zero, sizeof(cs)), 0);
  destroy_critical_section(nullptr);
}

TEST(CritSecTest, staticallyInitialisedSectionIsReentrant)
{
  static OSCriticalSection cs = OS_CRITICAL_SECTION_INITIALIZER;
  ScopedCriticalSection outer(cs);
  ScopedCriticalSection inner(&cs);
  EXPECT_FALSE(try_from_other_thread(&cs));
}

TEST(CritSecTest, scopedSectionLeavesAtTheEndOfItsScopeAndNullHoldsNothing)
{
  OSCriticalSection cs;
  create_critical_section(&cs);
  {
    ScopedCriticalSection lock(&cs);
    EXPECT_FALSE(try_from_other_thread(&cs));
  }
  EXPECT_TRUE(try_from_other_thread(&cs));
  {
    ScopedCriticalSection none(nullptr);
  }
  destroy_critical_section(&cs);
}

TEST(CritSecTest, profilingHookReportsEachEntryWithItsName)
{
  // Static, so the hook's lambda can reach the vectors without a capture. They outlive the test
  // body, hence the clearing before use.
  static std::vector<std::string> names;
  static std::vector<int64_t> waits;
  names.clear();
  waits.clear();
  crit_sec_profile_hook = [](const char *name, int zero, int64_t usec)
  {
    EXPECT_EQ(zero, 0);
    names.push_back(name ? name : "(null)");
    waits.push_back(usec);
  };
  OSCriticalSection cs;
  create_critical_section(&cs);
  enter_critical_section(&cs, "log");
  leave_critical_section(&cs);
  EXPECT_TRUE(try_enter_critical_section(&cs)); // not timed
  leave_critical_section(&cs);
  // Taken out before the next entry, so "not reported" must not appear in names.
  crit_sec_profile_hook = nullptr;
  enter_critical_section(&cs, "not reported");
  leave_critical_section(&cs);
  destroy_critical_section(&cs);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "log");
  EXPECT_GE(waits[0], 0);
}

TEST(CritSecTest, sectionSerialisesUpdatesFromManyThreads)
{
  OSCriticalSection cs;
  create_critical_section(&cs);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back(
        [&]
        {
          for (int i = 0; i < 20000; i++)
          {
            ScopedCriticalSection lock(&cs);
            // The counter is deliberately not atomic: 4 threads of 20000 steps reach 80000 only if
            // the section prevents lost updates.
            counter++;
          }
        });
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  destroy_critical_section(&cs);
}
