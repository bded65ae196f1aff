// app::UpdaterThread: the worker "LibUpdaterThread" that runs the download job: the updater driver on
// the request's argument vector, the exit code to the page, and again with new arguments while
// restarts come.
//
//   app::UpdaterThread thread(args, callback,
//                             [&](int code, app::UpdaterJobArgs &next) { return endRun(code, next); });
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
  // Called on the job thread with the driver's exit code after each run: reports the run's end to
  // the callback (UpdaterCallback::reportDone) and answers true, with the next run's request filled in
  // (and the callback prepared for it), to run again, or false to end the thread. The answer, the
  // outcome the page is told and the end of the thread are one decision, so a restart request is
  // either taken here (the ended run then counts as restarted) or finds no job.
  using NextRun = std::function<bool(int code, UpdaterJobArgs &next)>;

  // Reports go to callback, which outlives the thread; nextRun is required.
  UpdaterThread(UpdaterJobArgs args, UpdaterCallback &callback, NextRun nextRun);
  // Waits for the thread to end.
  ~UpdaterThread() override;

  // The thread's body: builds the argument vector (make_updater_argv), runs the driver with the
  // callback, hands the exit code to nextRun, and repeats while it answers true.
  void action();

protected:
  void run() override { action(); }

private:
  UpdaterJobArgs args_; // the current run's request; job thread only once started
  UpdaterCallback &callback_;
  NextRun nextRun_;
};
} // namespace app
