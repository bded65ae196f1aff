// What the job's actions make of the project's callbacks: mapped errors, de-duplicated progress,
// stages from the project's status, and which callbacks end an action with or without success.
#include "updater/internal/updaterActions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/downloader/tsdTypes.h"
#include "updater/internal/updaterGlobals.h"
#include "updaterFakes.h"
#include "updaterTestSupport.h"

namespace
{

class ActionReportsTest : public testing::Test
{
protected:
  ActionReportsTest()
  {
    options.project = "game";
    options.folder = work.path();
    updaterCallback.setTarget(&callback);
    updaterStopEvent.reset();
    EXPECT_TRUE(updater.init());
    project = updater.fakeProject();
  }
  ~ActionReportsTest() override { updaterCallback.setTarget(nullptr); }

  // How often the job stopped the project.
  long stops() const
  {
    const auto calls = project->calls();
    return std::count(calls.begin(), calls.end(), "stop");
  }

  ScopedWorkFolder work;
  TsUpdaterOptions options;
  FakeJob job;
  FakeUpdater updater{options, job};
  FakeProject *project = nullptr;
  RecordingCallback callback;
};

TEST_F(ActionReportsTest, downloaderErrorsAreReportedAsUpdaterErrorsWithTheProjectsDetail)
{
  // A file the game folder could not take is told with why (the one the error stands for); other
  // errors carry the project's detail as it is.
  const std::string file = work.path() + "/data/a.bin";
  const std::string refused = "the file " + file + " could not be written: Permission denied";
  const std::string full = "the file " + file + " could not be written: No space left on device";
  const std::string failed = "the file " + file + " could not be written";
  const struct
  {
    int tsd, updater;
    std::string detail;
  } cases[] = {
      {TSD_ERROR_UNKNOWN, UPDATER_ERROR, "data/a.bin"},
      {TSD_ERROR_ACCESS, UPDATER_ERROR_FILE_ACCESS, refused},
      {TSD_ERROR_SPACE, UPDATER_ERROR_DISK_SPACE, full},
      {TSD_ERROR_RUNNING, UPDATER_ERROR_EXE_RUNNING, "data/a.bin"},
      {TSD_ERROR_TSP, UPDATER_ERROR_TSP, "data/a.bin"},
      {TSD_ERROR_DISK, UPDATER_ERROR_DISK, failed},
      {TSD_ERROR_UNZIP, UPDATER_ERROR_ZIP, "data/a.bin"},
      {TSD_ERROR_LOCKED, UPDATER_ERROR_LOCK, "data/a.bin"},
      {TSD_ERROR_NETWORK, UPDATER_ERROR_NETWORK, "data/a.bin"},
      {9, UPDATER_ERROR, "data/a.bin"},
      {TSD_ERROR_NONE, UPDATER_ERROR, "data/a.bin"},
      {1000, UPDATER_ERROR, "data/a.bin"},
  };
  project->errorDetail = "data/a.bin";
  for (const auto &c : cases)
  {
    RecordingCallback cb;
    updaterCallback.setTarget(&cb);
    TsLogCapture log;
    testing::internal::CaptureStdout();
    FastCheckCb action(updater);
    action.onError(c.tsd);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cb.events(), std::vector<std::string>{"error " + std::to_string(c.updater) + " " + c.detail})
        << c.tsd;
    // The console says what went wrong, not only that something did.
    EXPECT_TRUE(log.contains("\nAn error occured: " + std::string(tsUpdaterErrorText(c.updater)) + " (" +
                             c.detail + ")"))
        << c.tsd;
    EXPECT_TRUE(action.done.isSet());
    EXPECT_FALSE(action.succeeded);
  }
  updaterCallback.setTarget(&callback); // the loop's recorders are gone
  // The paths of an archive that failed come one per line: they are listed on one.
  project->errorDetail = "\n/g/a.zip\n/g/b.bin";
  TsLogCapture log;
  testing::internal::CaptureStdout();
  FastCheckCb(updater).onError(TSD_ERROR_UNZIP);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nAn error occured: an archive could not be unpacked (/g/a.zip, /g/b.bin)\n");
}

