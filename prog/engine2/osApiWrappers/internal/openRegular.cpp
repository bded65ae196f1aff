#include "engine2/osApiWrappers/internal/openRegular.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace df_internal
{
namespace
{
constexpr int READ_FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
} // namespace

int open_nonblocking(const char *path)
{
  return open(path, READ_FLAGS);
}

FILE *regular_file_from(int fd)
{
  if (fd < 0) return nullptr;
  struct stat st;
  int err = EINVAL;
  if (fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISREG(st.st_mode))
  {
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0)
      if (FILE *f = fdopen(fd, "rb")) return f;
    err = errno;
  }
  close(fd);
  errno = err;
  return nullptr;
}
} // namespace df_internal
