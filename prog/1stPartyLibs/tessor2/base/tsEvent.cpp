#include "tessor2/base/tsEvent.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "tessor2/base/internal/tsCtrlState.h"

namespace
{

using EventClock = std::chrono::steady_clock;

// Milliseconds left until the deadline for poll(): -1 without limit, never below 0.
int remainingMs(int ms, EventClock::time_point start)
{
  if (ms < 0) return -1;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(EventClock::now() - start).count();
  return elapsed >= ms ? 0 : static_cast<int>(ms - elapsed);
}

} // namespace

// The eventfd is readable exactly while the event is set, so waiters (one or several events)
// sleep in poll(). The flag itself is read under the mutex, which is what orders a waiter's
// later reads after the setter's writes.

TsEvent::TsEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TsEvent::~TsEvent()
{
  ts_internal::forgetCtrlEvent(this);
  close();
}

bool TsEvent::set()
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (!fd_.valid()) return false;
  if (!signalled_)
  {
    const uint64_t one = 1;
    if (::write(fd_.get(), &one, sizeof(one)) != sizeof(one)) return false;
    signalled_ = true;
  }
  return true;
}

bool TsEvent::reset()
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (!fd_.valid()) return false;
  if (signalled_)
  {
    uint64_t count;
    if (::read(fd_.get(), &count, sizeof(count)) != sizeof(count)) return false;
    signalled_ = false;
  }
  return true;
}

bool TsEvent::isSetLocked() const
{
  return fd_.valid() && signalled_;
}

bool TsEvent::isSet()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return isSetLocked();
}

bool TsEvent::wait(int ms)
{
  TsEvent *self = this;
  return waitAny(&self, 1, ms) == 0;
}

int TsEvent::waitAny(TsEvent *const *events, int count, int ms)
{
  if (!events || count < 1) return -1;
  const EventClock::time_point start = EventClock::now();
  std::vector<pollfd> fds(count);
  for (;;)
  {
    // Every entry must be a usable event, whichever is set.
    int firstSet = -1;
    for (int i = 0; i < count; ++i)
    {
      if (!events[i]) return -1;
      std::lock_guard<std::mutex> lock(events[i]->mutex_);
      if (!events[i]->fd_.valid()) return -1;
      if (events[i]->signalled_ && firstSet < 0) firstSet = i;
      fds[i] = pollfd{events[i]->fd_.get(), POLLIN, 0};
    }
    if (firstSet >= 0) return firstSet;
    const int left = remainingMs(ms, start);
    const int r = ::poll(fds.data(), fds.size(), left);
    if (r < 0 && errno != EINTR) return -1;
    if (r == 0)
    {
      // Timed out; a set that raced with the time-out still counts.
      for (int i = 0; i < count; ++i)
        if (events[i]->isSet()) return i;
      return -1;
    }
    // Readable (or interrupted): the flags decide, since a reset may have won the race.
  }
}

void TsEvent::close()
{
  std::lock_guard<std::mutex> lock(mutex_);
  fd_.close();
  signalled_ = false;
}
