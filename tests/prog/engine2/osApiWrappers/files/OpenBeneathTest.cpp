// Opening by a path that must stay inside a folder, with the kernel's resolution and with the
// part-by-part fallback, and keeping only regular files.
#include "dfTestFixture.h"

#include "engine2/osApiWrappers/internal/openRegular.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

class OpenBeneathTest : public DfTest
{
};

TEST_F(OpenBeneathTest, pathsMayNotLeaveTheFolder)
{
  put("root/a/b.txt", "b");
  put("outside/x.txt", "x");
  ASSERT_EQ(symlink(at("outside").c_str(), at("root/abs").c_str()), 0);
  ASSERT_EQ(symlink("../outside", at("root/up").c_str()), 0);
  ASSERT_EQ(symlink("a", at("root/inside").c_str()), 0);
  ASSERT_EQ(symlink("a/b.txt", at("root/file.txt").c_str()), 0);
  const int root = open(at("root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  struct Case
  {
    const char *rel;
    int beneath;  // 0: opens; else the errno of open_beneath
    int by_parts; // the same for the fallback
  } cases[] = {
      {"a/b.txt", 0, 0},
      {"./a//b.txt", 0, 0},
      {"a", 0, 0}, // a folder opens; regular_file_from refuses it
      {"inside/b.txt", 0, ENOTDIR},
      {"file.txt", 0, ELOOP},
      {"abs/x.txt", EXDEV, ENOTDIR},
      {"up/x.txt", EXDEV, ENOTDIR},
      {"../outside/x.txt", EXDEV, EXDEV},
      {"a/../../outside/x.txt", EXDEV, EXDEV},
      {"/etc/passwd", EXDEV, EXDEV},
      {"a/missing.txt", ENOENT, ENOENT},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.rel);
    for (bool fallback : {false, true})
    {
      errno = 0;
      const int fd =
          fallback ? df_internal::open_beneath_by_parts(root, c.rel) : df_internal::open_beneath(root, c.rel);
      const int expected = fallback ? c.by_parts : c.beneath;
      if (expected == 0)
        EXPECT_GE(fd, 0) << fallback << " errno " << errno;
      else
      {
        EXPECT_EQ(fd, -1) << fallback;
        EXPECT_EQ(errno, expected) << fallback;
      }
      if (fd >= 0) close(fd);
    }
  }
  close(root);
}

TEST_F(OpenBeneathTest, onlyRegularFilesAreKeptAndOpeningNeverBlocks)
{
  put("f.txt", "data");
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  FILE *f = df_internal::regular_file_from(df_internal::open_nonblocking(at("f.txt").c_str()));
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(fread(buf, 1, sizeof(buf), f), 4u);
  EXPECT_STREQ(buf, "data");
  // Reads block again: the non-blocking flag of the open is gone.
  EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0);
  fclose(f);
  for (const char *name : {"fifo", "", "/dev/null"})
  {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_EQ(
        df_internal::regular_file_from(df_internal::open_nonblocking(*name == '/' ? name : at(name).c_str())),
        nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(df_internal::regular_file_from(-1), nullptr);
}
