#include "pravel/crashHooks.h"

#include "pravel/commandLine.h"
#include "pravel/handover.h"
#include "pravel/programState.h"
#include "pravel/stats.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/messageBox.h"
#include "gameLibs/breakpad/binder/binder.h"
#include "hovlan/launcher/common/crashConfig.h"
#include "tessor2/base/tsLog.h"

#include <atomic>
#include <signal.h>
#include <unistd.h>

namespace pravel
{
namespace
{
// User agent of crash reports: the product code of the self-updater.
constexpr const char *CRASH_REPORT_PRODUCT_CODE = "PV";

std::atomic<bool> crash_reporting_on{false};
// Set while a fatal error is being reported: its dump must not end the process as a crash does.
std::atomic<bool> fatal_in_progress{false};

void after_dump(breakpad::CrashInfo &)
{
  // A fatal error's own path goes on after its dump (and writes no failure marker).
  if (fatal_in_progress.load()) return;
  on_crash();
}

void no_question(breakpad::CrashInfo &) {}
} // namespace

void init_crash_reporting()
{
  ProgramState &st = state();
  const char *logFolder = get_log_directory();
  if (!logFolder || !*logFolder)
  {
    tsLog("Crash reporting is off: there is no log folder for the dumps");
    return;
  }
  breakpad::ProductInfo product;
  product.ProductName = "Pravel";
  product.Version = PRAVEL_VERSION;
  // The arguments go with the report, one-time token values left out.
  for (const std::string &t : st.tokens) product.CommandLine.push_back(String(tokens_for_log({t}).c_str()));

  breakpad::BinderConfig config = program_crash_config(CRASH_REPORT_PRODUCT_CODE, st.exePath);
  config.afterDumpCallback = &after_dump;
  config.questionCallback = &no_question;
  crash_reporting_on = breakpad::init(product, config);
}

void shutdown_crash_reporting()
{
  if (crash_reporting_on.exchange(false)) breakpad::shutdown();
}

void write_fatal_dump(const char *file, int line, const char *msg)
{
  if (!crash_reporting_on.load()) return;
  breakpad::CrashInfo info;
  info.errorText = msg ? msg : "";
  info.file = file ? file : "";
  info.line = line;
  fatal_in_progress = true;
  breakpad::write_fatal_dump(info);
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
  // Reported as a breakpoint, which the crash reporter turns into a hang report of the main thread and
  // then ends through on_crash; without a crash reporter the process ends here.
  if (crash_reporting_on.load()) raise(SIGTRAP);
  on_crash();
}
} // namespace pravel
