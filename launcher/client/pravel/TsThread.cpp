#include "pravel/TsThread.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsThread.h"

#include <pthread.h>
#include <system_error>
#include <thread>

TsThread::TsThread(std::string_view name, bool autoDelete) : autoDelete_(autoDelete), name_(name) {}

TsThread::~TsThread()
{
  if (started_ && !doneEvent_.isSet())
  {
    tsLog("Warning: Active thread \"%s\" is still running at its destruction", name_.c_str());
    autoDelete_ = false;
    stopEvent_.set();
    doneEvent_.wait(-1);
  }
}

bool TsThread::start()
{
  if (started_ && !doneEvent_.isSet())
  {
    tsLog("Couldn't start \"%s\" thread because thread is still active", name_.c_str());
    return false;
  }
  doneEvent_.reset();
  tsLog("Creating thread \"%s\"...", name_.c_str());
  // Marked before the thread exists: an auto-deleting object may be gone as soon as it does.
  started_ = true;
  try
  {
    // Detached: the done event is what the owner waits for, so an abandoned body needs no join.
    std::thread(&TsThread::threadProc, this).detach();
  }
  catch (const std::system_error &e)
  {
    started_ = false;
    tsLog("Couldn't create thread \"%s\", error %d", name_.c_str(), e.code().value());
    return false;
  }
  return true;
}

void TsThread::threadProc(TsThread *self)
{
  // The kernel keeps at most 15 bytes of a thread name.
  pthread_setname_np(pthread_self(), self->name_.substr(0, 15).c_str());
  tsLog("Thread \"%s\" started (auto delete is %d)", self->name_.c_str(), self->autoDelete_.load() ? 1 : 0);
  tsCallCatching("Thread \"" + self->name_ + "\"", [self] { self->execute(); });
  self->afterRun();
  tsLog("Thread \"%s\" done", self->name_.c_str());
  // Taking the flag decides who owns the object from here on: with it, this thread deletes it; without
  // it, the done event below is the last touch and the owner may delete it as soon as it sees it.
  if (self->autoDelete_.exchange(false))
  {
    tsLog("Thread \"%s\" has been automatically deleted", self->name_.c_str());
    self->doneEvent_.set();
    delete self;
    return;
  }
  self->doneEvent_.set();
}

bool TsThread::stop(int ms)
{
  if (!started_ || doneEvent_.isSet()) return true;
  const bool wasAutoDelete = autoDelete_.exchange(false);
  tsLog("Stop thread \"%s\"", name_.c_str());
  stopEvent_.set();
  if (doneEvent_.wait(ms)) return true;
  tsLog("Thread \"%s\" did not stop in %d ms and is abandoned", name_.c_str(), ms);
  // Hand the deletion back to the thread. Should it have ended in the meantime, the object stays
  // allocated for good, which is harmless so close to the exit.
  if (wasAutoDelete) autoDelete_ = true;
  return false;
}

bool TsThread::isDone()
{
  return doneEvent_.isSet();
}
