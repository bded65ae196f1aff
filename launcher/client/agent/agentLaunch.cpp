/*
 * Starts launchers and reports how that went. runLauncher builds the argument vector and a
 * filtered environment, spawns the process, hands it over for reaping and counts the outcome as a
 * metric. Failures pass through one errno table that supplies both the logged code and the
 * metric's name. AgentApp::runLauncherInteractive wraps this for the user: it asks first when game
 * processes are running, and shows a box when the start fails.
 */
#include "agent/agentLaunch.h"
#include "agent/agentApp.h"
#include "agent/agentLocale.h"
#include "agent/agentMetric.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/messageBox.h"
#include "engine2/osApiWrappers/spawnProcess.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

extern char **environ;

namespace
{
// The environment of a started launcher: no DMM credentials ever reach it (they belong to the launcher
// the player started), and a background start takes no activation of this session's desktop.
std::vector<std::string> launcher_environment(bool interactive)
{
  std::vector<std::string> env;
  for (char **e = environ; e && *e; ++e)
  {
    const std::string_view entry(*e);
    if (entry.substr(0, 4) == "DMM_") continue;
    // The '=' is part of each comparison, so a variable whose name merely begins the same way is
    // kept.
    if (!interactive && (entry.substr(0, 21) == "XDG_ACTIVATION_TOKEN=" || entry.substr(0, 19) == "DESKTOP_STARTUP_ID="))
      continue;
    env.emplace_back(entry);
  }
  return env;
}

// Builds the null-terminated array that exec-style calls expect. The pointers lead into the
// strings of texts, so that vector must stay alive and unchanged while the array is in use.
std::vector<char *> pointers(std::vector<std::string> &texts)
{
  std::vector<char *> out;
  for (std::string &t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

struct LaunchError
{
  int err;
  int code;
  const char *name;
};
// Searched by errno; EACCES and EPERM deliberately share one code and name, so a log line with 5
// does not tell them apart.
constexpr LaunchError kLaunchErrors[] = {
    {ENOENT, 2, "ERROR_FILE_NOT_FOUND"}, {ENOTDIR, 3, "ERROR_PATH_NOT_FOUND"}, {ENOEXEC, 11, "ERROR_BAD_FORMAT"},
    {EACCES, 5, "SE_ERR_ACCESSDENIED"},  {EPERM, 5, "SE_ERR_ACCESSDENIED"},    {ENOMEM, 8, "SE_ERR_OOM"},
};

const LaunchError *find_error(int err)
{
  for (const LaunchError &e : kLaunchErrors)
    if (e.err == err) return &e;
  return nullptr;
}

// ENOENT, for example, counts "run.error.ERROR_FILE_NOT_FOUND" for the target and logs "Running
// error 2".
void report_failure(const AgentTarget &target, int err)
{
  const std::string event = std::string("run.error.") + agent_launch_error_name(err);
  agent_send_metric(agent_target_metric_name(target, event.c_str()).c_str());
  logdbg("Running error %d", agent_launch_error_code(err));
}
} // namespace

int agent_launch_error_code(int err)
{
  const LaunchError *e = find_error(err);
  return e ? e->code : err;
}

const char *agent_launch_error_name(int err)
{
  const LaunchError *e = find_error(err);
  return e ? e->name : "UNKNOWN";
}

TsSysPathSet agent_launcher_own_images(const std::string &execute)
{
  TsSysPathSet own;
  own.insert(tsGetDevicePath(execute));
  const std::string folder = tsSysPathGetParent(execute);
  for (const char *helper : {"tresk", "dumpsend"}) own.insert(tsGetDevicePath(tsSysPathJoin(folder, helper)));
  // An empty entry would match a scanned image whose path is empty and hide it from the warning.
  own.erase(std::string());
  return own;
}

std::string agent_text_with_path(const char *key, const std::string &path)
{
  return std::string(agent_text(key)) + "\n" + path;
}

// With params `--lang "en us"` and bg_parameter `-quiet`, a background start gives four arguments:
// the path, `--lang`, `en us` and `-quiet`. bg_parameter is appended whole, so spaces in it do not
// split it. On false, argv holds just the path.
bool agent_launcher_argv(const AgentTarget &target, bool interactive, std::vector<std::string> &argv)
{
  argv.assign(1, target.execute);
  // g_shell_parse_argv treats an empty string as an error, so a target without params must bypass
  // it.
  if (!target.params.empty())
  {
    gchar **parsed = nullptr;
    gint count = 0;
    if (!g_shell_parse_argv(target.params.c_str(), &count, &parsed, nullptr)) return false;
    for (gint i = 0; i < count; i++) argv.emplace_back(parsed[i]);
    g_strfreev(parsed);
  }
  if (!interactive && !target.bg_parameter.empty()) argv.push_back(target.bg_parameter);
  return true;
}

bool runLauncher(const AgentTarget &target, bool interactive, std::function<void(int status)> onEnd)
{
  // This joined string serves the log line alone; the process gets the separately built argv.
  std::string parameters = target.params;
  if (!interactive && !target.bg_parameter.empty()) parameters += " " + target.bg_parameter;
  logdbg("Running \"%s\" %s", target.execute.c_str(), parameters.c_str());

  std::vector<std::string> argv;
  if (!agent_launcher_argv(target, interactive, argv))
  {
    logdbg("Couldn't parse parameters %s", target.params.c_str());
    // No system call failed here, so 0 is passed, which the table does not hold: the metric ends
    // in "UNKNOWN" and the logged code is 0.
    report_failure(target, 0);
    return false;
  }
  std::vector<std::string> env = launcher_environment(interactive);
  std::vector<char *> argvp = pointers(argv), envp = pointers(env);
  const std::string folder = tsSysPathGetParent(target.execute);
  pid_t pid = 0;
  if (const int err = os_spawn_process(target.execute.c_str(), argvp.data(), envp.data(), folder.c_str(), false,
                                       pid, true))
  {
    report_failure(target, err);
    return false;
  }
  // onEnd is handed over only once the process exists; the failure returns above drop it uncalled,
  // so callers must act on false themselves.
  os_reap_process_later(pid, std::move(onEnd));
  agent_send_metric(agent_target_metric_name(target, "run.success").c_str());
  return true;
}

// A running game leads to a question, and declining it ends the call without a start. A successful
// start is silent; a missing executable and a failed start each get their own text in the closing
// box.
void AgentApp::runLauncherInteractive(const std::string &folder, const AgentTarget &entry, AgentWindow *owner)
{
  const char *caption = agent_text("settings/name");
  // No owner window: the box goes on top of everything and takes the focus.
  GtkWidget *ownerWindow = owner ? owner->widget() : nullptr;
  const int flags = (ownerWindow ? 0 : GUI_MB_TOPMOST | GUI_MB_FOREGROUND) | GUI_MB_ICON_WARNING;
  TsSysPathSet running;
  if (!findRunningGameProcesses(&folder, &running))
  {
    std::string text = std::string(agent_text("mb/running")) + "\n\n";
    const TsSysPathSet own = agent_launcher_own_images(entry.execute);
    // Stays false when the scan found nothing but the launcher's own programs, for example only
    // "tresk"; the start then goes ahead without a question.
    bool warn = false;
    for (const std::string &image : running)
      if (!own.count(image))
      {
        warn = true;
        text += tsSysPathGetFileName(image) + "\n";
      }
    text += std::string("\n") + agent_text("mb/running_warn") + "\n" + agent_text("mb/running_ask");
    // No box (no display) counts as Cancel: nothing starts unasked.
    if (warn && os_message_box(text.c_str(), caption, flags | GUI_MB_OK_CANCEL, ownerWindow) != GUI_MB_BUTTON_1)
      return;
  }
  std::string text;
  if (tsPathExists(entry.execute))
  {
    if (runLauncher(entry, true)) return;
    text = agent_text_with_path("mb/launcher_error", entry.execute);
  }
  else
    text = agent_text_with_path("mb/launcher_lost", entry.execute);
  os_message_box(text.c_str(), caption, flags | GUI_MB_OK, ownerWindow);
}
