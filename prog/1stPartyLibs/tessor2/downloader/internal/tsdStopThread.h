// Stopping a worker thread of the downloader and waiting for its end.
#pragma once

class TsBetterThread;

// Sets the thread's stop event and waits until its body has returned, without a limit; while it
// waits it logs "Waiting for thread \"%s\" to stop..." once a second, so a stuck stop shows in the log.
void tsdStopThread(TsBetterThread &thread);
