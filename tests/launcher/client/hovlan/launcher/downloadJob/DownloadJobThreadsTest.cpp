// Restart requests racing the job thread's end: a request made while the job decides whether to run
// again is either taken by that job or starts a job of its own, exactly once, and leaves nothing
// behind for the next job.
#include "jobFixture.h"

#include <atomic>
#include <thread>

#include "tessor2/downloader/ITessor2DownloaderProject.h"

using DownloadJobThreadsTest = UpdaterJobFixture;

TEST_F(DownloadJobThreadsTest, aRestartAtTheEndOfAJobRunsOnceAndNeverAgainLater)
{
  // The hook tells the test that the job has decided to end; the test's restart request then races
  // the thread's last steps.
  std::atomic<int> ends{0};
  std::mutex mutex;
  std::condition_variable cv;
  app::set_updater_decision_hook(
      [&](bool restart)
      {
        if (restart) return;
        std::lock_guard<std::mutex> guard(mutex);
        ends++;
        cv.notify_all();
      });
  const auto waitEnds = [&](int n)
  {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(kTestWaitMs), [&] { return ends.load() >= n; });
  };
  driver.setScript([](StubDriver &, const Argv &argv, IUpdaterCallback &)
                   { return argv[2] == "a"   ? 1
                            : argv[2] == "b" ? 2
                                             : 3; });

  // Each iteration's first job also shows that the one before left no restart behind: a stale one
  // would run it again with the restart's project. The sanitizer builds run slower, so fewer rounds.
#if defined(VN_SANITIZE) || defined(VN_TSAN)
  constexpr int kIterations = 250;
#else
  constexpr int kIterations = 1000;
#endif
  const ScriptValue progress = page.function("progress");
  for (int i = 0; i < kIterations; i++)
  {
    const size_t runsBefore = driver.runs().size();
    const size_t callsBefore = page.calls.size();
    download("a", "", progress, page.function("a"), 0);
    ASSERT_TRUE(waitEnds(2 * i + 1));
    download("b", "", progress, page.function("b"), app::UPDATER_FORCE_RESTART);
    ASSERT_TRUE(waitEnds(2 * i + 2));
    ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
    const std::vector<std::string> projects = driver.projects();
    ASSERT_EQ(std::vector<std::string>(projects.begin() + long(runsBefore), projects.end()),
              (std::vector<std::string>{"a", "b"}))
        << "iteration " << i;
    ASSERT_TRUE(page.waitCalls(callsBefore + 2)) << "iteration " << i;
    std::vector<std::pair<std::string, ScriptValue>> done;
    for (size_t c = callsBefore; c < page.calls.size(); c++)
      done.emplace_back(page.calls[c].function, page.calls[c].arg);
    ASSERT_EQ(done, (std::vector<std::pair<std::string, ScriptValue>>{{"a", ScriptValue(1)},
                                                                      {"b", ScriptValue(2)}}))
        << "iteration " << i;
  }
  // The last round, too, left nothing behind.
  download("c", "", progress, page.function("c"), 0);
  ASSERT_TRUE(waitEnds(2 * kIterations + 1));
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  EXPECT_EQ(driver.projects().back(), "c");
  EXPECT_EQ(driver.runs().size(), size_t(2 * kIterations + 1));
}

// A restart's stop may outlast the run it ended: the real driver stops every request of the HTTP
// client and returns once they have ended. The run the restart asked for begins only once that stop
// has returned; begun earlier, its first requests were cut short by it, and it ended as a failure.
TEST_F(DownloadJobThreadsTest, theRunARestartAsksForBeginsOnceTheStopHasReturned)
{
  driver.setStopLinger(300);
  driver.setScript([](StubDriver &d, const Argv &argv, IUpdaterCallback &)
                   { return argv[2] == "a" && d.waitStopped() ? 4 : 0; });
  const ScriptValue progress = page.function("progress");
  download("a", "", progress, page.function("a"), 0);
  ASSERT_TRUE(driver.waitRuns(1));
  download("b", "", progress, page.function("b"), app::UPDATER_FORCE_RESTART);
  ASSERT_TRUE(driver.waitRuns(2));
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  EXPECT_EQ(driver.projects(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(driver.runsBegunDuringAStop(), 0);
}

TEST_F(DownloadJobThreadsTest, reportsFromSeveralThreadsReachThePageWholeAndInOrderPerThread)
{
  // The driver reports from its own threads besides the job thread; each report must arrive whole.
  constexpr int kThreads = 4, kReports = 500;
  driver.setScript(
      [](StubDriver &, const Argv &, IUpdaterCallback &cb)
      {
        cb.onStage(UPDATER_DOWNLOADING);
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; t++)
          workers.emplace_back(
              [&cb, t]
              {
                TsdDownloadStatus s{};
                s.httpRate = t;
                for (int i = 0; i < kReports; i++) cb.onProgress(t * 25 + i % 25, &s);
              });
        for (std::thread &w : workers) w.join();
        return 0;
      });
  download("a", "", page.function("progress"), page.function("done"), 0);
  ASSERT_TRUE(page.waitCalls(1 + kThreads * kReports + 1));
  const std::vector<ScriptValue> reports = page.argsOf("progress");
  ASSERT_EQ(reports.size(), size_t(1 + kThreads * kReports));
  int speedReports = 0;
  std::vector<int> next(kThreads, 0);
  for (size_t i = 1; i < reports.size(); i++)
  {
    const int percent = int(reports[i].get("progress")->floatData().value_or(-1) * 100 + 0.5);
    const int t = percent / 25;
    ASSERT_TRUE(t >= 0 && t < kThreads) << i;
    EXPECT_EQ(percent % 25, next[size_t(t)]++ % 25) << "thread " << t; // per-thread order kept
    if (reports[i].get("totalSpeedValue"))
    {
      speedReports++;
      EXPECT_EQ(reports[i].size(), 19u); // whole: 3 + 14 speed keys + errorDesc + tspUpdated
    }
  }
  EXPECT_EQ(speedReports, kThreads * kReports / 4);
  EXPECT_EQ(page.argsOf("done"), std::vector<ScriptValue>{ScriptValue(0)});
}
