#include "hovlan/launcher/crashReporting.h"
#include "hovlan/launcher/dmmCredentials.h"
#include "hovlan/launcher/internal/crashRestart.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/messageBox.h"
#include "engine2/osApiWrappers/spawnProcess.h"
#include "vnfs/pidfd.h"

#include <errno.h>
#include <glib-unix.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

std::atomic<bool> restart_requested{false};

namespace crash_detail
{
int question_wait_ms = 120 * 1000;
}

namespace
{
constexpr const char *QUESTION_TEXT =
    "Exception has occurred. Application will be closed.\nWould you like to restart the application?";
constexpr const char *QUESTION_CAPTION = "Fatal Error";
// The question child's exit status when no box could be shown (os_message_box gave -1).
constexpr int NO_BOX_STATUS = 255;

// A program start built before any crash: the crash path only reads it.
struct PreparedStart
{
  std::vector<std::string> args;
  std::vector<char *> argv; // points into args, null-terminated; empty: cannot start
  std::string text;         // the command line for the log

  void set(std::vector<std::string> a, std::string t)
  {
    args = std::move(a);
    argv.clear();
    for (std::string &s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    text = std::move(t);
  }
};

PreparedStart question_start;
PreparedStart restart_start;
std::optional<app::ChildEnvironment> restart_environment;

// The current time on the monotonic clock in milliseconds.
int64_t now_ms()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits up to limitMs for the child and returns its wait status; -1 when it did not end in time (it is
// killed and reaped then) or cannot be waited for.
int wait_child_bounded(pid_t pid, int limitMs)
{
  const int fd = vnfs::pidfd_open(pid);
  if (fd >= 0)
  {
    const int64_t until = now_ms() + limitMs;
    for (;;)
    {
      const int64_t left = until - now_ms();
      if (left <= 0) break;
      pollfd p{fd, POLLIN, 0};
      const int r = poll(&p, 1, int(left));
      if (r > 0 || (r < 0 && errno != EINTR)) break;
    }
    close(fd);
  }
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR)
    ;
  if (r == pid) return status;
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    ;
  return -1;
}
// The crashed launcher that the question child asks for.
struct LauncherWatch
{
  pid_t launcher;
  int fd; // its pidfd, readable once it has ended; -1 when none could be opened
  bool gone = false;
};

// The launcher has ended: its question closes. Called again until the box, when it was not up yet,
// is shown and closed.
gboolean close_question(gint, GIOCondition, gpointer data)
{
  auto *watch = static_cast<LauncherWatch *>(data);
  if (!watch->gone) logdbg("The crashed launcher %d has gone: its question closes", int(watch->launcher));
  watch->gone = true;
  os_message_box_close();
  return G_SOURCE_CONTINUE;
}
} // namespace

namespace crash_detail
{
void prepare_crash_commands(const std::string &exePath)
{
  if (exePath.empty())
  {
    question_start = PreparedStart();
    restart_start = PreparedStart();
  }
  else
  {
    const std::string self = std::to_string(getpid());
    question_start.set({exePath, CRASH_QUESTION_SWITCH, self},
                       exePath + " " + CRASH_QUESTION_SWITCH + " " + self);
    restart_start.set({exePath, "--no-check"}, "\"" + exePath + "\" --no-check");
  }
  restart_environment.reset();
}
} // namespace crash_detail

void prepare_crash_restart()
{
  restart_environment.emplace(app::child_environment(true));
}

int crash_question_main(const char *asker)
{
  char *end = nullptr;
  const long id = strtol(asker ? asker : "", &end, 10);
  const pid_t launcher = id > 0 && end && *end == 0 ? pid_t(id) : 0;
  // A pidfd names the launcher itself, not a later process that gets its id: taken while it is still
  // this process's parent, it tells when the launcher ends, whatever ends it.
  LauncherWatch watch{launcher, launcher ? vnfs::pidfd_open(launcher) : -1};
  if (!launcher || getppid() != launcher)
  {
    if (watch.fd >= 0) close(watch.fd);
    logdbg("The crashed launcher %s has gone: its question closes", asker ? asker : "");
    return GUI_MB_CLOSED;
  }
  const guint source = watch.fd >= 0 ? g_unix_fd_add(watch.fd, G_IO_IN, &close_question, &watch) : 0;
  const int answer = os_message_box(QUESTION_TEXT, QUESTION_CAPTION, GUI_MB_YES_NO | GUI_MB_ICON_ERROR);
  if (source) g_source_remove(source);
  if (watch.fd >= 0) close(watch.fd);
  return answer == GUI_MB_FAIL ? NO_BOX_STATUS : answer;
}

int on_crash_question()
{
  int answer = GUI_MB_FAIL;
  pid_t pid = -1;
  if (question_start.args.empty())
    logwarn("Crash question: the executable is unknown, the answer is No");
  else if (int err = os_spawn_process(question_start.argv[0], question_start.argv.data(), nullptr, nullptr,
                                      false, pid))
    logwarn("Crash question: cannot run '%s', error %d; the answer is No", question_start.text.c_str(), err);
  else
  {
    const int status = wait_child_bounded(pid, crash_detail::question_wait_ms);
    if (status == -1)
      logwarn("Crash question: no answer within %d s, the answer is No", crash_detail::question_wait_ms / 1000);
    else if (!WIFEXITED(status))
      logwarn("Crash question: the question ended without an answer (status %d), the answer is No", status);
    else if (WEXITSTATUS(status) == NO_BOX_STATUS)
      logwarn("Crash question: no box could be shown, the answer is No");
    else
      answer = WEXITSTATUS(status);
  }
  restart_requested = answer == GUI_MB_BUTTON_1;
  logdbg("Crash question answered %d", answer);
  return answer;
}

bool run_new_launcher_instance()
{
  logdbg("Trying to run new launcher instance...");
  if (restart_start.args.empty())
  {
    logerr("Could not get executable filename");
    return false;
  }
  logdbg("Executing: %s", restart_start.text.c_str());
  char *const *env = restart_environment ? restart_environment->envp() : nullptr;
  pid_t pid = -1;
  if (int err = os_spawn_process(restart_start.argv[0], restart_start.argv.data(), env, nullptr, false, pid,
                                 true))
  {
    logerr("Couldn't run \"%s\", error %d ", restart_start.text.c_str(), err);
    return false;
  }
  logdbg("New launcher instance was launched");
  return true;
}
