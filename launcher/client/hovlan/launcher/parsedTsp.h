// The game manifest the launcher keeps for version queries and for the settings pack it carries.
#pragma once

#include <string>

struct TsdTspData;

namespace app
{
// Parses the game's manifest and keeps it: the file is updater_folder joined with the name, its
// extension replaced by "tsp" ("galeward" and "galeward.tsp" name the same file), read with the extra
// top-level keys kept. A manifest kept before is dropped first. A failure logs "Error: couldn't parse tsp
// file: %s" with the file path, keeps none and gives false. UI thread.
bool parse_tsp(const std::string &name);

// The kept manifest; null when none is kept. UI thread.
const TsdTspData *parsed_tsp();

// Drops the kept manifest (shutdown).
void free_parsed_tsp();
} // namespace app
