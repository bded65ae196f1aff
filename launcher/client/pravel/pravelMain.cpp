#include "pravel/pravelMain.h"

#include "pravel/commandLine.h"
#include "pravel/crashHooks.h"
#include "pravel/handover.h"
#include "pravel/programState.h"
#include "pravel/stats.h"

#include "engine2/baseUtil/caseTables.h"
#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"
#include "engine2/kernel/fatal.h"
#include "engine2/osApiWrappers/mainThread.h"
#include "engine2/osApiWrappers/messageBox.h"
#include "hovlan/launcher/common/datedLogFile.h"
#include "hovlan/launcher/common/libraryLogSink.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

#include <optional>

namespace pravel
{
namespace
{
// Name of the single-instance lock.
constexpr const char *INSTANCE_LOCK_NAME = "VornakPravel";
// Overall time limit of a run, unless the launcher is being waited for.
constexpr int64_t OVERALL_LIMIT_MS = 1200000;
constexpr int WATCHDOG_LIMIT_SECONDS = 20;
constexpr int STOP_JOB_MS = 500;

// Error names of the failure statuses (counter and event log).
const char *failure_name(int status)
{
  switch (status)
  {
  case PRAVEL_JOB_ERROR_CHECK_VERSION:
    return "error_check_version";
  case PRAVEL_JOB_ERROR_GET_UPDATE:
    return "error_get_update_url";
  case PRAVEL_JOB_ERROR_CORRUPTED_ARCHIVE:
    return "error_corrupted_archive";
  case PRAVEL_JOB_ERROR_CREATE_FOLDERS:
    return "error_create_folders";
  case PRAVEL_JOB_ERROR_SAVE_ZIP:
    return "error_save_zip";
  case PRAVEL_JOB_ERROR_CLEAN_UNPACK:
    return "error_clean_unpack";
  case PRAVEL_JOB_ERROR_UNPACK:
    return "error_unpack";
  case PRAVEL_JOB_ERROR_NOTIFY_RESTART:
    return "failed_to_notify_restart";
  case PRAVEL_JOB_ERROR_REPLACE_FILES:
    return "error_replace_files";
  default:
    return nullptr;
  }
}

// The launcher was updated: restart it unless it asked not to be.
int react_to_update_done()
{
  if (!state().restart.load())
  {
    tsLog("Will not restart gui app, because it indicated quit");
    send_stat("successfully_updated");
    return 0;
  }
  if (run_gui_app())
  {
    send_stat("successfully_updated");
    return 0;
  }
  // Shown in background mode too: the user has to start the launcher by hand.
  show_message_box("Application was successfully updated. Please, relaunch it manually.",
                   "Vornak self updater", GUI_MB_OK | GUI_MB_ICON_INFORMATION);
  send_stat("error_restart_launcher_after_update");
  send_event_log("error_restart_launcher_after_update");
  return 2;
}

// A failure after the launcher quit for the update: the old files are back in place, so the launcher is
// started again as after a success, with pravel.failed already written for its page to show.
void restart_after_failure()
{
  ProgramState &st = state();
  if (!st.guiAppQuit.load()) return;
  if (!st.restart.load())
  {
    tsLog("Will not restart gui app, because it indicated quit");
    return;
  }
  st.failureNotified = notify_gui_failure();
  tsLog("Starting the gui app again after the failed update");
  if (!run_gui_app()) tsLog("Couldn't start the gui app again after the failed update");
}

std::string version_counter()
{
  std::string v = PRAVEL_VERSION;
  for (char &c : v)
    if (c == '.') c = '_';
  return "version." + v;
}

void delete_if_present(const char *name)
{
  const std::string path = launcher_file(name);
  if (tsPathExists(path)) tsDeleteFile(path);
}
} // namespace

void start_watchdog()
{
  ProgramState &st = state();
  st.watchdog = std::make_unique<TsWatchdog>(WATCHDOG_LIMIT_SECONDS, st.watchdogTicks);
  st.watchdog->failureCallback = &on_watchdog_hang;
  st.watchdog->start();
}

bool init()
{
  ProgramState &st = state();
  // The folder as the system names it: a '\\' there is part of a folder's name.
  st.launcherFolder = tsSysPathGetParent(st.exePath);
  st.packageBlkPath = tsSysPathJoin(st.launcherFolder, "package.blk");
  read_forced_values();

  const std::string request = launcher_file(RESTART_REQUEST_FILE);
  if (tsPathExists(request))
  {
    if (!tsDeleteFile(request))
    {
      tsLog("Failed to remove file: %s", RESTART_REQUEST_FILE);
      return false;
    }
    tsLog("Removed file: %s", RESTART_REQUEST_FILE);
  }
  return remove_restart_request() != 0;
}

bool is_another_instance_running()
{
  return state().instanceLock.acquire(INSTANCE_LOCK_NAME) == InstanceLock::Busy;
}

bool start_job(bool postInstall)
{
  ProgramState &st = state();
  if (!postInstall && tsPathExists(launcher_file(IGNORE_UPDATE_FILE)))
  {
    tsLog("'ignoreLauncherUpdate' file found. Launcher update will be skipped.");
    return true;
  }
  st.job = st.makeJob(postInstall);
  if (st.job) st.job->start();
  return true;
}

bool stop_job()
{
  ProgramState &st = state();
  if (!st.job) return true;
  if (!st.job->isDone() && !st.job->stop(STOP_JOB_MS))
  {
    // The thread still runs and may still use the job: leave it allocated for good.
    (void)st.job.release();
    st.jobAbandoned = true;
    return false;
  }
  st.job.reset();
  return true;
}

int get_job_status()
{
  Job *job = state().job.get();
  return job ? job->status.load() : PRAVEL_JOB_NOTHING_TO_DO;
}

int run_status_loop()
{
  ProgramState &st = state();
  std::optional<int> quit;
  bool waitingForGuiApp = false;
  for (;;)
  {
    ping_watchdog();
    if (quit) return *quit;
    // A post-install instance may start while the instance that started it still holds the lock.
    if (!st.instanceLock.held()) st.instanceLock.acquire(INSTANCE_LOCK_NAME);

    const int status = get_job_status();
    // The job may pass the wait for the launcher between two looks at its status.
    if (st.guiAppQuit.load()) waitingForGuiApp = true;
    switch (status)
    {
    case PRAVEL_JOB_NOTHING_TO_DO:
      quit = 0;
      break;
    case PRAVEL_JOB_UPDATED:
      quit = react_to_update_done();
      break;
    case PRAVEL_JOB_WAITING_FOR_GUI_APP:
      waitingForGuiApp = true;
      break;
    case PRAVEL_JOB_POST_INSTALL_HANDED_ON:
      send_stat("executed_post_install");
      quit = 0;
      break;
    case PRAVEL_JOB_NO_APP_ID:
      send_stat("error_reading_app_id");
      fatal("Could not find application ID. Either application files are missing/corrupted or ID was not "
            "provided "
            "in the command line.\nPlease consider reinstalling the application if this problem persists.");
      break;
    case PRAVEL_JOB_ERROR_NOTIFY_RESTART:
      send_stat(failure_name(status));
      send_event_log(failure_name(status));
      quit = 1;
      break;
    default:
      if (const char *name = failure_name(status))
      {
        // The player gets the launcher back first: the box and the event log take their time.
        restart_after_failure();
        notify_user_about_failure();
        send_stat(name);
        send_event_log(name);
        quit = 1;
      }
      break;
    }

    st.sleepMs(1000);
    // Waiting for the launcher to quit has no limit, for the rest of the run.
    if (!quit && !waitingForGuiApp && st.nowMs() - st.startTimeMs >= OVERALL_LIMIT_MS)
    {
      tsLog("Main loop was running for over %d seconds, breaking it now.", int(OVERALL_LIMIT_MS / 1000));
      send_stat("error_overall_timeout");
      send_event_log("error_overall_timeout");
      quit = 1;
    }
  }
}

int exit_sequence(int code)
{
  ProgramState &st = state();
  // The job thread may still use the launcher handle: stop the job first, and leave the handle to an
  // abandoned job.
  stop_job();
  if (!st.jobAbandoned) st.launcherProcess.close();
  ping_watchdog();
  if (code == 1 && !st.failureNotified && !notify_gui_failure())
  {
    tsLog("Could not notify gui app about failure");
    send_stat("failed_to_notify_failure");
  }
  tsLog("Total running time: %d sec", int((st.nowMs() - st.startTimeMs) / 1000));
  tsLog("Exit with code %d", code);
  shutdown_stats();
  shutdown_crash_reporting();
  st.watchdog.reset();
  return code;
}

int pravel_main(int argc, char **argv)
{
  ProgramState &st = state();
  register_main_thread();
  init_quit_lock();
  engine_fatal_hook = &on_fatal_error;

  st.tokens.assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  st.exePath = tsGetExePath();
  setup_dated_log_file(".pravel_logs", "txt", st.tokens);
  set_log_autoflush(true);
  // One sink call per line, so that a line of the library log is one record of the engine log.
  tsLogAddNewline = false;
  tsSetLogSink(&library_log_sink);

  tsLog("PRAVEL EXECUTABLE VERSION %s", PRAVEL_VERSION);
  st.startTimeMs = st.nowMs();
  init_crash_reporting();

  start_watchdog();

  DataBlock::fatalIfFileMissing = false;
  DataBlock::fatalIfLoadFails = false;
  DataBlock::fatalIfWrongType = false;
  DataBlock::fatalIfParamMissing = false;
  DataBlock::allowTypeChangeOnSet = true;
  init_case_tables();

  ping_watchdog();
  tsLog("Command line: %s", tokens_for_log(st.tokens).c_str());

  st.postInstall = has_arg("-postinstall");
  if (!st.postInstall && is_another_instance_running())
  {
    tsLog("Will exit now to let another instance finish it's job");
    return exit_sequence(0);
  }
  st.background = has_arg("-background");

  // The lock marks the running instance; a post-install instance may have to wait for its starter to end.
  if (!st.instanceLock.held() && st.instanceLock.acquire(INSTANCE_LOCK_NAME) == InstanceLock::Failed)
    fatal(
        "Could not initialize the startup application. Please consider reinstalling the application if this "
        "problem persists.");

  read_dmm_credentials();
  ping_watchdog();
  if (st.background) tsLog("Running in background mode, message boxes are suppresed");

  if (!init())
  {
    send_stat("failed_to_init");
    fatal("Before you start please remove the following file: %s", RESTART_REQUEST_FILE);
  }
  send_stat(version_counter());

  delete_if_present(DEV_MODE_FILE);
  delete_if_present(DEV_STABLE_MODE_FILE);
  ping_watchdog();
  const std::string failed = launcher_file(FAILED_MARKER_FILE);
  if (!tsDeleteFile(failed)) tsLog("Failed to remove file: %s", failed.c_str());

  start_job(st.postInstall);
  return exit_sequence(run_status_loop());
}
} // namespace pravel
