#include "updater/tsUpdater.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/net/TestChildProcess.h"
#include "support/net/TestTempDir.h"
#include "support/scopedEnv.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsThread.h"
#include "updater/internal/folderLock.h"
#include "updater/internal/runEnd.h"
#include "updater/internal/updaterGlobals.h"
#include "updaterTestSupport.h"

namespace
{

class UpdaterEntryTest : public testing::Test
{
protected:
  // Runs tsUpdaterMain; what it writes to standard output is kept in stdoutText.
  int runMain(std::initializer_list<std::string> args, IUpdaterCallback *target)
  {
    Args a = args;
    testing::internal::CaptureStdout();
    const int code = tsUpdaterMain(a.argv(), a.argc(), target);
    stdoutText = testing::internal::GetCapturedStdout();
    return code;
  }

  ScopedWorkFolder work;
  RecordingCallback callback;
  std::string stdoutText;
};

TEST_F(UpdaterEntryTest, helpPrintsUsageAndSucceedsEvenWithABrokenConfiguration)
{
  work.write("updater.blk", "broken {{{ =");
  for (const char *key : {"-h", "--help"})
  {
    RecordingCallback cb;
    EXPECT_EQ(runMain({"updater", key}, &cb), TS_UPDATER_OK) << key;
    EXPECT_TRUE(cb.logged("\nUsage: updater [parameters]"));
    EXPECT_TRUE(
        cb.logged("--down_speed <number>           - Download speed limit, bytes/s. 0 means no limit. "
                  "Default is 0"));
    EXPECT_TRUE(cb.errors().empty());
    EXPECT_NE(stdoutText.find("\nUsage: updater [parameters]\n"), std::string::npos);
    EXPECT_EQ(stdoutText.find("updater.exe"), std::string::npos);
    EXPECT_EQ(stdoutText.find("KiB/s"), std::string::npos);
  }
}

TEST_F(UpdaterEntryTest, anEmptyFolderFailsWithAConfigurationError)
{
  EXPECT_EQ(runMain({"updater"}, &callback), TS_UPDATER_CONFIG_FAILED);
  const auto errors = callback.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, UPDATER_ERROR_CONFIG);
  // The reason travels with the error, which the updater command prints and the launcher shows; the
  // console has only the failed run's line break besides, not the reason a second time.
  EXPECT_EQ(errors[0].detail, "File " + work.file("updater.blk") + " doesn't exist");
  EXPECT_TRUE(callback.logged("\nFile " + work.file("updater.blk") + " doesn't exist"));
  EXPECT_TRUE(callback.logged("Started updater"));
  EXPECT_TRUE(callback.logged("Updater command line (tokenized):"));
  EXPECT_TRUE(callback.logged("updater"));
  EXPECT_EQ(stdoutText.find("doesn't exist"), std::string::npos) << stdoutText;
  EXPECT_TRUE(stdoutText.ends_with("\n\n")) << stdoutText;
}

// The run objects the scripted runs of a case made.
int scriptedRuns = 0;

