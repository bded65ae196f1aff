// updater: runs one game update job from the command line (see --help) and exits with the job's
// exit code. Ctrl+C or SIGTERM stops the job.
#include <atomic>
#include <string>

#include "updater/updaterSpawn.h"
#include "updater/tsUpdater.h"
#include "updaterCmd/ConsoleReporter.h"
#include "updaterCmd/StopSignals.h"

namespace
{
// The job asked for a fresh instance of the program; it is started once the job has returned.
std::atomic<bool> g_restart{false};
std::string g_restartPath;

void onRestart(const char *exePath)
{
  g_restartPath = exePath;
  g_restart = true;
}
} // namespace

int main(int argc, char **argv)
{
  StopSignals signals(&tsUpdaterStop);
  ConsoleReporter console(stdout, stderr, consoleScreen());
  tsUpdaterSetRestartHook(&onRestart);

  const int code = tsUpdaterMain(argv, argc, &console);
  console.finish();
  signals.close();
  if (g_restart) updater_internal::startProgram(g_restartPath);
  return code;
}
