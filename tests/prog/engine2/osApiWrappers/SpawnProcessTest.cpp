// A started program gets the standard streams and, when asked, one handed descriptor as number 3 (the
// open file it shares with the starter), and nothing else of the starter's. One left to run is reaped
// when it ends, and the starter learns how it ended.
#include "engine2/osApiWrappers/spawnProcess.h"

#include "support/TestTempDir.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace
{
TEST(SpawnProcessTest, onlyTheHandedDescriptorGoesDownAsNumberThree)
{
  TestTempDir dir;
  const std::string handedFile = dir / "handed", report = dir / "report";
  test_files::write_file(handedFile, "");
  // The shell reports what its descriptors 3 and 4 name.
  const std::string script = "for n in 3 4; do readlink /proc/$$/fd/$n || echo none; done > '" + report + "'";
  const struct
  {
    const char *what;
    int number; // the handed descriptor's number in the starter; -1: none handed
    const char *expected;
  } cases[] = {
      {"a descriptor handed down", 7, "handed\nnone\n"},
      {"one that has number 3 already (close-on-exec)", 3, "handed\nnone\n"},
      {"none", -1, "none\nnone\n"},
  };
  for (const auto &c : cases)
  {
    // In a child: the descriptor numbers are the test's to choose there.
    const int code = testRunInChild(
        [&]
        {
          for (int fd : {3, 4, 7}) close(fd);
          // Open in the starter, close-on-exec as every descriptor of ours is; 4 is never handed.
          const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
          const int opened = open(handedFile.c_str(), O_RDONLY | O_CLOEXEC);
          if (other != 3 || opened != 4) return 10;
          int handed = -1;
          if (c.number == 3)
          {
            if (dup3(opened, 3, O_CLOEXEC) != 3) return 11;
            handed = 3;
          }
          else if (c.number >= 0)
          {
            if (dup3(opened, c.number, O_CLOEXEC) != c.number) return 12;
            handed = c.number;
          }
          char *argv[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"),
                          const_cast<char *>(script.c_str()), nullptr};
          pid_t pid = 0;
          if (os_spawn_process(argv[0], argv, nullptr, nullptr, false, pid, false, handed) != 0) return 13;
          int status = 0;
          if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 14;
          // The starter's own descriptor stays open and close-on-exec.
          if (handed >= 0 && fcntl(handed, F_GETFD) != FD_CLOEXEC) return 15;
          return 0;
        });
    EXPECT_EQ(code, 0) << c.what;
    std::string text = test_files::read_file(report);
    for (size_t at; (at = text.find(handedFile)) != std::string::npos;)
      text.replace(at, handedFile.size(), "handed");
    EXPECT_EQ(text, c.expected) << c.what;
  }
}

TEST(SpawnProcessTest, aProcessReapedLaterHandsItsWaitStatusToTheCaller)
{
  const struct
  {
    const char *script;
    bool exited; // ended by exit, else by a signal
    int value;   // the exit code or the signal
  } cases[] = {
      {"exit 0", true, 0},
      {"exit 2", true, 2},
      {"kill -9 $$", false, 9},
  };
  for (const auto &c : cases)
  {
    char *argv[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"), const_cast<char *>(c.script), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(os_spawn_process(argv[0], argv, nullptr, nullptr, false, pid), 0) << c.script;
    // Shared with the reaping thread, which may outlive a failed wait.
    struct End
    {
      std::mutex mutex;
      std::condition_variable cv;
      bool ended = false;
      int status = 0;
    };
    auto end = std::make_shared<End>();
    os_reap_process_later(pid,
                          [end](int s)
                          {
                            std::lock_guard<std::mutex> lock(end->mutex);
                            end->status = s;
                            end->ended = true;
                            end->cv.notify_all();
                          });
    std::unique_lock<std::mutex> lock(end->mutex);
    ASSERT_TRUE(end->cv.wait_for(lock, std::chrono::milliseconds(kTestWaitMs), [&] { return end->ended; }))
        << c.script;
    const int status = end->status;
    if (c.exited)
    {
      ASSERT_TRUE(WIFEXITED(status)) << c.script;
      EXPECT_EQ(WEXITSTATUS(status), c.value) << c.script;
    }
    else
    {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.script;
      EXPECT_EQ(WTERMSIG(status), c.value) << c.script;
    }
    // Reaped: no zombie is left of it.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << c.script;
  }
}
} // namespace
