#include "hovlan/launcher/launcherWatchdog.h"

#include "engine2/kernel/debug.h"

#include <signal.h>

TsWatchdog *launcher_watchdog = nullptr;

namespace app
{
void watchdog_flush_log()
{
  flush_log_files();
}
} // namespace app

void app::watchdog_report_hang()
{
  flush_log_files();
  // Unlike the engine's debug break, which only stops under a debugger, this always reaches the
  // crash handler.
  raise(SIGTRAP);
}
