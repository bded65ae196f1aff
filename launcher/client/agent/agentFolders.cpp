/*
 * Locates and creates the agent's folders, and shows the log folder in the desktop's file manager.
 * The data folder is the parent of the settings file, and the targets folder is built on it, so a
 * failure of the first also empties the second. Callers must check for an empty result.
 */
#include "agent/agentFolders.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/spawnProcess.h"
#include "hovlan/agentSupport/tsAgentPlaces.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsSysPath.h"

#include <glib.h>

std::string agent_data_folder()
{
  std::string settings;
  if (!tsAgentSettingsPath(settings)) return {};
  const std::string folder = tsSysPathGetParent(settings);
  if (!tsIsFolder(folder) && !tsCreateFolderTree(folder))
  {
    logdbg("Couldn't create folder %s", folder.c_str());
    return {};
  }
  return folder;
}

std::string agent_targets_folder()
{
  const std::string data = agent_data_folder();
  if (data.empty()) return {};
  const std::string folder = tsSysPathJoin(data, "targets");
  if (!tsIsFolder(folder) && !tsCreateFolderTree(folder)) return {};
  return folder;
}

void agent_open_log_folder()
{
  const char *log = get_log_file_path();
  if (!log || !*log) return;
  // Flushed first so that the user finds the latest lines in the file.
  flush_log_files();
  const std::string folder = tsSysPathGetParent(log);
  // Our own log folder is the one local address opened; the opener gets it as a file:// address.
  char *uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (!uri)
  {
    logdbg("Couldn't open %s", folder.c_str());
    return;
  }
  char *argv[] = {const_cast<char *>("xdg-open"), uri, nullptr};
  pid_t pid = 0;
  if (const int err = os_spawn_process("xdg-open", argv, nullptr, nullptr, true, pid))
    logdbg("Couldn't start xdg-open: error %d", err);
  else
    os_reap_process_later(pid);
  // Freed only after the spawn call, since argv points at this string.
  g_free(uri);
}
