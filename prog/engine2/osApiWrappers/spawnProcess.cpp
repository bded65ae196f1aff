/*
 * Starts programs with posix_spawn, describing folder, descriptors and signals as file actions and
 * attributes, and collects ended processes on detached threads. A pid from os_spawn_process can go
 * to os_reap_process_later; nothing else should then wait for it, since an exit status can be
 * collected only once.
 */
#include "engine2/osApiWrappers/spawnProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <utility>

extern char **environ;

int os_spawn_process(const char *file, char *const argv[], char *const envp[], const char *cwd,
                     bool searchPath, pid_t &pid, bool newSession, int handFd)
{
  // A descriptor that already has the handed number is duplicated first: dup2 onto itself would keep
  // its close-on-exec flag.
  int handCopy = -1;
  if (handFd == kSpawnHandedFd)
  {
    handCopy = fcntl(handFd, F_DUPFD_CLOEXEC, kSpawnHandedFd + 1);
    if (handCopy < 0) return errno;
    handFd = handCopy;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (cwd && *cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd);
  // File actions run in the order they were added, so this must precede the closing step: a handed
  // descriptor 9 is first copied to 3, then everything from 4 up is closed.
  if (handFd >= 0) posix_spawn_file_actions_adddup2(&actions, handFd, kSpawnHandedFd);
  // Our other descriptors (locks, sockets, logs) are not the new program's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, handFd >= 0 ? kSpawnHandedFd + 1 : 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                      (newSession ? POSIX_SPAWN_SETSID : 0));
  char *const *env = envp ? envp : environ;
  int rc = searchPath ? posix_spawnp(&pid, file, &actions, &attr, argv, env)
                      : posix_spawn(&pid, file, &actions, &attr, argv, env);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // Only the temporary copy is closed, whether or not the start worked; the caller's own handFd
  // stays open.
  if (handCopy >= 0) close(handCopy);
  return rc;
}

void os_reap_process_later(pid_t pid, std::function<void(int status)> onEnd)
{
  std::thread(
      [pid, onEnd = std::move(onEnd)]
      {
        int status = 0;
        int rc;
        while ((rc = waitpid(pid, &status, 0)) < 0 && errno == EINTR)
        {
        }
        // If waitpid fails, for example because the process was already reaped elsewhere, onEnd is
        // not called.
        if (rc == pid && onEnd) onEnd(status);
      })
      .detach();
}
