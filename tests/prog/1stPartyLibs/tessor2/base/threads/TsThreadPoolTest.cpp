#include "tessor2/base/tsThreadPool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "probeThread.h"
#include "support/tsLogCapture.h"
#include "support/tsThreadStartFailures.h"

TEST(TsThreadPoolTest, limitBelowOneStartsEveryThread)
{
  for (int limit : {0, -5})
  {
    ProbeRecord records[3];
    {
      TsThreadPool pool(limit);
      for (ProbeRecord &r : records) pool.add(new ProbeThread("Worker", r));
      for (ProbeRecord &r : records) EXPECT_TRUE(r.started.wait(kTestWaitMs)) << "limit " << limit;
    } // the destructor stops and deletes them
    for (ProbeRecord &r : records) EXPECT_EQ(r.deleted.load(), 1);
  }
}

TEST(TsThreadPoolTest, limitedPoolQueuesAndStartsInTheFirstFreeSlot)
{
  ProbeRecord a, b, c, d;
  TsThreadPool pool(2);
  auto *ta = new ProbeThread("A", a);
  auto *tb = new ProbeThread("B", b);
  auto *tc = new ProbeThread("C", c);
  auto *td = new ProbeThread("D", d);
  pool.add(ta);
  pool.add(tb);
  pool.add(tc);
  ASSERT_TRUE(a.started.wait(kTestWaitMs));
  ASSERT_TRUE(b.started.wait(kTestWaitMs));
  EXPECT_TRUE(pool.contains(tc));
  EXPECT_EQ(c.runs.load(), 0); // queued, not started

  a.release.set();
  ASSERT_TRUE(ta->waitFinished(kTestWaitMs)); // still owned: only add() and shutdown() delete
  EXPECT_EQ(c.runs.load(), 0);                // a slot frees only when the next thread is added
  pool.add(td);
  EXPECT_EQ(a.deleted.load(), 1); // reaped
  EXPECT_FALSE(pool.contains(ta));
  ASSERT_TRUE(c.started.wait(kTestWaitMs)); // C took A's slot
  EXPECT_TRUE(pool.contains(td));
  EXPECT_EQ(d.runs.load(), 0); // B and C are busy: D waits

  pool.shutdown();
  EXPECT_EQ(d.runs.load(), 0); // deleted without ever starting
  EXPECT_EQ(d.deleted.load(), 1);
  EXPECT_EQ(b.deleted.load(), 1);
  EXPECT_EQ(c.deleted.load(), 1);
  EXPECT_FALSE(pool.contains(tb));
}

TEST(TsThreadPoolTest, nullIsIgnored)
{
  TsThreadPool pool(1);
  pool.add(nullptr);
  EXPECT_FALSE(pool.contains(nullptr));
}

TEST(TsThreadPoolTest, shutdownWaitsWithABoundAndLogsAtABoundedRate)
{
  TsLogCapture cap;
  ProbeRecord stubborn;
  TsThreadPool pool(0);
  auto *thread = new ProbeThread("Stubborn", stubborn, /*honourStop*/ false);
  pool.add(thread);
  ASSERT_TRUE(stubborn.started.wait(kTestWaitMs));

  pool.shutdown(300);
  EXPECT_EQ(cap.count("Thread \"Stubborn\" is still running"), 1u); // once a second, not every 50 ms
  EXPECT_EQ(cap.count("Thread \"Stubborn\" still runs after 300 ms of shutdown, leaving it"), 1u);
  EXPECT_FALSE(pool.contains(thread));
  EXPECT_TRUE(thread->stopEvent().isSet());
  EXPECT_EQ(stubborn.deleted.load(), 0); // given up, not deleted under its own feet

  // Once it ends, a later shutdown deletes it.
  stubborn.release.set();
  ASSERT_TRUE(thread->waitFinished(kTestWaitMs));
  TsThreadPool(0).shutdown();
  EXPECT_EQ(stubborn.deleted.load(), 1);
}

TEST(TsThreadPoolTest, concurrentAddsFromManyThreads)
{
  std::atomic<int> deleted{0};
  constexpr int kThreads = 4, kEach = 25;
  {
    TsLogCapture quiet;
    TsThreadPool pool(2);
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t)
      adders.emplace_back(
          [&]
          {
            for (int i = 0; i < kEach; ++i)
            {
              auto *q = new QuickThread("Quick", &deleted);
              pool.add(q);
              pool.contains(q); // races with deletion by other adders only through the pool's lock
            }
          });
    for (std::thread &t : adders) t.join();
  }
  EXPECT_EQ(deleted.load(), kThreads * kEach);
}

