// The launcher's watchdog: a TsWatchdog that start-up creates with a 30-second limit and that only the
// page keeps quiet (pingWatchdog); a page that stops pinging for longer makes it report a hang.
#pragma once

class TsWatchdog;

// The launcher's watchdog; null before start-up makes it and after shutdown deletes it. Created and
// deleted on the UI thread; its tick counter may be reset from any thread.
extern TsWatchdog *launcher_watchdog;

namespace app
{
// The watchdog's failure callback (and, while the download job is being stopped at shutdown, its
// terminate callback): flushes the engine log files, so the log is whole when the process is reported
// or ended. Any thread.
void watchdog_flush_log();

// The watchdog's failure callback: flushes the engine log files, then raises a breakpoint on the calling
// (watchdog) thread, which crash reporting turns into a hang report with the UI thread parked, the
// crash question and the end of the process. Without crash reporting the breakpoint ends the process.
void watchdog_report_hang();
} // namespace app
