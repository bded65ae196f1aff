// Worker threads for the thread tests. Everything a test inspects lives in a ProbeRecord that
// outlives the thread object, so tests can look at threads the pool has already deleted.
#pragma once

#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsThread.h"
#include "support/testWait.h"

#include <atomic>
#include <pthread.h>
#include <string>

struct ProbeRecord
{
  TsEvent started;          // set each time run() begins
  TsEvent release;          // lets run() return
  std::atomic<int> runs{0}; // how often run() began
  std::atomic<int> deleted{0};
  std::atomic<int> startFailed{0}; // startFailed() calls
  bool deletedAfterStartFailed = false;
  std::string osName; // the OS thread name seen by the last run
};

// run() signals `started`, then returns when `release` is set, or (when it honours stop requests)
// when its stop event is set; at the latest after kTestWaitMs, so a test that fails before releasing
// it does not hang in the thread's destructor.
class ProbeThread : public TsBetterThread
{
public:
  ProbeThread(std::string_view name, ProbeRecord &record, bool honourStop = true)
      : TsBetterThread(name), record_(&record), honourStop_(honourStop)
  {
  }
  ~ProbeThread() override { record_->deleted.fetch_add(1); }
  void startFailed() override
  {
    record_->deletedAfterStartFailed = record_->deleted.load() == 0;
    record_->startFailed.fetch_add(1);
  }

protected:
  void run() override
  {
    // Only base members and the record are used once `started` is set: a test may destroy the
    // object while this body still runs.
    ProbeRecord *record = record_;
    const bool honourStop = honourStop_;
    char osName[16] = {};
    pthread_getname_np(pthread_self(), osName, sizeof(osName));
    record->osName = osName;
    record->runs.fetch_add(1);
    record->started.set();
    if (honourStop)
    {
      TsEvent *events[] = {&record->release, &stopEvent()};
      TsEvent::waitAny(events, 2, kTestWaitMs);
    }
    else
      record->release.wait(kTestWaitMs);
  }

private:
  ProbeRecord *record_;
  bool honourStop_;
};

// A body that returns at once.
class QuickThread : public TsBetterThread
{
public:
  explicit QuickThread(std::string_view name = "Quick", std::atomic<int> *deleted = nullptr)
      : TsBetterThread(name), deleted_(deleted)
  {
  }
  ~QuickThread() override
  {
    if (deleted_) deleted_->fetch_add(1);
  }
  std::atomic<int> runs{0};

protected:
  void run() override { runs.fetch_add(1); }

private:
  std::atomic<int> *deleted_;
};
