// What the page tells the player of the game's versions: the one installed, and the one being
// fetched apart from it. The kept manifest (parsedTsp.h) names the version the game folder is meant
// to hold; the download job's status file beside it tells the version the game was last whole at.
//
//   app::GameVersions v = app::game_versions("galeward");
//   // v.installed "1.0.5", v.fetching "": the game is whole, or its files are being checked or repaired
//   // v.installed "", v.fetching "1.0.5": a first installation not finished yet
//   // v.installed "1.0.4", v.fetching "1.0.5": an update to 1.0.5 not finished yet
#pragma once

#include <string>

namespace app
{
struct GameVersions
{
  std::string installed; // empty: no version is completely installed
  std::string fetching;  // empty: no other version is being fetched
};

// The versions for the game whose manifest the page names (current_tsp's rules). Without a manifest
// both are empty. The installed one is the version the game was last whole at, as the status file of
// the manifest's project tells it (tsUpdaterInstalledVersion); the manifest's version is being fetched
// when it is another one (a first installation, or an update, not finished yet). UI thread.
GameVersions game_versions(const std::string &name);
} // namespace app
