/*
 * Runs a thread class with real threads through start, stop, restart, abandonment and
 * self-deletion. TestThread's body polls each millisecond until release is set or, if it honours
 * stops, until the stop event is set, so a test decides when a run may end. The tests follow it
 * through atomic counters and flags, with bounded waits so that a failure cannot hang them.
 */
#include "pravel/TsThread.h"

#include "support/tsLogCapture.h"
#include "tessor2/base/tsThread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
// A body that ends when stopped (or told to), or ignores the stop until released.
class TestThread : public TsThread
{
public:
  TestThread(bool honourStop, bool autoDelete = false, std::atomic<int> *deleted = nullptr)
      : TsThread("Test thread", autoDelete), honourStop_(honourStop), deleted_(deleted)
  {
  }
  ~TestThread() override
  {
    // The count lives outside the object, because an auto-deleted thread cannot be asked anything
    // afterwards; it has to outlive the thread.
    if (deleted_) (*deleted_)++;
  }
  std::atomic<bool> release{false}, entered{false};
  std::atomic<int> runs{0}, afterRuns{0};

protected:
  void execute() override
  {
    // Counted before entered is set, so a test that has seen entered also sees this run in runs.
    runs++;
    entered = true;
    while (!release.load() && !(honourStop_ && stopEvent().isSet())) tsSleep(1);
  }
  void afterRun() override { afterRuns++; }

private:
  bool honourStop_;
  std::atomic<int> *deleted_;
};

bool eventually(std::atomic<bool> &flag)
{
  // Up to 5000 sleeps of 1 ms, so at least five seconds before giving up; the final load still
  // catches a flag set during the last sleep.
  for (int i = 0; i < 5000 && !flag.load(); i++) tsSleep(1);
  return flag.load();
}
} // namespace

TEST(TsThreadTest, stopInTimeLeavesTheObjectToItsOwner)
{
  TsLogCapture log;
  TestThread t(true);
  EXPECT_TRUE(t.stop(10)); // never started: nothing to stop
  // False before the first start too: isDone tells of a finished run, not merely of no thread
  // running.
  EXPECT_FALSE(t.isDone());
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(eventually(t.entered));
  EXPECT_FALSE(t.isDone());
  EXPECT_TRUE(t.stop(5000));
  EXPECT_TRUE(t.isDone());
  EXPECT_EQ(t.afterRuns.load(), 1);
  EXPECT_TRUE(log.contains("Creating thread \"Test thread\"..."));
  EXPECT_TRUE(log.contains("Thread \"Test thread\" started (auto delete is 0)"));
  EXPECT_TRUE(log.contains("Stop thread \"Test thread\""));
  EXPECT_TRUE(log.contains("Thread \"Test thread\" done"));
}

TEST(TsThreadTest, secondStartWhileRunningIsRefusedAndRestartAfterDoneWorks)
{
  TsLogCapture log;
  TestThread t(false);
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(eventually(t.entered));
  EXPECT_FALSE(t.start());
  EXPECT_TRUE(log.contains("Couldn't start \"Test thread\" thread because thread is still active"));
  // This body ignores the stop, so it has to be released first or the stop below would time out.
  t.release = true;
  ASSERT_TRUE(t.stop(5000));
  EXPECT_EQ(t.runs.load(), 1);
  ASSERT_TRUE(t.start()); // done: it may run again (the body returns at once, released)
  // entered is still true from the first run and says nothing about the second, so the wait is on
  // isDone.
  for (int i = 0; i < 5000 && !t.isDone(); i++) tsSleep(1);
  EXPECT_TRUE(t.isDone());
  EXPECT_EQ(t.runs.load(), 2);
}

TEST(TsThreadTest, bodyThatIgnoresTheStopIsAbandonedNotKilled)
{
  TsLogCapture log;
  auto *t = new TestThread(false);
  ASSERT_TRUE(t->start());
  ASSERT_TRUE(eventually(t->entered));
  EXPECT_FALSE(t->stop(50));
  EXPECT_TRUE(log.contains("Thread \"Test thread\" did not stop in 50 ms and is abandoned"));
  // The body still runs on the object: it was not freed, and it ends normally once it can.
  EXPECT_FALSE(t->isDone());
  t->release = true;
  // The body reads members of the object until it ends, so the delete has to wait for isDone.
  for (int i = 0; i < 5000 && !t->isDone(); i++) tsSleep(1);
  EXPECT_TRUE(t->isDone());
  EXPECT_EQ(t->afterRuns.load(), 1);
  delete t;
}

TEST(TsThreadTest, autoDeletingThreadFreesItselfAlsoWhenAbandoned)
{
  TsLogCapture log;
  std::atomic<int> deleted{0};
  auto *t = new TestThread(false, true, &deleted);
  // Released before the start, because the object may delete itself at any moment after it; from
  // then on only the outside counter is read.
  t->release = true;
  ASSERT_TRUE(t->start());
  for (int i = 0; i < 5000 && deleted.load() == 0; i++) tsSleep(1);
  EXPECT_EQ(deleted.load(), 1);
  EXPECT_TRUE(log.contains("Thread \"Test thread\" has been automatically deleted"));

  auto *slow = new TestThread(false, true, &deleted);
  ASSERT_TRUE(slow->start());
  ASSERT_TRUE(eventually(slow->entered));
  EXPECT_FALSE(slow->stop(20));
  slow->release = true; // the last touch: from here on the thread owns the object
  for (int i = 0; i < 5000 && deleted.load() < 2; i++) tsSleep(1);
  EXPECT_EQ(deleted.load(), 2);
}
