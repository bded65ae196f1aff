/*
 * Opens files for reading in non-blocking mode, then turns the descriptor into a blocking stdio
 * stream once it proves to be a regular file. Confined opens go through the kernel's openat2 and
 * drop to a part-by-part walk when that call is unavailable. Descriptors pass by ownership:
 * regular_file_from takes over the one it gets and closes it on failure.
 */
#include "engine2/osApiWrappers/internal/openRegular.h"

#include "vnfs/uniqueFd.h"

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
} // namespace

int open_beneath_by_parts(int dirFd, const char *rel)
{
  if (!rel || rel[0] == '/')
  {
    errno = EXDEV;
    return -1;
  }
  vnfs::UniqueFd reached; // the folder reached so far, once it is not dirFd
  int cur = dirFd;
  for (const char *p = rel;;)
  {
    while (*p == '/') p++;
    const char *slash = strchr(p, '/');
    const std::string part(p, slash ? size_t(slash - p) : strlen(p));
    // Trailing slashes do not start a new part: in "a/b//" the part "b" is already the last, since
    // only slashes follow it.
    const bool last = !slash || slash[strspn(slash, "/")] == 0;
    if (part == "..")
    {
      errno = EXDEV;
      return -1;
    }
    if (last) return openat(cur, part.empty() ? "." : part.c_str(), READ_FLAGS | O_NOFOLLOW);
    if (!part.empty() && part != ".")
    {
      // openat runs before reset replaces the held descriptor, so cur is still open while the next
      // folder is looked up from it.
      reached.reset(openat(cur, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!reached.valid()) return -1;
      cur = reached.get();
    }
    p = slash + 1;
  }
}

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
    if (errno == ENOSYS || errno == EPERM) return open_beneath_by_parts(dirFd, rel);
    return -1;
  }
}

int open_nonblocking(const char *path)
{
  return open(path, READ_FLAGS);
}

int open_nonblocking_at(int dirFd, const char *rel)
{
  return openat(dirFd, rel, READ_FLAGS);
}

FILE *regular_file_from(int descriptor)
{
  vnfs::UniqueFd fd(descriptor);
  if (!fd.valid()) return nullptr;
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return nullptr;
  if (!S_ISREG(st.st_mode))
  {
    errno = EINVAL;
    return nullptr;
  }
  const int fl = fcntl(fd.get(), F_GETFL);
  if (fl < 0 || fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return nullptr;
  FILE *f = fdopen(fd.get(), "rb");
  // The stream owns the descriptor from here on; without the release, fd would close it under the
  // stream on return.
  if (f) fd.release();
  return f;
}
} // namespace df_internal
