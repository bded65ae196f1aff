// Steps of the download family on the game folder as a whole: clearing the read-only state of the
// files it will write, the write-access check of its folders and the clean-up of files no manifest
// lists. Every path they change lies inside the game folder: walks never follow symbolic links, a link
// is changed or moved as a link and what it points to is never touched.
//
//   tsdClearReadOnly(gameFolder, "bin/game.bin");
//   if (!tsdCheckWritePermissions(gameFolder, relativePaths)) ...
//   tsdCleanUnlisted(gameFolder, gameFolder, wanted, cleanMasks, keepMasks, nullptr);
#pragma once

#include "tessor2/base/tsPath.h"

#include <string>
#include <vector>

// The path of an entry below the game folder relative to it (normal form). A path that does not begin
// with the folder is made relative as tsPathRelative does.
std::string tsdRelativeToFolder(const std::string &gameFolder, const std::string &path);

// Gives the file at the relative path below the folder its owner's write permission when it lacks it
// (the read-only state). A missing file, a folder, a symbolic link, or a path that goes through a
// symbolic link is left alone. False, with "Couldn't remove Read Only attribute from %s", only when the
// permission could not be changed.
bool tsdClearReadOnly(const std::string &folder, const std::string &relativePath);

// Readies the file at the relative path below the game folder for a write by this job: a symbolic
// link on its way, or at its place, that another user made (neither the job's effective user nor the
// folder's owner) is replaced, the file's by an empty file and a folder's by an empty folder, so
// nothing is written or created where it led (vnfs::replace_foreign_links). Each replacement is logged
// ("Link %s of another user replaced"), and so is a failure ("Couldn't replace ..."). Called by every
// writer of game files before it opens one. The number of links replaced, or -1 when one could not be
// replaced: the file must not be written then.
int tsdReplaceForeignLinks(const std::string &folder, const std::string &relativePath);

// Whether the process may write in the game folder and in the folder of every file (relative paths)
// that exists: "No write permissions on folder %s" for each folder that fails, each folder tested
// once. False when any failed.
bool tsdCheckWritePermissions(const std::string &gameFolder, const std::vector<std::string> &relativePaths);

// Moves aside (tsdMoveToObsolete) the files below folder, a folder inside gameFolder, that wanted
// (relative paths, normal form) does not hold, that match a clean mask and match no keep mask. A
// sub-folder matching a keep mask, and ".obsolete", are not entered; one matching a clean mask loses
// every unwanted file below it and, when none of its files was wanted, is removed with its empty
// sub-folders ("Obsolete folder %s removed" / "Couldn't remove folder %s"). Any other sub-folder is
// cleaned the same way. visited (may be null) holds the folders already cleaned ("Directory was
// already cleaned up: %s"). Without clean masks nothing is moved or removed. In a game folder that
// holds the launcher (tsdFolderHoldsLauncher) the launcher's own files and folders
// (tsdIsLauncherFile) are left alone, whatever mask names them, and so are a link the player put at a
// wanted path (a wanted file or a folder on the way to one) and what the game reaches through it
// inside the game folder (TsdKeptFiles).
void tsdCleanUnlisted(const std::string &gameFolder, const std::string &folder, const TsPathSet &wanted,
                      const TsPathSet &cleanMasks, const TsPathSet &keepMasks, TsPathSet *visited);
