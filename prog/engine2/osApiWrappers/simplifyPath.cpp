#include "engine2/osApiWrappers/simplifyPath.h"

#include <string.h>

namespace
{
bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Removes count characters at pos of the zero-terminated text s.
void erase(char *s, size_t pos, size_t count)
{
  memmove(s + pos, s + pos + count, strlen(s + pos + count) + 1);
}

// Trims blanks at both ends and removes the first pair of double quotes; true when something changed.
bool strip_blanks_and_quotes(char *s)
{
  bool changed = false;
  size_t lead = 0;
  while (is_blank(s[lead])) lead++;
  if (lead)
  {
    erase(s, 0, lead);
    changed = true;
  }
  size_t len = strlen(s);
  while (len && is_blank(s[len - 1]))
  {
    s[--len] = 0;
    changed = true;
  }
  if (char *q1 = strchr(s, '"'))
    if (char *q2 = strchr(q1 + 1, '"'))
    {
      erase(s, q2 - s, 1);
      erase(s, q1 - s, 1);
      changed = true;
    }
  return changed;
}

bool is_sep(char c)
{
  return c == '/' || c == ':';
}

// Removes "element/.." pairs; after a removal the scan resumes just before the removed element so that
// the element in front of it can pair with a following "..".
void remove_parent_refs(char *s)
{
  size_t from = 0;
  for (;;)
  {
    char *dots = strstr(s + from, "/..");
    if (!dots) return;
    size_t dotPos = dots - s;
    char after = dots[3];
    if (after != 0 && after != '/')
    {
      from = dotPos + 1;
      continue;
    }
    size_t elemStart = dotPos;
    while (elemStart > 0 && !is_sep(s[elemStart - 1])) elemStart--;
    size_t elemLen = dotPos - elemStart;
    if (elemLen == 0 || (elemLen == 2 && s[elemStart] == '.' && s[elemStart + 1] == '.'))
    {
      from = dotPos + 1;
      continue;
    }
    erase(s, elemStart, elemLen + 3 + (after == '/' ? 1 : 0));
    from = elemStart > 0 ? elemStart - 1 : 0;
  }
}
} // namespace

void simplify_path(char *path)
{
  if (!path) return;

  // A URL keeps its scheme and "://"; only what follows is a path.
  const char *colon = strchr(path, ':');
  if (colon && colon - path < 8 && colon[1] == '/' && colon[2] == '/' && colon[3])
  {
    simplify_path(const_cast<char *>(colon) + 3);
    return;
  }

  while (strip_blanks_and_quotes(path))
  {
  }

  // A backslash in the first position stays: "\\\\server" keeps its first one.
  if (path[0])
    for (char *p = path + 1; *p; p++)
      if (*p == '\\') *p = '/';
  // Runs of '/' collapse to one.
  {
    char *w = path;
    for (const char *r = path; *r; r++)
      if (!(*r == '/' && w > path && w[-1] == '/')) *w++ = *r;
    *w = 0;
  }

  while (path[0] == '.' && path[1] == '/') erase(path, 0, 2);

  // "." elements: after a separator, followed by '/' or the end.
  for (size_t i = 0; path[i];)
  {
    if (path[i] == '.' && i > 0 && is_sep(path[i - 1]) && (path[i + 1] == '/' || path[i + 1] == 0))
      erase(path, i, path[i + 1] == '/' ? 2 : 1);
    else
      i++;
  }

  remove_parent_refs(path);
}

void path_append_slash(char *path)
{
  if (!path || !*path) return;
  size_t len = strlen(path);
  if (path[len - 1] != '/' && path[len - 1] != '\\')
  {
    path[len] = '/';
    path[len + 1] = 0;
  }
}

char *get_file_dir(char *dest, const char *path)
{
  if (dest != path) memmove(dest, path, strlen(path) + 1);
  simplify_path(dest);
  char *cut = strrchr(dest, '/');
  if (!cut) cut = strrchr(dest, ':');
  if (cut)
    cut[1] = 0;
  else
    dest[0] = 0;
  return dest;
}
