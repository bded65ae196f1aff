/*
 * Blocks SIGINT and SIGTERM, then has one thread poll a signalfd for them and an eventfd for the
 * order to quit. close() wakes and joins that thread before it restores the mask. A failed
 * constructor also ends in close(), so its steps test what there is to undo.
 */
#include "updaterCmd/StopSignals.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

#include "tessor2/base/tsLog.h"

StopSignals::StopSignals(StopFunction stop) : stop_(stop)
{
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  masked_ = pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_) == 0;
  signalFd_ = signalfd(-1, &signals_, SFD_CLOEXEC);
  quitFd_ = eventfd(0, EFD_CLOEXEC);
  if (signalFd_ >= 0 && quitFd_ >= 0)
  {
    try
    {
      thread_ = std::thread(&StopSignals::wait, this);
      return;
    }
    catch (const std::system_error &e)
    {
      tsLog("Couldn't start the stop signal thread, error %d", e.code().value());
    }
  }
  else
    tsLog("Couldn't watch stop signals, error %d", errno);
  close();
}

StopSignals::~StopSignals()
{
  close();
}

void StopSignals::wait()
{
  pollfd fds[2] = {{signalFd_, POLLIN, 0}, {quitFd_, POLLIN, 0}};
  for (;;)
  {
    if (::poll(fds, 2, -1) < 0)
    {
      if (errno == EINTR) continue;
      return;
    }
    // Quit is tested first: a signal pending at the same moment stays unread, for close() to drop.
    if (fds[1].revents) return;
    signalfd_siginfo info;
    if (::read(signalFd_, &info, sizeof(info)) == sizeof(info)) stop_();
  }
}

void StopSignals::close()
{
  if (thread_.joinable())
  {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(quitFd_, &one, sizeof(one));
    // Joined before the descriptors are closed, as wait() still polls them.
    thread_.join();
  }
  if (signalFd_ >= 0)
  {
    ::close(signalFd_);
    signalFd_ = -1;
  }
  if (masked_)
  {
    // Signals that came after the waiting thread ended are taken here, not delivered on unblocking.
    timespec zero{};
    // With SIGINT and SIGTERM both pending, two calls return their numbers and the third, with a
    // zero timeout, returns -1.
    while (sigtimedwait(&signals_, nullptr, &zero) > 0)
    {
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    masked_ = false;
  }
  if (quitFd_ >= 0)
  {
    ::close(quitFd_);
    quitFd_ = -1;
  }
}
