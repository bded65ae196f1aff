// The download job as the page drives it: runs of the driver (a stand-in), the exit code to the page,
// restarts, dropped requests, the page's function handles, and the stop at shutdown.
#include "jobFixture.h"

#include "hovlan/launcher/launcherWatchdog.h"

#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>
#include <thread>

#include "support/engineLogCapture.h"
#include "support/tsThreadStartFailures.h"
#include "support/watchdogFakeTicks.h"
#include "tessor2/base/TsWatchdog.h"
#include "tessor2/downloader/ITessor2DownloaderProject.h"
#include "updater/tsUpdater.h"

namespace
{
const std::string &project_of(const Argv &argv)
{
  // The result is a reference, so the empty answer must outlive the call.
  static const std::string none;
  // The bound leaves room for the value after the option: a "-p" at the very end is passed over,
  // and an empty argv gives no pass at all.
  for (size_t i = 0; i + 1 < argv.size(); i++)
    if (argv[i] == "-p") return argv[i + 1];
  return none;
}

ScriptValue map_with(const char *key, ScriptValue value)
{
  ScriptValue m = ScriptValue::makeMap();
  m.set(key, std::move(value));
  return m;
}

bool file_exists(const std::string &path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// onDone's second arguments: the outcomes.
std::vector<ScriptValue> outcomes(std::initializer_list<app::RunOutcome> list)
{
  // The page gets an outcome as an int value, so the expected ones are made the same way for
  // comparison.
  std::vector<ScriptValue> out;
  for (app::RunOutcome o : list) out.emplace_back(int32_t(o));
  return out;
}
} // namespace

using DownloadJobTest = UpdaterJobFixture;

TEST_F(DownloadJobTest, runsTakeTheLaunchersStateAtRequestTimeAndGiveTheirCodesToOnDone)
{
  setConfig("download{\n seed:b=no\n up_limit:b=yes\n up_speed:i=64\n}\n");
  commandLine = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"hovlan", "--uninstall"});
  // The first run goes on until it is stopped, so the second request is sure to meet a running
  // job. The second run returns 0 at once.
  driver.setScript([](StubDriver &d, const Argv &argv, IUpdaterCallback &)
                   { return project_of(argv) == "first" && d.waitStopped() ? 4 : 0; });
  const ScriptValue onProgress = page.function("progress"), onDone = page.function("done");

  // This request's arguments come from the state set above: seed:b=no gives "--seed no", the
  // upload limit gives "--up_speed 64", and min_speed gives "-ms 5". The download has no limit
  // set, so its speed is 0. The run asked for with --uninstall carries "-un", the later one does
  // not.
  download("first", "", onProgress, onDone, 0, map_with("min_speed", 5));
  ASSERT_TRUE(driver.waitRuns(1));
  // A restart takes the state as it is when it is asked for, not when the rerun begins.
  setConfig("download{\n down_limit:b=yes\n down_speed:i=500\n}\n");
  commandLine = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"hovlan"});
  download("second", "t2", onProgress, onDone, app::UPDATER_FORCE_RESTART | app::UPDATER_FORCE_FULL_CHECK);
  setConfig("other{\n a:i=1\n}\n");
  ASSERT_TRUE(page.waitCalls(2));

  const std::string folder = dir.path();
  const std::vector<Argv> expected = {
      {"", "-p", "first", "-f", folder, "-nu", "-nr", "-ie", "tresk", "-un", "--seed", "no", "--no_utp", "no",
       "--no_dht", "no", "--no_tracker_exchange", "no", "--no_peer_exchange", "no", "--down_speed", "0",
       "--up_speed", "64", "-dtr", "", "-ms", "5", "-ds", ""},
      {"", "-p", "second", "-f", folder, "-nu", "-nr", "-ie", "tresk", "-fc", "--seed", "--no_utp", "no", "--no_dht",
       "no", "--no_tracker_exchange", "no", "--no_peer_exchange", "no", "--down_speed", "500", "--up_speed", "0",
       "-t", "t2"},
  };
  EXPECT_EQ(driver.runs(), expected);
  // The driver's script reports no stages, so the two calls waited for are the two ends: 4 from
  // the stopped run, then 0 from the rerun.
  EXPECT_EQ(page.argsOf("done"), (std::vector<ScriptValue>{ScriptValue(4), ScriptValue(0)}));
  EXPECT_EQ(driver.stops(), 1);
}

