/*
 * Checks a path as text first, then uses lstat on each folder along it.
 */
#include "tessor2/downloader/internal/tsdFolderGuard.h"

#include "tessor2/base/tsPath.h"

#include <sys/stat.h>

bool tsdReachedWithoutLinks(const std::string &folder, const std::string &path)
{
  const std::string base = folder.ends_with('/') ? folder : folder + "/";
  if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return false;
  if (!tsPathIsConfined(std::string_view(path).substr(base.size()))) return false;
  // For /g/a/b.bin below /g only /g/a is examined; the last component may itself be a link or
  // missing.
  for (size_t slash = path.find('/', base.size()); slash != std::string::npos; slash = path.find('/', slash + 1))
  {
    struct stat st;
    if (lstat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}
