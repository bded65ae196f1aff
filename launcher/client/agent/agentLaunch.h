// Starting a game's launcher: in the background from the check cycle, or guarded from a menu or the
// settings window (AgentApp::runLauncherInteractive).
#pragma once

#include "agent/agentTarget.h"

#include "tessor2/base/tsSysPath.h"

#include <functional>
#include <string>
#include <vector>

// Starts the target's launcher: the argument vector is the launcher's path, the target's params split
// as a shell would (never run by one) and, for a background start, its bg_parameter; it runs in the
// launcher's folder in a session of its own, with this process's environment less the DMM variables
// (and, for a background start, less XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID), and is reaped when it
// ends (os_reap_process_later), onEnd then getting its wait status on the reaping thread. Logs
// "Running %s %s"; counts "run.success" or "run.error.<name>" (agent_launch_error_name) and logs
// "Running error %d". True when it started. Any thread.
bool runLauncher(const AgentTarget &target, bool interactive, std::function<void(int status)> onEnd = {});

// The argument vector runLauncher uses; false when params cannot be split (unbalanced quotes).
bool agent_launcher_argv(const AgentTarget &target, bool interactive, std::vector<std::string> &argv);

// The failure's code and name: ENOENT 2 "ERROR_FILE_NOT_FOUND", ENOTDIR 3 "ERROR_PATH_NOT_FOUND",
// ENOEXEC 11 "ERROR_BAD_FORMAT", EACCES and EPERM 5 "SE_ERR_ACCESSDENIED", ENOMEM 8 "SE_ERR_OOM"; any
// other error number (and 0, params that cannot be split) keeps its number and is "UNKNOWN".
int agent_launch_error_code(int err);
const char *agent_launch_error_name(int err);

// The launcher's own programs, which are no running game to warn of: the launcher at execute and its
// helpers beside it, the self-updater "tresk" and the crash-report sender "dumpsend" (a game update
// never stops them). Device forms (tsGetDevicePath), as process scans give the images.
TsSysPathSet agent_launcher_own_images(const std::string &execute);

// The LOCALE text of the key, a line break and the path.
std::string agent_text_with_path(const char *key, const std::string &path);
