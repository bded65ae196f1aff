#include "engine2/osApiWrappers/internal/openRegular.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace df_internal
{
namespace
{
constexpr int READ_FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Without openat2: one part at a time, following no symbolic link.
int open_by_parts(int dirFd, const char *rel)
{
  int cur = dirFd;
  const char *p = rel;
  for (;;)
  {
    while (*p == '/') p++;
    const char *slash = strchr(p, '/');
    const std::string part(p, slash ? size_t(slash - p) : strlen(p));
    const bool last = !slash || slash[strspn(slash, "/")] == 0;
    int next;
    if (part == "..")
    {
      errno = EXDEV;
      next = -1;
    }
    else if (last)
      next = openat(cur, part.empty() ? "." : part.c_str(), READ_FLAGS | O_NOFOLLOW);
    else if (part.empty() || part == ".")
    {
      p = slash + 1;
      continue;
    }
    else
      next = openat(cur, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (cur != dirFd)
    {
      const int err = errno;
      close(cur);
      errno = err;
    }
    if (next < 0 || last) return next;
    cur = next;
    p = slash + 1;
  }
}
} // namespace

int open_beneath(int dirFd, const char *rel)
{
  if (!rel || rel[0] == '/')
  {
    errno = EXDEV;
    return -1;
  }
  struct open_how how;
  memset(&how, 0, sizeof(how));
  how.flags = READ_FLAGS;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;)
  {
    const long fd = syscall(SYS_openat2, dirFd, rel, &how, sizeof(how));
    if (fd >= 0) return int(fd);
    if (errno == EINTR || errno == EAGAIN) continue; // EAGAIN: a rename raced with the lookup
    // ENOSYS: a kernel before 5.6; EPERM: a sandbox that filters the call.
    if (errno == ENOSYS || errno == EPERM) return open_by_parts(dirFd, rel);
    return -1;
  }
}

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
