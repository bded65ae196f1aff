#include "hovlan/launcher/appInit.h"

#include "hovlan/launcher/commandLine.h"
#include "hovlan/launcher/dmmCredentials.h"
#include "hovlan/launcher/launcherConfig.h"

#include "engine2/baseUtil/caseTables.h"
#include "engine2/ioSys/dataBlock.h"
#include "engine2/osApiWrappers/basePath.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

namespace app
{
std::string resources_folder;
std::string game_folder;
std::string updater_folder;
std::string settings_path;

std::string page_path(const std::string &text)
{
  if (const std::string_view below = tsSysPathBelow(text, updater_folder); !below.empty())
    return tsSysPathJoinName(updater_folder, below);
  return tsPathInit(text);
}

bool init(int argc, char **argv)
{
  // A broken or missing settings file must not end the launcher; the page may store a value of another
  // type under an existing name.
  DataBlock::fatalIfFileMissing = false;
  DataBlock::fatalIfLoadFails = false;
  DataBlock::fatalIfWrongType = false;
  DataBlock::fatalIfParamMissing = false;
  DataBlock::allowTypeChangeOnSet = true;

  register_base_path("");
  init_case_tables();

  // The folder as the system names it: a '\\' in it is part of a name, never a separator.
  resources_folder = tsSysPathGetParent(tsGetExePath());
  game_folder = resources_folder;
  updater_folder = game_folder;

  store_command_line(argc, argv);
  hide_dmm_token(argc, argv);

  tsCreateFolderTree(updater_folder); // a failure is logged there; the launcher still starts
  settings_path = tsSysPathJoin(resources_folder, "settings.blk");
  if (!launcher_config.values) load_dist_settings();
  determine_dmm_user_id_and_token();
  return true;
}
} // namespace app
