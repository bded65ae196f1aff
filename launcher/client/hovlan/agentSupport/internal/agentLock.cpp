#include "hovlan/agentSupport/internal/agentLock.h"

#include "hovlan/agentSupport/tsAgentPlaces.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsThread.h"
#include "tessor2/base/tsWinError.h"
#include "vnfs/folderTree.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>

namespace agent_support_internal
{
namespace
{
// Objects of the calling thread that hold (or share) the lock.
thread_local int tHeld = 0;

constexpr int kPollMs = 20;
} // namespace

AgentLock::~AgentLock()
{
  if (counted_) tHeld--;
  // Closing the only descriptor of the open file releases the flock.
}

bool AgentLock::acquire()
{
  if (counted_) return true;
  if (tHeld > 0)
  {
    tHeld++;
    counted_ = true;
    return true;
  }
  std::string data;
  if (!tsGetLocalAppDataFolder(data))
  {
    errno = ENOENT;
    return false;
  }
  const std::string folder = tsSysPathJoin(data, "Vornak/VnAgent");
  const std::string path = tsSysPathJoin(folder, ".lock");
  if (!vnfs::make_folder_tree(folder, 0700))
  {
    const int err = errno;
    tsLog("Couldn't lock %s, error %d", path.c_str(), tsLastWinError(folder.c_str()));
    errno = err;
    return false;
  }
  fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd_.valid())
  {
    const int err = errno;
    tsLog("Couldn't lock %s, error %d", path.c_str(), tsLastWinError(path.c_str()));
    errno = err;
    return false;
  }
  // Polled rather than blocking, so a holder that never lets go (a hung file system under it) cannot
  // hold this thread without limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAgentLockWaitMs);
  while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0)
  {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
    {
      const int why = err == EWOULDBLOCK ? EBUSY : err;
      tsLog("Couldn't lock %s, error %d", path.c_str(), tsWinErrorFromErrno(why));
      fd_.reset();
      errno = why;
      return false;
    }
    tsSleep(kPollMs);
  }
  tHeld++;
  counted_ = true;
  return true;
}
} // namespace agent_support_internal
