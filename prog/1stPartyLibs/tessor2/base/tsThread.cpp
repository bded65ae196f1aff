#include "tessor2/base/tsThread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <pthread.h>
#include <system_error>

#include "tessor2/base/tsThreadStartSeam.h"
#include "tessor2/base/tsLog.h"

namespace
{
std::atomic<ts_internal::ThreadStartSeam> gStartSeam{nullptr};
thread_local TsBetterThread *t_current = nullptr;
} // namespace

void ts_internal::set_thread_start_seam(ThreadStartSeam seam)
{
  gStartSeam.store(seam);
}

TsBetterThread *TsBetterThread::current()
{
  return t_current;
}

TsBetterThread::TsBetterThread(std::string_view name) : name_(name)
{
  doneEvent_.set();
}

TsBetterThread::~TsBetterThread()
{
  if (!doneEvent_.isSet())
    tsLogNoLock("Thread \"%s\" seems running at moment of its destruction", name_.c_str());
  stopEvent_.set();
  doneEvent_.wait(-1);
  if (thread_.joinable()) thread_.join();
}

bool TsBetterThread::start()
{
  if (!doneEvent_.isSet())
  {
    tsLog("Thread \"%s\" is already running", name_.c_str());
    return false;
  }
  // The previous thread has set the done event as its last act; joining it here releases it.
  if (thread_.joinable()) thread_.join();
  stopEvent_.reset();
  doneEvent_.reset();
  tsLog("Creating thread \"%s\"...", name_.c_str());
  int error = 0;
  if (ts_internal::ThreadStartSeam seam = gStartSeam.load()) error = seam(name_);
  if (!error)
  {
    try
    {
      thread_ = std::thread(&TsBetterThread::threadProc, this);
    }
    catch (const std::system_error &e)
    {
      error = e.code().value() ? e.code().value() : EAGAIN;
    }
  }
  if (error)
  {
    tsLog("Couldn't start thread \"%s\", error %d", name_.c_str(), error);
    doneEvent_.set();
    return false;
  }
  // The thread exists; it may already have finished, which is still a successful start.
  return true;
}

bool TsBetterThread::isFinished()
{
  return doneEvent_.isSet();
}

bool TsBetterThread::waitFinished(int ms)
{
  return doneEvent_.wait(ms);
}

void TsBetterThread::threadProc(TsBetterThread *self)
{
  // The kernel keeps at most 15 bytes of a thread name.
  pthread_setname_np(pthread_self(), self->name_.substr(0, 15).c_str());
  tsLog("Thread \"%s\" started", self->name_.c_str());
  t_current = self;
  tsCallCatching("Thread \"" + self->name_ + "\"", [self] { self->run(); });
  t_current = nullptr;
  tsLogNoLock("Thread \"%s\" done", self->name_.c_str());
  // Last touch of the object: the owner may delete it as soon as it sees the event.
  self->doneEvent_.set();
}

bool tsCallCatching(std::string_view context, const std::function<void()> &fn)
{
  const std::string where(context);
  try
  {
    fn();
    return true;
  }
  catch (const std::exception &e)
  {
    tsLog("%s ended by an exception: %s", where.c_str(), e.what());
  }
  catch (...)
  {
    tsLog("%s ended by an exception: %s", where.c_str(), "unknown");
  }
  return false;
}

void tsSleep(int ms)
{
  if (ms <= 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
