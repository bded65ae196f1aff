#include "vnfs/moveAside.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vnfs
{
namespace
{
constexpr int kMaxTries = 99;

// Renames from to to unless something is at to already (EEXIST then). Where the file system cannot
// refuse to replace in the rename itself, a hard link and an unlink do the same for all but folders.
int rename_no_replace(const std::string &from, const std::string &to)
{
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return -1;
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  if (::unlink(from.c_str()) == 0) return 0;
  const int err = errno;
  ::unlink(to.c_str());
  errno = err;
  return -1;
}
} // namespace

std::string move_aside(const std::string &path, const std::string &label, time_t when)
{
  struct tm lt;
  char stamp[32];
  if (!localtime_r(&when, &lt) || !strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &lt))
  {
    errno = EINVAL;
    return std::string();
  }
  const std::string base = path + "." + label + "-" + stamp;
  for (int n = 1; n <= kMaxTries; n++)
  {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    if (rename_no_replace(path, aside) == 0) return aside;
    if (errno != EEXIST) return std::string();
  }
  errno = EEXIST;
  return std::string();
}
} // namespace vnfs
