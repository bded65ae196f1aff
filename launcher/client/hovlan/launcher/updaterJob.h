// The launcher's game download job: at most one at a time, run by the updater driver on the worker
// "LibUpdaterThread", reporting to the page (app::set_updater_page) through app::UpdaterCallback.
//
//   app::start_updater_thread("game", "", onProgress, onDone, options, 0);   // the page's downloadGame
//   app::start_updater_thread("game", "", onProgress, onDone, options, app::UPDATER_FORCE_RESTART);
//   ...
//   app::stop_libupdater();                                                  // shutdown
#pragma once

#include "hovlan/launcher/common/scriptValue.h"
#include "hovlan/launcher/runOutcome.h"

#include <cstdint>
#include <optional>
#include <string>

namespace app
{
// Starts a job for the project and tag, or restarts the running one. Flag bit 1
// (UPDATER_FORCE_RESTART): while a job runs, its driver is stopped and the job runs again with these
// arguments, still reporting to the functions it was started with (the ones passed now are dropped);
// the stopped run's exit code reaches its onDone first, with RunOutcome::Restarted. Each run's end
// reaches onDone as (exit code, outcome) (UpdaterCallback::reportDone); a restart asked for again
// before the stopped run has ended replaces the pending one, and the stopped run is still the only
// one counted as restarted. Without bit 1 a call while a job runs is
// dropped silently. Either way, a call while a job runs whose functions come from a page loaded
// after the job's functions were given (the page's process died and the page came back) hands the
// job's reports over to them (UpdaterCallback::attach): the new page gets the job's state at once,
// then its later reports and its onDone; the job itself goes on (restarted only with bit 1).
// Bit 2 (UPDATER_FORCE_FULL_CHECK): every file is checked. With no job running, the previous job's
// objects are freed (its page functions released unless the new job uses the same ones) and a new
// job starts; a job whose run has ended but whose thread has not quite finished no longer takes
// restarts, so such a call starts a new job with its own arguments. The launcher's `download`
// settings, folder and command line are read now, on the calling thread. A run that the driver starts
// over for a version published while it ran is part of the driver's call: its end is the run's end.
// UI thread.
void start_updater_thread(std::string project, std::string tag, const ScriptValue &onProgress,
                          const ScriptValue &onDone, const ScriptValue &options, int32_t flags);

// Shutdown: saves the launcher configuration (app::save_config); asks the driver to stop whether or
// not a job runs; when a job thread exists, sets launcher_watchdog's terminate callback to
// app::watchdog_flush_log (a stop outlasting the watchdog then ends the process with 100), logs
// "Stopping libupdater...", waits for the thread (a pending restart is not run; "Waiting for thread
// \"LibUpdaterThread\" to stop..." once a second) and logs "Stopped for %d.%d seconds"
// (milliseconds without leading zeros); then frees the job's objects (releasing its page functions),
// the configuration, the kept manifest and commandLine. UI thread, once, before crash reporting goes.
void stop_libupdater();

// How the job's last run ended, as its onDone was told: none before the first run and while a run is
// going on. After stop_libupdater, a run that the shutdown stopped is RunOutcome::Stopped (or Failed
// when it had reported an error of its own), and one that ended before keeps its outcome. Any thread.
std::optional<RunOutcome> updater_job_outcome();
} // namespace app
