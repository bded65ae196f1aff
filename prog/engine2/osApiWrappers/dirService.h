// Current folder, renaming and recursive folder creation with UTF-8 paths.
#pragma once

// Copies the current working folder (UTF-8) into buf, size bytes including the terminator.
// Returns buf, or null when the folder cannot be read or does not fit.
char *get_cwd_utf8(char *buf, int size);

// Renames a file or folder. An existing target is never replaced: the call then fails with EEXIST.
// Returns 0 on success, -1 on failure with errno set.
int rename_file(const char *old_name, const char *new_name);

// Creates every folder of a '/'-separated path, starting after its first skip characters (folders of
// that leading part are taken as existing). For each '/' after that point the text before it is created,
// except an empty text and a bare drive ("X:"); a folder that cannot be created does not stop the walk.
// Finally the whole path is created. Returns true when the path is empty, when its creation succeeded or
// when it already exists as a folder.
bool mkdirRecursive(const char *path, int skip = 0);
