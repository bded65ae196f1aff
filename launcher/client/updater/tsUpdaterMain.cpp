#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "engine2/ioSys/dataBlock.h"
#include "tessor2/base/tsCtrlHandler.h"
#include "tessor2/base/tsFileVersion.h"
#include "tessor2/base/tsLog.h"
#include "updater/TsUpdater.h"
#include "updater/internal/folderLock.h"
#include "updater/internal/runEnd.h"
#include "updater/internal/updaterGlobals.h"
#include "updater/tsUpdater.h"

namespace
{
// The library log's sink from before the run. Written and read by the thread that runs the job.
TsLogSink g_savedSink = nullptr;

// Library log lines go to the report target from here on, each once and without a separate "\n".
void installLogSink()
{
  tsLogAddNewline = false;
  g_savedSink = tsSetLogSink(&tsUpdaterLogSink);
}

// The sink from before the run comes back. The add-newline flag is off while it is swapped back and
// is then given the value it had at this moment, which is off unless someone turned it on meanwhile:
// the flag is not restored to its value from before the run.
void restoreLogSink()
{
  const bool current = tsLogAddNewline.exchange(false);
  tsSetLogSink(g_savedSink);
  tsLogAddNewline = current;
}

// How many times one job starts over for a version published while it ran. The run that starts over
// finds that version newer and installs it, which asks no further restart; only a package master whose
// answer goes back and forth would send the job round for good.
constexpr int kMaxRestarts = 3;

// Stops and awaits the probe threads, then destroys the run object: a probe reaches the run's
// downloader, which goes with the object.
void endRun(std::unique_ptr<TsUpdater> &updater)
{
  // The probes end after one ping each; no time limit, so none is ever left behind.
  updaterProbePool.shutdown(INT_MAX);
  updater.reset();
}

// One run object of the job, made, initialised and run; the exit code, and in restart whether the job
// starts over. A stop before the sequence of the job's first run object ends it as stopped before it
// began (3); for a run object that starts over, the job's sequence is under way (4).
int runOnce(int restarts, bool &restart)
{
  restart = false;
  std::unique_ptr<TsUpdater> updater = updater_internal::makeUpdater(updaterOptions);
  int code;
  if (!updater || !updater->init())
  {
    tsLog("Couldn't init updater");
    code = TS_UPDATER_INIT_FAILED;
  }
  else if (updaterStopEvent.isSet() && restarts == 0)
  {
    tsLog("Terminated");
    code = TS_UPDATER_TERMINATED;
  }
  else
  {
    updater->allowRestart(restarts < kMaxRestarts);
    const bool done = !updaterStopEvent.isSet() && updater->run();
    // A stop once the sequence asked to start over leaves the newer version not installed.
    restart = done && updater->restartAsked() && !updaterStopEvent.isSet();
    code = updater_internal::sequenceExitCode(done && (restart || !updater->restartAsked()));
  }
  endRun(updater);
  return code;
}

// The exit code of a run once its options are read.
int runJob()
{
  if (updaterStopEvent.isSet())
  {
    tsLog("Terminated");
    return TS_UPDATER_TERMINATED;
  }
  // Held until the last run object, and with it everything the job opened, is gone: no other job
  // comes between a run and the one that starts over.
  InstanceLock folderLock;
  if (updater_internal::lockGameFolder(folderLock, updaterOptions.folder) == InstanceLock::Busy)
  {
    tsLog("Terminated");
    return TS_UPDATER_TERMINATED;
  }
  // The job starts over in this process, with the options it was given: the caller waits for the run
  // that does its work and gets that run's exit code.
  bool restart = false;
  int code = runOnce(0, restart);
  for (int restarts = 1; restart; restarts++)
  {
    tsUpdaterPrintLine("A newer version was published during the update: the job starts over");
    code = runOnce(restarts, restart);
  }
  if (code == TS_UPDATER_OK) updater_internal::markStopped();
  return code;
}
} // namespace

void tsUpdaterLogSink(const char *line)
{
  if (!line || (line[0] == '\n' && line[1] == '\0')) return;
  updaterCallback.onLog(line);
}

int tsUpdaterRun(char **argv, int argc)
{
  if (!argv || argc < 0) argc = 0;

  // Configuration problems become log lines instead of fatal errors.
  DataBlock::fatalIfFileMissing = false;
  DataBlock::fatalIfLoadFails = false;
  DataBlock::fatalIfWrongType = false;
  DataBlock::fatalIfParamMissing = false;
  DataBlock::allowTypeChangeOnSet = true;

  installLogSink();
  updater_internal::resetStop();
  updater_internal::beginRun();
  tsLog("Started updater");
  tsInstallCtrlHandler(&updaterStopEvent);

  std::string version;
  tsGetOwnVersionString(version);
  tsUpdaterPrintLine("%s version %s", "Vornak Updater", version.c_str());
  tsLog("%s %s", "VornakUpdaterWin", version.c_str());

  tsLog("Updater command line (tokenized):");
  for (int i = 0; i < argc; i++) tsLog("%s", argv[i] ? argv[i] : "");
  tsLog("End of updater command line");

  if (!updaterOptions.parse(argv, argc))
  {
    tsUpdaterConsole("\n");
    // Why is told with the error, once: the updater command prints it, the launcher shows it.
    const std::string &refusal = updaterOptions.refusal;
    updater_internal::reportError(UPDATER_ERROR_CONFIG, refusal.empty() ? nullptr : refusal.c_str());
    return TS_UPDATER_CONFIG_FAILED;
  }
  if (updaterOptions.help)
  {
    tsUpdaterUsage();
    return TS_UPDATER_OK;
  }
  // The folder the job reads, writes and (with clear) empties of unknown files: the working folder when
  // no folder is named.
  tsUpdaterPrintLine("Game folder: %s", updaterOptions.folder.c_str());
  return runJob();
}

int tsUpdaterMain(char **argv, int argc, IUpdaterCallback *callback)
{
  updaterCallback.setTarget(callback);
  const int code = tsUpdaterRun(argv, argc);
  restoreLogSink();
  // Reports of this run on other threads (a late log line, an HTTP request's error) have returned
  // once this does, so the caller may free its callback.
  updaterCallback.setTarget(nullptr);
  return code;
}
