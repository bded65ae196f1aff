// The dump a crash filter writes from its signal handler: only into a regular file at the path it
// names, never through a link planted there, and never held by a FIFO.
#include "gameLibs/breakpad/binder/binder.h"

#include "support/TestTempDir.h"
#include "support/testFiles.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

TEST(SignalDumpTest, theDumpGoesOnlyIntoARegularFileAtThePathItself)
{
  TestTempDir dir;
  ucontext_t context;
  ASSERT_EQ(getcontext(&context), 0);
  test_files::write_file(dir / "elsewhere", "keep");
  ASSERT_EQ(symlink("elsewhere", (dir / "link.dmp").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo.dmp").c_str(), 0600), 0);

  EXPECT_FALSE(breakpad::write_signal_dump((dir / "link.dmp").c_str(), SIGSEGV, nullptr, &context));
  EXPECT_EQ(test_files::read_file(dir / "elsewhere"), "keep");
  // In a child with a time limit: nobody reads the FIFO, and the dump must not wait for a reader.
  EXPECT_EQ(testRunInChild(
                [&] {
                  return breakpad::write_signal_dump((dir / "fifo.dmp").c_str(), SIGSEGV, nullptr, &context)
                             ? 1
                             : 0;
                },
                5000),
            0);

  ASSERT_TRUE(breakpad::write_signal_dump((dir / "new.dmp").c_str(), SIGSEGV, nullptr, &context));
  struct stat st;
  ASSERT_EQ(lstat((dir / "new.dmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_GT(st.st_size, 0);
}
