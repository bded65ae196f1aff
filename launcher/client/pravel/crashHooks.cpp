#include "pravel/crashHooks.h"

#include "pravel/commandLine.h"
#include "pravel/handover.h"
#include "pravel/programState.h"
#include "pravel/stats.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/messageBox.h"
#include "tessor2/base/tsLog.h"

#include <unistd.h>

namespace pravel
{
// Crash reporting is set up here once the crash-reporting binder is part of the build: product info with
// the binder's defaults, ProductName "Pravel" and Version PRAVEL_VERSION; the dump folder is the log
// folder, the log file the current log, the sender "dumpsend", the submit address
// tsDeploymentValue(TsDeployRole::CrashSubmit), a two-letter product code as user agent (a setting), not
// silent, debug exceptions handled, a breakpoint reported as a hang of the main thread, on_crash as the
// after-dump callback and an empty question callback. Until then a crash ends the process without a
// report, and a hang is handled by on_watchdog_hang alone.
void init_crash_reporting() {}

void shutdown_crash_reporting() {}

void write_fatal_dump(const char *file, int line, const char *msg)
{
  (void)file, (void)line, (void)msg;
}

int show_message_box(const char *text, const char *caption, int flags)
{
  pause_watchdog();
  int result = os_message_box(text, caption, flags);
  resume_watchdog();
  return result;
}

void notify_user_about_failure()
{
  if (!has_arg("-notify_user_about_failure") || state().background) return;
  show_message_box("Launcher self update failed.", "Warning", GUI_MB_OK | GUI_MB_ICON_WARNING);
}

bool on_fatal_error(const char *msg, const char *call_stack, const char *file, int line)
{
  (void)call_stack;
  send_stat("fatal");
  if (!state().background) show_message_box(msg, "Fatal error on startup", GUI_MB_OK | GUI_MB_ICON_ERROR);
  shutdown_stats();
  write_fatal_dump(file, line, msg);
  // The fatal error may come from any thread while the main thread still pings the watchdog, so it is
  // stopped here rather than destroyed; it must not report a hang while the process ends.
  if (TsWatchdog *dog = state().watchdog.get())
  {
    dog->enabled = false;
    dog->stopEvent().set();
  }
  return true;
}

void on_crash()
{
  if (!notify_gui_failure()) tsLogNoLock("Could not notify gui app about failure");
  flush_log_files();
  // Other threads may be stuck in any state: end at once, without exit handlers.
  _exit(1);
}

void on_watchdog_hang()
{
  on_crash();
}
} // namespace pravel