TEST_F(DownloadJobTest, restartRerunsWithNewArgumentsReportingToTheFirstCallsFunctions)
{
  driver.setScript(
      [](StubDriver &d, const Argv &argv, IUpdaterCallback &cb)
      {
        // Project "a" reports one stage and then stays until the restart stops it; "b" reports
        // another stage and ends by itself. The differing stages show which run a report came
        // from.
        if (project_of(argv) == "a")
        {
          cb.onStage(UPDATER_CHECKING_FAST);
          return d.waitStopped() ? 4 : 0;
        }
        cb.onStage(UPDATER_DOWNLOADING);
        return 0;
      });
  const ScriptValue p1 = page.function("p1"), d1 = page.function("d1");
  const ScriptValue p2 = page.function("p2"), d2 = page.function("d2");
  download("a", "", p1, d1, 0);
  ASSERT_TRUE(driver.waitRuns(1));
  download("b", "beta", p2, d2, app::UPDATER_FORCE_RESTART);
  // Two runs with one stage report and one end apiece make four calls.
  ASSERT_TRUE(page.waitCalls(4));
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  // Runs whatever is still queued for the page after the job's end, so that a surplus call would
  // show up in the checks below.
  page.host.runPending();

  EXPECT_EQ(driver.projects(), (std::vector<std::string>{"a", "b"}));
  // The tag is the last argument, after "-t", so this shows that the rerun was built from the
  // second request.
  EXPECT_EQ(driver.runs()[1][driver.runs()[1].size() - 1], "beta");
  std::vector<std::string> order;
  for (const PageRecorder::Call &c : page.calls) order.push_back(c.function);
  EXPECT_EQ(order, (std::vector<std::string>{"p1", "d1", "p1", "d1"}));
  EXPECT_EQ(*page.calls[0].arg.get("stage"), ScriptValue(UPDATER_CHECKING_FAST));
  EXPECT_EQ(page.calls[1].arg, ScriptValue(4)); // the stopped run's code
  EXPECT_EQ(*page.calls[2].arg.get("stage"), ScriptValue(UPDATER_DOWNLOADING));
  EXPECT_EQ(page.calls[3].arg, ScriptValue(0));
  // The restart's own functions are never called, so the page may drop them.
  EXPECT_EQ(page.host.liveFunctions(), 2u);
}

