#include "agent/agentFolders.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/tsDesktopEntry.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"

std::string agent_data_folder()
{
  const std::string home = tsXdgDataHome();
  if (home.empty())
  {
    logdbg("Couldn't get the user's data folder");
    return {};
  }
  const std::string folder = tsPathJoin(home, "Vornak/VnAgent");
  if (!tsIsFolder(folder) && !tsCreateFolderTree(folder))
  {
    logdbg("Couldn't create folder %s", folder.c_str());
    return {};
  }
  return folder;
}
