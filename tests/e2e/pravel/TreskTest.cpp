#include "hovlan/launcher/common/instanceLock.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsThread.h"

#include "support/net/TestTempDir.h"
#include "support/net/UdpReceiver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

extern char **environ;

namespace
{
// A launcher folder holding a copy of tresk, run with its runtime folder and statsd host pointed at the
// test.
class TreskTest : public ::testing::Test
{
protected:
  TreskTest()
  {
    tresk_ = dir_.file("tresk");
    EXPECT_TRUE(tsCopyFile(TRESK_BINARY, tresk_, false));
    EXPECT_TRUE(tsMakeFolder(runtime_));
  }

  // Runs tresk with the arguments; its exit code, or -1 when it did not end within 30 s (it is killed).
  int run(const std::vector<std::string> &args)
  {
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime_,
                                    "VORNAK_STATSD_HOST=127.0.0.1:" + std::to_string(statsd_.port()),
                                    "PATH=/usr/bin:/bin"};
    std::vector<char *> envp, argv = {tresk_.data()};
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = args;
    for (std::string &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid;
    int rc = posix_spawn(&pid, tresk_.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    for (int waited = 0; waited < 30000; waited += 10)
    {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      tsSleep(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }

  // The text of the run's log file (the only ".txt" file in the log folder; a fatal error adds a copy of
  // its report beside it).
  std::string logText()
  {
    TsPathSet files = tsListFiles(dir_.file(".pravel_logs"), "*.txt", false);
    if (files.size() != 1) return "<" + std::to_string(files.size()) + " log files>";
    std::ifstream in(*files.begin());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<std::string> counters()
  {
    std::vector<std::string> names;
    while (auto d = statsd_.receive(names.empty() ? 1000 : 200)) names.push_back(*d);
    return names;
  }

  void touch(const std::string &name) { ASSERT_TRUE(tsWriteTextFile(dir_.file(name), "")); }
  bool exists(const std::string &name) { return tsPathExists(dir_.file(name)); }

  TestTempDir dir_;
  std::string tresk_;
  std::string runtime_ = dir_.file("runtime");
  UdpReceiver statsd_;
};

bool contains(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}
} // namespace

TEST_F(TreskTest, ignoredUpdateEndsWithNothingToDoAndClearsTheMarkers)
{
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
  InstanceLock first;
  ASSERT_EQ(first.acquire("VornakPravel"), InstanceLock::Acquired);
  touch("pravel.failed");

  EXPECT_EQ(run({"-appid", "game"}), 0);
  std::string log = logText();
  EXPECT_TRUE(contains(log, "Will exit now to let another instance finish it's job")) << log;
  EXPECT_TRUE(exists("pravel.failed")); // it left before touching anything
  EXPECT_TRUE(counters().empty());

  tsRemoveTree(dir_.file(".pravel_logs"), false);
  EXPECT_EQ(run({"-appid", "game", "-postinstall"}), 0);
  log = logText();
  EXPECT_FALSE(contains(log, "Will exit now")) << log;
  EXPECT_TRUE(contains(log, "Post install job is not part of this build")) << log;
  EXPECT_FALSE(exists("pravel.failed"));
  unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(TreskTest, restartRequestThatCannotBeRemovedIsFatal)
{
  ASSERT_TRUE(tsCreateFolderTree(dir_.file("launcher_restart.rq/x")));
  EXPECT_EQ(run({"-appid", "game", "-background"}), 1);
  const std::string log = logText();
  EXPECT_TRUE(contains(log, "Before you start please remove the following file: launcher_restart.rq")) << log;
  EXPECT_EQ(counters(), (std::vector<std::string>{"production.pravel.linux.failed_to_init:1|c",
                                                  "production.pravel.linux.fatal:1|c"}));
  EXPECT_FALSE(exists("pravel.failed"));
}

TEST_F(TreskTest, logDirMovesTheLog)
{
  const std::string logs = dir_.file("elsewhere");
  EXPECT_EQ(run({"-log_dir", logs}), 0);
  EXPECT_EQ(tsListFiles(logs, "*", false).size(), 1u);
  EXPECT_FALSE(tsPathExists(dir_.file(".pravel_logs")));
}
