// Process descriptors: a live child is found and signalled through its pidfd, an ended one gives ESRCH,
// and a pid that names no process cannot be opened.
#include "vnfs/pidfd.h"
#include "vnfs/uniqueFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(PidfdTest, followsAChildUntilItIsReaped)
{
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    ::pause();
    ::_exit(0);
  }
  vnfs::UniqueFd fd(vnfs::pidfd_open(child));
  ASSERT_TRUE(fd.valid()) << errno;
  EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(vnfs::pidfd_send_signal(fd.get(), 0), 0);

  ASSERT_EQ(vnfs::pidfd_send_signal(fd.get(), SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

  errno = 0;
  EXPECT_EQ(vnfs::pidfd_send_signal(fd.get(), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(PidfdTest, refusesAProcessThatDoesNotExist)
{
  // The highest pid the kernel can hand out is below 2^22; this one never names a process.
  errno = 0;
  EXPECT_EQ(vnfs::pidfd_open(pid_t(1) << 30), -1);
  EXPECT_EQ(errno, ESRCH);
}
