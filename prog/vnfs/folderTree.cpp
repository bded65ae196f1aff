#include "vnfs/folderTree.h"

#include <cerrno>
#include <sys/stat.h>

namespace vnfs
{
namespace
{
bool is_folder(const char *path)
{
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes one level; true when it is a folder afterwards. errno tells why it is not.
bool make_level(const std::string &level, mode_t mode)
{
  if (is_folder(level.c_str())) return true;
  if (::mkdir(level.c_str(), mode) == 0) return true;
  const int err = errno;
  // Made by someone else meanwhile: as good as made here. EEXIST for a file of that name is a failure.
  if (is_folder(level.c_str())) return true;
  errno = err == EEXIST ? ENOTDIR : err;
  return false;
}
} // namespace

bool make_folder_tree(const std::string &path, mode_t mode, size_t skip, std::string *failed)
{
  if (path.empty())
  {
    errno = ENOENT;
    if (failed) failed->clear();
    return false;
  }
  bool reported = false;
  int firstErr = 0;
  auto level = [&](const std::string &prefix)
  {
    if (make_level(prefix, mode)) return true;
    if (!reported)
    {
      reported = true;
      firstErr = errno;
      if (failed) *failed = prefix;
    }
    return false;
  };
  for (size_t i = skip; i < path.size(); ++i)
    if (path[i] == '/' && i > 0) level(path.substr(0, i));
  if (level(path)) return true;
  errno = firstErr;
  return false;
}
} // namespace vnfs
