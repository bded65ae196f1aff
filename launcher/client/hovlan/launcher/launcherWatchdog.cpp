#include "hovlan/launcher/launcherWatchdog.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/TsWatchdog.h"

#include <signal.h>

TsWatchdog *launcher_watchdog = nullptr;
unsigned launcher_watchdog_limit = 30;
std::atomic<bool> launcher_page_pinged{false};

namespace app
{
void watchdog_flush_log()
{
  flush_log_files();
}

void watchdog_shutdown_begins()
{
  if (!launcher_watchdog) return;
  launcher_watchdog->ticks = 0;
  launcher_watchdog->terminateCallback = &watchdog_flush_log;
}
} // namespace app

void app::watchdog_report_hang()
{
  flush_log_files();
  // Unlike the engine's debug break, which only stops under a debugger, this always reaches the
  // crash handler.
  raise(SIGTRAP);
}