TEST_F(ActionReportsTest, progressIsReportedOncePerWholePercent)
{
  FastCheckCb action(updater);
  for (float p : {12.3f, 12.9f, 13.0f, 13.99f, 100.0f, 250.0f, -3.0f, std::nanf("")}) action.onProgress(p);
  EXPECT_EQ(callback.progress(), (std::vector<int>{12, 13, 100, 0}));
}

TEST_F(ActionReportsTest, thePatchersProgressStartsAgainPerPhaseAndCountsWholePercents)
{
  DownloadTsp download(updater);
  download.resetProgress(0);
  for (int tenths : {120, 125, 129, 130, 1000, 5000}) download.setPatchProgress(tenths);
  download.resetProgress(1);
  download.setPatchProgress(9);
  download.setPatchProgress(10);
  EXPECT_EQ(callback.progress(), (std::vector<int>{0, 12, 13, 100, 0, 1}));
  EXPECT_FALSE(download.isCancelled());
  updaterStopEvent.set();
  EXPECT_TRUE(download.isCancelled());
  updaterStopEvent.reset();
}

// A status without a stage of its own goes on in the stage before it: the download's end reports
// 100, never a new 0, and the preparing status after the check leaves the check's 100 standing. A job
// that does not seed tells nothing of the seeding the project passes through on its way to the stop.
TEST_F(ActionReportsTest, aStatusWithoutAStageOfItsOwnNeverTakesTheStagesPercentageBackToZero)
{
  UpdateCb action(updater);
  testing::internal::CaptureStdout();
  action.onStatus(TSD_STATUS_CHECKING, TSD_STATUS_IDLE);
  action.onProgress(60.0f);
  action.onStatus(TSD_STATUS_PREPARING, TSD_STATUS_CHECKING);
  action.onStatus(TSD_STATUS_DOWNLOADING, TSD_STATUS_PREPARING);
  TsdDownloadStatus net{};
  net.totalWanted = 1000;
  net.remaining = 25; // 97.5 % in place
  action.onNetStatus(&net);
  action.onStatus(TSD_STATUS_FINISHED, TSD_STATUS_DOWNLOADING);
  action.onProgress(100.0f); // the project's own figure at the end: no second report
  action.onStatus(TSD_STATUS_SEEDING, TSD_STATUS_FINISHED);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(callback.events(),
            (std::vector<std::string>{"stage 1", "progress 0 status", "progress 60 status", // checking
                                      "progress 100 status",                                // 1 -> 2
                                      "stage 4", "progress 0 status", "progress 97 status", // download
                                      "progress 100 status"}));                             // 4 -> 5
}

// The download's percentage is the share of the wanted bytes in place: a download resumed after an
// earlier run starts at what that run fetched (the project's own figure counts this run's bytes
// alone and starts at 0), and it never goes back, also when a piece has to come again.
TEST_F(ActionReportsTest, aDownloadCountsTheShareInPlaceFromItsStartAndNeverGoesBack)
{
  project->hasDownloadStatus = true;
  project->downloadStatus.totalWanted = 1000;
  project->downloadStatus.remaining = 750;
  UpdateCb action(updater);
  testing::internal::CaptureStdout();
  action.onStatus(TSD_STATUS_DOWNLOADING, TSD_STATUS_PREPARING);
  action.onProgress(5.0f); // this run's bytes: not the share
  TsdDownloadStatus net{};
  net.totalWanted = 1000;
  net.remaining = 700;
  action.onNetStatus(&net);
  net.remaining = 720; // a piece that failed its hash check
  action.onNetStatus(&net);
  net.remaining = 0;
  action.onNetStatus(&net);
  action.onStatus(TSD_STATUS_FINISHED, TSD_STATUS_DOWNLOADING);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(callback.events(),
            (std::vector<std::string>{"stage 4", "progress 25 status", "progress 30 status",
                                      "progress 30 status", "progress 100 status", "progress 100 status"}));
}

