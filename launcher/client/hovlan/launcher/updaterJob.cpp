#include "hovlan/launcher/updaterJob.h"

#include "hovlan/launcher/UpdaterCallback.h"
#include "hovlan/launcher/UpdaterThread.h"
#include "hovlan/launcher/commandLine.h"
#include "hovlan/launcher/internal/updaterJobTesting.h"
#include "hovlan/launcher/launcherConfig.h"
#include "hovlan/launcher/launcherWatchdog.h"
#include "hovlan/launcher/parsedTsp.h"
#include "hovlan/launcher/updaterArgs.h"
#include "hovlan/launcher/updaterDriver.h"
#include "hovlan/launcher/updaterPage.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/TsWatchdog.h"
#include "updater/tsUpdater.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace app
{
namespace
{
// The job, shared by the UI thread (start, restart requests, shutdown) and the job thread (its
// decision after each run). Whether a run is followed by another is decided under mutex together
// with running, so a restart request is either taken by the running job or finds none; no request
// outlives the job it was made for.
struct JobState
{
  std::mutex mutex;
  std::unique_ptr<UpdaterCallback> callback; // the last job's reports; outlives its thread
  std::unique_ptr<UpdaterThread> thread;     // the last job's thread
  bool running = false;                      // the thread still takes restarts (guarded by mutex)
  std::optional<UpdaterJobArgs> restart;     // a pending restart (guarded by mutex)
  bool stopping = false;                     // shutdown: the job runs no more (guarded by mutex)
  std::optional<RunOutcome> outcome;         // how the last run ended; none while one runs (mutex)
  std::function<void(bool)> decisionHook;    // tests (guarded by mutex)
  // Restart requests whose stop of the driver has not returned yet (guarded by mutex). The driver's
  // stop ends every request of the HTTP client and lasts past the end of the run it stopped: the next
  // run begins only once none is under way, or the stop would cut that run's first requests short.
  int stopsUnderWay = 0;
  std::condition_variable stopsEnded;
};

JobState &job()
{
  static JobState state;
  return state;
}

// The job thread's decision after a run: the pending restart, or the end. The ended run's outcome
// goes to the page with the decision, so the page hears of a stopped run as restarted exactly when
// another run follows.
bool end_run(UpdaterCallback &callback, int code, UpdaterJobArgs &next)
{
  JobState &s = job();
  bool restart;
  std::function<void(bool)> hook;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    s.stopsEnded.wait(lock, [&s] { return s.stopsUnderWay == 0; });
    restart = s.restart.has_value() && !s.stopping;
    const RunOutcome outcome = callback.reportDone(code, restart, s.stopping);
    if (restart)
    {
      next = std::move(*s.restart);
      callback.reset();
      s.outcome.reset();
    }
    else
    {
      s.running = false;
      s.outcome = outcome;
    }
    s.restart.reset();
    hook = s.decisionHook;
  }
  if (hook) hook(restart);
  return restart;
}

// Lets the page drop a function the launcher no longer calls, unless a job still uses it (the page
// hands the same function over again under the same handle).
void release_unless_used(const ScriptValue &function, const ScriptValue &used1, const ScriptValue &used2)
{
  if (function == used1 || function == used2) return;
  updater_page_release(function);
}

void release_pair(const ScriptValue &progress, const ScriptValue &done, const ScriptValue &used1,
                  const ScriptValue &used2)
{
  release_unless_used(progress, used1, used2);
  if (!(done == progress)) release_unless_used(done, used1, used2);
}

void release_functions(const UpdaterCallback &callback, const ScriptValue &used1, const ScriptValue &used2)
{
  release_pair(callback.progressFunction(), callback.doneFunction(), used1, used2);
}

// The page load the functions of a request come from (0 when it passes none): a page loaded anew
// gets a later one.
uint64_t page_generation(const ScriptValue &progress, const ScriptValue &done)
{
  uint64_t generation = 0;
  for (const ScriptValue *f : {&progress, &done})
    if (const ScriptFunctionRef *ref = f->functionRef()) generation = std::max(generation, ref->generation);
  return generation;
}
} // namespace