TEST_F(UpdaterEntryTest, exitCodesFollowTheRun)
{
  struct Case
  {
    const char *name;
    ScriptedRun::Script script;
    int code;
    const char *line; // logged once, or null
    int runs = -1;    // the run objects that ran; -1: not counted
  };
  const Case cases[] = {
      {"init fails", {.init = [] { return false; }}, TS_UPDATER_INIT_FAILED, "Couldn't init updater"},
      {"the sequence succeeds", {}, TS_UPDATER_OK, nullptr},
      {"the sequence fails",
       {.run = [] { return false; }},
       TS_UPDATER_FAILED,
       "Couldn't complete all necessary updater actions"},
      {"a stop during init",
       {.init =
            []
        {
          tsUpdaterStop();
          return true;
        }},
       TS_UPDATER_TERMINATED,
       "Terminated"},
      // Whatever step of the sequence it ends, a stop there is no stop before the sequence.
      {"a stop during the sequence",
       {.run =
            []
        {
          tsUpdaterStop();
          return false;
        }},
       TS_UPDATER_FAILED,
       "Couldn't complete all necessary updater actions"},
      // A run that starts over for a newer version: the job's end is the end of the run that started
      // over, in the same call.
      {"a run that starts over, and the run that started over fails",
       {.run = [] { return ++scriptedRuns == 1; }, .restart = [] { return scriptedRuns == 1; }},
       TS_UPDATER_FAILED,
       "A newer version was published during the update: the job starts over",
       2},
      {"a run that starts over, and the run that started over succeeds",
       {.run = [] { return ++scriptedRuns <= 2; }, .restart = [] { return scriptedRuns == 1; }},
       TS_UPDATER_OK,
       "A newer version was published during the update: the job starts over",
       2},
      // Stopped once it asked to start over: the newer version is not installed, and nothing starts over.
      {"a stop once the run asked to start over",
       {.run =
            []
        {
          ++scriptedRuns;
          tsUpdaterStop();
          return true;
        },
        .restart = [] { return true; }},
       TS_UPDATER_FAILED,
       "Couldn't complete all necessary updater actions",
       1},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    scriptedRuns = 0;
    ScriptedRun::Install install(c.script);
    RecordingCallback cb;
    EXPECT_EQ(runMain({"", "-p", "game"}, &cb), c.code);
    if (c.line)
    {
      EXPECT_TRUE(cb.logged(c.line));
    }
    if (c.runs >= 0)
    {
      EXPECT_EQ(scriptedRuns, c.runs);
    }
    EXPECT_TRUE(cb.errors().empty());
  }
  // The real run object: with the package master at a closed loopback port, a game folder without a
  // manifest ends as a failed manifest download, which says why. The registry lives in the work folder.
  setenv("XDG_DATA_HOME", work.file("data").c_str(), 1);
  setenv("VORNAK_PACKAGE_MASTER_HOST", "127.0.0.1:1", 1);
  tsDeploymentReload();
  EXPECT_EQ(runMain({"", "-p", "game"}, &callback), TS_UPDATER_FAILED);
  unsetenv("VORNAK_PACKAGE_MASTER_HOST");
  unsetenv("XDG_DATA_HOME");
  tsDeploymentReload();
  const auto errors = callback.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, UPDATER_ERROR_TSP_DOWNLOAD);
  EXPECT_EQ(errors[0].detail, "Couldn't connect to server");
}

// One job per game folder: a job whose folder another job (of this or another process) has locked
// says so and waits; the other's end lets it go on, a stop ends the wait with exit code 3. The other
// job runs with a runtime folder of its own (a cron job beside a desktop session, or sudo): the lock
// is the game folder's, not the session's. A link to the folder leads to the same lock.
TEST_F(UpdaterEntryTest, aJobWaitsForAnotherJobOnItsGameFolder)
{
  tsCreateFolderTree(work.file("run-job"));
  tsCreateFolderTree(work.file("run-other"));
  ScopedEnv runtime("XDG_RUNTIME_DIR", work.file("run-job").c_str());
  TestTempDir elsewhere;
  const std::string link = elsewhere.file("link");
  ASSERT_EQ(symlink(work.path().c_str(), link.c_str()), 0);
  const std::string waiting = "Another update job works on " + work.path() + ", waiting for it to end...";
  for (const bool stop : {false, true})
  {
    SCOPED_TRACE(stop ? "stopped" : "released");
    InstanceLock other;
    {
      ScopedEnv otherRuntime("XDG_RUNTIME_DIR", work.file("run-other").c_str());
      ASSERT_EQ(other.acquireFolder(stop ? link : work.path()), InstanceLock::Acquired);
    }
    ScriptedRun::Install install({});
    RecordingCallback cb;
    std::atomic<int> code{-1};
    std::thread job([&] { code = runMain({"", "-p", "game"}, &cb); });
    EXPECT_TRUE(testWaitFor(kTestWaitMs, [&] { return cb.logged(waiting); }));
    EXPECT_EQ(code, -1) << "the job went on while the folder was locked";
    if (stop)
      tsUpdaterStop();
    else
      other.release();
    job.join();
    EXPECT_EQ(code, stop ? TS_UPDATER_TERMINATED : TS_UPDATER_OK);
    EXPECT_EQ(cb.logged("Terminated"), stop);
  }
  // With the folder free nothing waits, and the lock is given back at the job's end.
  ScriptedRun::Install install({});
  EXPECT_EQ(runMain({"", "-p", "game"}, &callback), TS_UPDATER_OK);
  EXPECT_FALSE(callback.logged(waiting));
  InstanceLock after;
  EXPECT_EQ(after.acquireFolder(work.path()), InstanceLock::Acquired);
}

