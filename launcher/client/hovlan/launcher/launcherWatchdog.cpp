#include "hovlan/launcher/launcherWatchdog.h"

#include "engine2/kernel/debug.h"

TsWatchdog *launcher_watchdog = nullptr;

namespace app
{
void watchdog_flush_log()
{
  flush_log_files();
}
} // namespace app
