#include "hovlan/launcher/launcherMain.h"

#include "hovlan/agentSupport/launcherExit.h"
#include "hovlan/launcher/LauncherWindow.h"
#include "hovlan/launcher/appInit.h"
#include "hovlan/launcher/commandLine.h"
#include "hovlan/launcher/common/handoverContract.h"
#include "hovlan/launcher/crashReporting.h"
#include "hovlan/launcher/common/datedLogFile.h"
#include "hovlan/launcher/common/libraryLogSink.h"
#include "hovlan/launcher/common/testSeam.h"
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
#include "engine2/osApiWrappers/messageBox.h"
#include "tessor2/base/TsWatchdog.h"
#include "tessor2/base/tsInstanceLock.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <errno.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

namespace
{
constexpr int EXIT_NO_WINDOW = -2;

// The instance lock of this executable file, held until the process ends.
InstanceLock instance_lock;
// The lock of the folder the launcher runs from, held until the process ends.
InstanceLock folder_lock;
// The timer that tries the locks again while a "--no-check" launcher runs without them; 0 when none runs.
unsigned lock_retry_source = 0;

// The longest a start waits for the self-updater to make the folder's files whole again. A replacement
// takes a second or two; a self-updater that holds the folder longer is stuck, and the launcher starts
// all the same.
constexpr int REPLACEMENT_WAIT_MS = 30000;
constexpr int REPLACEMENT_POLL_MS = 100;

std::string folder_lock_name()
{
  return handover::launcher_folder_lock_name(launcher_folder());
}

// Takes both locks as far as they are free. Busy while another holder has one of them.
InstanceLock::Result take_instance_locks()
{
  const InstanceLock::Result file = instance_lock.acquire(instance_lock_name());
  if (file != InstanceLock::Acquired) return file;
  const std::string folder = folder_lock_name();
  return folder.empty() ? InstanceLock::Failed : folder_lock.acquire(folder);
}

// With "--no-check" the launcher runs without the locks and takes them once their holders are gone. A
// lock that cannot be taken at all (its folder or file unusable) ends the retries: the launcher runs
// on without it, as it does when the first attempt fails that way.
gboolean retry_instance_lock(gpointer)
{
  switch (take_instance_locks())
  {
  case InstanceLock::Busy:
    return G_SOURCE_CONTINUE;
  case InstanceLock::Acquired:
    logdbg("Instance lock taken");
    break;
  case InstanceLock::Failed:
    logdbg("Couldn't take the instance lock, error %d; running without it",
           instance_lock.held() ? folder_lock.error() : instance_lock.error());
    break;
  }
  lock_retry_source = 0;
  return G_SOURCE_REMOVE;
}

// The window that SIGTERM and SIGHUP close; null while there is none.
PageHost *signalled_window = nullptr;
// A closing signal came: the launcher ends as the player's close makes it end, and shows no box.
bool close_requested = false;
// The launcher's page cannot come: the page extension is missing or unreadable, or did not come up in
// the page's process, or the page did not ping the watchdog within its bound once it was up.
bool page_unusable = false;

// SIGTERM and SIGHUP (a logout, a kill) close the launcher as its window's close button does: the UI
// loop ends with 0 and the whole shutdown runs (settings saved, the job stopped in order, the socket
// and the page data removed). GLib hands the signal to the UI loop, so nothing runs in the handler.
gboolean close_on_signal(gpointer data)
{
  logdbg("Received %s: closing the launcher", GPOINTER_TO_INT(data) == SIGTERM ? "SIGTERM" : "SIGHUP");
  close_requested = true;
  if (signalled_window)
    signalled_window->quit(0);
  else
    // A box shown instead of the window goes as the window would.
    os_message_box_close();
  return G_SOURCE_CONTINUE;
}

void create_watchdog()
{
  // Test seam: VORNAK_TEST_WATCHDOG_MS=N (5000 to the limit) shortens the watchdog's limit to N / 1000
  // seconds, so that the tests of a page that stops pinging, or never pings, take less than its half
  // minute.
  const int limitMs = int(launcher_watchdog_limit) * 1000;
  const unsigned limit = unsigned(test_seam_ms("VORNAK_TEST_WATCHDOG_MS", 5000, limitMs, limitMs) / 1000);
  launcher_watchdog = new TsWatchdog(limit);
  launcher_watchdog->failureCallback = &app::watchdog_report_hang;
  launcher_watchdog->start();
}

void ping_watchdog()
{
  if (launcher_watchdog) launcher_watchdog->ticks = 0;
}

// The source that keeps the watchdog quiet until the page's first ping (launcher_page_pinged); 0 when
// none runs.
unsigned page_quiet_source = 0;

gboolean quiet_until_page_pings(gpointer)
{
  if (launcher_page_pinged)
  {
    page_quiet_source = 0;
    return G_SOURCE_REMOVE;
  }
  ping_watchdog();
  return G_SOURCE_CONTINUE;
}

// The page cannot come (page_unusable): once the window runs, the launcher closes it and ends as it
// does when the extension is missing.
void page_cannot_come()
{
  page_unusable = true;
  if (signalled_window) signalled_window->quit(EXIT_NO_WINDOW);
}

// Whether a page of the window has reported in since the window was made; the page's first ping is
// awaited from then on (page_ping_source, 0 when that wait does not run).
bool page_reported_in = false;
unsigned page_ping_source = 0;

// A page that is up and has not pinged the watchdog within the bound will not: its script failed
// before it began (app pages that throw at once, say). Without this the UI loop would keep the
// watchdog quiet for it for good, and the launcher would run on with a page that never came.
gboolean page_ping_overdue(gpointer limitMs)
{
  page_ping_source = 0;
  if (launcher_page_pinged) return G_SOURCE_REMOVE;
  logdbg("The launcher's page has not pinged the watchdog within %d s of coming up: closing its window",
         GPOINTER_TO_INT(limitMs) / 1000);
  page_cannot_come();
  return G_SOURCE_REMOVE;
}

// What start-up step 10 found.
enum class StartCheck
{
  Run,             // no other launcher of this file or folder runs: this one holds both locks
  Leave,           // another one runs
  RunReplacedFile, // the self-updater has put a new launcher at this one's path since it started
};

// Takes the folder's lock. While the self-updater replaces the folder's files (it holds the folder's
// lock and the replacement lock) the start waits, bounded, for the end of the replacement. Busy when
// another launcher of the folder runs.
InstanceLock::Result take_folder_lock()
{
  const std::string folder = launcher_folder();
  const std::string name = handover::launcher_folder_lock_name(folder);
  if (name.empty()) return InstanceLock::Failed;
  const std::string replacing = handover::launcher_replacement_lock_name(folder);
  InstanceLock::Result result = folder_lock.acquire(name);
  if (result != InstanceLock::Busy || !InstanceLock::busy(replacing)) return result;

  logdbg("The launcher's files are being replaced, waiting until they are whole again...");
  for (int ms = 0; ms < REPLACEMENT_WAIT_MS; ms += REPLACEMENT_POLL_MS)
  {
    ping_watchdog();
    g_usleep(REPLACEMENT_POLL_MS * 1000);
    result = folder_lock.acquire(name);
    if (result != InstanceLock::Busy) return result;
    // The self-updater gives up the folder's lock before the replacement lock: a folder still taken
    // after the replacement belongs to a launcher started since.
    if (!InstanceLock::busy(replacing)) return InstanceLock::Busy;
  }
  logdbg("The launcher's files are still being replaced after %d s; starting all the same",
         REPLACEMENT_WAIT_MS / 1000);
  return InstanceLock::Failed;
}

// Start-up step 10. The file's lock, then the folder's: a hard link of the launcher elsewhere is the
// same launcher, a copy in another folder another one, and a folder runs one launcher at a time.
StartCheck check_start()
{
  const InstanceLock::Result lock = instance_lock.acquire(instance_lock_name());
  // The scan names the holder for the log and the activation; the lock decides, so two launchers
  // started at once cannot both leave nor both stay.
  const uint32_t other = is_another_instance_running();
  bool leave = lock == InstanceLock::Busy || (lock == InstanceLock::Failed && other != 0);
  if (!leave)
  {
    leave = take_folder_lock() == InstanceLock::Busy;
    // Started from the old file before the self-updater replaced it (also when the start came to this
    // check only after the replacement): the new launcher is the one to run.
    if (!leave && own_file_replaced()) return StartCheck::RunReplacedFile;
  }
  if (!leave) return StartCheck::Run;
  activate_other_instance_windows(other);
  logdbg("Found a running instance of the app with the same module path but different process id. Will exit "
         "now.");
  return StartCheck::Leave;
}

// Runs the launcher that now lies at this launcher's path in place of this process: the same process
// id, arguments and environment (the DMM pair included). Returns only when that failed (logged).
void run_replaced_file(int argc, char **argv)
{
  const std::string path = get_exe_file_name();
  logdbg("A new launcher has been put at %s meanwhile: starting it", path.c_str());
  instance_lock.release();
  folder_lock.release();
  const app::ChildEnvironment environment = app::child_environment(true);
  std::vector<char *> args = {const_cast<char *>(path.c_str())};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  // The new launcher names its log after the second it starts in and the process id, which it keeps:
  // it starts in a later second than this one's log was named after.
  for (const time_t now = time(nullptr); time(nullptr) == now;) g_usleep(20000);
  execve(path.c_str(), args.data(), environment.envp());
  logdbg("Couldn't start %s, error %d", path.c_str(), errno);
}

// A restart request that lies in the folder once this launcher holds the folder's lock was left by a
// self-updater that ended before a launcher saw it (killed, or the machine went down): no self-updater
// waits for this launcher, whose page would quit at once on the request.
void remove_stale_restart_request()
{
  const std::string path = tsSysPathJoin(app::resources_folder, handover::RESTART_REQUEST_FILE);
  if (unlink(path.c_str()) == 0)
    logdbg("Removed the restart request of an ended self-updater: %s", path.c_str());
}

// Shutdown steps 4 and 5, which the early exit runs alone.
void end_process_services()
{
  shutdown_crash_reporting();
  delete launcher_watchdog;
  launcher_watchdog = nullptr;
}

// What the bootstrap page shows when the app pages (scapp.zip) are missing; the launcher says the same
// when the page extension is, which the bootstrap page itself needs.
const char *const MISSING_FILES_TEXT =
    "Could not load essential files. Reinstall application if the problem persists.";
const char *const MISSING_FILES_CAPTION = "The Launcher";

// Tells the player that the launcher's files are incomplete, in a box that waits for them. A background
// launcher, which the player did not start and nobody watches, leaves it at the log line.
void show_missing_files_box(bool background)
{
  if (background) return;
  // Only the page keeps the watchdog quiet: it does not count while the player reads the box.
  if (launcher_watchdog) launcher_watchdog->enabled = false;
  os_message_box(MISSING_FILES_TEXT, MISSING_FILES_CAPTION, GUI_MB_OK | GUI_MB_ICON_ERROR);
  ping_watchdog();
  if (launcher_watchdog) launcher_watchdog->enabled = true;
}

PageHostConfig window_config()
{
  PageHostConfig config;
  config.programFolder = app::resources_folder;
  // Test seam: VORNAK_TEST_PAGE_EXTENSION_WAIT_MS=N (1000 to the default) shortens the wait for the
  // page's extension, so that the tests of an extension that never reports in end sooner.
  config.extensionStartLimitMs = test_seam_ms("VORNAK_TEST_PAGE_EXTENSION_WAIT_MS", 1000,
                                              config.extensionStartLimitMs, config.extensionStartLimitMs);
  config.unusableExtension = [](const std::string &, const std::string &)
  {
    // Once the window runs, its page will never reach the launcher: the launcher ends as it does when
    // the extension is missing, and files no hang report for a page that never came.
    if (signalled_window) logdbg("The launcher cannot work without its page extension: closing its window");
    page_cannot_come();
  };
  // The page is up: its first ping is due within the same bound as the extension's start.
  config.pageReportedIn = [limitMs = config.extensionStartLimitMs]
  {
    if (page_reported_in) return;
    page_reported_in = true;
    if (!launcher_page_pinged)
      page_ping_source = g_timeout_add(guint(limitMs), &page_ping_overdue, GINT_TO_POINTER(limitMs));
  };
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
  const StartCheck check = noCheck ? StartCheck::Run : check_start();
  if (check == StartCheck::RunReplacedFile) run_replaced_file(argc, argv);
  if (check != StartCheck::Run)
  {
    end_process_services();
    endSignals();
    return LAUNCHER_EXIT_ANOTHER_RUNS;
  }
  if (noCheck && take_instance_locks() == InstanceLock::Busy)
    lock_retry_source = g_timeout_add_seconds(1, &retry_instance_lock, nullptr);
  if (!noCheck && folder_lock.held()) remove_stale_restart_request();
  remove_stale_activation_sockets();

  // The built-in pages (this://app/) are served by the window host itself.
  const bool background = app::has_command_line_arg("-background");
  int code = 0;
  page_unusable = false;
  page_reported_in = false;
  launcher_page_pinged = false;
  std::unique_ptr<PageHost> page = platform.makeWindow(window_config(), &error);
  if (!page) logdbg("Couldn't create the launcher window: %s", error.c_str());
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
    page_quiet_source = g_timeout_add_seconds(1, &quiet_until_page_pings, nullptr);
    page->load("this://app/main.htm");
    if (background) logdbg("Running in background mode");
    page->show(background);
    ping_watchdog();
    code = page->run();
    for (unsigned *source : {&page_quiet_source, &page_ping_source})
      if (*source) g_source_remove(*source);
    page_quiet_source = page_ping_source = 0;
  }
  if (lock_retry_source) g_source_remove(lock_retry_source);
  lock_retry_source = 0;