TEST_F(UpdaterEntryTest, stopRequestsBelongToOneRun)
{
  TsLogCapture cap;
  tsUpdaterStop(); // before the run: forgotten when it starts
  {
    ScriptedRun::Install install({});
    EXPECT_EQ(runMain({"", "-p", "game"}, &callback), TS_UPDATER_OK);
  }
  // A successful run counts as stopped: a later request is recurring and touches nothing.
  cap.clear();
  tsUpdaterStop();
  EXPECT_EQ(cap.calls(), std::vector<std::string>{"Recurring stop signal received, ignored"});
}

TEST_F(UpdaterEntryTest, concurrentStopsActOnce)
{
  TsLogCapture cap;
  updater_internal::resetStop();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++) threads.emplace_back(&tsUpdaterStop);
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(cap.count("Stop signal received"), 1u);
  EXPECT_EQ(cap.count("Stop active HTTP requests..."), 1u);
  EXPECT_EQ(cap.count("Recurring stop signal received, ignored"), 7u);
  EXPECT_TRUE(updaterStopEvent.isSet());
}

TEST_F(UpdaterEntryTest, logLinesReachTheCallbackWhileARunLasts)
{
  TsLogCapture outer(/*addNewline*/ true); // the sink and flag before the run
  std::atomic<bool> fromThread{false};
  ScriptedRun::Install install({.run = [&]
                                {
                                  tsLog("\nFound %d update candidates", 3);
                                  tsLog("\n");
                                  std::thread([] { tsLog("from a worker"); }).join();
                                  fromThread = true;
                                  return true;
                                }});
  ASSERT_EQ(runMain({"", "-p", "game"}, &callback), TS_UPDATER_OK);
  ASSERT_TRUE(fromThread);
  EXPECT_TRUE(callback.logged("\nFound 3 update candidates"));
  EXPECT_TRUE(callback.logged("from a worker"));
  for (const std::string &line : callback.logs()) EXPECT_NE(line, "\n");
  EXPECT_FALSE(outer.contains("\nFound 3 update candidates"));

  // Afterwards the previous sink is back; the add-newline flag stays off.
  EXPECT_FALSE(tsLogAddNewline.load());
  outer.clear();
  tsLog("after the run");
  EXPECT_EQ(outer.calls(), std::vector<std::string>{"after the run"});
  EXPECT_FALSE(callback.logged("after the run"));
}

TEST_F(UpdaterEntryTest, aNullCallbackRunsWithoutReports)
{
  TsLogCapture quiet;
  EXPECT_EQ(runMain({""}, nullptr), TS_UPDATER_CONFIG_FAILED);
  ScriptedRun::Install install({});
  EXPECT_EQ(runMain({"", "-p", "game"}, nullptr), TS_UPDATER_OK);
  EXPECT_EQ(tsUpdaterMain(nullptr, 0, nullptr), TS_UPDATER_CONFIG_FAILED);
}