void start_updater_thread(std::string project, std::string tag, const ScriptValue &onProgress,
                          const ScriptValue &onDone, const ScriptValue &options, int32_t flags)
{
  JobState &s = job();
  UpdaterJobArgs args = make_updater_job_args(std::move(project), std::move(tag), options, flags);

  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.running)
  {
    const bool restart = (flags & UPDATER_FORCE_RESTART) != 0 && !s.stopping;
    if (restart)
    {
      s.restart = std::move(args);
      s.callback->stopRequested();
      s.stopsUnderWay++;
    }
    // A request of a page loaded since the job's functions were given (the page's process died and
    // the page came back, or it was loaded again) takes the job's reports over: the earlier page's
    // functions reach nothing any more. A request of the same page changes nothing but a restart.
    const bool newerPage = page_generation(onProgress, onDone) >
                           page_generation(s.callback->progressFunction(), s.callback->doneFunction());
    if (newerPage)
    {
      auto [oldProgress, oldDone] = s.callback->attach(onProgress, onDone);
      lock.unlock();
      release_pair(oldProgress, oldDone, onProgress, onDone);
    }
    else
    {
      const ScriptValue keepProgress = s.callback->progressFunction();
      const ScriptValue keepDone = s.callback->doneFunction();
      lock.unlock();
      // The running job keeps reporting to its own functions.
      release_pair(onProgress, onDone, keepProgress, keepDone);
    }
    if (restart)
    {
      updater_driver().stop();
      lock.lock();
      s.stopsUnderWay--;
      lock.unlock();
      s.stopsEnded.notify_all();
    }
    return;
  }

  // No job takes requests: the last one's thread has ended its work (only its last steps may remain).
  std::unique_ptr<UpdaterThread> oldThread = std::move(s.thread);
  std::unique_ptr<UpdaterCallback> oldCallback = std::move(s.callback);
  s.restart.reset();
  lock.unlock();
  oldThread.reset();
  if (oldCallback) release_functions(*oldCallback, onProgress, onDone);
  oldCallback.reset();

  auto callback = std::make_unique<UpdaterCallback>(onProgress, onDone);
  UpdaterCallback &reports = *callback;
  auto thread = std::make_unique<UpdaterThread>(std::move(args), reports,
                                                [&reports](int code, UpdaterJobArgs &next)
                                                { return end_run(reports, code, next); });
  lock.lock();
  s.callback = std::move(callback);
  s.thread = std::move(thread);
  s.outcome.reset();
  s.running = s.thread->start();
  // The thread's start failure is logged; the page still learns that the job ended.
  if (!s.running) s.outcome = reports.reportDone(TS_UPDATER_INIT_FAILED);
}

void stop_libupdater()
{
  save_config();
  JobState &s = job();
  std::unique_ptr<UpdaterThread> thread;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    s.stopping = true;
    if (s.running) s.callback->stopRequested();
    thread = std::move(s.thread);
  }
  updater_driver().stop();
  if (thread)
  {
    if (launcher_watchdog) launcher_watchdog->terminateCallback = &watchdog_flush_log;
    logdbg("Stopping libupdater...");
    const auto began = std::chrono::steady_clock::now();
    while (!thread->waitFinished(1000))
      logdbg("Waiting for thread \"%s\" to stop...", thread->name().c_str());
    thread.reset();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
            .count();
    logdbg("Stopped for %d.%d seconds", int(ms / 1000), int(ms % 1000));
  }
  std::unique_ptr<UpdaterCallback> callback;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    callback = std::move(s.callback);
    s.restart.reset();
    s.running = false;
    s.stopping = false;
  }
  if (callback) release_functions(*callback, ScriptValue(), ScriptValue());
  callback.reset();
  free_config();
  free_parsed_tsp();
  commandLine.reset();
}

std::optional<RunOutcome> updater_job_outcome()
{
  std::lock_guard<std::mutex> guard(job().mutex);
  return job().outcome;
}

void set_updater_decision_hook(std::function<void(bool restart)> hook)
{
  std::lock_guard<std::mutex> guard(job().mutex);
  job().decisionHook = std::move(hook);
}

bool wait_updater_job_ended(int ms)
{
  TsBetterThread *thread;
  {
    std::lock_guard<std::mutex> guard(job().mutex);
    thread = job().thread.get();
  }
  return !thread || thread->waitFinished(ms);
}
} // namespace app
