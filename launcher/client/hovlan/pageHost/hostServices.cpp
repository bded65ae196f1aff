/*
 * Starts the self-updater and tells the page when marker files appear in the program folder.
 * start_self_updater() checks the page's arguments, spawns the child and leaves its end to a GLib
 * child watch. MarkerWatcher keeps one page function per marker name and calls it through fire(),
 * either from watch() when the file already exists or from the folder monitor's signal. Child
 * exits and file changes are both delivered by the GLib main loop, so nothing is reported while it
 * isn't running.
 */
#include "hovlan/pageHost/internal/hostServices.h"

#include "hovlan/launcher/common/handoverContract.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/spawnProcess.h"
#include "tessor2/base/tsSysPath.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <vector>

extern char **environ;

namespace
{
// The status is the raw wait status, not the exit code: on Linux an exit with code 1 is logged as
// 256.
void on_self_updater_ended(GPid pid, gint status, gpointer)
{
  logdbg("Self-updater (pid %d) ended, status %d", int(pid), status);
  g_spawn_close_pid(pid);
}
} // namespace

// True means the process was spawned, not that it succeeded; pid is written only then. With no env
// provider the child gets this process's own environment.
bool start_self_updater(const std::string &programFolder, const ScriptValue &args,
                        const EnvironmentProvider &env, pid_t *pid)
{
  if (!args.isArray())
  {
    logdbg("Couldn't start the self-updater: the arguments are not an array");
    return false;
  }
  const std::string path = tsSysPathJoin(programFolder, "tresk");
  std::vector<std::string> argv{path};
  for (const ScriptValue &item : args.items())
  {
    std::string text = item.toString();
    if (handover::is_credential_arg(text))
    {
      // The value stays out of the log; the self-updater reads credentials from its environment.
      logdbg("Refused to start the self-updater: argument %d carries a DMM credential", int(argv.size()));
      // The path already fills argv[0], so argv.size() is the refused argument's position counted
      // from 1: for the second item it is 2.
      return false;
    }
    argv.push_back(std::move(text));
  }
  if (access(path.c_str(), X_OK) != 0)
  {
    logdbg("Couldn't start the self-updater %s, error %d", path.c_str(), errno);
    return false;
  }
  std::vector<char *> argp;
  // These pointers lead into argv's strings, so argv must stay unchanged until the spawn returns.
  for (std::string &a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> envStrings;
  std::vector<char *> envp;
  char *const *envArg = environ;
  if (env)
  {
    // envStrings owns the text that envp points to, and so has to outlive the spawn call.
    envStrings = env();
    for (std::string &e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    envArg = envp.data();
  }
  std::string shown;
  for (size_t i = 1; i < argv.size(); i++) shown += (i > 1 ? " " : "") + argv[i];
  logdbg("Starting the self-updater: \"%s\" %s", path.c_str(), shown.c_str());
  pid_t child = -1;
  if (int err = os_spawn_process(path.c_str(), argp.data(), envArg, programFolder.c_str(), false, child))
  {
    logdbg("Couldn't start the self-updater %s, error %d", path.c_str(), err);
    return false;
  }
  // It stays this process's child (it waits for the launcher to quit); the UI loop reaps it.
  g_child_watch_add(child, on_self_updater_ended, nullptr);
  if (pid) *pid = child;
  return true;
}

MarkerWatcher::MarkerWatcher(std::string folder, PageHost &host) : folder_(std::move(folder)), host_(host) {}

MarkerWatcher::~MarkerWatcher()
{
  if (monitor_)
  {
    // The signal carries this object as its data, so it is disconnected before the object goes,
    // even if something else still holds the monitor.
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
}

// Names come from the page and are joined to the folder's path; this exact match keeps remove()
// from unlinking other files.
bool MarkerWatcher::isMarker(const std::string &name)
{
  return name == handover::RESTART_REQUEST_FILE || name == handover::FAILED_MARKER_FILE;
}

bool MarkerWatcher::watch(const std::string &name, const ScriptValue &function)
{
  if (!isMarker(name) || !function.isFunction()) return false;
  // One monitor, made on the first watch, serves both names; if it can't be made, the next watch()
  // tries again.
  if (!monitor_)
  {
    GFile *dir = g_file_new_for_path(folder_.c_str());
    GError *err = nullptr;
    monitor_ = g_file_monitor_directory(dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, &err);
    g_object_unref(dir);
    if (!monitor_)
    {
      logdbg("Couldn't watch %s: %s", folder_.c_str(), err->message);
      g_error_free(err);
      return false;
    }
    g_signal_connect(monitor_, "changed", G_CALLBACK(onChanged), this);
  }
  auto it = functions_.find(name);
  if (it != functions_.end()) host_.release(it->second);
  functions_[name] = function;
  // The monitor is connected before this check, so a marker created in between isn't missed,
  // though it may be reported twice.
  if (access(tsSysPathJoin(folder_, name).c_str(), F_OK) == 0) fire(name);
  return true;
}

// True only if this call deleted the file. The page's function stays registered, so the marker's
// next appearance calls it again.
bool MarkerWatcher::remove(const std::string &name)
{
  if (!isMarker(name)) return false;
  const std::string path = tsSysPathJoin(folder_, name);
  if (unlink(path.c_str()) == 0)
  {
    logdbg("Removed file: %s", name.c_str());
    return true;
  }
  if (errno != ENOENT) logdbg("Failed to remove file: %s", name.c_str());
  return false;
}

void MarkerWatcher::fire(const std::string &name)
{
  auto it = functions_.find(name);
  if (it != functions_.end()) host_.invoke(it->second, {ScriptValue::string(name)});
}

void MarkerWatcher::onChanged(GFileMonitor *, GFile *file, GFile *other, GFileMonitorEvent event,
                              gpointer data)
{
  auto *self = static_cast<MarkerWatcher *>(data);
  // A marker appears when it is created, or when a file is renamed to its name or moved in.
  GFile *appeared = nullptr;
  // For a rename, file is the old name and other the new one: renaming a temporary file to a
  // marker fires, renaming a marker away does not.
  if (event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_MOVED_IN)
    appeared = file;
  else if (event == G_FILE_MONITOR_EVENT_RENAMED)
    appeared = other;
  if (!appeared) return;
  gchar *base = g_file_get_basename(appeared);
  std::string name = base ? base : "";
  g_free(base);
  if (isMarker(name)) self->fire(name);
}
