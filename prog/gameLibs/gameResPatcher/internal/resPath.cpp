/*
 * Judges the text alone, element by element, without looking at the disk: "a/../b" is refused,
 * while "a..b/c" passes because only an element of exactly two dots counts.
 */
#include "gameLibs/gameResPatcher/internal/resPath.h"

#include <ctype.h>
#include <string.h>

bool is_confined_rel_path(const char *path)
{
  if (!path || !*path || *path == '/' || *path == '\\') return false;
  if (isalpha((unsigned char)path[0]) && path[1] == ':') return false;
  for (const char *p = path; *p;)
  {
    const size_t len = strcspn(p, "/\\");
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    p += len;
    if (*p) p++;
  }
  return true;
}
