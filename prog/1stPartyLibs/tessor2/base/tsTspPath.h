// Where a project's installed manifest lies in its game folder. The update job writes it there and the
// version check, the downloader, the clean-up's keep list, the agent and the launcher read it there, so
// every one of them asks this function rather than build the name itself.
//
//   tsTspPath("/games/G", "game");        // "/games/G/game.tsp"
//   tsTspPath("/games/G", "game.beta");   // "/games/G/game.tsp": the extension is replaced
#pragma once

#include <string>
#include <string_view>

// The folder (a system path, kept byte for byte) joined with the project name (a library name,
// normalised) whose extension (the text from the last '.' of its last component on) is replaced by
// ".tsp"; a name without one gets ".tsp" added. So "game", "game.tsp" and "game.beta" name the same file,
// and "a.b.c" gives "a.b.tsp".
std::string tsTspPath(std::string_view folder, std::string_view project);
