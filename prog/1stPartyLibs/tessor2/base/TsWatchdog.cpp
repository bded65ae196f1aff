#include "tessor2/base/TsWatchdog.h"

#include "tessor2/base/tsLog.h"

#include <unistd.h>

TsWatchdog::TsWatchdog(unsigned limitSeconds) : TsWatchdog(limitSeconds, nullptr) {}

TsWatchdog::TsWatchdog(unsigned limitSeconds, TickSource *source)
    : TsBetterThread("Watchdog thread"), limit(limitSeconds), source_(source)
{
  if (!source_) timer_.start(1000);
}

TsWatchdog::~TsWatchdog()
{
  stopEvent().set();
  waitFinished(-1);
  timer_.close();
}

bool TsWatchdog::nextTick()
{
  if (source_ ? source_->waitTick() : timer_.wait(-1)) return true;
  // No tick source: keep time with the stop event so the loop neither spins nor hangs.
  return !stopEvent().wait(1000);
}

void TsWatchdog::run()
{
  do
  {
    if (!nextTick()) return;
    if (enabled.load()) ticks.fetch_add(1);
    if (stopEvent().isSet()) return;
  } while (ticks.load() <= limit);

  // The log lock may be held by the very thread that hangs.
  tsLogNoLock("Watchdog hasn't been pinged for %u seconds", ticks.load());
  if (Callback terminate = terminateCallback.load())
  {
    tsLogNoLock("Process terminated");
    terminate();
    ::_exit(100);
  }
  if (Callback failure = failureCallback.load()) failure();
}
