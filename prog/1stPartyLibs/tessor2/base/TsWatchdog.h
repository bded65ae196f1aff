// TsWatchdog: a thread that notices when its owner stops pinging it.
//
// Once a second the watchdog counts a tick while it is enabled; the owner pings it by setting ticks
// to 0. When ticks exceed the limit it logs "Watchdog hasn't been pinged for %u seconds" and then
// either ends the process (exit code 100, after the terminate callback) or calls the failure callback
// and stops watching.
//
//   TsWatchdog dog(30);
//   dog.failureCallback = flush_logs;
//   dog.start();
//   ...  dog.ticks = 0;   // from the watched thread, more often than every 30 s
#pragma once

#include "tessor2/base/tsThread.h"
#include "tessor2/base/tsWaitableTimer.h"

#include <atomic>

class TsWatchdog : public TsBetterThread
{
public:
  using Callback = void (*)();

  // Where ticks come from. The watchdog's own source is a 1000 ms periodic timer; tests drive their
  // own. waitTick blocks until the next tick and answers false when no tick can come (the watchdog
  // then waits one second on its stop event instead).
  class TickSource
  {
  public:
    virtual ~TickSource() = default;
    virtual bool waitTick() = 0;
  };

  // A watchdog named "Watchdog thread" with the given limit in ticks (seconds), its timer started
  // with a 1000 ms period, ticks 0, enabled, no callbacks. The owner starts it with start().
  explicit TsWatchdog(unsigned limitSeconds);
  // The same with another tick source (not owned; it outlives the watchdog).
  TsWatchdog(unsigned limitSeconds, TickSource *source);

  // Sets the stop event and waits for the thread without a time limit (it notices the event after
  // its current tick), then closes the timer.
  ~TsWatchdog() override;

  // Ticks counted since the last ping; the owner pings by storing 0. Any thread.
  std::atomic<unsigned> ticks{0};
  // The number of ticks allowed without a ping.
  const unsigned limit;
  // Ticks are counted only while set. Any thread.
  std::atomic<bool> enabled{true};
  // Called on expiry before the process ends with exit code 100 (exit handlers do not run).
  std::atomic<Callback> terminateCallback{nullptr};
  // Called on expiry when there is no terminate callback; the watchdog then ends.
  std::atomic<Callback> failureCallback{nullptr};

protected:
  // Counts ticks until the stop event is set or the limit is passed (then acts as described above).
  void run() override;

private:
  bool nextTick();

  TsWaitableTimer timer_;
  TickSource *source_;
};
