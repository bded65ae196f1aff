// Services the host gives its app pages beyond the launcher's natives: starting the self-updater
// and watching the two marker files through which it talks to the launcher.
#pragma once

#include "hovlan/pageHost/PageHost.h"

#include <gio/gio.h>
#include <sys/types.h>

#include <map>
#include <string>

// Starts the self-updater, the program "tresk" in programFolder (never another), as a child of this
// process in that folder, with args (an array; each item's text is one argument) and the
// environment env gives (this process's when empty). An argument in the DMM credential form is
// refused (its value never logged): credentials reach the self-updater in its environment. The
// child is reaped by the UI loop when it ends. True when it started (its id in pid).
bool start_self_updater(const std::string &programFolder, const ScriptValue &args,
                        const EnvironmentProvider &env, pid_t *pid = nullptr);

// Watches the launcher folder for the marker files of the self-updater (launcher_restart.rq,
// pravel.failed) and calls the page's function of a marker, with the marker's name, whenever the
// marker appears. UI thread (the folder monitor runs in its main loop).
class MarkerWatcher
{
public:
  MarkerWatcher(std::string folder, PageHost &host);
  ~MarkerWatcher();
  MarkerWatcher(const MarkerWatcher &) = delete;
  MarkerWatcher &operator=(const MarkerWatcher &) = delete;

  // Sets the function of a marker (the previous one is released); it is called at once when the
  // marker exists already. False for another name or a value that is not a function.
  bool watch(const std::string &name, const ScriptValue &function);

  // Deletes the marker file; true when it existed and is gone. False for another name.
  bool remove(const std::string &name);

  // True for the names of the two markers.
  static bool isMarker(const std::string &name);

private:
  static void onChanged(GFileMonitor *monitor, GFile *file, GFile *other, GFileMonitorEvent event,
                        gpointer self);
  void fire(const std::string &name);

  std::string folder_;
  PageHost &host_;
  GFileMonitor *monitor_ = nullptr;
  std::map<std::string, ScriptValue> functions_;
};
