/*
 * Feeds TsWatchdog its ticks by hand through FakeTicks, so expiry is checked by count and not by
 * elapsed time; the last test alone runs on the real timer. The fixture tests set callbacks and
 * the enabled flag before start(), give ticks, and read gFailures, which SetUp clears. A limit of
 * n lets n unpinged ticks pass, and the next one expires the watchdog.
 */
#include "tessor2/base/TsWatchdog.h"

#include "support/testWait.h"
#include "support/tsLogCapture.h"
#include "support/watchdogFakeTicks.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace
{
// Declared after a watchdog, lets its ticks flow when the test ends (early or not), so the watchdog's
// destructor never waits on a tick that nobody gives.
struct OpenAtEnd
{
  FakeTicks &ticks;
  ~OpenAtEnd() { ticks.open(); }
};

// Atomic because the watchdog's thread raises it through the callback while the test thread reads
// it.
std::atomic<int> gFailures{0};
void countFailure()
{
  gFailures++;
}

class WatchdogTest : public ::testing::Test
{
protected:
  void SetUp() override { gFailures = 0; }
  FakeTicks ticks;
};
} // namespace

TEST_F(WatchdogTest, firesAfterLimitPlusOneTicks)
{
  TsLogCapture log;
  {
    TsWatchdog dog(3, &ticks);
    OpenAtEnd guard{ticks};
    dog.failureCallback = countFailure;
    ASSERT_TRUE(dog.start());
    // Three ticks bring the count to 3, equal to the limit, which is still allowed. The fourth
    // makes it 4, the number the log message reports.
    for (int i = 0; i < 3; i++) ASSERT_TRUE(ticks.tick());
    EXPECT_EQ(dog.ticks.load(), 3u);
    EXPECT_EQ(gFailures.load(), 0);
    EXPECT_FALSE(dog.isFinished());

    ticks.lastTick();
    ASSERT_TRUE(dog.waitFinished(10000));
    EXPECT_EQ(gFailures.load(), 1);
  }
  EXPECT_TRUE(log.contains("Watchdog hasn't been pinged for 4 seconds"));
  EXPECT_FALSE(log.contains("Process terminated"));
}

TEST_F(WatchdogTest, neverFiresWhilePinged)
{
  TsWatchdog dog(2, &ticks);
  OpenAtEnd guard{ticks};
  dog.failureCallback = countFailure;
  ASSERT_TRUE(dog.start());
  for (int i = 0; i < 20; i++)
  {
    ASSERT_TRUE(ticks.tick());
    // Storing zero is the ping. The count runs 1, 2, 0, 1, 2, 0 and so reaches the limit of 2
    // without passing it.
    if (i % 2 == 1) dog.ticks = 0;
  }
  EXPECT_EQ(gFailures.load(), 0);
  EXPECT_FALSE(dog.isFinished());
}

TEST_F(WatchdogTest, neverFiresWhileDisabledAndCountsAgainWhenEnabled)
{
  TsWatchdog dog(1, &ticks);
  OpenAtEnd guard{ticks};
  dog.failureCallback = countFailure;
  dog.enabled = false;
  ASSERT_TRUE(dog.start());
  for (int i = 0; i < 10; i++) ASSERT_TRUE(ticks.tick());
  EXPECT_EQ(dog.ticks.load(), 0u);
  EXPECT_EQ(gFailures.load(), 0);

  dog.enabled = true;
  // Ticks given while disabled left the count at 0, so this one makes it 1, still within the
  // limit, and the next makes it 2 and expires.
  ASSERT_TRUE(ticks.tick());
  ticks.lastTick();
  ASSERT_TRUE(dog.waitFinished(10000));
  EXPECT_EQ(gFailures.load(), 1);
}

TEST_F(WatchdogTest, destructionStopsAfterCurrentTick)
{
  auto dog = std::make_unique<TsWatchdog>(100, &ticks);
  OpenAtEnd guard{ticks};
  ASSERT_TRUE(dog->start());
  ASSERT_TRUE(ticks.tick());
  // The explicit reset below comes before guard's destructor, so the ticks must be opened here or
  // the watchdog's destructor would wait for one.
  ticks.open();
  dog.reset(); // returns once the thread has seen the stop event
  EXPECT_EQ(gFailures.load(), 0);
}

TEST_F(WatchdogTest, expiryWithTerminateCallbackExitsWithCode100)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 100 has to come from the expiry itself: if waitFinished returned, the child would
  // exit with 0 and fail the test.
  EXPECT_EXIT(
      {
        FakeTicks always;
        always.open();
        TsWatchdog dog(1, &always);
        dog.terminateCallback = [] { std::fputs("terminate callback ran\n", stderr); };
        dog.failureCallback = [] { std::fputs("failure callback ran\n", stderr); };
        dog.start();
        dog.waitFinished(kTestWaitMs);
        std::exit(0);
      },
      ::testing::ExitedWithCode(100),
      "Watchdog hasn't been pinged for 2 seconds(.|\n)*Process terminated(.|\n)*terminate callback ran");
}

TEST(WatchdogTimerTest, ownTimerTicksOncePerSecond)
{
  // Limit 0: the first tick of the real 1000 ms timer is already one too many.
  static std::atomic<bool> fired{false};
  TsLogCapture log;
  TsWatchdog dog(0);
  dog.failureCallback = [] { fired = true; };
  ASSERT_TRUE(dog.start());
  ASSERT_TRUE(dog.waitFinished(10000));
  EXPECT_TRUE(fired);
  EXPECT_TRUE(log.contains("Watchdog hasn't been pinged for 1 seconds"));
}
