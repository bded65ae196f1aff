// Folders: creation along a path, removal, searches that return sorted path sets, and tree removal.
//
// Paths are library paths (tsPath.h) or system paths (tsSysPath.h); none is rewritten: a found entry's
// path is the folder as given, '/' and the entry's name as the system gives it. Searches never follow
// symbolic links: a link is reported as a file (whatever it points to) and is never entered, so a link
// inside a folder cannot lead a search or a tree removal outside it. Functions keep no state and may
// run on any thread.
//
//   TsSysPathSet files = tsListFiles(gameFolder, "*.*", true);   // sorted by TsSysPathLess
#pragma once

#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

#include <string>

class TsHeldFolder;

// Creates one folder (mode 0777 less the umask); its parent must exist. False when it cannot be
// created, also when something already exists at the path.
bool tsMakeFolder(const std::string &path);

// Creates every missing folder along the path, at each '/' (a '\\' is part of a name, as the system
// reads it). On a failure logs "Couldn't create folder %s" with the prefix that failed and returns
// false, errno telling why; folders created before stay. A level that another thread or process creates at the same
// moment counts as created. An empty path and a network path ("//server/...") fail at their first,
// empty, prefix.
bool tsCreateFolderTree(const std::string &path);

// Removes one empty folder (not a symbolic link to one).
bool tsRemoveFolder(const std::string &path);

// Full paths of the non-folder entries (files, symbolic links, others) whose names match the mask, in
// the folder and, when recursive, in its sub-folders whose names match the mask. The mask is a file
// name pattern: '*' and '?' wildcards, letter case ignored; "*.*" matches every name, dotless ones
// too, and "name.*" also matches "name". A folder that cannot be read contributes nothing. A folder
// met a second time logs "Folder %s was already visited during search" and is not entered again. A
// mount point below the folder (another file system or a bind mount, over a folder or a file) is
// neither listed nor entered: "Leaving mount point %s as it is". Entries are system paths: two names
// that differ only in letter case are two entries (TsSysPathSet).
TsSysPathSet tsListFiles(const std::string &folder, const std::string &mask, bool recursive);

// Full paths of the sub-folders (real folders, never links to them) whose names match the mask,
// searched as tsListFiles does. A folder's own path sorts before the paths inside it.
TsSysPathSet tsListFolders(const std::string &folder, const std::string &mask, bool recursive);

// Deletes every file below the folder ("File %s removed" / "Couldn't remove file %s"), then every
// sub-folder deepest first ("Folder %s removed" / "Couldn't remove folder %s"), then, unless
// keepFolder is set, the folder itself ("Couldn't remove folder %s" on failure). The folder is opened
// first (a link in its path is followed: the caller named it) and held: the folder guard is asked about
// the folder opened, and everything below it is listed and deleted relative to its descriptor without
// following links (TsHeldFolder.h), so a folder swapped for a link after the guard's answer or the
// listing leads no delete outside the tree. Symbolic links are deleted as links. The removal stays on
// the folder's mount: a mount point below it (another file system or a bind mount, of the same file
// system too) is left with all it holds ("Leaving mount point %s as it is"), and so are the folders
// that hold it. False when any single
// removal failed; a failure does not stop the others. An empty path removes nothing (it would name the
// working folder): "Couldn't remove folder " is logged and the answer is false. A folder the folder
// guard refuses (vnfs/guard.h: the root, a home folder or a folder that holds one) removes nothing
// either: "Refusing to remove the contents of %s: <why>", and false.
bool tsRemoveTree(const std::string &folder, bool keepFolder);

// tsRemoveTree of path, a folder below parent's (one parent listed, or a name joined to its path),
// opened below parent's descriptor without following a link, and removed there unless keepFolder is
// set: a link or anything else that is no folder at path is left alone ("Couldn't remove folder %s",
// false).
bool tsRemoveTree(TsHeldFolder &parent, const std::string &path, bool keepFolder);
