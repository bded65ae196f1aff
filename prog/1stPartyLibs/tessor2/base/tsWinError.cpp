/*
 * Translates errno values through one switch, which is a pure mapping except for ENOENT. That case
 * may look at the file system to tell a missing file from a missing folder, and the lookup can
 * itself change errno, so the variant that reads errno saves and restores it.
 */
#include "tessor2/base/tsWinError.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace
{
// Whether the folder that would hold the path exists. "a" and "/a" have existing parents.
bool parent_exists(const char *path)
{
  // Trailing slashes go first, so "/a/b/" is checked by its parent "/a" and not by "/a/b".
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return true;
  if (slash == 0) return true;
  p.resize(slash);
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

int tsWinErrorFromErrno(int err, const char *path)
{
  switch (err)
  {
  case 0:
    return TS_ERROR_SUCCESS;
  case ENOENT:
    // For "/g/x/f" the answer is 3 when "/g/x" is no existing folder, otherwise 2; a null or empty
    // path gives 2.
    return (path && *path && !parent_exists(path)) ? TS_ERROR_PATH_NOT_FOUND : TS_ERROR_FILE_NOT_FOUND;
  case ENOTDIR:
    return TS_ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EISDIR:
    return TS_ERROR_ACCESS_DENIED;
  case EEXIST:
    return TS_ERROR_FILE_EXISTS;
  case ENOSPC:
  case EDQUOT:
    return TS_ERROR_DISK_FULL;
  case EROFS:
    return TS_ERROR_WRITE_PROTECT;
  case EBUSY:
  case ETXTBSY:
    return TS_ERROR_SHARING_VIOLATION;
  case EXDEV:
    return TS_ERROR_NOT_SAME_DEVICE;
  case ENOTEMPTY:
    return TS_ERROR_DIR_NOT_EMPTY;
  case ENAMETOOLONG:
    return TS_ERROR_FILENAME_EXCED_RANGE;
  case EMFILE:
  case ENFILE:
    return TS_ERROR_TOO_MANY_OPEN_FILES;
  case ENOMEM:
    return TS_ERROR_NOT_ENOUGH_MEMORY;
  case EINVAL:
    return TS_ERROR_INVALID_PARAMETER;
  case EIO:
    return TS_ERROR_IO_DEVICE;
  case ELOOP:
    return TS_ERROR_CANT_RESOLVE_FILENAME;
  default:
    return err;
  }
}

int tsLastWinError(const char *path)
{
  const int saved = errno;
  const int code = tsWinErrorFromErrno(saved, path);
  errno = saved;
  return code;
}
