// app::UpdaterThread: the worker "LibUpdaterThread" that runs the download job: the updater driver on
// the request's argument vector, the exit code to the page, and again with new arguments while
// restarts come.
//
//   app::UpdaterThread thread(args, callback, [&](app::UpdaterJobArgs &next) { return takeRestart(next); });
//   thread.start();
//   ...
//   thread.waitFinished(-1);
#pragma once

#include "hovlan/launcher/UpdaterCallback.h"
#include "hovlan/launcher/updaterArgs.h"

#include "tessor2/base/tsThread.h"

#include <functional>

namespace app
{
class UpdaterThread final : public TsBetterThread
{
public:
  // Asked on the job thread after each run: true, with the next run's request filled in (and the
  // callback prepared for it), to run again; false to end the thread. The answer and the end of
  // the thread are one decision, so a restart request is either taken here or finds no job.
  using NextRun = std::function<bool(UpdaterJobArgs &next)>;

  // Reports go to callback, which outlives the thread.
  UpdaterThread(UpdaterJobArgs args, UpdaterCallback &callback, NextRun nextRun);
  // Waits for the thread to end.
  ~UpdaterThread() override;

  // The thread's body: builds the argument vector (make_updater_argv), runs the driver with the
  // callback, hands the exit code to callback.reportDone, and repeats while nextRun answers true.
  void action();

protected:
  void run() override { action(); }

private:
  UpdaterJobArgs args_; // the current run's request; job thread only once started
  UpdaterCallback &callback_;
  NextRun nextRun_;
};
} // namespace app
