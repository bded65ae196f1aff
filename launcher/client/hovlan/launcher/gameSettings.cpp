#include "hovlan/launcher/gameSettings.h"

#include "hovlan/launcher/ZipFileSet.h"
#include "hovlan/launcher/blkDefaults.h"
#include "hovlan/launcher/blkFileSave.h"
#include "hovlan/launcher/blkScriptValue.h"
#include "hovlan/launcher/settingsPack.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"
#include "tessor2/base/tsBlkFile.h"

namespace app
{
bool save_blk(const ScriptValue &data, const ScriptValue &types, const std::string &path)
{
  // Anything but two maps would write an empty file over the player's settings.
  if (!data.isMap() || !types.isMap())
  {
    refuse_save(path, "the settings to save are not a map");
    return false;
  }
  DataBlock typesBlk;
  script_value_to_blk(types, &typesBlk, nullptr); // every type code is an int
  DataBlock dataBlk;
  // Values the file cannot take are logged and left out; the others are saved.
  script_value_to_blk(data, &dataBlk, &typesBlk);
  if (data.size() > 0 && dataBlk.paramCount() == 0 && dataBlk.blockCount() == 0)
  {
    refuse_save(path, "none of the settings could be stored");
    return false;
  }
  return save_blk_file(dataBlk, path);
}

bool load_game_settings(const std::string &path, const std::string &packUrl, ScriptValue &outData,
                        ScriptValue &outTypes)
{
  DataBlock defaults;
  DataBlock user;
  ZipFileSet pack;
  MemGeneralLoadCB *stream = get_settings_pack_file(packUrl, pack);
  if (!stream)
  {
    logdbg("Error: %s not found in the settings-pack.zip. Game settings will not work", packUrl.c_str());
    return false;
  }
  defaults.loadFromStream(*stream, packUrl.c_str());
  if (!tsLoadBlkFile(user, path))
  {
    logdbg("Warning: failed to load blk from file: %s. User game settings will be reset to default",
           path.c_str());
    user.reset(); // nothing of a half-read file stays
  }
  apply_blk_defaults(&user, &defaults);

  DataBlock dataTypes;
  blk_to_script_value(&user, outData, dataTypes);
  DataBlock typesOfTypes; // only needed as the second call's output
  blk_to_script_value(&dataTypes, outTypes, typesOfTypes);
  return true;
}
} // namespace app
