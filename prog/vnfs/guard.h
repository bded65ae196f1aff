// Guards asked before anything is deleted, emptied or replaced. Each says whether an operation may
// touch a path and, when it may not, why: callers ask, they do not judge alone.
#pragma once

#include <string>

namespace vnfs
{
// ---- Emptying a folder -----------------------------------------------------------------------------
//
// Asked before the contents of a folder are deleted: a folder emptied or removed with everything in
// it, a game folder purified or uninstalled, a cache folder cleared, programs stopped as the game's
// because they run from below a game folder.
//
//   if (const std::string why = vnfs::folder_emptying_refusal(cache, gameFolder); !why.empty())
//     return refuse(why);   // "/games/g/.. (that is /games) holds the game folder /games/g"
//
// Refused:
// - the root folder, the user's home folder (vnfs::user_home) and any folder that holds it: every
//   file of the machine or of the user lies below them;
// - when game_folder is given, the folder being one that belongs to that game (a cache folder): the
//   game folder itself and any folder that holds it;
// - an empty path, which names the working folder of whoever reads it;
// - a folder whose real form cannot be found for a reason other than its absence (no search right on
//   a folder above it, a loop of links): it cannot be told apart from those above.
// Folders are compared in their real forms (links, "." and ".." resolved), byte for byte, so a link
// or a ".." cannot lead around the guard. A folder that does not exist holds nothing to empty and is
// not refused. The answer holds for the moment of the call: ask right before emptying.
//
// Answer: empty when the contents may go; otherwise one line that names the folder (and its real form
// when that differs) and why.
std::string folder_emptying_refusal(const std::string &folder, const std::string &game_folder = {});
} // namespace vnfs
