// The hand-over between the self-updater and the launcher: starting processes, restarting the launcher,
// starting a fresh self-updater for the post-install steps, waiting for the launcher when it is the
// parent process, and the marker files in the launcher folder.
//
// The launcher's side, as the self-updater expects it: it quits when launcher_restart.rq appears in its
// folder and removes that file before quitting when it wants to be restarted; it reads pravel.failed; it
// starts the self-updater as its child, so that the wait works; a restarted launcher gets -dontrunpravel
// first and -currentdir with the launcher folder, and the DMM credentials in DMM_USER_ID and DMM_TOKEN.
#pragma once

#include "hovlan/launcher/common/handoverContract.h"

#include <string>
#include <sys/types.h>
#include <vector>

class TsEvent;

namespace pravel
{
// Marker files of the launcher folder.
inline constexpr const char *RESTART_REQUEST_FILE = handover::RESTART_REQUEST_FILE;
inline constexpr const char *FAILED_MARKER_FILE = handover::FAILED_MARKER_FILE;
inline constexpr const char *IGNORE_UPDATE_FILE = "ignoreLauncherUpdate";
inline constexpr const char *DEV_MODE_FILE = "matchingDevMode";
inline constexpr const char *DEV_STABLE_MODE_FILE = "matchingDevStableMode";
inline constexpr const char *UPDATE_LOOP_FILE = "updateLoop_Wq7dLm3e";

// One environment variable set for a started process ("NAME", "value").
struct EnvVar
{
  std::string name;
  std::string value;
};

// Starts the program at path with the arguments (no shell) in the path's folder, with this process's
// environment less DMM_USER_ID and DMM_TOKEN, plus env. Logs "Trying to execute %s" with the quoted path
// and the arguments (one-time token values left out). The new process inherits no descriptor beyond the
// standard streams. On success its handle becomes the launcher process handle (replacing the previous
// one); on failure logs "Couldn't execute %s, error %d". An empty path logs
// "pravel::execute: no path provided". False on failure.
bool execute(const std::string &path, const std::vector<std::string> &args,
             const std::vector<EnvVar> &env = {});

// Restarts the launcher: launcher folder + executable path with "-dontrunpravel", "-background" when in
// background mode, "-currentdir" and the launcher folder; the DMM pair in the environment only when
// both are known. "Couldn't run gui app: path to executable is unknown" without an executable path.
bool run_gui_app();

// Starts a fresh copy of this program (the executable of the start of the run) with this run's tokens
// and "-postinstall". Credential tokens are handed on in the environment instead of the arguments.
bool run_post_install_instance();

// Takes the parent process as the launcher process when its image is the launcher executable.
bool open_parent_gui_process();
// The same check for any process id: the process must have started no later than this one (a younger
// process holds a reused id) and run the launcher executable. Logs as open_parent_gui_process.
bool open_gui_process(pid_t pid);

// Waits until the launcher process has ended (opening the parent first when no handle is held), then
// closes the handle. "Failed to obtain gui app process handle" and false when there is none; false
// also when the stop event (optional) ends the wait.
bool wait_for_gui_app(TsEvent *stop = nullptr);

// Creates launcher_restart.rq / pravel.failed (empty); "Failed to create file: %s" and false on failure.
bool notify_gui_restart();
bool notify_gui_failure();

// Removes launcher_restart.rq: 1 removed ("Removed file: %s"), 0 the delete failed ("Failed to remove
// file: %s"), 2 it did not exist ("File %s does not exist"); the lines name the file, not the path.
int remove_restart_request();

// The path of a file in the launcher folder.
std::string launcher_file(const char *name);
} // namespace pravel