TEST_F(ActionReportsTest, theUpdateReportsStagesAndProgressFromTheProjectsStatus)
{
  UpdateCb action(updater);
  testing::internal::CaptureStdout();
  // Copying from other installed folders is a stage of its own, not part of the stage before.
  action.onStatus(TSD_STATUS_COPYING, TSD_STATUS_PREPARING);
  action.onProgress(20.0f);
  action.onStatus(TSD_STATUS_CHECKING, TSD_STATUS_COPYING);
  action.onProgress(40.5f);
  action.onNetStatus(nullptr); // not downloading yet: nothing
  action.onStatus(TSD_STATUS_DOWNLOADING, TSD_STATUS_CHECKING);
  TsdDownloadStatus net{};
  net.p2pRate = 1000; // before the first status of the download: nothing wanted known yet
  action.onNetStatus(&net);
  net.totalWanted = 1000;
  net.remaining = 298; // 70.2 % in place
  action.onNetStatus(&net);
  action.onStatus(TSD_STATUS_SEEDING, TSD_STATUS_DOWNLOADING);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(callback.events(),
            (std::vector<std::string>{"stage 6", "progress 0 status", "progress 20 status",  // copying
                                      "progress 100 status", "stage 1", "progress 0 status", // 3 -> 1
                                      "progress 40 status",                                  // checking
                                      "progress 100 status", "stage 4", "progress 0 status", // 1 -> 4
                                      "progress 0 status", "progress 70 status"}));          // download
  EXPECT_EQ(out, "\n\n"); // the ends of the copying and the checking phases' console lines
  EXPECT_EQ(updater.state().status.p2pRate, 1000);
  EXPECT_EQ(job.steps(), std::vector<std::string>{"saveTspStatus"}); // on entering the download
  EXPECT_FALSE(action.done.isSet());
}

// A download that gets no data says why on the console (the downloader has logged it); the bound
// update receives it through the proxy.
TEST_F(ActionReportsTest, theReportOfAStalledDownloadGoesToTheConsole)
{
  UpdateCb update(updater);
  ProjectCbProxy proxy;
  proxy.bind(&update);
  TsLogCapture log;
  testing::internal::CaptureStdout();
  proxy.onStalled("No new data for 10 s; connected: nothing");
  proxy.bind(nullptr);
  proxy.onStalled("dropped: nothing is bound");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No new data for 10 s; connected: nothing\n");
  EXPECT_TRUE(log.calls().empty());
}

