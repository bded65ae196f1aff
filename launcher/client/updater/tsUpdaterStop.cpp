#include <atomic>

#include "tessor2/base/tsLog.h"
#include "tessor2/http/TsHttp.h"
#include "updater/internal/updaterGlobals.h"
#include "updater/tsUpdater.h"

namespace
{
// True once this run has been asked to stop (or has ended successfully). Taken by one atomic
// exchange, so of two stop requests made at the same moment exactly one acts.
std::atomic<bool> g_stopRequested{false};
} // namespace

namespace updater_internal
{

void resetStop()
{
  // The event first: a request that races with this reset is forgotten whole, never half (a set
  // flag with a clear event would make every later request of the run look recurring).
  updaterStopEvent.reset();
  g_stopRequested.store(false);
}

void markStopped()
{
  g_stopRequested.store(true);
  updaterStopEvent.set();
}

} // namespace updater_internal

void tsUpdaterStop()
{
  // The console stop handler sets the event without the flag; a request after it is recurring too.
  if (g_stopRequested.exchange(true) || updaterStopEvent.isSet())
  {
    tsLog("Recurring stop signal received, ignored");
    return;
  }
  tsLog("Stop signal received");
  updaterStopEvent.set();
  tsLog("Stop active HTTP requests...");
  // On one of the client's request threads this does not wait for that request (TsThreadPool).
  TsHttp::instance().stopAllRequests();
}
