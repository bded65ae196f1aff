/*
 * Runs tresk in the fixture's folder and judges each run by its exit code, the marker files it
 * leaves or removes, its log text and the counters it sent. The tests prepare the folder first,
 * then call run(), and only then read the log and counters. The instance test makes two runs in
 * one folder, so it clears the log folder between them.
 */
#include "treskFixture.h"

#include "tessor2/base/tsInstanceLock.h"

#include <stdlib.h>

TEST_F(TreskTest, ignoredUpdateEndsWithNothingToDoAndClearsTheMarkers)
{
  // All five markers exist at once: the run must keep the one that asks it to skip the update and
  // delete the other four.
  for (const char *name : {"ignoreLauncherUpdate", "pravel.failed", "matchingDevMode",
                           "matchingDevStableMode", "launcher_restart.rq"})
    touch(name);
  EXPECT_EQ(run({"-appid", "game", "-localversion", "1.0", "/viewer_id=7", "/onetime_token=SECRET"}), 0);

  EXPECT_TRUE(exists("ignoreLauncherUpdate"));
  for (const char *name :
       {"pravel.failed", "matchingDevMode", "matchingDevStableMode", "launcher_restart.rq"})
    EXPECT_FALSE(exists(name)) << name;
  const std::string log = logText();
  EXPECT_TRUE(contains(log, "PRAVEL EXECUTABLE VERSION 1.0.0.25")) << log;
  // The token's value is cut after the '=' while viewer_id keeps its 7, so the secret never
  // reaches the log.
  EXPECT_TRUE(contains(log, "Command line: -appid game -localversion 1.0 /viewer_id=7 /onetime_token=\n"))
      << log;
  EXPECT_TRUE(contains(log, "Removed file: launcher_restart.rq")) << log;
  EXPECT_TRUE(contains(log, "'ignoreLauncherUpdate' file found. Launcher update will be skipped.")) << log;
  EXPECT_TRUE(contains(log, "Exit with code 0")) << log;
  EXPECT_FALSE(contains(log, "SECRET")) << log;
  EXPECT_EQ(counters(), std::vector<std::string>{"production.pravel.linux.version.1_0_0_25:1|c"});
}

TEST_F(TreskTest, secondInstanceLeavesAtOnceUnlessItIsThePostInstallOne)
{
  ASSERT_EQ(setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1), 0);
  // The test process holds the lock itself, so the run below finds another instance at work.
  InstanceLock first;
  ASSERT_EQ(first.acquire("VornakPravel"), InstanceLock::Acquired);
  touch("pravel.failed");

  EXPECT_EQ(run({"-appid", "game"}), 0);
  std::string log = logText();
  EXPECT_TRUE(contains(log, "Will exit now to let another instance finish it's job")) << log;
  EXPECT_TRUE(exists("pravel.failed")); // it left before touching anything
  EXPECT_TRUE(counters().empty());

  // Without this the first run's "Will exit now" line would still be in logText() and fail the
  // check after the second run.
  tsRemoveTree(dir_.file(".pravel_logs"), false);
  // Without a package description nor -execpath there is no launcher to restart afterwards.
  EXPECT_EQ(run({"-appid", "game", "-postinstall"}), 2);
  log = logText();
  EXPECT_FALSE(contains(log, "Will exit now")) << log;
  EXPECT_TRUE(contains(log, "Running post install operations...")) << log;
  EXPECT_FALSE(exists("pravel.failed"));
  unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(TreskTest, restartRequestThatCannotBeRemovedIsFatal)
{
  // A folder with something in it takes the marker's name, so deleting it as a file fails.
  ASSERT_TRUE(tsCreateFolderTree(dir_.file("launcher_restart.rq/x")));
  EXPECT_EQ(run({"-appid", "game", "-background"}), 1);
  const std::string log = logText();
  EXPECT_TRUE(contains(log, "Before you start please remove the following file: launcher_restart.rq")) << log;
  // The fatal report's call stack names the program's own functions.
  EXPECT_TRUE(contains(log, " tresk! main  +")) << log;
  EXPECT_EQ(counters(), (std::vector<std::string>{"production.pravel.linux.failed_to_init:1|c",
                                                  "production.pravel.linux.fatal:1|c"}));
  EXPECT_FALSE(exists("pravel.failed"));
}

TEST_F(TreskTest, logDirMovesTheLog)
{
  const std::string logs = dir_.file("elsewhere");
  touch("ignoreLauncherUpdate");
  EXPECT_EQ(run({"-log_dir", logs}), 0);
  EXPECT_EQ(tsListFiles(logs, "*", false).size(), 1u);
  EXPECT_FALSE(tsPathExists(dir_.file(".pravel_logs")));
}
