/*
 * Hands both calls straight to the kernel; syscall() itself turns failures into -1 and errno.
 */
#include "vnfs/pidfd.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vnfs
{
int pidfd_open(pid_t pid)
{
  return int(::syscall(SYS_pidfd_open, pid, 0u));
}

int pidfd_send_signal(int pidfd, int sig)
{
  // With a null siginfo the kernel fills it in as for kill().
  return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0u));
}
} // namespace vnfs
