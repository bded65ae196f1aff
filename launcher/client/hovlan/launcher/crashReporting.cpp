/*
 * Connects the crash binder and the engine's fatal-error hook to the launcher's own crash
 * handling. Once set up, an engine fatal error reaches on_minidump_written, which has the binder
 * write a dump, while the binder's callbacks lead to on_crash_question and on_crash_terminate. The
 * latter ends the process, after starting a new launcher if restart_requested is set. The
 * crash_reporting_on flag pairs set-up with shutdown.
 */
#include "hovlan/launcher/crashReporting.h"
#include "hovlan/launcher/exeInfo.h"
#include "hovlan/launcher/internal/crashRestart.h"

#include "engine2/kernel/debug.h"
#include "engine2/kernel/fatal.h"
#include "gameLibs/breakpad/binder/binder.h"
#include "hovlan/launcher/common/crashConfig.h"
#include "tessor2/base/tsClientId.h"

#include <unistd.h>

namespace
{
// User agent of the launcher's crash reports.
constexpr const char *CRASH_REPORT_USER_AGENT = "HOVLAN";

std::atomic<bool> crash_reporting_on{false};

void question_callback(breakpad::CrashInfo &)
{
  on_crash_question();
}

void after_dump_callback(breakpad::CrashInfo &)
{
  on_crash_terminate();
}
} // namespace

namespace crash_detail
{
void init_crash_reporting_for(const std::string &exePath)
{
  // The flag is set only after the binder has started, so a failed set-up can be tried again while
  // a repeated successful one does nothing.
  if (crash_reporting_on.load()) return;
  breakpad::ProductInfo product;
  product.ProductName = "Hovlan";
  // An executable without a version stamp keeps the binder's "0.0.0.0" rather than sending no version.
  const std::string version = get_file_version_string(nullptr, '.');
  if (!version.empty()) product.Version = version.c_str();

  breakpad::BinderConfig config = program_crash_config(CRASH_REPORT_USER_AGENT, exePath);
  config.systemId = tsGetClientId().c_str();
  config.questionCallback = &question_callback;
  config.afterDumpCallback = &after_dump_callback;
  prepare_crash_commands(exePath);
  // Cleared before the binder receives the callbacks, because the after-dump callback reads it
  // through on_crash_terminate.
  restart_requested = false;
  if (!breakpad::init(product, config)) return;
  crash_reporting_on = true;
  engine_fatal_hook = &on_minidump_written;
}
} // namespace crash_detail

void init_crash_reporting()
{
  crash_detail::init_crash_reporting_for(get_exe_file_name());
}

void shutdown_crash_reporting()
{
  // The exchange lets a single caller do the teardown; a call without a successful set-up returns
  // here.
  if (!crash_reporting_on.exchange(false)) return;
  // A hook that someone else has installed since is left in place.
  if (engine_fatal_hook == &on_minidump_written) engine_fatal_hook = nullptr;
  breakpad::shutdown();
}

void reconfigure_crash_product(const std::string &product, const std::string &version)
{
  breakpad::ProductInfo info(breakpad::ProductInfo::NO_DEFAULTS);
  info.ProductName = product.c_str();
  info.Version = version.c_str();
  breakpad::configure_product(info);
}

bool on_minidump_written(const char *msg, const char *callStack, const char *file, int line)
{
  (void)callStack;
  breakpad::CrashInfo info;
  info.type = breakpad::CrashInfo::TYPE_ERROR;
  // Null texts become empty ones, so the crash record is never filled from a null pointer.
  info.errorText = msg ? msg : "";
  info.file = file ? file : "";
  info.line = line;
  breakpad::write_fatal_dump(info);
  return true;
}

void on_crash_terminate()
{
  if (restart_requested.load()) run_new_launcher_instance();
  // _exit runs no exit handlers or static destructors, so the logs have to be flushed explicitly
  // before it.
  flush_log_files();
  // Other threads may be stuck anywhere (the UI thread may be parked): end at once.
  _exit(1);
}
