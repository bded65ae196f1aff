/*
 * Empties the folder through tsdRemoveObsolete on a thread of its own, which the stop event can
 * end early.
 */
#include "tessor2/downloader/TsdClearObsolete.h"

#include "tessor2/downloader/internal/tsdStopThread.h"
#include "tessor2/downloader/tsdFiles.h"

TsdClearObsolete::TsdClearObsolete(std::string folder) : TsBetterThread("Clear .obsolete"), folder_(std::move(folder))
{
}

TsdClearObsolete::~TsdClearObsolete()
{
  // Done here and not left to the base class, because run() reads folder_, which is destroyed
  // before the base destructor begins.
  tsdStopThread(*this);
}

void TsdClearObsolete::run()
{
  tsdRemoveObsolete(folder_, &stopEvent());
}
