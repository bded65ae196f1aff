#include "agent/agentInstance.h"

#include "engine2/kernel/debug.h"
#include "hovlan/agentSupport/agentMessage.h"
#include "tessor2/base/tsInstanceLock.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>

namespace
{
InstanceLock instance_lock;
std::atomic<int> socket_fd{-1};
// The bound socket's path, removed when the socket is given up.
char socket_path[sizeof(sockaddr_un::sun_path)] = {};

void bind_message_socket(const std::string &path)
{
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  int n = snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
  if (n < 0 || size_t(n) >= sizeof(addr.sun_path))
  {
    logdbg("Message socket path %s is too long", path.c_str());
    return;
  }
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
  {
    logdbg("Couldn't create message socket, error %d", errno);
    return;
  }
  // A socket file left by an agent that ended without removing it; no live agent owns it, since this
  // one holds the lock.
  unlink(addr.sun_path);
  if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0)
  {
    logdbg("Couldn't bind message socket %s, error %d", addr.sun_path, errno);
    close(fd);
    return;
  }
  memcpy(socket_path, addr.sun_path, sizeof(socket_path));
  socket_fd.store(fd);
}

// The lock handed down by the launcher that started this agent (kAgentLockFdVariable), when it names a
// descriptor of the lock file; Failed when there is none. The variable is dropped either way, so that no
// program this agent starts sees it.
InstanceLock::Result adopt_handed_lock()
{
  const char *value = getenv(kAgentLockFdVariable);
  if (!value) return InstanceLock::Failed;
  char *end = nullptr;
  errno = 0;
  const long fd = strtol(value, &end, 10);
  const bool number = errno == 0 && end != value && *end == '\0' && fd >= 0 && fd <= INT_MAX;
  unsetenv(kAgentLockFdVariable);
  const InstanceLock::Result result =
      number ? instance_lock.adopt(kAgentInstanceLockName, int(fd)) : InstanceLock::Failed;
  if (result == InstanceLock::Failed)
    logdbg("Ignoring %s, no descriptor of the lock file", kAgentLockFdVariable);
  return result;
}
} // namespace

bool agent_lock_single_instance()
{
  if (instance_lock.held()) return true;
  InstanceLock::Result result = adopt_handed_lock();
  if (result == InstanceLock::Failed) result = instance_lock.acquire(kAgentInstanceLockName);
  if (result == InstanceLock::Busy)
  {
    logdbg("Another instance detected, error code %d", instance_lock.error());
    return false;
  }
  if (result == InstanceLock::Failed)
  {
    // No other agent holds the lock: it cannot be had at all (the library log said where). That does not
    // stop the agent, or anyone able to spoil the runtime folder could keep it from running; it runs
    // without the lock, and without the socket, which may be another agent's.
    const int err = instance_lock.error();
    if (err == 0)
      logdbg("Couldn't take the single-instance lock: no runtime folder of this user; running without it "
             "and without the launcher's messages");
    else
      logdbg("Couldn't take the single-instance lock, error %d (%s); running without it and without the "
             "launcher's messages",
             err, strerror(err));
    return true;
  }
  const std::string path = agent_message_socket_path();
  if (!path.empty()) bind_message_socket(path);
  return true;
}

int agent_message_socket()
{
  return socket_fd.load();
}

void agent_release_single_instance()
{
  int fd = socket_fd.exchange(-1);
  if (fd >= 0)
  {
    close(fd);
    if (socket_path[0]) unlink(socket_path);
  }
  instance_lock.release();
}
