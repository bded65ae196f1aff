// The script functions that read and write the launcher's configuration, game settings files, the
// kept game manifest with the versions it tells, and settings packs.
#include "hovlan/launcher/LauncherWindow.h"
#include "hovlan/launcher/ZipFileSet.h"
#include "hovlan/launcher/appInit.h"
#include "hovlan/launcher/blkFileSave.h"
#include "hovlan/launcher/blkScriptValue.h"
#include "hovlan/launcher/gameSettings.h"
#include "hovlan/launcher/gameVersions.h"
#include "hovlan/launcher/launcherConfig.h"
#include "hovlan/launcher/parsedTsp.h"
#include "hovlan/launcher/settingsPack.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsUrl.h"
#include "tessor2/downloader/tsdTsp.h"

// Resolves a path the page gives: what page_path returns is kept when absolute and otherwise
// placed under updater_folder, so the result doesn't depend on the working directory. Loading and
// saving settings both go through here, so one relative name means the same file to both.
std::string page_file_path(const std::string &text)
{
  std::string path = app::page_path(text);
  return tsPathIsAbsolute(path) ? path : tsSysPathJoinName(app::updater_folder, path);
}

ScriptValue LauncherWindow::removeFile(const ScriptArgs &a)
{
  return tsDeleteFile(app::page_path(a[0].toString()));
}

// Gives the page the configuration values as a map, which stays empty while no values are loaded.
ScriptValue LauncherWindow::getConfig(const ScriptArgs &)
{
  LauncherConfig &config = app::launcher_config;
  ScriptValue values = ScriptValue::makeMap();
  if (!config.values) return values;
  // The conversion takes the types block by reference, so one has to exist before the pointer is
  // dereferenced. It stays in launcher_config and later calls reuse it.
  if (!config.types) config.types = std::make_unique<DataBlock>();
  blk_to_script_value(config.values.get(), values, *config.types);
  return values;
}

ScriptValue LauncherWindow::setConfig(const ScriptArgs &a)
{
  return app::set_config(a[0]);
}

ScriptValue LauncherWindow::setConfigValue(const ScriptArgs &a)
{
  return app::set_config_value(a[0].toString().c_str(), a[1]);
}

ScriptValue LauncherWindow::saveCurrentConfig(const ScriptArgs &)
{
  return app::save_config();
}

ScriptValue LauncherWindow::getSettingsNotice(const ScriptArgs &)
{
  return ScriptValue::string(app::settings_notice);
}

// The page passes the game first and the file second, the reverse of what load_game_settings
// takes. Both outputs travel back in one map, under "data" and "types".
ScriptValue LauncherWindow::loadSettingsBlk(const ScriptArgs &a)
{
  ScriptValue data, types;
  app::load_game_settings(page_file_path(a[1].toString()), a[0].toString(), data, types);
  ScriptValue settings = ScriptValue::makeMap();
  settings.set("data", std::move(data));
  settings.set("types", std::move(types));
  return settings;
}

ScriptValue LauncherWindow::saveBlk(const ScriptArgs &a)
{
  return app::save_blk(a[0], a[1], page_file_path(a[2].toString()));
}

// Without a recorded failure the result is false instead of a map, so the page must test it before
// reading "file" or "reason".
ScriptValue LauncherWindow::getLastSaveFailure(const ScriptArgs &)
{
  const app::SaveFailure *failure = app::last_save_failure();
  if (!failure) return false;
  ScriptValue result = ScriptValue::makeMap();
  result.set("file", ScriptValue::string(failure->file));
  result.set("reason", ScriptValue::string(failure->reason));
  return result;
}

ScriptValue LauncherWindow::getGameVersion(const ScriptArgs &a)
{
  // The lookup may read the manifest from disk again, which replaces the kept object, so the
  // pointer is used at once and not stored.
  const TsdTspData *manifest = app::current_tsp(a[0].toString());
  if (!manifest) return false;
  return ScriptValue::string(manifest->version, true);
}

ScriptValue LauncherWindow::getGameVersions(const ScriptArgs &a)
{
  const app::GameVersions versions = app::game_versions(a[0].toString());
  // A version that isn't known arrives as an empty string and reaches the page as false, so it
  // can't be taken for a version text.
  const auto version = [](const std::string &text)
  { return text.empty() ? ScriptValue(false) : ScriptValue::string(text, true); };
  ScriptValue result = ScriptValue::makeMap();
  result.set("installed", version(versions.installed));
  result.set("fetching", version(versions.fetching));
  return result;
}

ScriptValue LauncherWindow::getSettingsPackProtocolVersion(const ScriptArgs &a)
{
  // "0" is the answer whenever the pack or its entry can't be read, or the entry is empty.
  ScriptValue version = ScriptValue::string("0", true);
  std::string url = a[0].toString();
  // The second argument goes directly before the file name with no separator added: "cfg/" asks
  // for the entry "cfg/plugin-protocol-version.txt".
  tsUrlAppend(url, "#" + a[1].toString() + "plugin-protocol-version.txt");
  logdbg("Loading plugin protocol version from: %s", url.c_str());
  ZipFileSet pack;
  // The stream belongs to pack, so its bytes are copied into a string before pack goes out of
  // scope. The size is passed along because the data need not end in a null character.
  if (MemGeneralLoadCB *entry = app::get_settings_pack_file(url, pack); entry && entry->size() > 0)
    version = ScriptValue::string(
        std::string(reinterpret_cast<const char *>(entry->data()), size_t(entry->size())), true);
  return version;
}