// The player presses Restart twice before the stopped run has ended, and the restarted run fails: only
// the stopped run is restarted, and the failure is the job's outcome, the page's and the launcher's.
TEST_F(DownloadJobTest, twoRestartsStopOneRunAndTheRestartedRunsFailureIsTheOutcome)
{
  Signal secondAsked;
  driver.setScript(
      [&](StubDriver &d, const Argv &argv, IUpdaterCallback &cb)
      {
        if (project_of(argv) == "a")
        {
          cb.onStage(UPDATER_CHECKING_FAST);
          // The first restart ends this wait, and the next line then holds the stopped run open
          // until "c" has been asked for too. Without that, "b" could begin before the second
          // restart came.
          d.waitStopped();
          secondAsked.wait();
          return 4;
        }
        // The restarted run reports an error and returns the same 4 as the stopped one, so the
        // code alone cannot tell the two ends apart.
        cb.onError(UPDATER_ERROR_TSP_DOWNLOAD, "404");
        return 4;
      });
  const ScriptValue onProgress = page.function("progress"), onDone = page.function("done");
  download("a", "", onProgress, onDone, 0);
  ASSERT_TRUE(driver.waitRuns(1));
  download("b", "", onProgress, onDone, app::UPDATER_FORCE_RESTART);
  download("c", "", onProgress, onDone, app::UPDATER_FORCE_RESTART);
  secondAsked.set();
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  page.host.runPending();
  // The later request takes the place of the one that had not begun: "b" never reaches the driver.
  EXPECT_EQ(driver.projects(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(page.argsOf("done"), (std::vector<ScriptValue>{ScriptValue(4), ScriptValue(4)}));
  // The second argument is what tells a run stopped for a restart from a run that failed, since
  // both gave 4.
  EXPECT_EQ(page.secondArgsOf("done"), outcomes({app::RunOutcome::Restarted, app::RunOutcome::Failed}));
  EXPECT_EQ(app::updater_job_outcome(), app::RunOutcome::Failed);
}

// Restart, then "Check files" while the restarted run downloads: both stopped runs are restarted ones,
// and the check that completes is the job's outcome.
TEST_F(DownloadJobTest, aRestartThenACheckEndsWithTheCompletedCheck)
{
  Signal restartedRuns;
  driver.setScript(
      [&](StubDriver &d, const Argv &argv, IUpdaterCallback &cb)
      {
        const std::string project = project_of(argv);
        if (project == "check") return 0;
        cb.onStage(UPDATER_DOWNLOADING);
        // Set after the stage report, from inside the run of "b", so the check is asked for while
        // that run is really going on and not while it is still pending.
        if (project == "b") restartedRuns.set();
        return d.waitStopped() ? 4 : 0;
      });
  const ScriptValue onProgress = page.function("progress"), onDone = page.function("done");
  download("a", "", onProgress, onDone, 0);
  ASSERT_TRUE(driver.waitRuns(1));
  download("b", "", onProgress, onDone, app::UPDATER_FORCE_RESTART);
  ASSERT_TRUE(restartedRuns.wait());
  EXPECT_EQ(app::updater_job_outcome(), std::nullopt); // a run is going on
  // Without the restart bit this request would be dropped; the full check bit is what puts "-fc"
  // among the arguments of the third run.
  download("check", "", onProgress, onDone, app::UPDATER_FORCE_RESTART | app::UPDATER_FORCE_FULL_CHECK);
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  page.host.runPending();
  ASSERT_EQ(driver.projects(), (std::vector<std::string>{"a", "b", "check"}));
  EXPECT_NE(std::find(driver.runs()[2].begin(), driver.runs()[2].end(), "-fc"), driver.runs()[2].end());
  EXPECT_EQ(page.argsOf("done"), (std::vector<ScriptValue>{ScriptValue(4), ScriptValue(4), ScriptValue(0)}));
  EXPECT_EQ(page.secondArgsOf("done"),
            outcomes({app::RunOutcome::Restarted, app::RunOutcome::Restarted, app::RunOutcome::Completed}));
  EXPECT_EQ(app::updater_job_outcome(), app::RunOutcome::Completed);
}

// How a single run ends, on its own or at the launcher's shutdown, as onDone and the job tell it.
TEST_F(DownloadJobTest, aRunsEndSaysWhetherItCompletedFailedOrWasStopped)
{
  // What the scripted driver does. The first three return by themselves; the other three go on to
  // the wait after the switch and return when the shutdown stops them.
  enum class Run
  {
    Completes,
    Fails,
    EndsWithACode,
    RunsOn,
    Seeds,
    FailsAndWaits,
  };
  const struct
  {
    const char *what;
    Run run;
    bool shutdown; // the launcher closes while the run goes on
    int code;      // onDone's first argument
    app::RunOutcome outcome;
  } cases[] = {
      {"completes", Run::Completes, false, 0, app::RunOutcome::Completed},
      {"fails with an error", Run::Fails, false, 4, app::RunOutcome::Failed},
      {"ends with another code", Run::EndsWithACode, false, 2, app::RunOutcome::Failed},
      {"stopped as the launcher closes", Run::RunsOn, true, 4, app::RunOutcome::Stopped},
      {"seeding as the launcher closes", Run::Seeds, true, 0, app::RunOutcome::Completed},
      {"failed as the launcher closes", Run::FailsAndWaits, true, 4, app::RunOutcome::Failed},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    Signal ready;
    // The script holds c and ready by reference, and both belong to one pass of the loop, so the
    // wait for the job's end has to stay inside the pass.
    driver.setScript(
        [&](StubDriver &d, const Argv &, IUpdaterCallback &cb)
        {
          switch (c.run)
          {
          case Run::Completes:
            return 0;
          case Run::Fails:
            cb.onError(UPDATER_ERROR_HTTP, "refused");
            return 4;
          case Run::EndsWithACode:
            return 2;
          case Run::RunsOn:
            break;
          case Run::Seeds:
            // A job that has reached seeding has already succeeded: the page gets 0 and the
            // outcome is Completed, although the driver returns 4 after the stop.
            cb.onStage(UPDATER_SEEDING);
            break;
          case Run::FailsAndWaits:
            // The error comes before the stop, so the outcome stays Failed and does not turn into
            // Stopped. The code is 4 either way.
            cb.onError(UPDATER_ERROR_HTTP, "refused");
            break;
          }
          // The driver keeps counting stops from one case to the next, so the wait is for one more
          // than the count now: after one earlier stop it waits for the second. The count must be
          // read before ready is set, or the shutdown's stop could already be in it and the wait
          // would miss it.
          const int stopsUntilNow = d.stops();
          ready.set();
          d.waitStops(stopsUntilNow + 1);
          return 4;
        });
    // The page's record is shared by the cases, so the calls of the one before must go first.
    page.calls.clear();
    download("a", "", page.function("progress"), page.function("done"), 0);
    if (c.shutdown)
    {
      ASSERT_TRUE(ready.wait());
      // The shutdown comes after ready, so the stage or error that decides the outcome has been
      // reported by then.
      app::stop_libupdater();
    }
    ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
    page.host.runPending();
    EXPECT_EQ(page.argsOf("done"), std::vector<ScriptValue>{ScriptValue(c.code)});
    EXPECT_EQ(page.secondArgsOf("done"), outcomes({c.outcome}));
    EXPECT_EQ(app::updater_job_outcome(), c.outcome);
  }
}

TEST_F(DownloadJobTest, aSecondCallWithoutTheRestartBitIsDropped)
{
  driver.setScript([](StubDriver &d, const Argv &, IUpdaterCallback &) { return d.waitStopped() ? 4 : 0; });
  const ScriptValue p1 = page.function("p1"), d1 = page.function("d1");
  const ScriptValue p2 = page.function("p2"), d2 = page.function("d2");
  download("a", "", p1, d1, 0);
  ASSERT_TRUE(driver.waitRuns(1));
  // Capturing begins when the first run is already going, so the text holds just what the two
  // dropped requests log, which must be nothing.
  EngineLogCapture log;
  // A full check is not a restart: while a job runs, this bit alone neither stops the run nor
  // queues another one.
  download("b", "", p2, d2, app::UPDATER_FORCE_FULL_CHECK);
  download("a", "", p1, d1, 0); // the running job's own functions stay alive
  page.host.runPending();
  EXPECT_EQ(driver.runs().size(), 1u);
  EXPECT_EQ(driver.stops(), 0);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(page.host.liveFunctions(), 2u); // p2 and d2 released
  EXPECT_TRUE(page.calls.empty());
}

TEST_F(DownloadJobTest, aJobThatReachesSeedingGetsOnDoneOnce)
{
  driver.setScript(
      [](StubDriver &d, const Argv &, IUpdaterCallback &cb)
      {
        cb.onStage(UPDATER_SEEDING);
        d.waitStopped();
        return 0; // a stop that ends seeding is a success
      });
  download("a", "", page.function("progress"), page.function("done"), 0);
  // Both calls, the stage report and the end with 0, arrive while the run still waits for its
  // stop: the page learns that the game is ready without waiting for seeding to end.
  ASSERT_TRUE(page.waitCalls(2));
  app::stop_libupdater();
  page.host.runPending();
  EXPECT_EQ(page.argsOf("done"), std::vector<ScriptValue>{ScriptValue(0)});
  // The run's real end after the stop adds no second onDone.
  EXPECT_EQ(page.calls.size(), 2u);
}

TEST_F(DownloadJobTest, aRestartWhoseStopComesBeforeTheRerunBeginsStillStopsIt)
{
  // The driver forgets a stop made before its run begins. The restart to "c" is asked for right
  // after the job has decided to rerun "b" and before that run begins: the rerun must still stop
  // (at its first report), or "c" would wait behind a run that may never end (seeding).
  Signal decided, requested;
  int restarts = 0;
  app::set_updater_decision_hook(
      [&](bool restart)
      {
        // Holds the job at its first decision to rerun, the one for "b". Decisions to end pass
        // through, and so does the later rerun for "c".
        if (!restart || ++restarts != 1) return;
        decided.set();
        requested.wait();
      });
  driver.setScript(
      [](StubDriver &d, const Argv &argv, IUpdaterCallback &cb)
      {
        const std::string project = project_of(argv);
        if (project == "c") return 0;
        // This report is the rerun's first contact with the job, and so the place where the job
        // can pass on the stop that the driver forgot.
        if (project == "b") cb.onStage(UPDATER_CHECKING_FAST);
        // If the stop never came, the wait would run out and "b" would return 1, so the list of
        // codes below would show 1 where it expects 4.
        return d.waitStopped(5000) ? 4 : 1;
      });
  const ScriptValue onProgress = page.function("progress"), onDone = page.function("done");
  download("a", "", onProgress, onDone, 0);
  ASSERT_TRUE(driver.waitRuns(1));
  download("b", "", onProgress, onDone, app::UPDATER_FORCE_RESTART);
  // The job now stands between its decision and the run of "b"; the next request has to fall into
  // just this gap.
  ASSERT_TRUE(decided.wait());
  download("c", "", onProgress, onDone, app::UPDATER_FORCE_RESTART);
  requested.set();
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  page.host.runPending();
  EXPECT_EQ(driver.projects(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(page.argsOf("done"), (std::vector<ScriptValue>{ScriptValue(4), ScriptValue(4), ScriptValue(0)}));
}

TEST_F(DownloadJobTest, aRequestJustBeforeTheJobsDecisionRerunsIt)
{
  Signal reached, requested;
  driver.setScript(
      [&](StubDriver &, const Argv &argv, IUpdaterCallback &)
      {
        if (project_of(argv) == "a")
        {
          // The run has ended; the restart request arrives before the job decides.
          reached.set();
          requested.wait();
          // No stop is involved in this value, so finding 3 in d1 shows that the run's own code is
          // handed on unchanged even when a restart follows.
          return 3;
        }
        return 0;
      });
  const ScriptValue p1 = page.function("p1"), d1 = page.function("d1");
  download("a", "", p1, d1, 0);
  ASSERT_TRUE(reached.wait());
  // The run is held in the driver until this call is done, so the job finds the request when it
  // decides, although the run was ending anyway.
  download("b", "", page.function("p2"), page.function("d2"), app::UPDATER_FORCE_RESTART);
  requested.set();
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  page.host.runPending();
  EXPECT_EQ(driver.projects(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(page.argsOf("d1"), (std::vector<ScriptValue>{ScriptValue(3), ScriptValue(0)}));
  // The rerun reports to the first call's functions, so d1 gets both codes and the restart's own
  // d2 gets none.
  EXPECT_TRUE(page.argsOf("d2").empty());
}

TEST_F(DownloadJobTest, functionsAreReleasedWhenNoJobUsesThemAnyMore)
{
  driver.setScript([](StubDriver &, const Argv &, IUpdaterCallback &cb) { cb.onStage(UPDATER_CHECKING_FAST); return 0; });
  const ScriptValue p1 = page.function("p1"), d1 = page.function("d1");
  download("a", "", p1, d1, 0);
  // The job must have ended before the next request, which has no restart bit and would otherwise
  // be dropped.
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  // The page hands the same functions over again: they stay.
  download("a", "", p1, d1, 0);
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  // One stage report and one end for each of the two jobs.
  ASSERT_TRUE(page.waitCalls(4));
  EXPECT_EQ(page.host.liveFunctions(), 2u);
  // New functions: the earlier ones go.
  download("a", "", page.function("p3"), page.function("d3"), 0);
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  ASSERT_TRUE(page.waitCalls(6));
  // Still two, but now p3 and d3: the new job's functions have taken the place of p1 and d1.
  EXPECT_EQ(page.host.liveFunctions(), 2u);
  EXPECT_EQ(page.argsOf("p3").size(), 1u);
  // With no job left that could report, the shutdown gives up the last pair as well.
  app::stop_libupdater();
  page.host.runPending();
  EXPECT_EQ(page.host.liveFunctions(), 0u);
}

TEST_F(DownloadJobTest, reportsForAPageThatIsGoneAreDropped)
{
  Signal reload, reloaded;
  driver.setScript(
      [&](StubDriver &, const Argv &, IUpdaterCallback &cb)
      {
        reload.set();
        // Holds back the stage report until the page has been reloaded, so the report is made for
        // functions that belong to the page before.
        reloaded.wait();
        cb.onStage(UPDATER_CHECKING_FAST);
        return 0;
      });
  download("a", "", page.function("progress"), page.function("done"), 0);
  ASSERT_TRUE(reload.wait());
  page.host.reload();
  reloaded.set();
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  // Neither the stage report nor the end leaves a call to run: the functions they were meant for
  // went with the old page.
  EXPECT_EQ(page.host.runPending(), 0u);

  // With no page at all (the host is going), reports go nowhere.
  app::set_updater_page({});
  download("a", "", page.function("progress"), page.function("done"), 0);
  ASSERT_TRUE(reload.wait());
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  EXPECT_EQ(page.host.runPending(), 0u);
}

// The page's process dies mid-download and the page comes back: its request takes the running job's
// reports over, with the state they showed, and the job goes on.
TEST_F(DownloadJobTest, aPageLoadedAnewTakesTheRunningJobsReportsOver)
{
  Signal reported, attached, finish;
  driver.setScript(
      [&](StubDriver &, const Argv &, IUpdaterCallback &cb)
      {
        TsdDownloadStatus status{};
        // 3 << 20 is 3145728 bytes, or 3 MiB left to download.
        status.remaining = 3 << 20;
        status.bittorrentPeers = 2;
        cb.onStage(UPDATER_DOWNLOADING);
        for (int i = 0; i < 4; i++) cb.onProgress(40, &status); // the fourth carries the speeds
        cb.onProgress(41, nullptr);
        reported.set();
        attached.wait();
        cb.onProgress(60, nullptr);
        finish.wait();
        return 7;
      });
  download("a", "", page.function("p1"), page.function("d1"), 0);
  ASSERT_TRUE(reported.wait());
  // One stage, four progress reports with a status and one without make six. Call 4, counted from
  // 0, is therefore the fourth progress report with the speeds, and call 5 is the last one, for 41
  // percent.
  ASSERT_TRUE(page.waitCalls(6));
  const ScriptValue speedReport = page.calls[4].arg, lastReport = page.calls[5].arg;
  ASSERT_NE(speedReport.get("restSizeValue"), nullptr);

  page.host.reload();
  page.calls.clear();
  // There is no restart bit, yet the request is not dropped like a second one from the same page:
  // the job's functions belong to a page that is gone, so these take their place.
  download("a", "", page.function("p2"), page.function("d2"), 0);
  ASSERT_TRUE(page.waitCalls(2));
  // The new page gets two of the six earlier reports: the last with speeds and the last of all.
  // That is enough to show the state again.
  EXPECT_EQ(page.argsOf("p2"), (std::vector<ScriptValue>{speedReport, lastReport}));
  attached.set();
  ASSERT_TRUE(page.waitCalls(3));
  // The driver counts in percent and the page in fractions, so 60 becomes 0.6. This report is made
  // after the takeover and goes straight to the new page.
  EXPECT_EQ(*page.calls[2].arg.get("progress"), ScriptValue(0.6));

  // A second request of the same page changes nothing.
  download("b", "", page.function("p3"), page.function("d3"), 0);
  finish.set();
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  ASSERT_TRUE(page.waitCalls(4));
  page.host.runPending();
  EXPECT_EQ(page.argsOf("d2"), std::vector<ScriptValue>{ScriptValue(7)});
  // The two repeated reports, the progress of 0.6 and the end with 7. Nothing goes to p3 or d3.
  EXPECT_EQ(page.calls.size(), 4u);
  EXPECT_EQ(driver.projects(), std::vector<std::string>{"a"});
  // Taking the reports over leaves the driver alone: one project was run and it was never stopped.
  EXPECT_EQ(driver.stops(), 0);
  EXPECT_EQ(page.host.liveFunctions(), 2u); // p2 and d2
}

TEST_F(DownloadJobTest, aPageLoadedAnewWhileTheGameSeedsLearnsThatItIsDone)
{
  Signal seeding;
  driver.setScript(
      [&](StubDriver &d, const Argv &argv, IUpdaterCallback &cb)
      {
        if (project_of(argv) == "b") return 0;
        TsdDownloadStatus status{};
        status.remaining = 3 << 20;
        cb.onStage(UPDATER_DOWNLOADING);
        for (int i = 0; i < 4; i++) cb.onProgress(90, &status); // the fourth carries the speeds
        cb.onStage(UPDATER_SEEDING);
        seeding.set();
        return d.waitStopped() ? 4 : 0;
      });
  download("a", "", page.function("p1"), page.function("d1"), 0);
  ASSERT_TRUE(seeding.wait());
  // The download stage, four progress reports, the end with 0 and the seeding stage make seven.
  // Call 4 is the report with the speeds and call 6 the seeding stage, which comes after the end.
  ASSERT_TRUE(page.waitCalls(7));
  const ScriptValue speedReport = page.calls[4].arg, stageReport = page.calls[6].arg;
  ASSERT_NE(speedReport.get("restSizeValue"), nullptr);

  // The new page gets them in the order the earlier one did: the download's figures (3 MiB left)
  // before the end, which they must not cover.
  page.host.reload();
  page.calls.clear();
  download("a", "", page.function("p2"), page.function("d2"), 0);
  // The new page is told three things again: the speeds, the end and the seeding stage. Without
  // the repeated end it would take the game for unfinished as long as seeding lasts.
  ASSERT_TRUE(page.waitCalls(3));
  EXPECT_EQ(page.calls[0].function, "p2");
  EXPECT_EQ(page.calls[0].arg, speedReport);
  EXPECT_EQ(page.calls[1].function, "d2");
  EXPECT_EQ(page.calls[1].arg, ScriptValue(0));
  EXPECT_EQ(page.calls[2].function, "p2");
  EXPECT_EQ(page.calls[2].arg, stageReport);

  // A restart the new page asks for reports to it, not to the page that is gone.
  page.host.reload();
  page.calls.clear();
  download("b", "", page.function("p3"), page.function("d3"), app::UPDATER_FORCE_RESTART);
  ASSERT_TRUE(app::wait_updater_job_ended(kTestWaitMs));
  ASSERT_TRUE(page.waitCalls(3));
  page.host.runPending();
  // The first 0 tells the newest page that "a" is done, as it was seeding; the second is the end
  // of "b". The 4 that "a" returns when the restart stops it is not passed on.
  EXPECT_EQ(page.argsOf("d3"), (std::vector<ScriptValue>{ScriptValue(0), ScriptValue(0)}));
  EXPECT_EQ(driver.projects(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DownloadJobTest, aThreadThatCannotStartEndsTheJobForThePage)
{
  {
    // Makes the start of the job's thread fail for as long as this object lives. The block ends
    // right after the request, so the next request can start its thread.
    TsThreadStartFailures failing([](const std::string &name) { return name == "LibUpdaterThread"; });
    download("a", "", page.function("progress"), page.function("done"), 0);
  }
  ASSERT_TRUE(page.waitCalls(1));
  // The driver was never reached, so the code comes from the job itself. The page still gets its
  // one onDone and is not left waiting.
  EXPECT_EQ(page.argsOf("done"), std::vector<ScriptValue>{ScriptValue(TS_UPDATER_INIT_FAILED)});
  // The next request starts a job.
  download("a", "", page.function("progress"), page.function("done"), 0);
  // The failed start must not leave the job marked as running, or this request would be dropped as
  // a second call.
  ASSERT_TRUE(driver.waitRuns(1));
}

TEST_F(DownloadJobTest, shutdownStopsTheJobWaitsForItAndFreesTheLaunchersState)
{
  setConfig("download{\n seed:b=yes\n}\n");
  commandLine = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"hovlan"});
  driver.setScript([](StubDriver &d, const Argv &, IUpdaterCallback &) { return d.waitStopped() ? 4 : 0; });
  download("a", "", page.function("progress"), page.function("done"), 0);
  ASSERT_TRUE(driver.waitRuns(1));
  TsWatchdog dog(30);
  // The shutdown finds the watchdog through this global pointer, so it must be set before the
  // stop. It is cleared afterwards because dog is a local of the test.
  launcher_watchdog = &dog;

  EngineLogCapture log;
  app::stop_libupdater();
  launcher_watchdog = nullptr;
  EXPECT_EQ(dog.terminateCallback.load(), &app::watchdog_flush_log);
  EXPECT_TRUE(log.contains("Stopping libupdater...")) << log.text();
  const std::string text = log.text();
  const size_t at = text.find("Stopped for ");
  ASSERT_NE(at, std::string::npos) << text;
  int seconds = -1, ms = -1;
  // Both numbers must be read. The part after the point is the milliseconds: "0.015" gives 0 and
  // 15, so it has to lie between 0 and 999.
  EXPECT_EQ(std::sscanf(text.c_str() + at, "Stopped for %d.%d seconds", &seconds, &ms), 2);
  EXPECT_GE(seconds, 0);
  EXPECT_TRUE(ms >= 0 && ms < 1000);
  EXPECT_TRUE(file_exists(dir.file("settings.blk")));
  EXPECT_EQ(app::launcher_config.values, nullptr);
  EXPECT_EQ(commandLine, nullptr);
  page.host.runPending();
  // The job was stopped and waited for before the state was freed, and its end with 4 was still
  // queued for the page.
  EXPECT_EQ(page.argsOf("done"), std::vector<ScriptValue>{ScriptValue(4)});
  EXPECT_EQ(page.host.liveFunctions(), 0u);
}

TEST_F(DownloadJobTest, shutdownDoesNotRunAPendingRestart)
{
  // The running job takes both stops (the restart's and the shutdown's) before it returns.
  driver.setScript([](StubDriver &d, const Argv &, IUpdaterCallback &) { return d.waitStops(2) ? 4 : 0; });
  download("a", "", page.function("progress"), page.function("done"), 0);
  ASSERT_TRUE(driver.waitRuns(1));
  download("b", "", page.function("progress"), page.function("done"), app::UPDATER_FORCE_RESTART);
  app::stop_libupdater();
  // The shutdown returns after the job has ended, so a rerun of "b" would already be in the list.
  EXPECT_EQ(driver.projects(), std::vector<std::string>{"a"});
}

TEST_F(DownloadJobTest, shutdownWithoutAJobStillStopsTheDriverAndFreesTheState)
{
  setConfig("download{}");
  EngineLogCapture log;
  app::stop_libupdater();
  // The driver is told to stop even when no job is running; the log line about stopping is left
  // out then, as there is nothing to wait for.
  EXPECT_EQ(driver.stops(), 1);
  EXPECT_FALSE(log.contains("Stopping libupdater"));
  EXPECT_EQ(app::launcher_config.values, nullptr);
}

using DownloadJobShutdownDeathTest = UpdaterJobFixture;

// The suite's name ends in DeathTest, which makes googletest run it ahead of the other suites. The
// alias gives it the same fixture under that name.
TEST_F(DownloadJobShutdownDeathTest, aJobThatIgnoresTheStopEndsTheProcessWith100)
{
  // In this style the child process starts the test program anew and runs just this test, so it
  // does not inherit a copy of a process whose other threads are missing.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // If the stop returned after all, the child would exit with 0 and the check for 100 would fail.
  // The (.|\n)* in the pattern lets other log lines stand between the two messages.
  EXPECT_EXIT(
      {
        driver.setScript(
            [](StubDriver &, const Argv &, IUpdaterCallback &)
            {
              for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
              // Never reached, but it gives the lambda the int result that the driver's script
              // needs.
              return 0;
            });
        FakeTicks ticks;
        TsWatchdog dog(30, &ticks);
        launcher_watchdog = &dog;
        dog.start();
        download("a", "", page.function("progress"), page.function("done"), 0);
        driver.waitRuns(1);
        // Thirty seconds pass at once, but only once the shutdown has armed the watchdog.
        std::thread clock(
            [&]
            {
              while (!dog.terminateCallback.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
              // Opening the ticks before the watchdog is armed would use up the thirty seconds too
              // early, so the thread first waits until the shutdown has set the callback.
              ticks.open();
            });
        clock.detach();
        app::stop_libupdater();
        std::exit(0);
      },
      ::testing::ExitedWithCode(100), "Stopping libupdater(.|\n)*Process terminated");
}
