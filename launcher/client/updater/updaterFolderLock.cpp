/*
 * Takes the lock on a game folder for an update job, waiting while another job holds it, and
 * returns the outcome, Failed included, to the caller.
 */
#include "updater/internal/folderLock.h"

#include "tessor2/base/tsLog.h"
#include "updater/internal/updaterGlobals.h"
#include "updater/tsUpdater.h"

namespace updater_internal
{

InstanceLock::Result lockGameFolder(InstanceLock &lock, const std::string &folder)
{
  InstanceLock::Result result = lock.acquireFolder(folder);
  if (result == InstanceLock::Busy)
  {
    tsUpdaterPrintLine("Another update job works on %s, waiting for it to end...", folder.c_str());
    // The wait gets the stop event too, and its result replaces Busy, so the checks below judge
    // the second attempt.
    result = lock.acquireFolderWaiting(folder, updaterStopEvent);
    if (result == InstanceLock::Acquired) tsLog("The other update job of %s has ended", folder.c_str());
  }
  if (result == InstanceLock::Failed)
    tsLog("Couldn't lock game folder %s, going on without the lock", folder.c_str());
  return result;
}

} // namespace updater_internal