TEST(TsThreadPoolTest, aThreadThatCannotStartIsToldAndDeleted)
{
  TsThreadStartFailures failing([](const std::string &name) { return name == "Doomed"; });
  TsLogCapture cap;
  for (int limit : {0, 1})
  {
    ProbeRecord doomed, fine;
    TsThreadPool pool(limit);
    auto *t = new ProbeThread("Doomed", doomed);
    pool.add(t);
    EXPECT_EQ(doomed.startFailed.load(), 1) << "limit " << limit;
    EXPECT_TRUE(doomed.deletedAfterStartFailed) << "limit " << limit;
    EXPECT_EQ(doomed.deleted.load(), 1) << "limit " << limit;
    EXPECT_FALSE(pool.contains(t));
    // Its slot is free again for the next thread.
    pool.add(new ProbeThread("Fine", fine));
    EXPECT_TRUE(fine.started.wait(5000)) << "limit " << limit;
  }
  EXPECT_EQ(cap.count("Couldn't start thread \"Doomed\", error " + std::to_string(EAGAIN)), 2u);
}

TEST(TsThreadPoolTest, aQueuedThreadThatCannotStartIsToldWhenItsTurnComes)
{
  TsThreadStartFailures failing([](const std::string &name) { return name == "Doomed"; });
  ProbeRecord first, doomed, last;
  TsThreadPool pool(1);
  auto *runner = new ProbeThread("First", first);
  pool.add(runner);
  ASSERT_TRUE(first.started.wait(5000));
  pool.add(new ProbeThread("Doomed", doomed)); // queued behind the first
  EXPECT_EQ(doomed.startFailed.load(), 0);
  first.release.set();
  ASSERT_TRUE(runner->waitFinished(5000));
  // The next add reaps the first, fails to start the queued one and gives the slot to the last.
  pool.add(new ProbeThread("Last", last));
  EXPECT_EQ(doomed.startFailed.load(), 1);
  EXPECT_EQ(doomed.deleted.load(), 1);
  EXPECT_TRUE(last.started.wait(5000));
}

// A thread of the pool that shuts the pool down from its own body (an HTTP request's callback that
// stops every request): the others are stopped and awaited, the caller itself is not.
class ShutdownFromInside : public TsBetterThread
{
public:
  ShutdownFromInside(TsThreadPool &pool, TsEvent &returned)
      : TsBetterThread("Inside"), pool_(pool), returned_(returned)
  {
  }

protected:
  void run() override
  {
    // With a limit, so that waiting for itself would end (and fail the test) instead of hanging.
    pool_.shutdown(3000);
    returned_.set();
  }

private:
  TsThreadPool &pool_;
  TsEvent &returned_;
};

TEST(TsThreadPoolTest, shutdownOnAPoolThreadDoesNotWaitForThatThread)
{
  TsLogCapture quiet;
  ProbeRecord other;
  TsEvent returned;
  TsThreadPool pool(0);
  pool.add(new ProbeThread("Other", other));
  ASSERT_TRUE(other.started.wait(5000));
  auto *inside = new ShutdownFromInside(pool, returned);
  pool.add(inside);

  // Waiting for its own thread, the shutdown would only return at its limit.
  ASSERT_TRUE(returned.wait(2000));
  EXPECT_EQ(other.deleted.load(), 1); // the other thread was stopped and awaited
  EXPECT_TRUE(pool.contains(inside)); // the caller stays owned until it has ended
  ASSERT_TRUE(inside->waitFinished(5000));
  pool.shutdown();
  EXPECT_FALSE(pool.contains(inside));
}

TEST(TsBetterThreadCurrentTest, namesTheObjectRunningOnTheCallingThread)
{
  struct Recorder : TsBetterThread
  {
    Recorder() : TsBetterThread("Recorder") {}
    ~Recorder() override { waitFinished(-1); }
    TsBetterThread *seen = nullptr;
    void run() override { seen = TsBetterThread::current(); }
  } recorder;
  EXPECT_EQ(TsBetterThread::current(), nullptr);
  TsLogCapture quiet;
  ASSERT_TRUE(recorder.start());
  ASSERT_TRUE(recorder.waitFinished(5000));
  EXPECT_EQ(recorder.seen, &recorder);
}
