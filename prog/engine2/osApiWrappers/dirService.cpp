#include "engine2/osApiWrappers/dirService.h"

#include "vnfs/folderTree.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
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

bool mkdirRecursive(const char *path, int skip)
{
  if (!path) return false;
  if (!*path) return true;
  size_t start = skip > 0 ? (size_t)skip : 0;
  // A bare drive ("X:") at the start is text of the other platform, never a folder to make here.
  if (start < 3 && path[0] && path[1] == ':' && path[2] == '/') start = 3;
  return vnfs::make_folder_tree(path, 0777, start);
}
