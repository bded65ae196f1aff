/*
 * Classifies and joins path names as plain text, without touching the disk or adding a separator,
 * so a base path has to carry its own trailing '/'.
 */
#include "engine2/osApiWrappers/internal/dfPath.h"

#include <string.h>

namespace df_internal
{
const char *skip_dot_slash(const char *name)
{
  if (name[0] == '.' && (name[1] == '/' || name[1] == '\\')) return name + 2;
  return name;
}

bool is_absolute(const char *name)
{
  return name[0] == '/';
}

bool combine(char *dst, const char *base, const char *name)
{
  size_t bl = strlen(base), nl = strlen(name);
  if (bl + nl > (size_t)DF_MAX_PATH_LEN)
  {
    dst[0] = 0;
    return false;
  }
  memcpy(dst, base, bl);
  // The extra byte is the terminator.
  memcpy(dst + bl, name, nl + 1);
  return true;
}
} // namespace df_internal