  // A launcher whose page never came (no window; a page that cannot come; or a window closed, or a
  // closing signal, before the page's first ping) has done nothing it was started for: it ends so,
  // however its loop ended, never with 0, which tells the agent that the game was seen to.
  if (!page || page_unusable || !launcher_page_pinged)
  {
    logdbg("The launcher ends without its page: exit code %d", EXIT_NO_WINDOW & 0xff);
    code = EXIT_NO_WINDOW;
  }

  // Nothing pings the watchdog any more: it only bounds the shutdown now.
  app::watchdog_shutdown_begins();
  steamapi::shutdown();
  app::stop_libupdater();
  // A background launcher tells the agent that started it whether its update failed: the last run's
  // outcome, as the job told the page, whether the page ended the launcher or the player closed it.
  if (code == LAUNCHER_EXIT_OK && background && app::updater_job_outcome() == app::RunOutcome::Failed)
  {
    logdbg("The update failed: the launcher ends with exit code %d", LAUNCHER_EXIT_RUN_FAILED);
    code = LAUNCHER_EXIT_RUN_FAILED;
  }
  // The stopped job's last calls have been queued by now; the page is taken from the job before
  // the window goes, and the window goes before the services its functions use.
  app::set_updater_page({});
  activation.reset();
  window.reset();
  signalled_window = nullptr;
  page.reset();
  // The player learns of a page that cannot come once its window has gone; a closing signal, now or
  // while the box is up, closes the box instead.
  if (page_unusable && !close_requested) show_missing_files_box(background);
  end_process_services();
  endSignals();
  return code;
}
