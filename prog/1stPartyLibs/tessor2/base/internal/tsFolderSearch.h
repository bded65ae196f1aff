// The search of tsListFiles, tsListFolders and TsHeldFolder: the entries below a held folder whose names
// match a file-name pattern, as the listing of the original platform reads them.
#pragma once

#include "tessor2/base/tsSysPath.h"

#include <string>

namespace vnfs
{
class HeldFolder;
struct WalkEntry;
} // namespace vnfs

namespace ts_internal
{
// Adds to result the full paths (folder as named, '/', the names below it) of the entries below the
// held folder whose names match the mask, in its sub-folders too when recursive (only those whose
// names match); folders when wantFolders, every other entry otherwise. "*.*" and "*" match every name,
// "stem.*" matches a dotless "stem" too; '*' and '?' wildcards, letter case ignored. Links are never
// entered. A folder met a second time logs "Folder %s was already visited during search"; a mount point
// is left out as passOverMountPoint says.
void search(const vnfs::HeldFolder &held, const std::string &folder, const std::string &mask, bool recursive,
            bool wantFolders, TsSysPathSet &result);

// Whether the entry a walk of the held folder named folder met is a mount point (another file system or
// a bind mount below it), which no listing of the folder holds, so that nothing lists, deletes or moves
// what is mounted there: logs "Leaving mount point %s as it is" then.
bool passOverMountPoint(const std::string &folder, const vnfs::WalkEntry &entry);
} // namespace ts_internal
