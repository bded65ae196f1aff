#include "tessor2/base/tsCtrlHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "tessor2/base/internal/tsCtrlState.h"
#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsLog.h"

// A signal handler may do almost nothing safely: it counts the signal and wakes the helper
// thread through an eventfd; the helper logs and sets the stored event.

namespace
{

std::mutex g_mutex;                      // guards the stored event and the installation
std::atomic<TsEvent *> g_event{nullptr}; // written under g_mutex; read without it only as a hint
bool g_installed = false;
int g_wakeFd = -1;
std::atomic<unsigned> g_pendingInt{0};
std::atomic<unsigned> g_pendingQuit{0};

void onSignal(int sig)
{
  const int savedErrno = errno;
  (sig == SIGQUIT ? g_pendingQuit : g_pendingInt).fetch_add(1, std::memory_order_relaxed);
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(g_wakeFd, &one, sizeof(one));
  errno = savedErrno;
}

void helperLoop(int fd)
{
  for (;;)
  {
    uint64_t count;
    if (::read(fd, &count, sizeof(count)) != sizeof(count))
    {
      if (errno == EINTR) continue;
      return;
    }
    if (g_pendingInt.exchange(0)) tsCtrlHandler(0);
    if (g_pendingQuit.exchange(0)) tsCtrlHandler(1);
  }
}

} // namespace

bool tsInstallCtrlHandler(TsEvent *stopEvent)
{
  std::lock_guard<std::mutex> lock(g_mutex);
  g_event.store(stopEvent);
  if (g_installed) return true;
  if (g_wakeFd < 0)
  {
    const int fd = eventfd(0, EFD_CLOEXEC);
    if (fd < 0) return false;
    try
    {
      // Lives as long as the process, like the handler.
      std::thread(helperLoop, fd).detach();
    }
    catch (const std::system_error &)
    {
      ::close(fd);
      return false;
    }
    g_wakeFd = fd;
  }
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGQUIT, &action, nullptr) != 0)
    return false; // the helper stays idle; a later call tries the handlers again
  g_installed = true;
  return true;
}

bool tsCtrlHandler(unsigned ctrlType)
{
  if (ctrlType == 0 || ctrlType == 1)
  {
    tsLog("Ctrl+C detected");
    std::lock_guard<std::mutex> lock(g_mutex);
    if (TsEvent *event = g_event.load()) event->set();
  }
  return true;
}

namespace ts_internal
{

void forgetCtrlEvent(TsEvent *event)
{
  if (g_event.load(std::memory_order_relaxed) != event) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_event.load() == event) g_event.store(nullptr);
}

} // namespace ts_internal
