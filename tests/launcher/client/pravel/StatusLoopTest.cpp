/*
 * Drives the updater's main loop from a job's status to the program's exit code. run_status_loop()
 * watches the status of state().job, and exit_sequence() turns the outcome into counters,
 * event-log records, the failure marker, message boxes and a launcher restart. Fake jobs supply
 * the status, and a fake clock that moves on only when the loop sleeps lets long waits pass at
 * once. Other tests cover starting, stopping and abandoning jobs, start-up, the single-instance
 * lock, fatal errors and the watchdog. The fixture must put its clock functions into state()
 * before the loop runs.
 */
#include "pravel/crashHooks.h"
#include "pravel/handover.h"
#include "pravel/pravelMain.h"

#include "pravelTestSupport.h"

#include "engine2/kernel/fatal.h"
#include "support/engineLogCapture.h"
#include "support/watchdogFakeTicks.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsThread.h"
#include "support/testFiles.h"
#include "support/net/TestChildProcess.h"

#include <algorithm>

using pravel::state;

namespace
{
// The time in milliseconds, shared by the clock and both sleep functions. The fixture sets it back
// for every test.
int64_t fake_now = 0;
int64_t fake_now_ms()
{
  return fake_now;
}
// Moves the clock on without waiting, so a loop that sleeps for minutes ends at once.
void fake_sleep(int ms)
{
  fake_now += ms;
}

// A job whose status the test sets; its body ends on the stop event unless told to ignore it.
class FakeJob final : public pravel::Job
{
public:
  // With ignoreStop the body can be ended only through release, which plays a job that hangs.
  FakeJob(PravelJobStatus initial, bool ignoreStop = false)
      : Job("Fake job", initial), ignoreStop_(ignoreStop)
  {
  }
  // Atomic because the test sets it while the job's thread reads it.
  std::atomic<bool> release{false};

protected:
  // Looks at both conditions every millisecond, so a job that obeys the stop event ends soon after
  // it is set.
  void execute() override
  {
    while (!release.load() && (ignoreStop_ || !stopEvent().isSet())) tsSleep(1);
  }

private:
  bool ignoreStop_;
};

// Status that changes with the fake clock: `first` until `until` ms, then `then`.
class TimedJob final : public pravel::Job
{
public:
  TimedJob(PravelJobStatus first, int64_t until, PravelJobStatus then)
      : Job("Timed job", first), until_(until), then_(then)
  {
  }
  // Called after each sleep of the loop. The clock never runs back within a test, so once the time
  // is reached the second status stays.
  void advance()
  {
    if (fake_now >= until_) status = then_;
  }

protected:
  // There is nothing to run, as the status follows the clock alone.
  void execute() override {}

private:
  int64_t until_;
  PravelJobStatus then_;
};

// Points to a job that state().job owns. The fixture's destructor clears it, so a later test
// cannot advance a job that is gone.
TimedJob *timed_job = nullptr;
void timed_sleep(int ms)
{
  fake_now += ms;
  if (timed_job) timed_job->advance();
}

class StatusLoopTest : public PravelTest
{
protected:
  StatusLoopTest()
  {
    // The start time is set to the same value, so the loop's running time counts from 0 although
    // the clock shows 1000.
    fake_now = 1000;
    state().nowMs = &fake_now_ms;
    state().sleepMs = &fake_sleep;
    state().startTimeMs = fake_now;
  }
  ~StatusLoopTest() override { timed_job = nullptr; }

  // The job is never started: the loop only reads its status, which stays as given.
  void setStatus(PravelJobStatus status) { state().job = std::make_unique<FakeJob>(status); }
  // Gives the exit code the program would end with, by running the loop and handing its outcome
  // straight to the exit steps.
  int loopAndExit() { return pravel::exit_sequence(pravel::run_status_loop()); }
};

} // namespace

