// The game manifest the launcher keeps for version queries and for the settings pack it carries.
//
// The first manifest the page names is kept; the page's later queries get that one whatever name they
// give. It is read again when its file changes (a download job installs a new manifest while the
// launcher runs), so the page sees the version that is installed now.
#pragma once

#include <string>

struct TsdTspData;

namespace app
{
// Parses the game's manifest and keeps it: the file is tsTspPath of updater_folder and the name
// ("galeward", "galeward.tsp" and "galeward.beta" name the same file), read with the extra
// top-level keys kept. A manifest kept before is dropped first. A failure logs "Error: couldn't parse tsp
// file: %s" with the file path, keeps none and gives false. UI thread.
bool parse_tsp(const std::string &name);

// The kept manifest, current: when one is kept and its file is no longer the file that was read (another
// inode, size or modification time, or gone), that file is parsed again (parse_tsp's rules; a failure
// keeps none); when none is kept, the manifest of name is parsed. Null when none can be kept. UI thread.
const TsdTspData *current_tsp(const std::string &name);

// The kept manifest as it was read; null when none is kept. UI thread.
const TsdTspData *parsed_tsp();

// The file of the kept manifest; empty when none is kept. UI thread.
std::string parsed_tsp_path();

// The project name the kept manifest was found for (the name parse_tsp was given); empty when none is
// kept. UI thread.
std::string parsed_tsp_project();

// Drops the kept manifest (shutdown).
void free_parsed_tsp();
} // namespace app
