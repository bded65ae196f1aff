// What the page tells the player of the game's versions: the one installed, and the one being
// fetched apart from it. The kept manifest (parsedTsp.h) names the version the game folder is meant
// to hold; the download job's status file beside it tells whether every file of it is in place.
//
//   app::GameVersions v = app::game_versions("galeward");
//   // v.installed "1.0.5", v.fetching "": the game is complete
//   // v.installed "", v.fetching "1.0.5": a first installation not finished yet
#pragma once

#include <string>

namespace app
{
struct GameVersions
{
  std::string installed; // empty: no version is completely installed
  std::string fetching;  // empty: nothing is missing
};

// The versions for the game whose manifest the page names (current_tsp's rules). Without a manifest
// both are empty. When the status file of the manifest's project (tsUpdaterStatusBlkPath) is at least
// as new as the manifest and lists its every file complete or left out, the manifest's version is
// installed. Otherwise that version is being fetched, and the installed one is the previous manifest's
// (<stem>_old.tsp, left by the download that replaced it) when it can be read and names another
// version. UI thread.
GameVersions game_versions(const std::string &name);
} // namespace app
