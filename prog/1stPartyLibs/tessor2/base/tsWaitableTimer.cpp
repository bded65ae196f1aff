/*
 * Wraps a non-blocking timerfd whose kernel counter collects the firings. A wait first tries to
 * read that counter and polls the descriptor only when nothing has fired, then goes back to the
 * read, which alone decides success.
 */
#include "tessor2/base/tsWaitableTimer.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

TsWaitableTimer::~TsWaitableTimer()
{
  close();
}

bool TsWaitableTimer::start(int periodMs)
{
  // Refused before anything changes, so a timer already armed keeps running.
  if (periodMs < 0) return false;
  period_ = periodMs;
  if (!fd_.valid()) fd_.reset(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  if (!fd_.valid()) return false;
  itimerspec spec{};
  spec.it_interval.tv_sec = periodMs / 1000;
  // The nanoseconds hold only the part below a second: 1500 ms becomes 1 s and 500000000 ns.
  spec.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000L;
  spec.it_value = spec.it_interval;
  if (periodMs == 0)
    spec.it_value.tv_nsec = 1; // an all-zero due time would disarm the timer: fire at once instead
  return timerfd_settime(fd_.get(), 0, &spec, nullptr) == 0;
}

bool TsWaitableTimer::wait(int ms)
{
  if (!fd_.valid()) return false;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;)
  {
    uint64_t firings;
    if (::read(fd_.get(), &firings, sizeof(firings)) == sizeof(firings))
      return true; // consumes every firing since the last wait: the timer is reset
    if (errno != EAGAIN && errno != EINTR) return false;
    int left = -1;
    if (ms >= 0)
    {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      // With ms 0 this is skipped, so the poll below still runs once with a zero timeout.
      if (elapsed >= ms && ms > 0) return false;
      left = elapsed >= ms ? 0 : static_cast<int>(ms - elapsed);
    }
    pollfd p{fd_.get(), POLLIN, 0};
    const int r = ::poll(&p, 1, left);
    if (r == 0) return false;
    if (r < 0 && errno != EINTR) return false;
  }
}

void TsWaitableTimer::close()
{
  fd_.close();
}
