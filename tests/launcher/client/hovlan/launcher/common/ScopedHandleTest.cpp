/*
 * Checks with real descriptors that a ScopedHandle closes what it holds and gives it up on release
 * or move. isOpen asks the kernel, so a close is seen in the process's descriptor table and not
 * just in the holder's own state.
 */
#include "hovlan/launcher/common/ScopedHandle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{

bool isOpen(int fd)
{
  // F_GETFD reads the descriptor's flags and changes nothing; it fails once the number is closed.
  // A later open could reuse the number, so the probe must come before one.
  return fcntl(fd, F_GETFD) != -1;
}

} // namespace

TEST(ScopedHandleTest, closeClosesOnceAndClears)
{
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ::close(fds[1]);
  ScopedHandle h(fds[0]);
  EXPECT_TRUE(h.valid());
  EXPECT_EQ(h.close(), 0);
  EXPECT_FALSE(isOpen(fds[0]));
  EXPECT_EQ(h.get(), -1);
  EXPECT_EQ(h.close(), -1); // nothing held: the held value comes back, nothing is closed
}

TEST(ScopedHandleTest, destructorClosesAndEmptyHolderDoesNothing)
{
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    ScopedHandle h(fd);
  }
  EXPECT_FALSE(isOpen(fd));
  {
    ScopedHandle none;
    EXPECT_FALSE(none.valid());
  }
}

TEST(ScopedHandleTest, descriptorZeroIsValid)
{
  ScopedHandle zero(0);
  EXPECT_TRUE(zero.valid());
  EXPECT_EQ(zero.release(), 0); // given back without closing standard input
  EXPECT_TRUE(isOpen(0));
  EXPECT_FALSE(zero.valid());
}

TEST(ScopedHandleTest, moveAndResetTransferOwnership)
{
  const int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ScopedHandle first(a);
  ScopedHandle second(std::move(first));
  EXPECT_EQ(first.get(), -1);
  EXPECT_EQ(second.get(), a);
  second.reset(b); // closes a
  EXPECT_FALSE(isOpen(a));
  ScopedHandle third;
  third = std::move(second);
  EXPECT_EQ(third.get(), b);
  EXPECT_TRUE(isOpen(b));
}
