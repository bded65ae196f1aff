/*
 * Keeps an ordered table of folder prefixes, filled without gaps, whose texts lie in a fixed pool.
 * Registration rejects duplicates, changes the table and then refreshes a parallel array of flags
 * telling which prefixes may lead into a mounted image. The table itself is unguarded and must be
 * complete before other threads read it; the flags and the mount callback are atomic because they
 * can change later.
 */
#include "engine2/osApiWrappers/basePath.h"

#include "engine2/baseUtil/caseTables.h"
#include "engine2/osApiWrappers/internal/basePathTesting.h"

#include <string.h>

std::atomic<vromfs_mount_prefix_fn> vromfs_mount_folder_has_prefix{nullptr};

namespace
{
const char *base_paths[DF_MAX_BASE_PATHS] = {};
// Atomic: recomputed on mount and unmount while other threads may be opening files.
std::atomic<bool> base_path_in_image[DF_MAX_BASE_PATHS] = {};
char pool[DF_BASE_PATH_POOL_SIZE];
int pool_used = 0;

bool is_registered(const char *path)
{
  // Entries have no gaps, so the first null ends the search.
  for (int i = 0; i < DF_MAX_BASE_PATHS && base_paths[i]; i++)
    if (str_icmp(base_paths[i], path) == 0) return true;
  return false;
}

// Copies the text into the pool; null when it does not fit.
const char *pool_copy(const char *path)
{
  size_t len = strlen(path) + 1;
  // The length includes the terminator: with 4090 bytes used, "/a/b/" needs 6 and just fits.
  if (len > (size_t)(DF_BASE_PATH_POOL_SIZE - pool_used)) return nullptr;
  char *p = pool + pool_used;
  memcpy(p, path, len);
  pool_used += (int)len;
  return p;
}
} // namespace

bool register_base_path(const char *path, bool at_front)
{
  if (!path || is_registered(path)) return false;
  bool added = false;
  if (at_front)
  {
    // The last entry must be free, or the shift below would drop it. Testing before the copy means
    // a full table uses up no pool space.
    if (!base_paths[DF_MAX_BASE_PATHS - 1])
      if (const char *copy = pool_copy(path))
      {
        memmove(&base_paths[1], &base_paths[0], sizeof(base_paths[0]) * (DF_MAX_BASE_PATHS - 1));
        base_paths[0] = copy;
        added = true;
      }
  }
  else
  {
    for (int i = 0; i < DF_MAX_BASE_PATHS; i++)
      if (!base_paths[i])
      {
        base_paths[i] = pool_copy(path);
        // A failed copy leaves the entry null, so the table still ends there.
        added = base_paths[i] != nullptr;
        break;
      }
  }
  recompute_base_path_in_image();
  return added;
}

const char *df_get_base_path(int index)
{
  return index >= 0 && index < DF_MAX_BASE_PATHS ? base_paths[index] : nullptr;
}

bool df_base_path_in_image(int index)
{
  return index >= 0 && index < DF_MAX_BASE_PATHS && base_path_in_image[index];
}

void recompute_base_path_in_image()
{
  // Loaded once, so that one pass uses the same callback for the whole table.
  const vromfs_mount_prefix_fn has_prefix = vromfs_mount_folder_has_prefix.load();
  for (int i = 0; i < DF_MAX_BASE_PATHS; i++)
  {
    const char *bp = base_paths[i];
    if (!bp)
      base_path_in_image[i] = false;
    else if (!*bp)
      base_path_in_image[i] = true;
    else
      base_path_in_image[i] = has_prefix && has_prefix(bp);
  }
}

void df_internal::reset_base_paths_for_tests()
{
  for (int i = 0; i < DF_MAX_BASE_PATHS; i++) base_paths[i] = nullptr;
  // Later registrations overwrite the old texts, so pointers obtained before the reset must not be
  // kept.
  pool_used = 0;
  recompute_base_path_in_image();
}
