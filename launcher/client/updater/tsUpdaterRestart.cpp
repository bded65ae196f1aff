/*
 * Starts a new instance of the running executable and ends this process, unless a restart hook is
 * set, which gets the path instead. The path is logged before either. The new instance inherits
 * this process's environment but gets no arguments beyond its own path. When it can't be started,
 * the error is logged and control returns to the caller with this process still running.
 */
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <unistd.h>

#include "engine2/kernel/debug.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "updater/updaterSpawn.h"
#include "updater/tsUpdater.h"

extern char **environ;

namespace
{
std::atomic<TsUpdaterRestartHook> g_restartHook{nullptr};
} // namespace

namespace updater_internal
{

bool startProgram(const std::string &path)
{
  posix_spawnattr_t attr;
  if (int err = posix_spawnattr_init(&attr))
  {
    tsLog("Couldn't start %s, error %d", path.c_str(), err);
    return false;
  }
  // A program that waits for its stop signals blocks them in every thread, and libraries may
  // ignore some; the new instance gets them back with their default actions.
  sigset_t none, reset;
  sigemptyset(&none);
  sigemptyset(&reset);
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE}) sigaddset(&reset, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &reset);
  // Without these flags posix_spawn ignores the mask and the default set stored above.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
  pid_t pid = 0;
  // An empty path fails as ENOENT without a spawn. posix_spawn returns its error number, so errno
  // is not read.
  const int err = path.empty() ? ENOENT : posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (err)
  {
    tsLog("Couldn't start %s, error %d", path.c_str(), err);
    return false;
  }
  return true;
}

// Returns only when the start failed.
void restartProgram(const std::string &path)
{
  if (startProgram(path)) std::exit(0);
}

} // namespace updater_internal

void tsUpdaterSetRestartHook(TsUpdaterRestartHook hook)
{
  g_restartHook.store(hook);
}

void tsUpdaterRestartSelf()
{
  const std::string exe = tsGetExePath();
  tsLog("Running %s...", exe.c_str());
  log_flush(false);
  if (TsUpdaterRestartHook hook = g_restartHook.load())
  {
    hook(exe.c_str());
    return;
  }
  updater_internal::restartProgram(exe);
}
