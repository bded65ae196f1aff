#include "tessor2/base/tsThreadPool.h"

#include <algorithm>
#include <chrono>

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsThread.h"

namespace
{

// Threads a shutdown gave up on. They stay alive until they finish and are deleted by a later
// shutdown. Never destroyed, so the objects stay reachable until the process ends.
std::mutex &abandonedMutex()
{
  static std::mutex *m = new std::mutex;
  return *m;
}
std::vector<TsBetterThread *> &abandoned()
{
  static std::vector<TsBetterThread *> *list = new std::vector<TsBetterThread *>;
  return *list;
}

void deleteFinishedAbandoned()
{
  std::vector<TsBetterThread *> finished;
  {
    std::lock_guard<std::mutex> lock(abandonedMutex());
    auto &list = abandoned();
    auto split =
        std::stable_partition(list.begin(), list.end(), [](TsBetterThread *t) { return !t->isFinished(); });
    finished.assign(split, list.end());
    list.erase(split, list.end());
  }
  for (TsBetterThread *t : finished) delete t;
}

constexpr int kPollMs = 50;
constexpr int kLogEveryMs = 1000;

} // namespace

TsThreadPool::TsThreadPool(int limit) : limited_(limit >= 1)
{
  if (limited_) slots_.assign(limit, nullptr);
}

TsThreadPool::~TsThreadPool()
{
  shutdown();
}

void TsThreadPool::startInSlot(TsBetterThread *&slot, std::vector<TsBetterThread *> &failed)
{
  if (slot->start()) return;
  // Never ran: it would otherwise sit finished in its slot, its owner never hearing of it.
  failed.push_back(slot);
  slot = nullptr;
}

void TsThreadPool::reapLocked(std::vector<TsBetterThread *> &finished, std::vector<TsBetterThread *> &failed)
{
  for (TsBetterThread *&slot : slots_)
  {
    if (slot && slot->isFinished())
    {
      finished.push_back(slot);
      slot = nullptr;
    }
    while (!slot && !queue_.empty())
    {
      slot = queue_.front();
      queue_.pop_front();
      startInSlot(slot, failed);
    }
  }
}

void TsThreadPool::add(TsBetterThread *thread)
{
  if (!thread) return;
  std::vector<TsBetterThread *> finished, failed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reapLocked(finished, failed);
    auto free = std::find(slots_.begin(), slots_.end(), nullptr);
    if (free != slots_.end())
    {
      *free = thread;
      startInSlot(*free, failed);
    }
    else if (limited_)
      queue_.push_back(thread);
    else
    {
      slots_.push_back(thread);
      startInSlot(slots_.back(), failed);
      if (!slots_.back()) slots_.pop_back();
    }
  }
  // Outside the lock: a thread's report and destructor may themselves use the pool.
  for (TsBetterThread *t : failed)
  {
    t->startFailed();
    delete t;
  }
  for (TsBetterThread *done : finished) delete done;
}

bool TsThreadPool::contains(const TsBetterThread *thread)
{
  if (!thread) return false; // empty slots hold null
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(slots_.begin(), slots_.end(), thread) != slots_.end() ||
         std::find(queue_.begin(), queue_.end(), thread) != queue_.end();
}

void TsThreadPool::shutdown(int waitLimitMs)
{
  deleteFinishedAbandoned();
  std::deque<TsBetterThread *> queued;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (TsBetterThread *slot : slots_)
      if (slot) slot->stopEvent().set();
    queued.swap(queue_);
  }
  for (TsBetterThread *thread : queued) delete thread; // never started: its destructor neither waits nor logs

  TsBetterThread *const self = TsBetterThread::current();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastLog = start - std::chrono::milliseconds(kLogEveryMs);
  for (;;)
  {
    std::vector<TsBetterThread *> finished;
    std::vector<std::string> running; // names of the threads still running
    const Clock::time_point now = Clock::now();
    const bool giveUp = waitLimitMs >= 0 && now - start >= std::chrono::milliseconds(waitLimitMs);
    const bool logNow = now - lastLog >= std::chrono::milliseconds(kLogEveryMs);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (TsBetterThread *&slot : slots_)
      {
        if (!slot) continue;
        if (slot->isFinished())
        {
          finished.push_back(slot);
          slot = nullptr;
          continue;
        }
        // Also reaches threads added by another thread while we wait.
        slot->stopEvent().set();
        if (slot == self) continue; // the caller: it ends after this call returns
        running.push_back(slot->name());
        if (giveUp)
        {
          std::lock_guard<std::mutex> alock(abandonedMutex());
          abandoned().push_back(slot);
          slot = nullptr;
        }
      }
      if (!limited_ && std::all_of(slots_.begin(), slots_.end(), [](TsBetterThread *t) { return !t; }))
        slots_.clear();
    }
    for (TsBetterThread *thread : finished) delete thread;
    if (running.empty()) return;
    if (giveUp)
    {
      for (const std::string &name : running)
        tsLog("Thread \"%s\" still runs after %d ms of shutdown, leaving it", name.c_str(), waitLimitMs);
      return;
    }
    if (logNow)
    {
      for (const std::string &name : running) tsLog("Thread \"%s\" is still running", name.c_str());
      lastLog = now;
    }
    tsSleep(kPollMs);
  }
}
