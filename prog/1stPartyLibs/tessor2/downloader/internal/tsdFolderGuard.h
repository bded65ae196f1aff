// Guard of the actions that remove things inside a game folder: a path reached through no link. Whether
// the game folder itself may be cleaned is the folder guard's answer (vnfs/guard.h).
#pragma once

#include <string>

// True when the path lies below the folder and no component between the folder and the path's last
// component is a symbolic link (or missing), so that deleting the path cannot reach outside the
// folder through a link planted inside it.
bool tsdReachedWithoutLinks(const std::string &folder, const std::string &path);
