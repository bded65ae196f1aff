// The launcher's watchdog: a TsWatchdog that start-up creates with a 30-second limit and that only the
// page keeps quiet (pingWatchdog); a page that stops pinging for longer makes it report a hang.
#pragma once

#include <atomic>

class TsWatchdog;

// The launcher's watchdog; null before start-up makes it and after shutdown deletes it. Created and
// deleted on the UI thread; its tick counter may be reset from any thread.
extern TsWatchdog *launcher_watchdog;

// The limit start-up gives the watchdog, in seconds: 30. Tests shorten it.
extern unsigned launcher_watchdog_limit;

// Whether the window's page has pinged the watchdog since the window was made. Until it has, the UI
// thread keeps the watchdog quiet itself, once a second from its loop: the page's web process may take
// long to come up on a loaded machine, and a page that never comes is a damaged installation, which
// the launcher ends with its own bounds (uimain), not a hang; a UI thread that hangs meanwhile still
// lets the watchdog fire. Any thread.
extern std::atomic<bool> launcher_page_pinged;

namespace app
{
// The watchdog's failure callback (and, while the download job is being stopped at shutdown, its
// terminate callback): flushes the engine log files, so the log is whole when the process is reported
// or ended. Any thread.
void watchdog_flush_log();

// The shutdown has begun (the UI loop has ended): the tick counter back to 0, and from now on an
// expiry flushes the log and ends the process with exit code 100 ("Process terminated") rather than
// filing a hang report and asking the crash question. The page no longer pings, and the shutdown may
// wait (the download job's stop, background registrations queued for the agent's lock) without the
// UI being hung. Does nothing without a watchdog. UI thread.
void watchdog_shutdown_begins();

// The watchdog's failure callback: flushes the engine log files, then raises a breakpoint on the calling
// (watchdog) thread, which crash reporting turns into a hang report with the UI thread parked, the
// crash question and the end of the process. Without crash reporting the breakpoint ends the process.
void watchdog_report_hang();
} // namespace app
