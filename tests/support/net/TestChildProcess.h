// TestChildProcess: a program a test starts and must not leave behind (peers, trackers, web servers).
//
// The child is started without a shell, with its output in a log file, and dies with the test: it
// gets SIGKILL when the thread that started it ends (a crashed or killed test included). The
// destructor stops it with SIGTERM and, when it does not end within two seconds, SIGKILL.
//
//   TestChildProcess child;
//   ASSERT_TRUE(child.start({"/usr/bin/python3", script, "run", ...}, dir.file("peer.log")));
//   ...
//   child.stop();
#pragma once

#include "support/testProcess.h"

#include <sys/types.h>

#include <string>
#include <vector>

class TestChildProcess
{
public:
  struct Options
  {
    std::vector<std::string> env; // "NAME=value" entries added to the test's environment
    std::vector<int> keepFds;     // descriptors the child inherits under the same numbers
    bool asNobody = false;        // run with the uid and gid 65534 and no supplementary groups
    // A program that steps aside for another instance of itself (tresk, hovlan, vnagent) starts once the
    // earlier instances of its file and runtime folder have ended (testAwaitEarlierInstances), unless
    // it is to start beside them.
    TestInstances instances = TestInstances::afterEarlierEnded;
  };

  TestChildProcess() = default;
  ~TestChildProcess();
  TestChildProcess(const TestChildProcess &) = delete;
  TestChildProcess &operator=(const TestChildProcess &) = delete;

  // Starts argv[0] (a path, or a name looked up on PATH) with the arguments. Standard output and
  // error go to logFile (appended). False when the program cannot be found or the child not made, or
  // when an earlier instance did not end in time (Options::instances; standard error says which).
  bool start(const std::vector<std::string> &argv, const std::string &logFile, const Options &options);
  bool start(const std::vector<std::string> &argv, const std::string &logFile)
  {
    return start(argv, logFile, Options());
  }

  // True while the child has not ended.
  bool running();

  // SIGTERM, then SIGKILL after two seconds; waits for the end. Nothing when not running.
  void stop();

  pid_t pid() const { return pid_; }

  // TCP ports the child listens on (IPv4 and IPv6), found through its sockets in /proc.
  std::vector<int> listeningPorts() const;
  // TCP connections the child holds open (its sockets that do not listen), found the same way.
  int openConnections() const;

private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// Waits up to ms milliseconds, polling every 20 ms, for the condition; its last answer.
template <class Condition> bool testWaitFor(int ms, Condition condition);

#include <chrono>
#include <thread>

template <class Condition> bool testWaitFor(int ms, Condition condition)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;)
  {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
