// The process tests start copies of this program as the processes to find and stop. Started with
// "--tsd-child MODE [FILE]" it becomes such a child instead of running the tests:
//   sleep        sleeps
//   ignore-term  ignores SIGTERM, then sleeps
//   hold FILE    keeps FILE open, then sleeps
//   map FILE     keeps FILE mapped (its descriptor closed), then sleeps
// After its set-up it writes one byte to standard output, so the test knows it is ready. A child
// ends by itself after 30 seconds, should a test fail to stop it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
int runChild(int argc, char **argv)
{
  const std::string mode = argv[2];
  const char *file = argc > 3 ? argv[3] : nullptr;
  if (mode == "ignore-term") std::signal(SIGTERM, SIG_IGN);
  if ((mode == "hold" || mode == "map") && file)
  {
    const int fd = ::open(file, O_RDONLY);
    if (fd < 0) return 2;
    if (mode == "map")
    {
      if (::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED) return 3;
      ::close(fd);
    }
  }
  if (::write(1, "R", 1) != 1) return 4;
  for (int i = 0; i < 300; ++i) ::usleep(100 * 1000);
  return 0;
}
} // namespace

int main(int argc, char **argv)
{
  if (argc >= 3 && std::strcmp(argv[1], "--tsd-child") == 0) return runChild(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
