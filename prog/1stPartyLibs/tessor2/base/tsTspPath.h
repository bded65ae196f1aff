// Where a project's own files lie in its game folder. The update job writes them there and the version
// check, the downloader, the clean-up's keep list, the agent and the launcher read them there, so every
// one of them asks these functions rather than build a name itself.
//
//   tsTspPath("/games/G", "game");             // "/games/G/game.tsp"
//   tsTspPath("/games/G", "game.beta");        // "/games/G/game.tsp": the extension is replaced
//   tsProjectFileName("a.b.c", ".blk");        // "a.b.blk", as the manifest is a.b.tsp
#pragma once

#include <string>
#include <string_view>

// The name a file of the project takes: the project name (a library name, normalised) whose extension
// (the text from the last '.' of its last component on, unless that '.' begins the component) is
// replaced by the extension given (".tsp", ".blk"); a name without one gets it added. So "game",
// "game.tsp" and "game.beta" give "game.tsp", "a.b.c" gives "a.b.tsp" and ".hidden" ".hidden.tsp".
std::string tsProjectFileName(std::string_view project, std::string_view extension);

// The installed manifest: the folder (a system path, kept byte for byte) joined with
// tsProjectFileName(project, ".tsp").
std::string tsTspPath(std::string_view folder, std::string_view project);
