#include "hovlan/launcher/launcherConfig.h"

#include "hovlan/launcher/ZipFileSet.h"
#include "hovlan/launcher/appInit.h"
#include "hovlan/launcher/blkDefaults.h"
#include "hovlan/launcher/blkFileSave.h"
#include "hovlan/launcher/blkScriptValue.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"
#include "tessor2/base/tsBlkFile.h"
#include "tessor2/base/tsSettingsBlk.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsString.h"

namespace
{
// A copy of the block as a tree of its own (its parameters and sub-blocks, with a name map of its own):
// a copy sharing the source's name map would still be touched through the source.
std::unique_ptr<DataBlock> own_copy(const DataBlock &block)
{
  auto copy = std::make_unique<DataBlock>();
  copy->setParamsFrom(&block);
  for (int i = 0; i < block.blockCount(); i++) copy->addNewBlock(block.getBlock(i));
  return copy;
}
} // namespace

namespace app
{
LauncherConfig launcher_config;
std::string settings_notice;

void load_dist_settings()
{
  ZipFileSet pages(tsSysPathJoin(resources_folder, "scapp.zip"));
  DataBlock defaults;
  if (MemGeneralLoadCB *dist = pages.get("settings.dist.blk"))
    defaults.loadFromStream(*dist, "settings.dist.blk");
  else
    logdbg("Error: settings.dist.blk not found! scapp.zip is absent or corrupted");

  launcher_config.values = std::make_unique<DataBlock>();
  // A broken file leaves no half of its values behind, and is kept aside for the player. An empty one
  // is what save_config writes for a configuration without a value (no defaults, say): no settings.
  settings_notice = tsLoadSettingsBlk(*launcher_config.values, settings_path, &tsLoadBlkFile,
                                      TsEmptySettingsFile::NoSettings)
                        .message();
  if (!settings_notice.empty()) logdbg("%s", settings_notice.c_str());
  apply_blk_defaults(launcher_config.values.get(), &defaults);
  launcher_config.types = std::make_unique<DataBlock>();
}

bool save_config()
{
  if (!launcher_config.values)
  {
    logdbg("Warning: tried to save config, that hasn't been initialized");
    refuse_save(settings_path, "the settings were never read");
    return false;
  }
  return save_blk_file(*launcher_config.values, settings_path);
}

bool set_config(const ScriptValue &value)
{
  if (!launcher_config.values || !launcher_config.types)
  {
    logdbg("Warning: tried to set launcher config, but it hadn't been initialized yet");
    return false;
  }
  const DataBlock &types = *launcher_config.types;
  // Written into a new configuration: it takes the old one's place only when every element was taken.
  auto changed = std::make_unique<DataBlock>();
  if (!script_value_to_blk(value, changed.get(), &types))
  {
    logdbg("Warning: the page's configuration was not taken; the configuration stays as it was");
    return false;
  }
  // The page's getConfig records a type for every value and block of the configuration: with none
  // recorded the page never read it, and its empty map was not made from it.
  if (types.paramCount() == 0 && types.blockCount() == 0 &&
      (launcher_config.values->paramCount() > 0 || launcher_config.values->blockCount() > 0))
  {
    logdbg("Warning: tried to set launcher config before reading it; the configuration stays as it was");
    return false;
  }
  launcher_config.values = std::move(changed);
  return true;
}

bool set_config_value(const char *path, const ScriptValue &value)
{
  if (!path || !*path) return false;
  DataBlock *values = launcher_config.values.get();
  const DataBlock *types = launcher_config.types.get();
  if (!values || !types)
  {
    logdbg("Warning: tried to set '%s' to launcher config, but it hadn't been initialized yet", path);
    return false;
  }
  const std::vector<std::string> parts = tsSplitBy(path, "/");
  if (parts.empty()) return false;
  for (size_t i = 0; i + 1 < parts.size(); i++)
  {
    const char *component = parts[i].c_str();
    values = values->getBlockByName(values->getNameId(component));
    types = types ? types->getBlockByName(types->getNameId(component)) : nullptr;
    if (!values || !types)
    {
      logdbg(
          "Warning: tried to set '%s' to launcher config, but there is no subblock '%s' in either config or "
          "types datablock",
          path, component);
      return false;
    }
  }
  const char *name = parts.back().c_str();
  return set_blk_param_by_type(values, name, types->getInt(name), value);
}

void free_config()
{
  launcher_config.values.reset();
  launcher_config.types.reset();
  settings_notice.clear();
}

std::unique_ptr<DataBlock> config_block_snapshot(const char *name)
{
  if (!launcher_config.values) return nullptr;
  const DataBlock *block = launcher_config.values->getBlockByName(launcher_config.values->getNameId(name));
  if (!block) return nullptr;
  // A tree of its own: the UI thread goes on changing the configuration and its name map.
  return own_copy(*block);
}

std::unique_ptr<DataBlock> download_config_snapshot()
{
  return config_block_snapshot("download");
}

std::optional<std::string> language_snapshot()
{
  if (!launcher_config.values) return std::nullopt;
  const char *language = launcher_config.values->getStr("language");
  if (!language) return std::nullopt;
  return std::string(language);
}
} // namespace app
