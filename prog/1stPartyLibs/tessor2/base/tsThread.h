// TsBetterThread: the base of every named worker thread of the library.
//
// The object owns its thread, tells when the thread has finished, and is asked to stop through
// its stop event, which the body polls. Stopping is cooperative: no thread is ever killed.
//
//   class Worker : public TsBetterThread {
//   public:
//     Worker() : TsBetterThread("Worker") {}
//   protected:
//     void run() override { while (!stopEvent().wait(100)) { ... } }
//   };
//   Worker w;
//   w.start();
//   ...
//   w.stopEvent().set();
//   w.waitFinished(-1);
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "tessor2/base/tsEvent.h"

class TsBetterThread
{
public:
  // A finished object (done event set) with the given name; no thread yet.
  explicit TsBetterThread(std::string_view name);

  // If the thread still runs, logs "Thread \"%s\" seems running at moment of its destruction"
  // (tsLogNoLock), sets the stop event and waits for the thread without limit. A subclass must
  // stop and wait for its thread in its own destructor: this one runs when the subclass part is
  // already gone.
  virtual ~TsBetterThread();

  TsBetterThread(const TsBetterThread &) = delete;
  TsBetterThread &operator=(const TsBetterThread &) = delete;

  // Starts a new thread running run(): clears the stop event, logs "Creating thread \"%s\"...".
  // False, with "Thread \"%s\" is already running" logged, while a thread still runs; false, with
  // "Couldn't start thread \"%s\", error %d" logged, when no thread could be created (the object
  // stays finished). True when the thread was created, even if it has already finished. Called by
  // the owner's thread.
  bool start();

  // True while no thread runs (also before the first start).
  virtual bool isFinished();

  // True when no thread runs or the thread finishes within ms milliseconds (-1: no limit).
  virtual bool waitFinished(int ms);

  // Set by whoever wants the worker to end; the body polls it. Any thread may set it.
  TsEvent &stopEvent() { return stopEvent_; }

  // The name given at construction; part of every log line of the thread and its OS thread name
  // (first 15 bytes).
  const std::string &name() const { return name_; }

  // Called by a TsThreadPool when start() failed for this object: on the thread that added it
  // (or whose add() started it from the queue), outside the pool's lock, once; the pool deletes
  // the object right after. Work whose owner waits for a result reports the failure here. Does
  // nothing by default.
  virtual void startFailed() {}

  // The object whose run() the calling thread is executing; null on any other thread.
  static TsBetterThread *current();

protected:
  // The body. Returns when its work is done or when it sees the stop event set.
  virtual void run() = 0;

private:
  static void threadProc(TsBetterThread *self);

  TsEvent stopEvent_;
  std::string name_;
  TsEvent doneEvent_;  // set while no thread runs
  std::thread thread_; // the last thread started; joined before a restart and on destruction
};

// Suspends the calling thread for ms milliseconds (0 yields).
void tsSleep(int ms);

// Calls fn and answers true when it returns. An exception that leaves fn is logged, "%s ended by an
// exception: %s" with the context (naming the thread or the work) and the exception's text, and false
// is answered. Thread entries run their bodies through it: an exception that left a thread would end
// the whole process.
bool tsCallCatching(std::string_view context, const std::function<void()> &fn);
