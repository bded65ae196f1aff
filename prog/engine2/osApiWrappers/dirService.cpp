#include "engine2/osApiWrappers/dirService.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

char *get_cwd_utf8(char *buf, int size)
{
  if (!buf || size <= 0) return nullptr;
  // Linux paths are bytes; engine paths are UTF-8, so the folder is returned as the kernel gives it.
  return getcwd(buf, (size_t)size);
}

int rename_file(const char *old_name, const char *new_name)
{
  if (!old_name || !new_name)
  {
    errno = EINVAL;
    return -1;
  }
  if (renameat2(AT_FDCWD, old_name, AT_FDCWD, new_name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // The file system cannot refuse a replacement atomically: a hard link fails on an existing target,
  // which gives the same guarantee for files (not for folders).
  struct stat st;
  if (lstat(old_name, &st) != 0) return -1;
  if (S_ISDIR(st.st_mode))
  {
    errno = EINVAL;
    return -1;
  }
  if (link(old_name, new_name) != 0) return -1;
  if (unlink(old_name) != 0)
  {
    int err = errno;
    unlink(new_name);
    errno = err;
    return -1;
  }
  return 0;
}

namespace
{
// Creates one folder; true when it was made or already exists as a folder.
bool make_dir(const char *path)
{
  if (mkdir(path, 0777) == 0) return true;
  if (errno != EEXIST) return false;
  // EEXIST also comes for a file of that name, which is not the folder the caller asked for.
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_bare_drive(const std::string &s)
{
  return s.size() == 2 && s[1] == ':';
}
} // namespace

bool mkdirRecursive(const char *path, int skip)
{
  if (!path) return false;
  size_t len = strlen(path);
  if (len == 0) return true;
  size_t start = skip > 0 ? (size_t)skip : 0;
  if (start > len) start = len;

  std::string part;
  for (size_t i = start; i < len; i++)
  {
    if (path[i] != '/') continue;
    part.assign(path, i);
    // A folder that cannot be made does not stop the walk: a later one may still succeed (for instance
    // when an ancestor is not readable but exists).
    if (!part.empty() && !is_bare_drive(part)) make_dir(part.c_str());
  }
  return make_dir(path);
}
