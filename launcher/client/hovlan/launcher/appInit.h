// The launcher's application state: its folders, and app::init, which builds the whole state
// (folders, command line, configuration, DMM credentials) once during start-up.
#pragma once

#include <string>

namespace app
{
// The executable's folder: holds scapp.zip and settings.blk. Empty until app::init.
extern std::string resources_folder;
// The same folder: the one the page reads as the game folder and registers for background updates.
extern std::string game_folder;
// The same folder: the game folder of the updater driver and the base of relative settings-file paths;
// created by app::init when missing.
extern std::string updater_folder;
// resources_folder joined with "settings.blk": the user's configuration file.
extern std::string settings_path;

// A path the page names. The page makes paths from the folders it is given (getGameFolder,
// getResourcesFolder: all one folder) and names in the library's form: one that begins with
// updater_folder and a '/' keeps that folder as the system names it (a '\\' there is part of a
// name) and reads the rest as a library name ('\\' a separator); any other is a library path
// (tsPathInit).
std::string page_path(const std::string &text);

// Builds the application state, in this order: BLK problems are no longer fatal and a set may change
// a parameter's type (DataBlock switches); the empty base path of the engine file layer and the case
// tables; the three folders from the executable's path; commandLine as a copy of argv[0..argc) unless
// it exists, after which the DMM token's value is wiped from argv itself (app::hide_dmm_token);
// the updater folder is created when missing; settings_path; the configuration unless it exists
// (app::load_dist_settings); the DMM credentials (app::determine_dmm_user_id_and_token). UI thread,
// once, during start-up. Always true.
bool init(int argc, char **argv);
} // namespace app
