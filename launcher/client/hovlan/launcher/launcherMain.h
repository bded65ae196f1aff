// uimain: the launcher program from start to exit. The program's main() hands it the real display and
// window; tests hand it a headless window.
//
//   return uimain(argc, argv, gtk_launcher_platform());
#pragma once

#include "hovlan/pageHost/PageHost.h"

#include <functional>
#include <memory>
#include <string>

// What uimain needs from the windowing system.
struct LauncherPlatform
{
  // Opens the display (numbers keep their '.' whatever the locale); false with the reason when there
  // is none.
  std::function<bool(std::string *error)> openDisplay;
  // Makes the launcher window, hidden; null with the reason when it cannot be made.
  std::function<std::unique_ptr<PageHost>(const PageHostConfig &config, std::string *error)> makeWindow;
};

// The platform of the program: GTK opened without touching the process locale, and the window host
// of the page host (create_page_host).
LauncherPlatform gtk_launcher_platform();

// Runs the launcher. Start-up: log lines flushed as written; the library log in the engine log; the
// display (none: one line on standard error, result 1, no log file); the dated log file
// ".launcher_log/<date>_<pid>.txt" beside the executable; crash reporting; the 30-second watchdog
// (launcher_watchdog_limit); "Executable version: %s"; the application state (app::init); Steam, its
// overlay notifications top right. Then, unless "--no-check" is an argument, one launcher per
// executable file: when another holds the instance lock, its window is asked to come forward, "Found a
// running instance of the app with the same module path but different process id. Will exit now." is
// logged and the result is -1 after the early shutdown (crash reporting, watchdog). With "--no-check"
// the lock is taken once it is free (tried every second; a lock that cannot be had at all, its folder
// or file unusable, ends the tries with "Couldn't take the instance lock, error %d; running without
// it"). Then the window with its script functions and the bootstrap page, shown iconified with
// "-background" ("Running in background mode"), and the UI loop until the window closes; the download
// job reports to the window's page meanwhile (app::set_updater_page). Until the page first pings the
// watchdog (pingWatchdog) the UI loop keeps the watchdog quiet itself; a UI thread that hangs after
// that ping is a hang (report, crash question). The page cannot come when the page extension beside
// the program is missing or unreadable (no window is made), when it is there but does not come up in
// the page's process (PageHostConfig::unusableExtension), or when the page, once up
// (PageHostConfig::pageReportedIn), does not ping the watchdog within the same bound as the
// extension's start (PageHostConfig::extensionStartLimitMs, "The launcher's page has not pinged the
// watchdog within %d s of coming up: closing its window"): the window goes, and then the box "Could not
// load essential files. Reinstall application if the problem persists." waits for the player (a
// "-background" launcher leaves it out); no hang report, no crash question. SIGTERM and SIGHUP (a
// logout, a kill), once uimain has begun, close the window (or that box) as its close button does
// ("Received SIGTERM: closing the launcher"), whenever the UI loop next runs; during the shutdown they
// close the box and are otherwise ignored.
// Shutdown: the watchdog quiet and from now on ending a shutdown that outlasts its limit with exit code
// 100 (app::watchdog_shutdown_begins), Steam shut down, the download job stopped and the configuration
// saved (app::stop_libupdater), the page taken from the job, the window gone (the box above after it),
// crash reporting ended, watchdog deleted.
// Result: -1 (LAUNCHER_EXIT_ANOTHER_RUNS); -2 when the page never came, whatever ended the loop (no
// window, a page that cannot come, or the window closed or a closing signal before the page's first
// ping), logged "The launcher ends without its page: exit code 254"; else the loop's code, and a
// "-background" launcher whose loop ended with 0 after the job's last run failed
// (app::updater_job_outcome) ends with LAUNCHER_EXIT_RUN_FAILED (2) instead, logged "The update failed:
// the launcher ends with exit code 2".
// UI thread (the process's main thread), once.
int uimain(int argc, char **argv, const LauncherPlatform &platform);
