#include "engine2/osApiWrappers/events.h"

#include "engine2/kernel/debug.h"

#include <chrono>
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>

void os_event_create(os_event_t *e, const char *name)
{
  G_ASSERT(e);
  if (!e) return;
  // A non-semaphore eventfd: one read takes every pending set, which is what an auto-reset event does.
  e->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (e->fd < 0)
  {
    int err = errno;
    fatal("failed to create os event '%s' with error %d (0x%x)", name ? name : "", err, err);
  }
}

void os_event_destroy(os_event_t *e)
{
  if (!e || e->fd < 0) return;
  close(e->fd);
  e->fd = -1;
}

int os_event_set(os_event_t *e)
{
  if (!e || e->fd < 0) return -1;
  const uint64_t one = 1;
  ssize_t n;
  do n = write(e->fd, &one, sizeof(one));
  while (n < 0 && errno == EINTR);
  return n == (ssize_t)sizeof(one) ? 0 : -1;
}

int os_event_wait(os_event_t *e, int ms)
{
  if (!e || e->fd < 0) return OS_WAIT_FAILED;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;)
  {
    uint64_t count;
    // Several waiters may wake for one set; only the one whose read succeeds takes it.
    if (read(e->fd, &count, sizeof(count)) == (ssize_t)sizeof(count)) return OS_WAIT_OK;
    if (errno != EAGAIN && errno != EINTR) return OS_WAIT_FAILED;
    int left = -1;
    if (ms >= 0)
    {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (elapsed >= ms) return OS_WAIT_TIMEOUTED;
      left = int(ms - elapsed);
    }
    pollfd p{e->fd, POLLIN, 0};
    if (poll(&p, 1, left) < 0 && errno != EINTR) return OS_WAIT_FAILED;
  }
}
