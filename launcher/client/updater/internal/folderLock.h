// One update job per game folder at a time. The launcher, the tray agent and the updater command all
// start jobs, possibly on the same folder at once; two jobs would each fetch the whole game and write
// the same files, and one's clean-up could remove what the other writes. A job therefore holds the lock
// of its game folder (InstanceLock::acquireFolder: a file in the folder that only the folder's owner
// may open, or the folder itself where that file cannot be made or used) from before it opens the
// folder until it has released everything: jobs of a cron entry, of a desktop session and of sudo meet
// the same lock, whatever runtime folder each of them has, and where the file works no other user who
// may read the folder can hold it.
#pragma once

#include <string>

#include "tessor2/base/tsInstanceLock.h"

namespace updater_internal
{
// Takes the lock of the run's game folder. When another job holds it, prints "Another update job
// works on %s, waiting for it to end..." and waits until it is free or the job's stop event is set
// (Busy then). A lock that cannot be taken at all (the folder cannot be opened, or its file system
// has no locks) is logged, and the job goes on without it (Failed).
InstanceLock::Result lockGameFolder(InstanceLock &lock, const std::string &folder);
} // namespace updater_internal
