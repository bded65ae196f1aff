// The launcher's own files in a game folder that is also the launcher's folder (the publisher's layout
// puts the game beside the launcher): what removes the files a game does not account for (the purify,
// the clean-up of unlisted files) asks here, so that it never takes the launcher, its pages, its
// self-updater, its agent, their logs, settings and markers along with the game's leftovers.
//
//   if (tsdFolderHoldsLauncher(game) && tsdIsLauncherFile(game, path)) keep(path);
#pragma once

#include <string>
#include <string_view>

// True when the folder holds a launcher: its program "hovlan" or its pages "scapp.zip", as a regular
// file (or a link to one), right in the folder. A launcher renamed by its self-updater still has its
// pages beside it.
bool tsdFolderHoldsLauncher(const std::string &folder);

// True when the system path below the launcher's folder is one of the launcher's own files: an entry of
// the folder that the installed launcher is made of (hovlan, scapp.zip, pageext/, tresk, vnagent and
// its icons, deployment.blk, dumpsend) or that the launcher, its self-updater or its agent write there
// (their log folders, settings.blk and every "settings.blk.*" beside it: the copies of unreadable
// settings and the temporary file of a save, the self-updater's update/ folder, package.blk and marker
// files), or anything below one of those folders. Names compare byte for byte, as the programs spell
// them. False for a path that is not below the folder.
bool tsdIsLauncherFile(std::string_view folder, std::string_view path);
