/*
 * Moves a descriptor between holders: assignment takes it out of the source, then closes the
 * target's own before storing the new one.
 */
#include "hovlan/launcher/common/ScopedHandle.h"

#include <unistd.h>

ScopedHandle &ScopedHandle::operator=(ScopedHandle &&other) noexcept
{
  if (this != &other) reset(other.release());
  return *this;
}

int ScopedHandle::close()
{
  if (fd_ < 0) return fd_;
  const int result = ::close(fd_);
  fd_ = -1;
  return result;
}

void ScopedHandle::reset(int fd)
{
  close();
  fd_ = fd;
}

int ScopedHandle::release()
{
  const int fd = fd_;
  fd_ = -1;
  return fd;
}
