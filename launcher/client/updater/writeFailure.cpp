#include "updater/internal/writeFailure.h"

#include "tessor2/base/tsSysPath.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

std::string tsUpdaterWriteFailure(const std::string &file, int err)
{
  // The nearest folder that exists: one the job would have made is refused with its parent.
  std::string folder = tsSysPathGetParent(file);
  while (!folder.empty() && access(folder.c_str(), F_OK) != 0 && tsSysPathGetParent(folder) != folder)
    folder = tsSysPathGetParent(folder);
  if (!folder.empty() && faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EPERM || errno == EROFS))
    return "the folder " + folder + " cannot be written: " + strerror(errno);
  return "the file " + file + " could not be written" + (err ? std::string(": ") + strerror(err) : "");
}