// A report still running on a worker thread when the run ends holds up tsUpdaterMain's return, and
// nothing reaches the callback afterwards.
TEST_F(UpdaterEntryTest, callbackIsReleasedOnlyAfterItsLastReport)
{
  struct SlowCallback : RecordingCallback
  {
    TsEvent entered, release;
    std::atomic<bool> returned{false};
    void onStage(int stage) override
    {
      entered.set();
      release.wait(5000);
      RecordingCallback::onStage(stage);
      returned = true;
    }
  } slow;
  std::thread reporter;
  ScriptedRun::Install install({.run = [&]
                                {
                                  reporter = std::thread([] { updaterCallback.onStage(UPDATER_SEEDING); });
                                  return slow.entered.wait(5000);
                                }});
  std::thread releaser(
      [&]
      {
        tsSleep(200);
        slow.release.set();
      });
  TsLogCapture quiet;
  EXPECT_EQ(runMain({"", "-p", "game"}, &slow), TS_UPDATER_OK);
  EXPECT_TRUE(slow.returned); // tsUpdaterMain waited for the report
  reporter.join();
  releaser.join();
  EXPECT_EQ(updaterCallback.target(), nullptr);
  updaterCallback.onStage(UPDATER_CHECKING); // after the run: dropped
  EXPECT_EQ(slow.stages(), std::vector<int>{UPDATER_SEEDING});
}

// A probe that cannot be interrupted (a ping) and touches the run object when it ends: the run
// waits for it before the object goes away.
TEST_F(UpdaterEntryTest, probeThreadsEndBeforeTheRunObject)
{
  struct Probe : TsBetterThread
  {
    explicit Probe(std::atomic<bool> &alive, std::atomic<bool> &touchedAlive)
        : TsBetterThread("Discover HTTP peer"), alive_(alive), touchedAlive_(touchedAlive)
    {
    }
    ~Probe() override { waitFinished(-1); }
    void run() override
    {
      tsSleep(300); // ignores the stop event, as a ping does
      touchedAlive_ = alive_.load();
    }
    std::atomic<bool> &alive_, &touchedAlive_;
  };
  std::atomic<bool> alive{true}, touchedAlive{false};
  ScriptedRun::Install install({.run =
                                    [&]
                                {
                                  updaterProbePool.add(new Probe(alive, touchedAlive));
                                  return true;
                                },
                                .destroyed = [&] { alive = false; }});
  TsLogCapture quiet;
  EXPECT_EQ(runMain({"", "-p", "game"}, &callback), TS_UPDATER_OK);
  EXPECT_TRUE(touchedAlive); // the probe ended while the run object still existed
}

TEST_F(UpdaterEntryTest, aRunTurnsTheBlkFatalSwitchesOff)
{
  DataBlock::fatalIfLoadFails = true;
  DataBlock::allowTypeChangeOnSet = false;
  work.write("updater.blk", "broken {{{");
  TsLogCapture quiet;
  EXPECT_EQ(runMain({""}, &callback), TS_UPDATER_CONFIG_FAILED); // a load error, not a fatal one
  const std::string file = work.file("updater.blk");
  EXPECT_TRUE(callback.logged("\nconfiguration file " + file + " is not BLK text (BLK error '" + file +
                              "',1: expected identifier)"));
  EXPECT_FALSE(DataBlock::fatalIfLoadFails || DataBlock::fatalIfFileMissing || DataBlock::fatalIfWrongType ||
               DataBlock::fatalIfParamMissing);
  EXPECT_TRUE(DataBlock::allowTypeChangeOnSet);
}

// The options record is process-wide: a second run of the same process keeps what the first one
// set. Checked in a child process, so the record starts from its defaults.
int twoRunsInOneProcess()
{
  ScopedWorkFolder work;
  ScriptedRun::Install install({});
  Args first = {"", "-p", "game", "-fc", "-tr", "a", "-c"};
  Args second = {"", "-p", "game", "-tr", "b"};
  testing::internal::CaptureStdout();
  const int firstCode = tsUpdaterMain(first.argv(), first.argc(), nullptr);
  const int secondCode = tsUpdaterMain(second.argv(), second.argc(), nullptr);
  testing::internal::GetCapturedStdout();
  const bool kept =
      updaterOptions.force_check && updaterOptions.trackers.size() == 2 && !updaterOptions.clear;
  return firstCode == 0 && secondCode == 0 && kept ? 0 : 1;
}

TEST(UpdaterProcessTest, optionsCarryOverBetweenRunsOfOneProcess)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(twoRunsInOneProcess()), testing::ExitedWithCode(0), "");
}

} // namespace
