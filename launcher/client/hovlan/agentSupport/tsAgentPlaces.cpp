#include "hovlan/agentSupport/tsAgentPlaces.h"

#include "tessor2/base/tsDesktopEntry.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsWinError.h"
#include "vnfs/folderTree.h"

namespace
{
bool below_data_folder(const char *relative, std::string &path)
{
  std::string data;
  if (!tsGetLocalAppDataFolder(data)) return false;
  path = tsSysPathJoin(data, relative);
  return true;
}
} // namespace

bool tsGetLocalAppDataFolder(std::string &path)
{
  const std::string data = tsXdgDataHome();
  if (data.empty())
  {
    tsLog("Couldn't get local AppData folder, error %d", int(TS_ERROR_PATH_NOT_FOUND));
    return false;
  }
  // The XDG base folders are the user's own: made 0700, so no other user can read or change them.
  if (!vnfs::make_folder_tree(data, 0700))
  {
    tsLog("Couldn't get local AppData folder, error %d", tsLastWinError(data.c_str()));
    return false;
  }
  // The folder as the environment names it: a '\\' there is part of a folder's name.
  path = tsSysPathInit(data);
  return true;
}

bool tsAgentTargetsFolder(std::string &path)
{
  return below_data_folder("Vornak/VnAgent/targets", path);
}

bool tsAgentSettingsPath(std::string &path)
{
  return below_data_folder("Vornak/VnAgent/vnagent.blk", path);
}

bool tsAgentInstallFolder(std::string &path)
{
  return below_data_folder("Vornak/Program Files (x86)/VnAgent", path);
}
