// Test helper: a child process started from a given executable with a chosen environment, ended
// (SIGKILL) and reaped when the helper goes out of scope, whatever the test did.
#pragma once

#include "support/testProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class ChildProcess
{
public:
  // Starts exe with "--tsd-child" and the arguments, and waits (at most 10 s) until it is ready.
  ChildProcess(const std::string &exe, const std::vector<std::string> &args,
               const std::vector<std::string> &env)
  {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> argvText{exe, "--tsd-child"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    for (std::string &a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = env;
    for (std::string &e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc == 0)
    {
      pid_ = pid;
      pollfd p{fds[0], POLLIN, 0};
      char c = 0;
      ready_ = ::poll(&p, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c == 'R';
    }
    ::close(fds[0]);
  }
  ~ChildProcess()
  {
    if (pid_ > 0 && !reaped_)
    {
      ::kill(pid_, SIGKILL);
      testWaitChild(pid_);
    }
  }
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  int pid() const { return pid_; }
  bool ready() const { return ready_; }

  // True while the child has not ended (a zombie counts as ended).
  bool running()
  {
    if (reaped_) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) reaped_ = true, status_ = status;
    return r == 0;
  }

  // The signal that ended the child, 0 when it exited or still runs after 5 s.
  int endSignal()
  {
    for (int i = 0; i < 500 && running(); ++i) ::usleep(10 * 1000);
    return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
  }

private:
  pid_t pid_ = -1;
  bool ready_ = false;
  bool reaped_ = false;
  int status_ = 0;
};
