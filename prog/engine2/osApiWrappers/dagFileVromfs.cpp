/*
 * Finds a name in the mounted images by trying it behind each base path flagged as in-image, in
 * table order, and then bare.
 */
#include "engine2/osApiWrappers/dagFileVromfs.h"

#include "engine2/osApiWrappers/basePath.h"
#include "engine2/osApiWrappers/internal/dfPath.h"

std::atomic<vromfs_name_lookup_fn> vromfs_name_lookup{nullptr};

bool vromfs_lookup_through_base_paths(const char *name, VromfsFileRef *out)
{
  // Loaded once into a local, so an unmount after the null test cannot make the pointer null
  // before the calls below.
  vromfs_name_lookup_fn lookup = vromfs_name_lookup;
  if (!lookup || !name) return false;
  bool triedBare = false;
  char buf[df_internal::PATH_BUF];
  for (int i = 0; const char *bp = df_get_base_path(i); i++)
  {
    if (!df_base_path_in_image(i)) continue;
    if (!*bp) triedBare = true;
    if (df_internal::combine(buf, bp, name) && lookup(buf, out)) return true;
  }
  return !triedBare && lookup(name, out);
}