// With source_wait, the bound without a source gives a web seed that waits for its next try that try:
// the download fails once the try has failed (the seeds' failures grow), when it does not come within
// its time and 30 s more, or at once when no seed waits; a source ends the wait.
TEST_F(ActionReportsTest, theBoundWithoutASourceWaitsForTheTryOfAWebSeedThatWaitsForOne)
{
  options.source_wait = 10;
  struct Look
  {
    int sourceless, retryIn, failures;
  };
  struct Case
  {
    const char *name;
    std::vector<Look> looks;
    bool fails; // after the last look
  };
  const Case cases[] = {
      {"no seed waits", {{9, -1, 0}, {10, -1, 0}}, true},
      {"a seed waits", {{10, 5, 1}, {14, 1, 1}, {15, -1, 1}}, false},
      {"its try failed", {{10, 5, 1}, {15, -1, 1}, {16, 10, 2}}, true},
      {"its try did not come in time", {{10, 5, 1}, {44, -1, 1}, {45, -1, 1}}, true},
      {"a source came, then the bound again", {{10, 5, 1}, {0, -1, 1}, {10, 30, 2}, {40, 1, 2}}, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    UpdateCb update(updater);
    TsLogCapture log;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    update.onStatus(TSD_STATUS_DOWNLOADING, TSD_STATUS_PREPARING);
    const long stopsBefore = stops();
    for (const Look &look : c.looks)
    {
      TsdDownloadStatus net{};
      net.totalWanted = 1000;
      net.remaining = 1000;
      net.sourcelessSeconds = look.sourceless;
      net.seedRetrySeconds = look.retryIn;
      net.seedFailures = look.failures;
      update.onNetStatus(&net);
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(stops() - stopsBefore, c.fails ? 1 : 0);
  }
}

TEST_F(ActionReportsTest, whatEndsEachAction)
{
  TsLogCapture log;
  testing::internal::CaptureStdout();
  {
    // Idle before the check has answered: failed. Idle after onCheckOk: still successful.
    FastCheckCb early(updater), ok(updater);
    early.onStatus(TSD_STATUS_IDLE, TSD_STATUS_CHECKING);
    EXPECT_TRUE(early.done.isSet());
    EXPECT_FALSE(early.succeeded);
    ok.onCheckOk();
    ok.onStatus(TSD_STATUS_IDLE, TSD_STATUS_CHECKING);
    EXPECT_TRUE(ok.done.isSet());
    EXPECT_TRUE(ok.succeeded);
  }
  {
    // Files that differ: the check fails and prints how many.
    FastCheckCb differs(updater);
    differs.onCheckDone(FakeProject::list({"a.bin", "b.bin"}));
    EXPECT_TRUE(differs.done.isSet());
    EXPECT_FALSE(differs.succeeded);
    EXPECT_TRUE(log.contains("\nFound 2 update candidates"));
  }
  {
    // Without the seed option a finished download stops the project, whose going idle ends the
    // update successfully. The status file follows the files: written as the download begins and
    // again once every file is complete.
    const size_t steps = job.steps().size();
    UpdateCb update(updater);
    update.onStatus(TSD_STATUS_DOWNLOADING, TSD_STATUS_IDLE);
    EXPECT_EQ(job.steps().size(), steps + 1);
    update.onDownloadDone();
    EXPECT_EQ(job.steps().size(), steps + 2);
    EXPECT_EQ(job.steps().back(), "saveTspStatus");
    EXPECT_TRUE(update.succeeded);
    EXPECT_FALSE(update.done.isSet());
    EXPECT_EQ(stops(), 1);
    update.onStatus(TSD_STATUS_IDLE, TSD_STATUS_FINISHED);
    EXPECT_TRUE(update.done.isSet());
    EXPECT_TRUE(update.succeeded);
  }
  {
    // Idle before the download finished: failed.
    UpdateCb update(updater);
    update.onStatus(TSD_STATUS_DOWNLOADING, TSD_STATUS_IDLE);
    update.onStatus(TSD_STATUS_IDLE, TSD_STATUS_DOWNLOADING);
    EXPECT_TRUE(update.done.isSet());
    EXPECT_FALSE(update.succeeded);
  }
  {
    PurifyCb purify(updater), blocked(updater);
    purify.onPurifyDone();
    EXPECT_TRUE(purify.done.isSet() && purify.succeeded);
    blocked.onCheckDone(FakeProject::list({"locked.dll"}));
    EXPECT_TRUE(blocked.done.isSet());
    EXPECT_FALSE(blocked.succeeded);
    EXPECT_TRUE(log.contains("\n1 files won't be removed"));
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(ActionReportsTest, withTheSeedOptionAFinishedDownloadKeepsTheProjectRunning)
{
  options.seed = true;
  TsLogCapture log;
  UpdateCb update(updater);
  update.onStatus(TSD_STATUS_DOWNLOADING, TSD_STATUS_IDLE);
  update.onDownloadDone();
  EXPECT_TRUE(update.succeeded);
  EXPECT_FALSE(update.done.isSet());
  EXPECT_EQ(stops(), 0);
  EXPECT_TRUE(log.contains("Will seed after download"));
  // The seeding is the job's: the caller is told of it.
  update.onStatus(TSD_STATUS_SEEDING, TSD_STATUS_FINISHED);
  const std::vector<std::string> events = callback.events();
  EXPECT_NE(std::find(events.begin(), events.end(), "stage " + std::to_string(UPDATER_SEEDING)),
            events.end());
}

TEST_F(ActionReportsTest, uninstallRemovesTheLeftoversMovedAside)
{
  const std::string obsolete = work.mkdir(".obsolete");
  work.write(".obsolete/game.exe.123", "x");
  TsLogCapture log;
  UninstallCb uninstall(updater);
  uninstall.onUninstallDone();
  EXPECT_TRUE(uninstall.done.isSet());
  EXPECT_TRUE(uninstall.succeeded);
  EXPECT_FALSE(tsPathExists(obsolete));
  EXPECT_TRUE(log.contains("Uninstall complete"));

  // A stop during the clean-up fails the uninstall.
  work.mkdir(".obsolete");
  work.write(".obsolete/game.exe.124", "x");
  updaterStopEvent.set();
  UninstallCb stopped(updater);
  stopped.onUninstallDone();
  EXPECT_TRUE(stopped.done.isSet());
  EXPECT_FALSE(stopped.succeeded);
  updaterStopEvent.reset();
}

TEST_F(ActionReportsTest, theProxyDropsCallbacksWhileNoActionIsBound)
{
  ProjectCbProxy proxy;
  FastCheckCb action(updater);
  proxy.onProgress(50.0f);
  proxy.onCheckOk();
  proxy.onCheckDone(FakeProject::list({"a"}));       // released, not leaked
  proxy.onFilesToDownload(FakeProject::list({"a"})); // released, not leaked
  EXPECT_TRUE(callback.events().empty());

  proxy.bind(&action);
  proxy.onProgress(50.0f);
  proxy.onFilesToDownload(FakeProject::list({"a", "b"}));
  proxy.onCheckOk();
  proxy.bind(nullptr);
  proxy.onError(TSD_ERROR_DISK);
  EXPECT_EQ(callback.events(), (std::vector<std::string>{"progress 50", "files 2"}));
  EXPECT_TRUE(action.succeeded);
  EXPECT_FALSE(proxy.wantsPolling());
  EXPECT_EQ(proxy.translatePath("a", "b", 0), nullptr);
}

TEST_F(ActionReportsTest, theIdleStatusThatClosesAnActionDoesNotEndTheNextOne)
{
  ProjectCbProxy proxy;
  FastCheckCb check(updater);
  UpdateCb update(updater);
  proxy.bind(&check);
  proxy.onStatus(TSD_STATUS_CHECKING, TSD_STATUS_IDLE);
  proxy.onCheckOk();
  proxy.bind(nullptr);
  // The update is bound and started before the project has reported the end of the check.
  proxy.bind(&update);
  proxy.onStatus(TSD_STATUS_IDLE, TSD_STATUS_CHECKING);
  EXPECT_FALSE(update.done.isSet());
  proxy.onStatus(TSD_STATUS_DOWNLOADING, TSD_STATUS_IDLE);
  proxy.onStatus(TSD_STATUS_IDLE, TSD_STATUS_DOWNLOADING);
  EXPECT_TRUE(update.done.isSet());

  // Bound while the project is idle: the first idle status is the action's own.
  UpdateCb next(updater);
  proxy.bind(&next);
  proxy.onStatus(TSD_STATUS_IDLE, TSD_STATUS_IDLE);
  EXPECT_TRUE(next.done.isSet());
}

TEST_F(ActionReportsTest, seedingReportsEveryStatusWithZeroPercent)
{
  SeedingCb seeding(updater);
  TsdDownloadStatus net{};
  net.uploadRate = 5000;
  seeding.onNetStatus(&net);
  seeding.onNetStatus(&net);
  EXPECT_EQ(callback.events(), (std::vector<std::string>{"progress 0 status", "progress 0 status"}));
  EXPECT_EQ(updater.state().status.uploadRate, 5000);
}

} // namespace
