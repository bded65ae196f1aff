// The launcher configuration: defaults from settings.dist.blk inside scapp.zip, the user's values from
// settings.blk, merged; read and changed by the page script on the UI thread.
//
// Worker threads never read the live trees (the page can replace them at any moment): they get a
// snapshot the UI thread takes for them (download_config_snapshot for the download job,
// language_snapshot for background updates).
#pragma once

#include "hovlan/launcher/common/scriptValue.h"

#include <memory>
#include <optional>
#include <string>

class DataBlock;

// The configuration trees. UI thread only.
struct LauncherConfig
{
  // The configuration values; null until app::init (app::load_dist_settings) and after app::free_config.
  std::unique_ptr<DataBlock> values;
  // One int parameter per value parameter holding its BLK type code, in the same block structure.
  // Empty until the page first reads the configuration (blk_to_script_value rebuilds it on each read);
  // until then values cannot be written (set_config_value and set_config refuse them).
  std::unique_ptr<DataBlock> types;
};

namespace app
{
// The launcher's configuration.
extern LauncherConfig launcher_config;

// What the player is told of the settings file when it could not be read: where it went and why
// (TsSettingsLoad::message); empty when it was read or missing. Set by load_dist_settings, cleared by
// free_config. UI thread.
extern std::string settings_notice;

// (Re)loads the configuration: the defaults from the entry settings.dist.blk of scapp.zip in
// resources_folder ("Error: settings.dist.blk not found! scapp.zip is absent or corrupted" when there is
// none: no defaults), the user's values from settings_path (a missing or empty file leaves them empty:
// an empty file is what save_config writes for a configuration without a value), the defaults merged
// into them (apply_blk_defaults), and a new, empty types tree. A settings file that exists but cannot
// be read (not BLK, not a regular file, unreadable) is moved aside beside it
// ("settings.blk.unreadable-<date>_<time>", tsLoadSettingsBlk) before anything can be saved over it, or,
// when it cannot be moved, kept from every save; settings_notice and the log say so, and the
// configuration is the defaults.
void load_dist_settings();

// Writes the configuration values to settings_path as BLK text (save_blk_file: through a temporary
// file). False, with "Warning: tried to save config, that hasn't been initialized" when there is no
// configuration, or "Warning: failed to save blk to file %s: %s" (the file and why) when the file cannot
// be written; either is the last save failure then (last_save_failure).
bool save_config();

// The page's setConfig: the map becomes the configuration (script_value_to_blk, guided by the types
// tree): what the map does not name is gone, so a page drops a value by leaving it out. The map is
// written into a new configuration, which takes the place of the old one only when every element was
// taken; false, with the configuration unchanged, for a value that is not a map, an element without a
// recorded type, a name BLK cannot store or a value its type cannot hold, before the configuration
// exists, and while the page has not read a configuration that holds anything (no types are recorded
// then: the map would empty it). UI thread.
bool set_config(const ScriptValue &value);

// Sets one configuration value from the page. The path names the parameter below the root, sub-blocks
// separated by '/' ("download/seed"); each sub-block must exist in both the values and the types tree
// (else "Warning: tried to set '%s' to launcher config, but there is no subblock '%s' in either config or
// types datablock" with the path and the component). The parameter is set by set_blk_param_by_type with
// the type the types tree records; no recorded type (the block logs its missing-parameter error), or an
// unsupported one, sets nothing and gives false. False also for an empty path and before the
// configuration exists ("Warning: tried to set '%s' to launcher config, but it hadn't been initialized
// yet"). Nothing is saved to disk here.
bool set_config_value(const char *path, const ScriptValue &value);

// Frees both configuration trees and settings_notice (shutdown).
void free_config();

// A copy of the configuration's first top-level sub-block of the name, as a tree of its own (its
// parameters and sub-blocks), which the caller may hand to another thread; null when the configuration
// or the block does not exist. UI thread.
std::unique_ptr<DataBlock> config_block_snapshot(const char *name);

// The `download` block for the download job (config_block_snapshot("download")).
std::unique_ptr<DataBlock> download_config_snapshot();

// The configuration's top-level string `language` for background updates, read with the strict getter:
// when it is missing or not a string, the block logs its error and there is none. UI thread.
std::optional<std::string> language_snapshot();
} // namespace app
