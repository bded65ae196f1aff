// Game settings files edited by the page: BLK files of the user's values, with defaults from a
// settings pack, handed to the page as a data map and a parallel types map.
#pragma once

#include "hovlan/launcher/common/scriptValue.h"

#include <string>

namespace app
{
// Writes a page's settings map as a BLK text file: the types map (type codes, as the page got them from
// load_game_settings) guides the conversion of the data map (script_value_to_blk; values it cannot take
// are logged and left out). Written through a temporary file (save_blk_file). False, the file
// untouched and the failure kept as the last one (last_save_failure, logged "Warning: failed to save
// blk to file %s: %s"), when the file cannot be written, when either argument is not a map, or when the
// data map holds values and none could be taken.
bool save_blk(const ScriptValue &data, const ScriptValue &types, const std::string &path);

// Reads a game's settings for the page: the defaults are the settings pack's entry named by packUrl
// (app::get_settings_pack_file), the user's values come from the BLK file at path and are merged with the
// defaults (apply_blk_defaults). outData receives the values as a map, outTypes their type codes as a map
// of the same shape. A pack without the entry logs "Error: %s not found in the settings-pack.zip. Game
// settings will not work" (the URL) and gives false, leaving both outputs as they were. A user file that
// cannot be read logs "Warning: failed to load blk from file: %s. User game settings will be reset to
// default" and the defaults alone are used. UI thread.
bool load_game_settings(const std::string &path, const std::string &packUrl, ScriptValue &outData,
                        ScriptValue &outTypes);
} // namespace app
