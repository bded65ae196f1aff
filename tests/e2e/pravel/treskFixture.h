// The tresk program run whole: a launcher folder holding a copy of tresk, run with its runtime folder
// and statsd host pointed at the test.
#pragma once

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsThread.h"

#include "support/net/TestTempDir.h"
#include "support/net/UdpReceiver.h"
#include "support/testProcess.h"
#include "testPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

class TreskTest : public ::testing::Test
{
protected:
  TreskTest()
  {
    tresk_ = dir_.file("tresk");
    EXPECT_TRUE(tsCopyFile(kTreskBinary, tresk_, false));
    EXPECT_TRUE(tsMakeFolder(runtime_));
  }

  // Starts tresk with the arguments (and extraEnv_); its pid, or -1. It starts once the earlier tresk
  // processes of the folder have ended (post-install instances are no children of the test): a tresk
  // started while one still runs steps aside for it.
  pid_t start(const std::vector<std::string> &args)
  {
    const std::string running = testAwaitEarlierInstancesOf(tresk_, runtime_);
    if (!running.empty()) ADD_FAILURE() << running;
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime_,
                                    "VORNAK_STATSD_HOST=127.0.0.1:" + std::to_string(statsd_.port()),
                                    "VORNAK_EVENT_LOG_HOST=http://127.0.0.1:1", "PATH=/usr/bin:/bin"};
    env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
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
    return rc == 0 ? pid : -1;
  }

  // The exit code of a started tresk, or -1 when it did not end within 30 s (it is killed).
  static int finish(pid_t pid)
  {
    if (pid <= 0) return -1;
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

  // Runs tresk with the arguments; its exit code, or -1 when it did not end within 30 s (it is killed).
  int run(const std::vector<std::string> &args) { return finish(start(args)); }

  // The text of the run's log file (the only ".txt" file in the log folder; a fatal error adds a copy of
  // its report beside it).
  std::string logText()
  {
    const TsSysPathSet files = tsListFiles(dir_.file(".pravel_logs"), "*.txt", false);
    if (files.size() != 1) return "<" + std::to_string(files.size()) + " log files>";
    return allLogs();
  }

  // Every log file of the log folder, one after another.
  std::string allLogs()
  {
    std::string text;
    for (const std::string &file : tsListFiles(dir_.file(".pravel_logs"), "*.txt", false))
    {
      std::ifstream in(file);
      text += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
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
  // "NAME=value" entries added to the environment of every start.
  std::vector<std::string> extraEnv_;
};

inline bool contains(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}
