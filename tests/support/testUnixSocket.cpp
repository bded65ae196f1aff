/*
 * Makes Unix datagram socket files and ended process ids with real system calls; a left socket is
 * a bound one whose descriptor is closed again.
 */
#include "support/testUnixSocket.h"

#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int testBoundUnixSocket(const std::string &path)
{
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit too: with Linux's 108 bytes, 107 characters pass and 108 are
  // refused.
  if (path.size() >= sizeof(address.sun_path)) return -1;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
  {
    close(fd);
    return -1;
  }
  return fd;
}

bool testLeftUnixSocket(const std::string &path)
{
  const int fd = testBoundUnixSocket(path);
  // close() does not unlink the path, so the file stays.
  return fd >= 0 && close(fd) == 0;
}

pid_t testEndedPid()
{
  pid_t pid = -1;
  char *argv[] = {const_cast<char *>("true"), nullptr};
  if (posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0) return -1;
  // Until it is reaped, the ended child still holds its id.
  return waitpid(pid, nullptr, 0) == pid ? pid : -1;
}
