#include "vnfs/uniqueFd.h"

#include <cerrno>
#include <unistd.h>

namespace vnfs
{
UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::close()
{
  if (fd_ < 0) return fd_;
  const int result = ::close(fd_);
  fd_ = -1;
  return result;
}

void UniqueFd::reset(int fd)
{
  // The caller's errno (from whatever made the new descriptor fail) outlives closing the old one.
  const int err = errno;
  close();
  errno = err;
  fd_ = fd;
}

int UniqueFd::release()
{
  const int fd = fd_;
  fd_ = -1;
  return fd;
}
} // namespace vnfs
