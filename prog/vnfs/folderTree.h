// Creation of every missing folder along a path.
//
//   std::string failed;
//   if (!vnfs::make_folder_tree("/home/u/.config/app/cache", 0700, 0, &failed))
//     log("Couldn't create folder %s", failed.c_str());
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace vnfs
{
// Creates the folders of a '/'-separated path with the given mode (less the umask): for each '/' at or
// after index skip, the text before it (the text before skip is taken as existing; an empty text, the
// root, is skipped), then the whole path. A level that already is a folder, or that another thread or
// process creates at the same moment, counts as made. A level that cannot be made does not stop the
// walk, since a deeper one may still be made (an ancestor that exists but cannot be examined); the
// answer is whether the whole path is a folder in the end. On failure errno tells why and failed (when
// given) receives the first level that could not be made. An empty path is no folder: false.
bool make_folder_tree(const std::string &path, mode_t mode, size_t skip = 0, std::string *failed = nullptr);
} // namespace vnfs
