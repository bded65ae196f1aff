#include "hovlan/launcher/launcherMain.h"

#include "hovlan/launcher/LauncherWindow.h"
#include "hovlan/launcher/appInit.h"
#include "hovlan/launcher/commandLine.h"
#include "hovlan/launcher/crashReporting.h"
#include "hovlan/launcher/common/datedLogFile.h"
#include "hovlan/launcher/common/libraryLogSink.h"
#include "hovlan/launcher/debugOutput.h"
#include "hovlan/launcher/dmmCredentials.h"
#include "hovlan/launcher/exeInfo.h"
#include "hovlan/launcher/launcherWatchdog.h"
#include "hovlan/launcher/singleInstance.h"
#include "hovlan/launcher/updaterJob.h"
#include "hovlan/launcher/updaterPage.h"
#include "hovlan/steam/steamApi.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/guiThread.h"
#include "tessor2/base/TsWatchdog.h"
#include "tessor2/base/tsInstanceLock.h"
#include "tessor2/base/tsLog.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <stdio.h>

namespace
{
constexpr int EXIT_ANOTHER_INSTANCE = -1;
constexpr int EXIT_NO_WINDOW = -2;

// The instance lock of this executable file, held until the process ends.
InstanceLock instance_lock;
// The timer that tries the lock again while a "--no-check" launcher runs without it; 0 when none runs.
unsigned lock_retry_source = 0;

// With "--no-check" the launcher runs without the lock and takes it once the holder is gone. A lock
// that cannot be taken at all (its folder or file unusable) ends the retries: the launcher runs on
// without it, as it does when the first attempt fails that way.
gboolean retry_instance_lock(gpointer)
{
  switch (instance_lock.acquire(instance_lock_name()))
  {
  case InstanceLock::Busy:
    return G_SOURCE_CONTINUE;
  case InstanceLock::Acquired:
    logdbg("Instance lock taken");
    break;
  case InstanceLock::Failed:
    logdbg("Couldn't take the instance lock, error %d; running without it", instance_lock.error());
    break;
  }
  lock_retry_source = 0;
  return G_SOURCE_REMOVE;
}

// The window that SIGTERM and SIGHUP close; null while there is none.
PageHost *signalled_window = nullptr;
// A closing signal came before there was a window to close.
bool close_requested = false;

// SIGTERM and SIGHUP (a logout, a kill) close the launcher as its window's close button does: the UI
// loop ends with 0 and the whole shutdown runs (settings saved, the job stopped in order, the socket
// and the page data removed). GLib hands the signal to the UI loop, so nothing runs in the handler.
gboolean close_on_signal(gpointer data)
{
  logdbg("Received %s: closing the launcher", GPOINTER_TO_INT(data) == SIGTERM ? "SIGTERM" : "SIGHUP");
  if (signalled_window)
    signalled_window->quit(0);
  else
    close_requested = true;
  return G_SOURCE_CONTINUE;
}

// Start-up step 10: true when this launcher must leave because another one runs.
bool another_instance_runs()
{
  const InstanceLock::Result lock = instance_lock.acquire(instance_lock_name());
  // The scan names the holder for the log and the activation; the lock decides, so two launchers
  // started at once cannot both leave nor both stay.
  const uint32_t other = is_another_instance_running();
  const bool leave = lock == InstanceLock::Busy || (lock == InstanceLock::Failed && other != 0);
  if (!leave) return false;
  activate_other_instance_windows(other);
  logdbg("Found a running instance of the app with the same module path but different process id. Will exit "
         "now.");
  return true;
}

void create_watchdog()
{
  launcher_watchdog = new TsWatchdog(launcher_watchdog_limit);
  launcher_watchdog->failureCallback = &app::watchdog_report_hang;
  launcher_watchdog->start();
}

void ping_watchdog()
{
  if (launcher_watchdog) launcher_watchdog->ticks = 0;
}

// Shutdown steps 4 and 5, which the early exit runs alone.
void end_process_services()
{
  shutdown_crash_reporting();
  delete launcher_watchdog;
  launcher_watchdog = nullptr;
}

PageHostConfig window_config()
{
  PageHostConfig config;
  config.programFolder = app::resources_folder;
  config.childEnvironment = [] { return app::child_environment(true).entries(); };
  config.debugOutput = [](PageDebugSubsystem subsystem, PageDebugSeverity severity, const std::string &text)
  { sciter_debug_output(int(subsystem), int(severity), text); };
  return config;
}
} // namespace

