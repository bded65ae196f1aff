/*
 * Tests for, removes and prepares the folders of files by name, without opening them. Names lose a
 * leading "./" first; an absolute name is used directly, and otherwise the base paths are tried in
 * order until one succeeds. The existence test also consults the mounted images, before the disk,
 * while removal and folder creation work on real files alone. A combination that cannot be built
 * counts as a failed candidate.
 */
#include "engine2/osApiWrappers/basePath.h"
#include "engine2/osApiWrappers/dagFile.h"
#include "engine2/osApiWrappers/dagFileHooks.h"
#include "engine2/osApiWrappers/dagFileVromfs.h"
#include "engine2/osApiWrappers/dirService.h"
#include "engine2/osApiWrappers/internal/dfPath.h"
#include "engine2/osApiWrappers/simplifyPath.h"

#include <string.h>
#include <unistd.h>

namespace
{
bool readable(const char *path)
{
  // The hook is asked first; when it says no, the disk is not consulted.
  return (!df_may_open_hook || df_may_open_hook(path)) && access(path, R_OK) == 0;
}
} // namespace

bool file_exists(const char *name)
{
  if (!name || !*name) return false;
  size_t len = strlen(name);
  if (name[len - 1] == '/' || name[len - 1] == '\\') return false;
  name = df_internal::skip_dot_slash(name);
  if (vromfs_lookup_through_base_paths(name, nullptr)) return true;

  char path[df_internal::PATH_BUF];
  // An absolute name is tried as it stands first; names beginning with '/' are then also looked for
  // under the base paths, as df_open does.
  if (df_internal::is_absolute(name) && df_internal::combine(path, "", name))
  {
    simplify_path(path);
    if (readable(path)) return true;
  }
  for (int i = 0; const char *bp = df_get_base_path(i); i++)
    if (df_internal::combine(path, bp, name) && readable(path)) return true;
  return false;
}

bool erase_file(const char *name)
{
  if (!name || !*name) return false;
  name = df_internal::skip_dot_slash(name);
  // An absolute name gets this one attempt, with no fallback to the base paths, unlike in
  // file_exists.
  if (df_internal::is_absolute(name)) return unlink(name) == 0;
  char path[df_internal::PATH_BUF];
  for (int i = 0; const char *bp = df_get_base_path(i); i++)
    if (df_internal::combine(path, bp, name) && unlink(path) == 0) return true;
  return false;
}

bool make_dir_for_file(const char *file_path)
{
  if (!file_path || !*file_path) return false;
  char dir[df_internal::PATH_BUF];
  if (!df_internal::combine(dir, "", df_internal::skip_dot_slash(file_path))) return false;
  simplify_path(dir);
  // Only the part before the last slash is created: "logs/run/a.txt" gives "logs/run", and "a.txt"
  // needs no folder.
  char *slash = strrchr(dir, '/');
  if (!slash) return true;
  if (slash == dir) return true; // a file in the root folder: the folder exists
  *slash = 0;

  if (df_internal::is_absolute(dir)) return mkdirRecursive(dir);
  char path[df_internal::PATH_BUF];
  // The base path's length goes along so that its own folders are not created: for "/opt/game/"
  // that is 10, and only what follows is made.
  for (int i = 0; const char *bp = df_get_base_path(i); i++)
    if (df_internal::combine(path, bp, dir) && mkdirRecursive(path, (int)strlen(bp))) return true;
  return false;
}
