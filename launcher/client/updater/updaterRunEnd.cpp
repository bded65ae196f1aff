#include "updater/internal/runEnd.h"

#include <atomic>

#include "tessor2/base/tsLog.h"
#include "updater/internal/updaterGlobals.h"
#include "updater/tsUpdater.h"

namespace
{
std::atomic<bool> g_errorReported{false};
} // namespace

namespace updater_internal
{

void beginRun()
{
  g_errorReported = false;
}

bool reportError(int error, const char *detail, const std::string &consoleLine)
{
  // The stop is asked for (the event set) before it aborts anything, so a failure it causes is always
  // reported after this reads the event set.
  if (updaterStopEvent.isSet())
  {
    const char *name = tsUpdaterErrorName(error);
    tsLog("Not reported, a side effect of the stop: %s (%s)", name ? name : "unknown error",
          tsUpdaterErrorReason(error, detail).c_str());
    return false;
  }
  if (!consoleLine.empty()) tsUpdaterPrintLine("%s", consoleLine.c_str());
  g_errorReported = true;
  updaterCallback.onError(error, detail);
  return true;
}

bool errorReported()
{
  return g_errorReported;
}

int sequenceExitCode(bool succeeded)
{
  if (succeeded) return TS_UPDATER_OK;
  tsLog("Couldn't complete all necessary updater actions");
  return TS_UPDATER_FAILED;
}

} // namespace updater_internal
