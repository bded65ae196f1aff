// TsThread: a named worker thread with stop and done events, a stop with a time limit, and optional
// automatic deletion when its body ends.
//
//   class Job : public TsThread {
//   public:
//     Job() : TsThread("Pravel updating job", false) {}
//   protected:
//     void execute() override { while (!stopEvent().wait(100)) ...; }
//   };
//   Job *job = new Job;
//   job->start();
//   ...
//   if (job->stop(500)) delete job;   // else the job is abandoned: it still runs and must not be freed
//
// Threads are never killed. A body that does not end within the stop's time limit is abandoned: the
// owner may no longer touch the object, which stays in memory; the process is expected to exit soon.
#pragma once

#include "tessor2/base/tsEvent.h"

#include <atomic>
#include <string>
#include <string_view>

class TsThread
{
public:
  // Both events clear; no thread yet. With autoDelete the object deletes itself when its body has
  // ended (the owner gives it up at start()).
  TsThread(std::string_view name, bool autoDelete);
  // A thread still running at this point is a fault of the owner: it is logged ("Warning: Active thread
  // \"%s\" is still running at its destruction"), asked to stop, and waited for without a limit, since
  // the body still uses the object.
  virtual ~TsThread();

  TsThread(const TsThread &) = delete;
  TsThread &operator=(const TsThread &) = delete;

  // Starts the thread. Refused while a started thread has not finished ("Couldn't start \"%s\" thread
  // because thread is still active", false); otherwise clears the done event, logs "Creating thread
  // \"%s\"..." and starts it (false, logged, when the system cannot create a thread). The stop event
  // is not cleared. Owner's thread.
  bool start();

  // Asks the body to end and waits up to ms milliseconds (-1: no limit): clears automatic deletion, logs
  // "Stop thread \"%s\"", sets the stop event, waits for the done event. True when no thread runs (also
  // when none was started) or it ended in time; the owner deletes the object then. False when it did not
  // end in time: the thread is abandoned (logged) and, when it was auto-deleting, deletes itself once it
  // ends; either way the owner must not touch or delete the object again. An auto-deleting object may
  // be gone as soon as its body ends, so its owner calls this only while it knows the body still runs.
  // Owner's thread.
  bool stop(int ms);

  // True once a started body has ended (the done event).
  bool isDone();

  // Set when the owner wants the body to end; the body polls it. Any thread.
  TsEvent &stopEvent() { return stopEvent_; }
  const std::string &name() const { return name_; }

protected:
  // The body.
  virtual void execute() = 0;
  // Runs right after the body on the same thread.
  virtual void afterRun() {}

private:
  static void threadProc(TsThread *self);

  TsEvent stopEvent_;
  TsEvent doneEvent_;
  std::atomic<bool> autoDelete_;
  std::string name_;
  bool started_ = false; // a thread was started (the handle of the original)
};
