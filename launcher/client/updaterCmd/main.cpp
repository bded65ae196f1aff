// updater: runs one game update job from the command line (see --help) and exits with the job's
// exit code. Ctrl+C or SIGTERM stops the job, which the console says when it comes and when the job
// has ended.
#include <atomic>
#include <cstdio>
#include <string>

#include "updater/tsUpdater.h"
#include "updaterCmd/ConsoleReporter.h"
#include "updaterCmd/StopSignals.h"
#include "updaterCmd/commandLineCheck.h"

namespace
{
// The console of the job's own text: the reporter, which keeps it apart from the progress display.
ConsoleReporter *g_console = nullptr;

// Ctrl+C or SIGTERM came: the job was asked to stop.
std::atomic<bool> g_stopAsked{false};

// On the signal thread: the person sees at once that the job is stopping (that may take a moment).
void onStopSignal()
{
  if (!g_stopAsked.exchange(true)) g_console->writeLine("Interrupted: stopping the job...");
  tsUpdaterStop();
}

void onConsole(const char *text)
{
  g_console->onConsole(text);
}
} // namespace

int main(int argc, char **argv)
{
  // A command line the job would misread is refused before anything is read or written.
  if (const std::string problem = updaterCommandLineProblem(argc, argv); !problem.empty())
  {
    std::fprintf(stderr, "updater: %s\n", problem.c_str());
    return TS_UPDATER_CONFIG_FAILED;
  }
  ConsoleReporter console(stdout, stderr, consoleScreen());
  g_console = &console;
  StopSignals signals(&onStopSignal);
  tsUpdaterSetConsoleHook(&onConsole);

  const int code = tsUpdaterMain(argv, argc, &console);
  tsUpdaterSetConsoleHook(nullptr);
  signals.close();
  console.finish();
  if (g_stopAsked) console.writeLine("Stopped.");
  return code;
}
