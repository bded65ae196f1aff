// A started program gets the standard streams and, when asked, one handed descriptor as number 3 (the
// open file it shares with the starter), and nothing else of the starter's.
#include "engine2/osApiWrappers/spawnProcess.h"

#include "support/TestTempDir.h"
#include "support/testFiles.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
} // namespace