TEST_F(StatusLoopTest, statusToExitCodeTable)
{
  EventLogServer eventLog;
  // One row for each final status: the exit code and the counter that goes with it. The counter's
  // name serves as the error name in the log and in the posted record too.
  struct Case
  {
    PravelJobStatus status;
    int code;
    const char *counter; // nullptr: none
  } cases[] = {
      {PRAVEL_JOB_NOTHING_TO_DO, 0, nullptr},
      {PRAVEL_JOB_POST_INSTALL_HANDED_ON, 0, "executed_post_install"},
      {PRAVEL_JOB_ERROR_CHECK_VERSION, 1, "error_check_version"},
      {PRAVEL_JOB_ERROR_GET_UPDATE, 1, "error_get_update_url"},
      {PRAVEL_JOB_ERROR_CORRUPTED_ARCHIVE, 1, "error_corrupted_archive"},
      {PRAVEL_JOB_ERROR_CREATE_FOLDERS, 1, "error_create_folders"},
      {PRAVEL_JOB_ERROR_SAVE_ZIP, 1, "error_save_zip"},
      {PRAVEL_JOB_ERROR_CLEAN_UNPACK, 1, "error_clean_unpack"},
      {PRAVEL_JOB_ERROR_UNPACK, 1, "error_unpack"},
      {PRAVEL_JOB_ERROR_NOTIFY_RESTART, 1, "failed_to_notify_restart"},
      {PRAVEL_JOB_ERROR_REPLACE_FILES, 1, "error_replace_files"},
  };
  for (const Case &c : cases)
  {
    setStatus(c.status);
    // Marker, log and counters are cleared so that each row is judged by its own traces.
    tsDeleteFile(file("pravel.failed"));
    log_.clear();
    counters_.clear();
    EXPECT_EQ(loopAndExit(), c.code) << c.status;
    std::vector<std::string> expected;
    if (c.counter) expected.push_back(c.counter);
    EXPECT_EQ(counters(), expected) << c.status;
    // Failures are reported to the launcher by the marker, and to the event log.
    EXPECT_EQ(tsPathExists(file("pravel.failed")), c.code == 1) << c.status;
    EXPECT_EQ(log_.contains("Sending event log, platform: linux, version: 1.0.0.25, error: " +
                            std::string(c.counter ? c.counter : "")),
              c.code == 1)
        << c.status;
    EXPECT_TRUE(log_.contains("Exit with code " + std::to_string(c.code))) << c.status;
  }
  // Every failure posted its record (each on a thread of its own, so in any order).
  std::vector<std::string> errors, expected;
  // Nine rows have exit code 1, so nine records are expected.
  for (const Json::Value &meta : eventLog.events(9)) errors.push_back(meta["error"].asString());
  for (const Case &c : cases)
    if (c.code == 1) expected.push_back(c.counter);
  // Both lists are sorted, since the order in which the records arrive is left to chance.
  std::sort(errors.begin(), errors.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(errors, expected);
  // No job at all is "nothing to do".
  state().job.reset();
  EXPECT_EQ(pravel::get_job_status(), PRAVEL_JOB_NOTHING_TO_DO);
  EXPECT_EQ(loopAndExit(), 0);
}

TEST_F(StatusLoopTest, failureBoxOnlyWhenAskedForAndNotInBackground)
{
  // The box needs all of these: the switch, a run that is not in the background, and a failure
  // worth showing. Failing to notify the launcher about the restart gives exit code 1 but no box.
  struct Case
  {
    std::vector<std::string> tokens;
    bool background;
    PravelJobStatus status;
    bool box;
  } cases[] = {
      {{"-notify_user_about_failure"}, false, PRAVEL_JOB_ERROR_UNPACK, true},
      {{}, false, PRAVEL_JOB_ERROR_UNPACK, false},
      {{"-notify_user_about_failure", "-background"}, true, PRAVEL_JOB_ERROR_UNPACK, false},
      {{"-notify_user_about_failure"}, false, PRAVEL_JOB_ERROR_NOTIFY_RESTART, false},
  };
  for (const Case &c : cases)
  {
    // A new capture for each row, so a box from an earlier row cannot be found again.
    EngineLogCapture engine;
    state().tokens = c.tokens;
    state().background = c.background;
    setStatus(c.status);
    EXPECT_EQ(loopAndExit(), 1);
    EXPECT_EQ(engine.contains("os_message_box(Launcher self update failed., Warning, 512)"), c.box)
        << c.tokens.size() << " " << c.status;
  }
}

TEST_F(StatusLoopTest, updatedLauncherIsRestartedUnlessItAskedToQuit)
{
  write_stand_in(file("hovlan"));
  state().execPath = "hovlan";
  setStatus(PRAVEL_JOB_UPDATED);
  EXPECT_EQ(loopAndExit(), 0);
  StandInRecord rec;
  EXPECT_TRUE(read_record(file("hovlan"), rec));
  EXPECT_EQ(counters(), std::vector<std::string>{"successfully_updated"});

  // Removes the trace of the first start; otherwise the last check would find the old record and
  // report a restart that did not happen.
  tsDeleteFile(file("hovlan.record"));
  state().restart = false;
  setStatus(PRAVEL_JOB_UPDATED);
  EXPECT_EQ(loopAndExit(), 0);
  EXPECT_TRUE(log_.contains("Will not restart gui app, because it indicated quit"));
  // Nothing signals a start that does not come, so the test allows 100 ms for a wrong one to show.
  EXPECT_FALSE(read_record(file("hovlan"), rec, 100));
}

TEST_F(StatusLoopTest, failureAfterTheLauncherQuitStartsItAgainWithTheFailureMarkerInPlace)
{
  EventLogServer eventLog;
  // The stand-in notes whether the failure marker was there when it started.
  write_stand_in(file("hovlan"),
                 "if [ -e pravel.failed ]; then echo yes; else echo no; fi > saw-failed.tmp && "
                 "mv saw-failed.tmp saw-failed");
  state().execPath = "hovlan";
  // The launcher is started again only if it had quit for the update and also asked for a restart.
  // If it is still running, a second one must not be started, and the marker alone tells it of the
  // failure.
  struct Case
  {
    PravelJobStatus status;
    bool launcherQuit;
    bool restart; // the launcher asked to be started again
    bool started;
  } cases[] = {
      {PRAVEL_JOB_ERROR_REPLACE_FILES, true, true, true},
      {PRAVEL_JOB_ERROR_REPLACE_FILES, true, false, false},
      {PRAVEL_JOB_ERROR_REPLACE_FILES, false, true, false},
      {PRAVEL_JOB_ERROR_UNPACK, false, true, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.status << " quit " << c.launcherQuit << " restart " << c.restart);
    for (const char *name : {"pravel.failed", "hovlan.record", "saw-failed"}) tsDeleteFile(file(name));
    state().guiAppQuit = c.launcherQuit;
    state().restart = c.restart;
    // Cleared together with the marker file, so that every row reports its failure afresh.
    state().failureNotified = false;
    log_.clear();
    setStatus(c.status);
    EXPECT_EQ(loopAndExit(), 1);
    EXPECT_TRUE(tsPathExists(file("pravel.failed")));
    StandInRecord rec;
    // A start that is expected gets up to 5 seconds, one that must not happen only 100 ms.
    ASSERT_EQ(read_record(file("hovlan"), rec, c.started ? 5000 : 100), c.started);
    if (!c.started) continue;
    EXPECT_EQ(rec.argv, (std::vector<std::string>{file("hovlan"), "-dontrunpravel", "-currentdir",
                                                  state().launcherFolder}));
    ASSERT_TRUE(testWaitFor(5000, [&] { return tsPathExists(file("saw-failed")); }));
    EXPECT_EQ(test_files::read_file(file("saw-failed")), "yes\n");
    EXPECT_TRUE(log_.contains("Starting the gui app again after the failed update"));
  }
}

TEST_F(StatusLoopTest, launcherThatCannotBeRestartedGivesCodeTwoAndABoxEvenInBackground)
{
  EngineLogCapture engine;
  // No such file exists, so the restart must fail after an update that went well. That is why the
  // code is 2 and not 1, and why no failure marker is left.
  state().execPath = "missing-launcher";
  state().background = true;
  setStatus(PRAVEL_JOB_UPDATED);
  EXPECT_EQ(loopAndExit(), 2);
  EXPECT_TRUE(engine.contains("os_message_box(Application was successfully updated. Please, relaunch it "
                              "manually., Vornak self updater, 1024)"));
  EXPECT_EQ(counters(), std::vector<std::string>{"error_restart_launcher_after_update"});
  EXPECT_FALSE(tsPathExists(file("pravel.failed")));
}

TEST_F(StatusLoopTest, overallTimeLimitEndsARunThatNeverFinishes)
{
  EventLogServer eventLog;
  // The status never changes, so only the time limit can end the loop. The clock starts at 1000
  // and must stop at 1201000, exactly 1200 seconds later.
  setStatus(PRAVEL_JOB_RUNNING);
  EXPECT_EQ(loopAndExit(), 1);
  EXPECT_TRUE(log_.contains("Main loop was running for over 1200 seconds, breaking it now."));
  // The limit; the event-log post is waited for on the real clock, not slept through.
  EXPECT_EQ(fake_now - 1000, 1200000);
  EXPECT_EQ(counters(), std::vector<std::string>{"error_overall_timeout"});
  std::vector<Json::Value> posted = eventLog.events(1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["error"].asString(), "error_overall_timeout");
  EXPECT_TRUE(tsPathExists(file("pravel.failed")));
}

TEST_F(StatusLoopTest, waitingForTheLauncherLiftsTheLimitForGood)
{
  // Waiting for an hour, then (briefly) running again, then done: no time limit any more.
  auto job = std::make_unique<TimedJob>(PRAVEL_JOB_WAITING_FOR_GUI_APP, 3600000, PRAVEL_JOB_NOTHING_TO_DO);
  // Taken before the move, which leaves the local pointer empty.
  timed_job = job.get();
  state().job = std::move(job);
  state().sleepMs = &timed_sleep;
  EXPECT_EQ(loopAndExit(), 0);
  // An hour is three times the limit of 1200 seconds, so the loop would have been broken off long
  // before if the limit still applied.
  EXPECT_GE(fake_now, 3600000);
  EXPECT_FALSE(log_.contains("Main loop was running for over 1200 seconds, breaking it now."));
}

TEST_F(StatusLoopTest, jobThatDoesNotStopIsAbandoned)
{
  // Kept as a plain pointer because the test has to reach the job after the state has let go of
  // it.
  auto *job = new FakeJob(PRAVEL_JOB_RUNNING, true);
  state().job.reset(job);
  ASSERT_TRUE(job->start());
  EXPECT_FALSE(pravel::stop_job());
  EXPECT_TRUE(state().jobAbandoned);
  // Let go without being deleted, since the job's thread is still running in it.
  EXPECT_EQ(state().job, nullptr);
  EXPECT_TRUE(log_.contains("Thread \"Fake job\" did not stop in 500 ms and is abandoned"));
  // (The program would now exit; the test ends the body and frees the job itself.)
  job->release = true;
  for (int i = 0; i < 5000 && !job->isDone(); i++) tsSleep(1);
  // The job may be deleted only once its body has ended. If it has not, the test stops here and
  // leaves the job alone.
  ASSERT_TRUE(job->isDone());
  delete job;
}

TEST_F(StatusLoopTest, jobsAreCreatedByTheFactoryUnlessUpdatesAreIgnored)
{
  // Static, so that the lambda can use it without a capture. It outlives the test and is therefore
  // cleared before use.
  static std::vector<bool> made;
  made.clear();
  state().makeJob = [](bool postInstall) -> std::unique_ptr<pravel::Job>
  {
    made.push_back(postInstall);
    return std::make_unique<FakeJob>(postInstall ? PRAVEL_JOB_POST_INSTALL_RUNNING : PRAVEL_JOB_RUNNING);
  };
  ASSERT_TRUE(pravel::start_job(false));
  EXPECT_EQ(pravel::get_job_status(), PRAVEL_JOB_RUNNING);
  EXPECT_TRUE(pravel::stop_job());

  ASSERT_TRUE(tsWriteTextFile(file("ignoreLauncherUpdate"), ""));
  // Skipping the update counts as a successful start, and the status without a job reads as
  // nothing to do.
  ASSERT_TRUE(pravel::start_job(false));
  EXPECT_TRUE(log_.contains("'ignoreLauncherUpdate' file found. Launcher update will be skipped."));
  EXPECT_EQ(pravel::get_job_status(), PRAVEL_JOB_NOTHING_TO_DO);
  // The post-install steps run all the same.
  ASSERT_TRUE(pravel::start_job(true));
  EXPECT_EQ(pravel::get_job_status(), PRAVEL_JOB_POST_INSTALL_RUNNING);
  EXPECT_TRUE(pravel::stop_job());
  // Two entries for three starts: the ignored update never reached the factory.
  EXPECT_EQ(made, (std::vector<bool>{false, true}));
}

TEST_F(StatusLoopTest, leftOverRestartRequestIsRemovedAtStart)
{
  // init() reads the application id from the tokens, which is checked below.
  state().tokens = {"-appid", "game"};
  ASSERT_TRUE(tsWriteTextFile(file("launcher_restart.rq"), ""));
  EXPECT_TRUE(pravel::init());
  EXPECT_FALSE(tsPathExists(file("launcher_restart.rq")));
  EXPECT_TRUE(log_.contains("Removed file: launcher_restart.rq"));
  EXPECT_EQ(state().launcherFolder, folder_.path());
  EXPECT_EQ(state().packageBlkPath, file("package.blk"));
  EXPECT_EQ(state().appId, "game");

  // A folder of that name cannot be removed as a file, so the old request would stay and init()
  // has to fail.
  ASSERT_TRUE(tsMakeFolder(file("launcher_restart.rq")));
  EXPECT_FALSE(pravel::init());
  EXPECT_TRUE(log_.contains("Failed to remove file: launcher_restart.rq"));
}

TEST_F(StatusLoopTest, secondInstanceSeesTheFirst)
{
  EXPECT_FALSE(pravel::is_another_instance_running());
  EXPECT_TRUE(state().instanceLock.held());
  // The lock is refused even to a second holder in the same process, provided the name is the same
  // as the one the program uses.
  InstanceLock other;
  EXPECT_EQ(other.acquire("VornakPravel"), InstanceLock::Busy);
}

using StatusLoopDeathTest = StatusLoopTest;

TEST_F(StatusLoopDeathTest, missingApplicationIdIsFatal)
{
  // The statement runs in a child process, so the hook and the job it sets do not reach the other
  // tests.
  EXPECT_EXIT(
      {
        engine_fatal_hook = &pravel::on_fatal_error;
        setStatus(PRAVEL_JOB_NO_APP_ID);
        pravel::run_status_loop();
      },
      ::testing::ExitedWithCode(1), "Could not find application ID");
  // The missing id is counted under its own name first, then once more as a fatal error.
  EXPECT_EQ(counters(), (std::vector<std::string>{"error_reading_app_id", "fatal"}));
  // A fatal error does not ask the launcher to look at a failure.
  EXPECT_FALSE(tsPathExists(file("pravel.failed")));
}

TEST_F(StatusLoopDeathTest, watchdogReportsAHungMainThread)
{
  // The exit code tells the outcomes apart: 1 is the watchdog's own end, 3 means a tick failed too
  // early and 4 that the process was still alive after the last one. Twenty ticks, a ping and
  // twenty more make 40 in all, which pass only if the ping resets the count; the last tick is the
  // 21st since the ping.
  EXPECT_EXIT(
      {
        FakeTicks ticks;
        state().watchdogTicks = &ticks;
        pravel::start_watchdog();
        // Twenty seconds without a ping are tolerated, and a ping starts the count again.
        for (int i = 0; i < 20; i++)
          if (!ticks.tick()) _exit(3);
        pravel::ping_watchdog();
        for (int i = 0; i < 20; i++)
          if (!ticks.tick()) _exit(3);
        tsWriteTextFile(file("survived"), "");
        ticks.lastTick();
        tsSleep(10000);
        _exit(4);
      },
      ::testing::ExitedWithCode(1), "");
  // Written after the 40 tolerated ticks, so the file proves that the exit came from the last tick
  // and not from an earlier one.
  EXPECT_TRUE(tsPathExists(file("survived")));
  EXPECT_TRUE(tsPathExists(file("pravel.failed")));
}
