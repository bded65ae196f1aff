/*
 * Checks the auto-reset event and the spin lock, first from one thread and then from several. A
 * set event lets one wait through and is cleared by it; the spin lock must make a plain counter
 * exact.
 */
#include "engine2/osApiWrappers/events.h"
#include "engine2/osApiWrappers/threadUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(OsEventTest, oneSetReleasesOneWaitAndIsConsumed)
{
  os_event_t ev;
  os_event_create(&ev, "test");
  EXPECT_EQ(os_event_wait(&ev, 0), OS_WAIT_TIMEOUTED);
  ASSERT_EQ(os_event_set(&ev), 0);
  ASSERT_EQ(os_event_set(&ev), 0); // a second set of a set event changes nothing
  EXPECT_EQ(os_event_wait(&ev, 0), OS_WAIT_OK);
  EXPECT_EQ(os_event_wait(&ev, 20), OS_WAIT_TIMEOUTED);
  os_event_destroy(&ev);
  // A destroyed event fails at once, which callers can tell apart from a timeout.
  EXPECT_EQ(os_event_wait(&ev, 0), OS_WAIT_FAILED);
  EXPECT_EQ(os_event_set(&ev), -1);
  EXPECT_EQ(os_event_wait(nullptr, 0), OS_WAIT_FAILED);
  EXPECT_EQ(os_event_set(nullptr), -1);
}

TEST(OsEventTest, twoWaitersNeedTwoSets)
{
  os_event_t ev;
  os_event_create(&ev, "two");
  std::atomic<int> woken{0};
  auto waiter = [&]
  {
    if (os_event_wait(&ev, 5000) == OS_WAIT_OK) woken++;
  };
  std::thread a(waiter), b(waiter);
  os_event_set(&ev);
  for (int i = 0; i < 500 && woken.load() < 1; i++) sleep_msec(1);
  // Gives the second waiter time to wake wrongly; without this pause the count of 1 would prove
  // little.
  sleep_msec(20);
  EXPECT_EQ(woken.load(), 1);
  os_event_set(&ev);
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
  os_event_destroy(&ev);
}

TEST(SpinLockTest, keepsACounterExact)
{
  std::atomic<int> lock{0};
  // Deliberately not atomic: only the lock keeps the 3 times 20000 increments from being lost.
  int counter = 0;
  auto work = [&]
  {
    for (int i = 0; i < 20000; i++)
    {
      spin_lock_enter(lock);
      counter++;
      spin_lock_leave(lock);
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 60000);
  EXPECT_EQ(lock.load(), 0);
}
