#include "agent/agentFolders.h"

#include "engine2/kernel/debug.h"
#include "hovlan/agentSupport/tsAgentPlaces.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"

std::string agent_data_folder()
{
  std::string settings;
  if (!tsAgentSettingsPath(settings)) return {};
  const std::string folder = tsPathGetParent(settings);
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
  const std::string folder = tsPathJoin(data, "targets");
  if (!tsIsFolder(folder) && !tsCreateFolderTree(folder)) return {};
  return folder;
}
