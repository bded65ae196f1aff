// internal: the one check of path texts that come from outside (the resource list's pack names, the
// resource folder named by a patch).
#pragma once

// True for a relative path that stays inside the folder it is appended to: not empty, not starting with
// '/' or '\\', no drive prefix ("X:"), no ".." element (separated by '/' or '\\').
bool is_confined_rel_path(const char *path);
