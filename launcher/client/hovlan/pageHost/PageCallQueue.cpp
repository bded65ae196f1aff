#include "hovlan/pageHost/internal/PageCallQueue.h"

#include "engine2/kernel/debug.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

PageCallQueue::PageCallQueue() : ready_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
  if (!ready_.valid()) logerr("Couldn't create the page call queue's event, error %d", errno);
}

void PageCallQueue::push(PageCall call)
{
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasEmpty = calls_.empty();
    calls_.push_back(std::move(call));
  }
  // One signal per turn from empty to non-empty: the consumer takes everything at once.
  if (wasEmpty && ready_.valid())
  {
    uint64_t one = 1;
    while (write(ready_.get(), &one, sizeof one) < 0 && errno == EINTR)
    {
    }
  }
}

std::vector<PageCall> PageCallQueue::takeAll()
{
  // Readiness is cleared before the take, so a call pushed after the take signals again.
  if (ready_.valid())
  {
    uint64_t count;
    while (read(ready_.get(), &count, sizeof count) < 0 && errno == EINTR)
    {
    }
  }
  std::deque<PageCall> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(calls_);
  }
  return std::vector<PageCall>(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
}

bool PageCallQueue::waitReady(int timeoutMs) const
{
  pollfd p{ready_.get(), POLLIN, 0};
  int n;
  while ((n = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR)
  {
  }
  return n > 0;
}
