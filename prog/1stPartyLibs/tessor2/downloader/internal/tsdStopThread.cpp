/*
 * Requests the stop before waiting, because the loop ends only once the thread has finished.
 */
#include "tessor2/downloader/internal/tsdStopThread.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsThread.h"

void tsdStopThread(TsBetterThread &thread)
{
  thread.stopEvent().set();
  while (!thread.waitFinished(1000))
    tsLog("Waiting for thread \"%s\" to stop...", thread.name().c_str());
}
