// One update job per game folder at a time. The launcher, the tray agent and the updater command all
// start jobs, possibly on the same folder at once; two jobs would each fetch the whole game and write
// the same files, and one's clean-up could remove what the other writes. A job therefore holds a lock
// named for its game folder in the user's runtime folder (InstanceLock) from before it opens the folder
// until it has released everything.
#pragma once

#include <string>

#include "tessor2/base/tsInstanceLock.h"

namespace updater_internal
{
// The lock's name for a game folder (an absolute, canonical path): "game-" and the SHA-1 of the path
// in hexadecimal.
std::string folderLockName(const std::string &folder);

// Takes the lock of the run's game folder. When another job holds it, prints "Another update job
// works on %s, waiting for it to end..." and waits until it is free or the job's stop event is set
// (Busy then). A lock that cannot be taken at all (no usable runtime folder) is logged, and the job
// goes on without it (Failed).
InstanceLock::Result lockGameFolder(InstanceLock &lock, const std::string &folder);
} // namespace updater_internal
