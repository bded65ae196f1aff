// Guards of the actions that remove or stop things inside a game folder.
#pragma once

#include <string>

// True when the folder is the file-system root or the user's home folder (symbolic links resolved),
// or cannot be resolved at all: every program and file of the machine or the user lies below these,
// so no action may stop programs or delete files there as if they were the game's.
bool tsdIsRootOrHome(const std::string &folder);

// True when the path lies below the folder and no component between the folder and the path's last
// component is a symbolic link (or missing), so that deleting the path cannot reach outside the
// folder through a link planted inside it.
bool tsdReachedWithoutLinks(const std::string &folder, const std::string &path);