LauncherPlatform gtk_launcher_platform()
{
  LauncherPlatform platform;
  platform.openDisplay = [](std::string *error)
  {
    // GTK starts once, through the engine, which keeps '.' as the decimal mark of numbers written to
    // settings and logs; the window later finds it started on this thread.
    if (os_gui_start_here() == GuiStart::Ready) return true;
    *error = "cannot open the display";
    return false;
  };
  platform.makeWindow = [](const PageHostConfig &config, std::string *error)
  { return create_page_host(config, error); };
  return platform;
}

int uimain(int argc, char **argv, const LauncherPlatform &platform)
{
  set_log_autoflush(true);
  tsSetLogSink(&library_log_sink);
  tsLogAddNewline = false;
  // From here on the two signals wait for the UI loop instead of ending the process at once.
  const unsigned closeSignals[] = {g_unix_signal_add(SIGTERM, &close_on_signal, GINT_TO_POINTER(SIGTERM)),
                                   g_unix_signal_add(SIGHUP, &close_on_signal, GINT_TO_POINTER(SIGHUP))};
  const auto endSignals = [&closeSignals]
  {
    for (unsigned source : closeSignals) g_source_remove(source);
    signalled_window = nullptr;
    close_requested = false;
  };

  std::string error;
  if (!platform.openDisplay(&error))
  {
    fprintf(stderr, "hovlan: %s\n", error.c_str());
    endSignals();
    return 1;
  }

  setup_dated_log_file(".launcher_log", "txt");
  init_crash_reporting();
  create_watchdog();
  logdbg("Executable version: %s", get_file_version_string(nullptr, '.').c_str());
  app::init(argc, argv);
  prepare_crash_restart();
  steamapi::init();
  steamapi::set_overlay_notification_position(1);

  const bool noCheck = app::has_command_line_arg("--no-check");
  if (!noCheck && another_instance_runs())
  {
    end_process_services();
    endSignals();
    return EXIT_ANOTHER_INSTANCE;
  }
  if (noCheck && instance_lock.acquire(instance_lock_name()) == InstanceLock::Busy)
    lock_retry_source = g_timeout_add_seconds(1, &retry_instance_lock, nullptr);

  // The built-in pages (this://app/) are served by the window host itself.
  int code = 0;
  std::unique_ptr<PageHost> page = platform.makeWindow(window_config(), &error);
  if (!page)
  {
    logdbg("Couldn't create the launcher window: %s", error.c_str());
    code = EXIT_NO_WINDOW;
  }
  std::unique_ptr<LauncherWindow> window;
  std::unique_ptr<ActivationListener> activation;
  if (page)
  {
    window = std::make_unique<LauncherWindow>(*page);
    // The download job reports to this page from its own threads; the host queues the calls.
    PageHost &host = *page;
    app::set_updater_page({[&host](const ScriptValue &function, std::vector<ScriptValue> args)
                           { host.invoke(function, std::move(args)); },
                           [&host](const ScriptValue &function) { host.release(function); }});
    activation = std::make_unique<ActivationListener>(*page);
    signalled_window = page.get();
    if (close_requested) page->quit(0);
    page->load("this://app/main.htm");
    const bool background = app::has_command_line_arg("-background");
    if (background) logdbg("Running in background mode");
    page->show(background);
    ping_watchdog();
    code = page->run();
  }
  if (lock_retry_source) g_source_remove(lock_retry_source);
  lock_retry_source = 0;

  // Nothing pings the watchdog any more: it only bounds the shutdown now.
  app::watchdog_shutdown_begins();
  steamapi::shutdown();
  app::stop_libupdater();
  // The stopped job's last calls have been queued by now; the page is taken from the job before
  // the window goes, and the window goes before the services its functions use.
  app::set_updater_page({});
  activation.reset();
  window.reset();
  signalled_window = nullptr;
  page.reset();
  end_process_services();
  endSignals();
  return code;
}
