/*
 * Exercises the life of a thread object: start, run, stop request, wait, restart and destruction.
 * Most of the bodies are steered through two events, `started`, which tells that the body is
 * running, and `release`, which lets it return, so the checks in between see a body held in a
 * known state. Captured log lines serve as evidence of the steps taken. A record is declared
 * before its thread because the thread's destructor writes to it.
 */
#include "tessor2/base/tsThread.h"

#include <gtest/gtest.h>

#include "probeThread.h"
#include "support/testWait.h"
#include "support/tsLogCapture.h"

#include <chrono>
#include <stdexcept>

TEST(TsBetterThreadTest, newObjectIsFinishedAndDiesQuietly)
{
  TsLogCapture cap;
  {
    ProbeRecord record;
    ProbeThread thread("Idle", record);
    EXPECT_TRUE(thread.isFinished());
    EXPECT_TRUE(thread.waitFinished(0));
    EXPECT_FALSE(thread.stopEvent().isSet());
  }
  EXPECT_TRUE(cap.calls().empty());
}

TEST(TsBetterThreadTest, runLogsItsLifeAndSetsTheOsThreadName)
{
  TsLogCapture cap;
  ProbeRecord record;
  // The name has 19 characters: the log shows it whole, while the OS copy is cut to 15 plus the
  // terminating zero.
  ProbeThread thread("0123456789abcdefXYZ", record);
  ASSERT_TRUE(thread.start());
  ASSERT_TRUE(record.started.wait(kTestWaitMs));
  EXPECT_FALSE(thread.isFinished());
  record.release.set();
  ASSERT_TRUE(thread.waitFinished(kTestWaitMs));
  EXPECT_EQ(record.osName, "0123456789abcde"); // the kernel keeps 15 bytes
  EXPECT_EQ(cap.calls(), (std::vector<std::string>{
                             "Creating thread \"0123456789abcdefXYZ\"...",
                             "Thread \"0123456789abcdefXYZ\" started",
                             "Thread \"0123456789abcdefXYZ\" done",
                         }));
}

TEST(TsBetterThreadTest, startReportsSuccessEvenForABodyThatEndsAtOnce)
{
  // A thread that has already finished when start() looks is still a thread that started.
  for (int i = 0; i < 50; ++i)
  {
    QuickThread thread;
    ASSERT_TRUE(thread.start()) << "attempt " << i;
    ASSERT_TRUE(thread.waitFinished(kTestWaitMs));
    EXPECT_EQ(thread.runs.load(), 1);
  }
}

TEST(TsBetterThreadTest, doubleStartIsRefusedAndLeavesTheRunningThreadAlone)
{
  TsLogCapture cap;
  ProbeRecord record;
  ProbeThread thread("Busy", record);
  ASSERT_TRUE(thread.start());
  ASSERT_TRUE(record.started.wait(kTestWaitMs));
  EXPECT_FALSE(thread.start());
  EXPECT_EQ(cap.count("Thread \"Busy\" is already running"), 1u);
  // One creation line in all shows that the second start gave up before it made a thread.
  EXPECT_EQ(cap.count("Creating thread \"Busy\"..."), 1u);
  EXPECT_FALSE(thread.isFinished());
  EXPECT_FALSE(thread.stopEvent().isSet());
  EXPECT_EQ(record.runs.load(), 1);
  record.release.set();
  EXPECT_TRUE(thread.waitFinished(kTestWaitMs));
}

TEST(TsBetterThreadTest, restartClearsTheStopEvent)
{
  ProbeRecord record;
  ProbeThread thread("Again", record);
  ASSERT_TRUE(thread.start());
  ASSERT_TRUE(record.started.wait(kTestWaitMs));
  thread.stopEvent().set();
  ASSERT_TRUE(thread.waitFinished(kTestWaitMs)); // the body honoured the stop request
  EXPECT_TRUE(thread.stopEvent().isSet());

  // Still set from the first run, `started` would let the wait below return before the second body
  // has begun.
  record.started.reset();
  ASSERT_TRUE(thread.start());
  // Left set, the event would end the second body at once, since it waits for `release` or the
  // stop event.
  EXPECT_FALSE(thread.stopEvent().isSet());
  ASSERT_TRUE(record.started.wait(kTestWaitMs));
  EXPECT_FALSE(thread.isFinished()); // the stop request of the first run does not end the second
  EXPECT_EQ(record.runs.load(), 2);
  thread.stopEvent().set();
  EXPECT_TRUE(thread.waitFinished(kTestWaitMs));
}

TEST(TsBetterThreadTest, waitFinishedTimesOutWhileRunning)
{
  ProbeRecord record;
  ProbeThread thread("Slow", record);
  ASSERT_TRUE(thread.start());
  // The body is held by `release`, so 20 ms pass without its end and the wait gives false.
  EXPECT_FALSE(thread.waitFinished(20));
  record.release.set();
  EXPECT_TRUE(thread.waitFinished(kTestWaitMs));
}

TEST(TsBetterThreadTest, destroyingARunningThreadLogsStopsAndWaits)
{
  TsLogCapture cap;
  ProbeRecord record;
  {
    ProbeThread thread("Orphan", record);
    ASSERT_TRUE(thread.start());
    // Needed before the scope ends: the body copies the derived class's members before it sets
    // `started`, and those are gone by the time the base destructor waits.
    ASSERT_TRUE(record.started.wait(kTestWaitMs));
  } // the base destructor sets the stop event and waits
  // `release` was not set, so it was the stop event that ended the body.
  EXPECT_EQ(cap.count("Thread \"Orphan\" seems running at moment of its destruction"), 1u);
  EXPECT_EQ(cap.count("Thread \"Orphan\" done"), 1u);
  EXPECT_EQ(record.deleted.load(), 1);
}

TEST(TsBetterThreadTest, sleepWaitsAtLeastTheGivenTimeAndZeroOnlyYields)
{
  using Clock = std::chrono::steady_clock;
  for (int ms : {1, 30})
  {
    const Clock::time_point start = Clock::now();
    tsSleep(ms);
    // Only the lower bound is checked, as the scheduler may wake the thread later than asked.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(ms)) << ms << " ms";
  }
  // 0 and negative values yield and return: a thousand of them take nowhere near a second each.
  const Clock::time_point start = Clock::now();
  // Even rounds pass -5 and odd ones 0.
  for (int i = 0; i < 1000; i++) tsSleep(i % 2 ? 0 : -5);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kTestWaitMs));
}

namespace
{
class ThrowingThread : public TsBetterThread
{
public:
  ThrowingThread() : TsBetterThread("Thrower") {}
  // Waits here because the base destructor would wait only after this class's part, with its
  // run(), is gone.
  ~ThrowingThread() override { waitFinished(-1); }

protected:
  void run() override { throw std::runtime_error("out of range"); }
};
} // namespace

// An exception that leaves a thread's body would end the whole process: the thread's entry logs it
// and the thread ends as any other.
TEST(TsBetterThreadTest, anExceptionOutOfTheBodyIsLoggedAndTheThreadEnds)
{
  TsLogCapture cap;
  ThrowingThread thread;
  ASSERT_TRUE(thread.start());
  ASSERT_TRUE(thread.waitFinished(kTestWaitMs));
  EXPECT_TRUE(cap.contains("Thread \"Thrower\" ended by an exception: out of range"));
  EXPECT_TRUE(cap.contains("Thread \"Thrower\" done"));
}
