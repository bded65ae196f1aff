/*
 * Checks the order in which a virtual job manager runs its jobs, and when it releases them.
 * RecordingJob appends its tag to a shared log under a mutex, so the finished string is the run
 * order, while BlockingJob keeps the manager's thread busy until the queue is set up. Fixture
 * tests run between cpujobs::init and cpujobs::term; the immediate test needs neither.
 */
#include "engine2/osApiWrappers/cpuJobs.h"
#include "engine2/osApiWrappers/threadUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

namespace
{
// Log, mutex and counter are borrowed, so they must outlive the job. The counter is optional, and
// releaseJob skips it when null.
class RecordingJob final : public cpujobs::IJob
{
public:
  RecordingJob(std::string &log, std::mutex &m, char tag, std::atomic<int> *released = nullptr)
      : log_(log), m_(m), tag_(tag), released_(released)
  {
  }
  void doJob() override
  {
    std::lock_guard<std::mutex> g(m_);
    log_ += tag_;
  }
  void releaseJob() override
  {
    if (released_) (*released_)++;
  }

private:
  std::string &log_;
  std::mutex &m_;
  char tag_;
  std::atomic<int> *released_;
};

// Holds the manager's thread until released, so that later jobs queue up behind it.
class BlockingJob final : public cpujobs::IJob
{
public:
  void doJob() override
  {
    started = true;
    while (!go.load()) sleep_msec(1);
  }
  // Atomic because the test thread and the manager's thread both use them: started is set by the
  // job, go by the test.
  std::atomic<bool> started{false}, go{false};
};

struct CpuJobsFixture : ::testing::Test
{
  void SetUp() override { ASSERT_TRUE(cpujobs::init()); }
  void TearDown() override { cpujobs::term(); }
};
} // namespace

TEST(CpuJobsImmediateTest, immediateIdRunsWithoutManagers)
{
  ASSERT_FALSE(cpujobs::is_inited());
  std::string log;
  std::mutex m;
  std::atomic<int> released{0};
  RecordingJob job(log, m, 'x', &released);
  EXPECT_TRUE(cpujobs::add_job(cpujobs::COREID_IMMEDIATE, &job));
  // Read without the mutex, since an immediate job has run, and been released, before add_job
  // returns.
  EXPECT_EQ(log, "x");
  EXPECT_EQ(released.load(), 1);
}

TEST_F(CpuJobsFixture, jobsRunInQueueOrderAndPrependedFirst)
{
  int mgr = cpujobs::create_virtual_job_manager(0, ~0u, "TestMgr");
  ASSERT_GE(mgr, 0);
  EXPECT_TRUE(cpujobs::is_inited());
  std::string log;
  std::mutex m;
  std::atomic<int> released{0};
  BlockingJob gate;
  RecordingJob a(log, m, 'a', &released), b(log, m, 'b', &released), c(log, m, 'c', &released);
  ASSERT_TRUE(cpujobs::add_job(mgr, &gate, false, false));
  // Once the gate is running, the next three jobs can only wait. Adding a, b and then c at the
  // front gives the order c, a, b.
  for (int i = 0; i < 5000 && !gate.started.load(); i++) sleep_msec(1);
  ASSERT_TRUE(cpujobs::add_job(mgr, &a));
  ASSERT_TRUE(cpujobs::add_job(mgr, &b));
  ASSERT_TRUE(cpujobs::add_job(mgr, &c, true));
  gate.go = true;
  for (int i = 0; i < 5000; i++)
  {
    {
      // The lock is held just for the size check and dropped before sleeping, so jobs can append
      // in the meantime.
      std::lock_guard<std::mutex> g(m);
      if (log.size() == 3) break;
    }
    sleep_msec(1);
  }
  {
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(log, "cab");
  }
  // Released only when the owner asks, on the owner's thread.
  EXPECT_EQ(released.load(), 0);
  cpujobs::release_done_jobs();
  EXPECT_EQ(released.load(), 3);
}

TEST_F(CpuJobsFixture, termRunsQueuedJobsAndReleasesThem)
{
  int mgr = cpujobs::create_virtual_job_manager(64 << 10, 1u, nullptr);
  ASSERT_GE(mgr, 0);
  std::string log;
  std::mutex m;
  std::atomic<int> released{0};
  BlockingJob gate;
  RecordingJob a(log, m, 'a', &released), b(log, m, 'b', &released);
  ASSERT_TRUE(cpujobs::add_job(mgr, &gate, false, false));
  ASSERT_TRUE(cpujobs::add_job(mgr, &a));
  ASSERT_TRUE(cpujobs::add_job(mgr, &b));
  // The gate must open before term, which runs what is queued; a closed gate would never let its
  // job return.
  gate.go = true;
  cpujobs::term();
  EXPECT_EQ(log, "ab");
  EXPECT_EQ(released.load(), 2);
  EXPECT_FALSE(cpujobs::is_inited());
  ASSERT_TRUE(cpujobs::init()); // for TearDown
}

TEST_F(CpuJobsFixture, unknownOrFreeManagerRefusesJobs)
{
  std::string log;
  std::mutex m;
  RecordingJob a(log, m, 'a');
  // No manager has been created in this test, so id 3 names an unused slot.
  EXPECT_FALSE(cpujobs::add_job(3, &a));
  EXPECT_EQ(log, "");
}

TEST_F(CpuJobsFixture, slotsRunOut)
{
  int last = -1;
  for (int i = 0; i < cpujobs::MAX_VIRTUAL_MANAGERS; i++)
  {
    last = cpujobs::create_virtual_job_manager(0, ~0u, nullptr);
    // Slots are handed out in rising order from 0, so the id equals the loop index until none is
    // left.
    ASSERT_EQ(last, i);
  }
  EXPECT_EQ(cpujobs::create_virtual_job_manager(0, ~0u, nullptr), -1);
}
