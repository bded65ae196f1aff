// Base paths: the folders in which the file layer looks for relative file names.
//
// Up to DF_MAX_BASE_PATHS entries, used from the first one on; iteration stops at the first empty
// (null) entry. The texts are copied into a fixed pool. The empty base path "" makes relative names
// relative to the current working folder.
//
//   register_base_path("");            // relative names open from the working folder
//   register_base_path("/opt/game/");  // then from the game folder
//   for (int i = 0; const char *bp = df_get_base_path(i); i++) ...
//
// Registration happens at start-up, before other threads use the file layer; readers take no lock.
#pragma once

#include <atomic>

// Number of entries of the base-path table.
constexpr int DF_MAX_BASE_PATHS = 48;
// Bytes of the pool that holds the base-path texts (terminators included).
constexpr int DF_BASE_PATH_POOL_SIZE = 4096;

// Adds a base path, copied into the pool. At front: refused when the last entry is in use or the path
// is already registered; the other entries move one place back. Otherwise the path takes the first
// free entry, refused when it is already registered or the table is full. Duplicates are found
// case-insensitively. A null path, or a text that no longer fits the pool, is refused. Returns true
// when the path was added. Recomputes the in-image flags afterwards.
bool register_base_path(const char *path, bool at_front = false);

// The i-th base path, or null for an index out of range or an unused entry.
const char *df_get_base_path(int index);
// Whether the i-th base path can lead into a mounted read-only image (see recompute_base_path_in_image).
bool df_base_path_in_image(int index);

// Recomputes the in-image flag of every base path: a null entry gives false, the empty base path true,
// any other base path true when vromfs_mount_folder_has_prefix (below) says that some mounted image's
// non-empty mount folder begins with it. The read-only file-system module calls it after every mount
// and unmount.
void recompute_base_path_in_image();

// Seam for the read-only file systems: answers whether some mounted image has a non-empty mount folder
// beginning with the given base path. Null while no image module is present (no image is mounted).
using vromfs_mount_prefix_fn = bool (*)(const char *base_path);
extern std::atomic<vromfs_mount_prefix_fn> vromfs_mount_folder_has_prefix;
