#include "support/TestXvfb.h"

#include "support/testWait.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

TestXvfb::TestXvfb(const char *screen)
{
  int fds[2];
  if (pipe(fds) != 0) return;
  // No key repeat: a test's key press (XTEST, press then release) that a loaded machine holds longer
  // than the repeat delay would otherwise type its character again ("3000000" arrived as "30000000").
  const char *argv[] = {"Xvfb", "-displayfd", "3", "-terminate", "-nolisten", "tcp",
                        "-r",   "-screen",    "0", screen,       nullptr};
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0)
  {
    // The server ends with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    dup2(fds[1], 3);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execvp("Xvfb", const_cast<char **>(argv));
    _exit(127);
  }
  close(fds[1]);
  // The server writes its display number once it accepts connections; on a loaded machine its start
  // (fonts, the keyboard map it compiles) takes many seconds, so the wait is a program start's.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTestProgramWaitMs);
  while (pid_ > 0)
  {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) break;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break; // the end of the number, or the server ended
    number += c;
  }
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

TestXvfb::~TestXvfb()
{
  stopWindowManager();
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

void TestXvfb::use() const
{
  setenv("DISPLAY", display_.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
}

bool TestXvfb::startWindowManager()
{
  if (display_.empty()) return false;
  if (windowManager_ > 0) return true;
  // openbox runs its start-up command once it has taken the screen: the command makes this file. (A
  // query of the screen could come first and end the server: it ends when its last client leaves.)
  char ready[] = "/tmp/vn-wm-ready-XXXXXX";
  const int fd = mkstemp(ready);
  if (fd < 0) return false;
  close(fd);
  unlink(ready);
  const std::string startup = std::string("touch ") + ready;
  const std::string display = "DISPLAY=" + display_;
  const pid_t parent = getpid();
  windowManager_ = fork();
  if (windowManager_ < 0) return false;
  if (windowManager_ == 0)
  {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0)
    {
      dup2(null, 1);
      dup2(null, 2);
    }
    putenv(const_cast<char *>(display.c_str()));
    execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(), nullptr);
    _exit(127);
  }
  // A window manager starting beside a build on a loaded machine may take many seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTestProgramWaitMs);
  while (std::chrono::steady_clock::now() < deadline)
  {
    if (access(ready, F_OK) == 0)
    {
      unlink(ready);
      return true;
    }
    if (waitpid(windowManager_, nullptr, WNOHANG) == windowManager_)
    {
      windowManager_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void TestXvfb::stopWindowManager()
{
  if (windowManager_ <= 0) return;
  kill(windowManager_, SIGTERM);
  waitpid(windowManager_, nullptr, 0);
  windowManager_ = -1;
}
