/*
 * Runs the updater driver in a loop on a worker thread; after each run nextRun_ gets the exit code
 * and may rewrite args_ in place for another round.
 */
#include "hovlan/launcher/UpdaterThread.h"

#include "hovlan/launcher/updaterDriver.h"

#include "tessor2/base/tsLog.h"
#include "updater/tsUpdater.h"

#include <exception>

#include <string>
#include <vector>

namespace app
{
UpdaterThread::UpdaterThread(UpdaterJobArgs args, UpdaterCallback &callback, NextRun nextRun)
    : TsBetterThread("LibUpdaterThread"), args_(std::move(args)), callback_(callback), nextRun_(std::move(nextRun))
{
}

UpdaterThread::~UpdaterThread()
{
  // Must come before the members are destroyed: action() uses args_, callback_ and nextRun_ until
  // its loop ends.
  waitFinished(-1);
}

void UpdaterThread::action()
{
  int code;
  do
  {
    try
    {
      code = run_updater(args_, callback_);
    }
    catch (const std::exception &e)
    {
      // Nothing may leave the thread; the page still learns that the run ended.
      tsLog("Download job failed: %s", e.what());
      code = TS_UPDATER_INIT_FAILED;
    }
  } while (nextRun_(code, args_));
}
} // namespace app
