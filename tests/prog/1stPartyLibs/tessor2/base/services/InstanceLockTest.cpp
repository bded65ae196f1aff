#include "tessor2/base/tsInstanceLock.h"

#include "support/net/TestTempDir.h"
#include "support/scopedEnv.h"
#include "support/testProcess.h"
#include "tessor2/base/tsEvent.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char **environ;

namespace
{
// Points XDG_RUNTIME_DIR at a fresh folder while in scope.
class RuntimeDir
{
public:
  std::string path() const { return dir_.path(); }

private:
  TestTempDir dir_;
  ScopedEnv env_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
};
} // namespace

TEST(InstanceLockTest, secondHolderIsBusyUntilTheFirstReleases)
{
  RuntimeDir runtime;
  InstanceLock first, second;
  EXPECT_EQ(first.acquire("Test"), InstanceLock::Acquired);
  EXPECT_EQ(first.acquire("Test"), InstanceLock::Acquired);
  EXPECT_EQ(second.acquire("Test"), InstanceLock::Busy);
  EXPECT_FALSE(second.held());
  InstanceLock other;
  EXPECT_EQ(other.acquire("Other"), InstanceLock::Acquired);
  first.release();
  EXPECT_EQ(second.acquire("Test"), InstanceLock::Acquired);

  // Looking does not take the lock: a holder is seen, and a free lock stays free.
  EXPECT_TRUE(InstanceLock::busy("Test"));
  second.release();
  EXPECT_FALSE(InstanceLock::busy("Test"));
  EXPECT_FALSE(InstanceLock::busy("NeverMade"));
  EXPECT_EQ(first.acquire("Test"), InstanceLock::Acquired);

  struct stat st;
  ASSERT_EQ(stat((runtime.path() + "/vornak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(InstanceLockTest, startedProgramsDoNotKeepTheLock)
{
  RuntimeDir runtime;
  TestTempDir folder;
  // A lock by name, and one on a folder.
  for (const bool onFolder : {false, true})
  {
    SCOPED_TRACE(onFolder ? "folder" : "name");
    const auto take = [&](InstanceLock &lock)
    { return onFolder ? lock.acquireFolder(folder.path()) : lock.acquire("Inherit"); };
    InstanceLock lock;
    ASSERT_EQ(take(lock), InstanceLock::Acquired);
    pid_t pid;
    char *argv[] = {const_cast<char *>("sleep"), const_cast<char *>("30"), nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
    lock.release();
    InstanceLock again;
    EXPECT_EQ(take(again), InstanceLock::Acquired);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

TEST(InstanceLockTest, unsafeRuntimeFolderIsRefused)
{
  RuntimeDir runtime;
  // A link planted where the folder should be is not followed.
  TestTempDir elsewhere;
  ASSERT_EQ(symlink(elsewhere.path().c_str(), (runtime.path() + "/vornak").c_str()), 0);
  EXPECT_EQ(vn_runtime_folder(), "");
  InstanceLock lock;
  EXPECT_EQ(lock.acquire("Link"), InstanceLock::Failed);
}

TEST(InstanceLockTest, openFolderIsClosedToOthers)
{
  RuntimeDir runtime;
  ASSERT_EQ(mkdir((runtime.path() + "/vornak").c_str(), 0777), 0);
  chmod((runtime.path() + "/vornak").c_str(), 0777);
  EXPECT_EQ(vn_runtime_folder(), runtime.path() + "/vornak");
  struct stat st;
  ASSERT_EQ(stat((runtime.path() + "/vornak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(InstanceLockTest, relativeRuntimeDirFallsBackToTmp)
{
  RuntimeDir runtime;
  setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  EXPECT_EQ(vn_runtime_folder(), "/tmp/vornak-" + std::to_string(getuid()));
}

// A waiting acquire takes the lock once the holder gives it up, and gives up itself when its stop
// event is set first.
TEST(InstanceLockTest, aWaitingAcquireEndsWithTheHolderOrItsStop)
{
  RuntimeDir runtime;
  InstanceLock holder, waiter;
  ASSERT_EQ(holder.acquire("Wait"), InstanceLock::Acquired);
  TsEvent stop;
  std::thread release(
      [&]
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder.release();
      });
  EXPECT_EQ(waiter.acquireWaiting("Wait", stop, 10), InstanceLock::Acquired);
  release.join();

  InstanceLock stopped;
  std::thread stopper(
      [&]
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.set();
      });
  EXPECT_EQ(stopped.acquireWaiting("Wait", stop, 10), InstanceLock::Busy);
  stopper.join();
  EXPECT_FALSE(stopped.held());
  EXPECT_EQ(stopped.acquireWaiting("Wait", stop), InstanceLock::Busy) << "stopped already";
}

// A folder's lock is the folder's own: holders with different runtime folders, or reaching the folder
// through a link, meet it. What is no folder cannot be locked.
TEST(InstanceLockTest, aFoldersLockHoldsWhateverTheRuntimeFolder)
{
  TestTempDir game, elsewhere;
  const std::string link = elsewhere.file("link");
  ASSERT_EQ(symlink(game.path().c_str(), link.c_str()), 0);
  InstanceLock first;
  {
    RuntimeDir session;
    ASSERT_EQ(first.acquireFolder(game.path()), InstanceLock::Acquired);
  }
  {
    RuntimeDir cron;
    InstanceLock second, throughLink;
    EXPECT_EQ(second.acquireFolder(game.path()), InstanceLock::Busy);
    EXPECT_EQ(throughLink.acquireFolder(link), InstanceLock::Busy);
    EXPECT_EQ(second.error(), EWOULDBLOCK);
    // A lock by name in the runtime folder is another lock.
    EXPECT_EQ(second.acquire("game"), InstanceLock::Acquired);
  }
  first.release();
  InstanceLock again;
  EXPECT_EQ(again.acquireFolder(link), InstanceLock::Acquired);

  InstanceLock none;
  EXPECT_EQ(none.acquireFolder(game.file("missing")), InstanceLock::Failed);
  EXPECT_EQ(none.error(), ENOENT);
  ASSERT_TRUE(std::ofstream(game.file("file")).good());
  EXPECT_EQ(none.acquireFolder(game.file("file")), InstanceLock::Failed);
  EXPECT_EQ(none.error(), ENOTDIR);
  EXPECT_FALSE(none.held());
}

// Another user who may only read the folder (a read-only game folder) meets the lock and takes it once
// it is free.
TEST(InstanceLockTest, aFolderThatCanOnlyBeReadIsLockedToo)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  TestTempDir game;
  ASSERT_EQ(chmod(game.path().c_str(), 0555), 0);
  const auto otherUserLocks = [&]
  {
    return testRunInChild(
        [&]
        {
          if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 125;
          if (access(game.path().c_str(), W_OK) == 0) return 124; // not read-only to this user
          InstanceLock lock;
          return int(lock.acquireFolder(game.path()));
        });
  };
  InstanceLock holder;
  ASSERT_EQ(holder.acquireFolder(game.path()), InstanceLock::Acquired);
  EXPECT_EQ(otherUserLocks(), InstanceLock::Busy);
  holder.release();
  EXPECT_EQ(otherUserLocks(), InstanceLock::Acquired);
  chmod(game.path().c_str(), 0755);
}
