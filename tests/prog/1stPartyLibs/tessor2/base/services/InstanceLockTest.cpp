#include "tessor2/base/tsInstanceLock.h"

#include "support/net/TestChildProcess.h"
#include "support/net/TestTempDir.h"
#include "support/scopedEnv.h"
#include "support/testProcess.h"
#include "tessor2/base/tsEvent.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sched.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

extern char **environ;

namespace
{
constexpr uid_t kOther = 65534;

// A process of another user (uid and gid 65534) that opens path read-only (a folder or a file, through
// links, as flock(1) does) and holds an exclusive flock on it until the object goes.
class OtherUserHolds
{
public:
  explicit OtherUserHolds(const std::string &path)
  {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0)
    {
      char held = 'n';
      if (setgroups(0, nullptr) == 0 && setgid(kOther) == 0 && setuid(kOther) == 0)
      {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) held = 'y';
      }
      if (write(ready[1], &held, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char held = 'n';
    if (pid_ > 0 && poll(&wait, 1, kTestWaitMs) == 1 && read(ready[0], &held, 1) == 1) held_ = held == 'y';
    close(ready[0]);
  }
  ~OtherUserHolds()
  {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  OtherUserHolds(const OtherUserHolds &) = delete;
  OtherUserHolds &operator=(const OtherUserHolds &) = delete;

  bool held() const { return held_; }

private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// The entry at the folder lock file's name: "" when none, else its kind, owner and rights, as
// "file 0 600" or "link 65534".
std::string lockFileEntry(const std::string &folder)
{
  struct stat st;
  if (lstat((folder + "/" + kTsFolderLockFile).c_str(), &st) != 0) return "";
  char rights[8];
  snprintf(rights, sizeof rights, "%o", unsigned(st.st_mode & 0777));
  const std::string kind = S_ISREG(st.st_mode) ? "file" : S_ISLNK(st.st_mode) ? "link" : S_ISDIR(st.st_mode) ? "folder" : "other";
  return kind + " " + std::to_string(st.st_uid) + (S_ISLNK(st.st_mode) ? "" : std::string(" ") + rights);
}

// Whether process pid has a descriptor open on one of the files at paths.
bool opensAnyOf(pid_t pid, const std::vector<std::string> &paths)
{
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
  {
    struct stat opened, file;
    if (stat(entry.path().c_str(), &opened) != 0) continue;
    for (const std::string &path : paths)
      if (stat(path.c_str(), &file) == 0 && file.st_dev == opened.st_dev && file.st_ino == opened.st_ino)
        return true;
  }
  return false;
}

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
    // A started program shares its starter's descriptors until its exec has closed the close-on-exec
    // ones, a moment after the start returned: wait for that, on the lock file of the name, or the
    // folder's (its hidden file or the folder itself).
    EXPECT_TRUE(testWaitFor(kTestWaitMs,
                            [&]
                            {
                              return !opensAnyOf(pid, {runtime.path() + "/vornak/Inherit.lock", folder.path(),
                                                       folder.path() + "/" + kTsFolderLockFile});
                            }));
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

// A user who may only read a game folder can hold its flock, and did hold the owner's jobs waiting for
// good. The owner's jobs lock a file in the folder that only the owner may open: the other user's flock
// on the folder holds nothing back, the file is beyond its reach, and the owner's jobs still meet one
// another. The file goes with the lock.
TEST(InstanceLockTest, noUserWhoMayOnlyReadTheFolderHoldsItsOwnersLock)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  TestTempDir game;
  ASSERT_EQ(chmod(game.path().c_str(), 0755), 0);
  const OtherUserHolds onFolder(game.path());
  ASSERT_TRUE(onFolder.held()) << "a reader may flock the folder itself";
  InstanceLock first, second;
  EXPECT_EQ(first.acquireFolder(game.path()), InstanceLock::Acquired);
  EXPECT_EQ(lockFileEntry(game.path()), "file 0 600");
  EXPECT_EQ(second.acquireFolder(game.path()), InstanceLock::Busy);
  {
    const OtherUserHolds onFile(game.file(kTsFolderLockFile));
    EXPECT_FALSE(onFile.held()) << "only the owner may open the lock file";
  }
  first.release();
  EXPECT_EQ(lockFileEntry(game.path()), "");
  EXPECT_EQ(second.acquireFolder(game.path()), InstanceLock::Acquired);
  second.release();
  const OtherUserHolds onMissingFile(game.file(kTsFolderLockFile));
  EXPECT_FALSE(onMissingFile.held());
  EXPECT_EQ(lockFileEntry(game.path()), "");
}

// In a folder others may write, what another user puts where the lock file goes never lets that user
// hold the lock: its own file, or a link to one, held flocked, is replaced by the owner's file; a FIFO
// or a folder there stays, and the job locks the folder itself, which a second job then waits for.
TEST(InstanceLockTest, whatAnotherUserPutsInThePlaceOfTheLockFileNeverHoldsTheLock)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  struct Case
  {
    const char *name;
    std::function<void(const std::string &lockFile, const std::string &elsewhere)> put;
    std::string entryHeld;  // lockFileEntry while the lock is held
    std::string entryAfter; // and once it is released
  };
  // Gives what was made at path to the other user, open to everyone.
  const auto handOver = [](const std::string &path)
  {
    chmod(path.c_str(), 0666 | (std::filesystem::is_directory(path) ? 0111 : 0));
    lchown(path.c_str(), kOther, kOther);
  };
  const auto ownFile = [&](const std::string &path)
  {
    std::ofstream(path) << "mine";
    handOver(path);
  };
  const Case cases[] = {
      {"a file of its own", [&](const std::string &f, const std::string &) { ownFile(f); }, "file 0 600", ""},
      {"a link to a file of its own",
       [&](const std::string &f, const std::string &elsewhere)
       {
         ownFile(elsewhere + "/target");
         symlink((elsewhere + "/target").c_str(), f.c_str());
         lchown(f.c_str(), kOther, kOther);
       },
       "file 0 600", ""},
      {"a FIFO",
       [&](const std::string &f, const std::string &)
       {
         mkfifo(f.c_str(), 0666);
         handOver(f);
       },
       "other 65534 666", "other 65534 666"},
      {"a folder",
       [&](const std::string &f, const std::string &)
       {
         mkdir(f.c_str(), 0777);
         handOver(f);
       },
       "folder 65534 777", "folder 65534 777"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TestTempDir game, elsewhere;
    ASSERT_EQ(chmod(game.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(elsewhere.path().c_str(), 0755), 0);
    const std::string lockFile = game.file(kTsFolderLockFile);
    c.put(lockFile, elsewhere.path());
    const OtherUserHolds planted(lockFile);
    EXPECT_TRUE(planted.held());
    InstanceLock lock;
    EXPECT_EQ(lock.acquireFolder(game.path()), InstanceLock::Acquired);
    EXPECT_EQ(lockFileEntry(game.path()), c.entryHeld);
    InstanceLock second;
    EXPECT_EQ(second.acquireFolder(game.path()), InstanceLock::Busy);
    lock.release();
    EXPECT_EQ(lockFileEntry(game.path()), c.entryAfter);
    EXPECT_EQ(second.acquireFolder(game.path()), InstanceLock::Acquired);
  }
}

// Wherever the owner's job cannot make or use the lock file, it locks the folder itself: a second job
// waits for it (and for nothing once it is released), and a job holding the folder keeps it from the
// next. Each case runs in a child with a mount namespace of its own, for the small file system that
// has no room for one more file.
TEST(InstanceLockTest, aFolderWhoseLockFileCannotBeMadeOrUsedIsLockedItself)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  struct Case
  {
    const char *name;
    // Makes the lock file unusable in the folder; false when it could not.
    std::function<bool(const std::string &folder)> put;
  };
  const auto at = [](const std::string &folder) { return folder + "/" + kTsFolderLockFile; };
  const Case cases[] = {
      {"no space left",
       [&](const std::string &folder)
       {
         // Room for the folder and one file: the filler takes it.
         if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "nr_inodes=2,mode=0755") != 0) return false;
         const int filler = open((folder + "/filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
         if (filler < 0) return false;
         close(filler);
         const int more = open((folder + "/more").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
         return more < 0 && errno == ENOSPC;
       }},
      {"a FIFO", [&](const std::string &folder) { return mkfifo(at(folder).c_str(), 0600) == 0; }},
      {"a socket",
       [&](const std::string &folder)
       {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = at(folder);
         if (path.size() >= sizeof address.sun_path) return false;
         memcpy(address.sun_path, path.c_str(), path.size());
         const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         const bool bound = sock >= 0 && bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
         if (sock >= 0) close(sock);
         return bound;
       }},
      {"a folder", [&](const std::string &folder) { return mkdir(at(folder).c_str(), 0700) == 0; }},
      {"a file mounted at its name",
       [&](const std::string &folder)
       {
         // Not the owner's (mode 0644), and it cannot be removed while mounted there.
         const std::string other = folder + "/../mounted";
         std::ofstream(other) << "x";
         std::ofstream(at(folder)) << "";
         chmod(at(folder).c_str(), 0644);
         return mount(other.c_str(), at(folder).c_str(), nullptr, MS_BIND, nullptr) == 0;
       }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TestTempDir dir;
    const std::string folder = dir.file("game");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // 1: no namespace or setup; 2: the first lock; 3: the second did not wait; 4: the folder was not
    // flocked; 5: the lock was not free after its release.
    const int step = testRunInChild(
        [&]
        {
          if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
              !c.put(folder))
            return 1;
          InstanceLock first, second;
          if (first.acquireFolder(folder) != InstanceLock::Acquired) return 2;
          if (second.acquireFolder(folder) != InstanceLock::Busy) return 3;
          const int other = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          if (other < 0 || flock(other, LOCK_EX | LOCK_NB) == 0) return 4;
          close(other);
          first.release();
          if (second.acquireFolder(folder) != InstanceLock::Acquired) return 5;
          return 0;
        });
    EXPECT_EQ(step, 0);
  }
}

// A name that keeps changing under the attempt (something replaces whatever stands there, again and
// again) still leaves the folder locked against a second job, through the file or the folder.
TEST(InstanceLockTest, aLockFileNameThatKeepsChangingStillLocksTheFolder)
{
  TestTempDir game;
  const std::string lockFile = game.file(kTsFolderLockFile), fresh = game.file("fresh");
  std::atomic<bool> stop{false};
  std::atomic<int> replaced{0};
  std::thread replacer(
      [&]
      {
        while (!stop)
        {
          const int fd = open(fresh.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
          if (fd >= 0) close(fd);
          chmod(fresh.c_str(), 0644);
          if (rename(fresh.c_str(), lockFile.c_str()) == 0) ++replaced;
        }
      });
  ASSERT_TRUE(testWaitFor(kTestWaitMs, [&] { return replaced > 100; }));
  for (int round = 0; round < 200; ++round)
  {
    InstanceLock lock;
    ASSERT_EQ(lock.acquireFolder(game.path()), InstanceLock::Acquired) << "round " << round;
    const int other = open(game.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "round " << round << ": the folder is free";
    close(other);
  }
  stop = true;
  replacer.join();
}

// Root's job on a folder of another owner (sudo) locks the owner's file, made for the owner: the owner's
// jobs meet it, and it meets theirs.
TEST(InstanceLockTest, rootLocksTheFolderOwnersFileSoTheOwnersJobsMeetIt)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  TestTempDir game;
  ASSERT_EQ(chmod(game.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(game.path().c_str(), kOther, kOther), 0);
  const auto ownerLocks = [&]
  {
    return testRunInChild(
        [&]
        {
          if (setgroups(0, nullptr) != 0 || setgid(kOther) != 0 || setuid(kOther) != 0) return 125;
          InstanceLock lock;
          return int(lock.acquireFolder(game.path()));
        });
  };
  InstanceLock root;
  ASSERT_EQ(root.acquireFolder(game.path()), InstanceLock::Acquired);
  EXPECT_EQ(lockFileEntry(game.path()), "file 65534 600");
  EXPECT_EQ(ownerLocks(), InstanceLock::Busy);
  root.release();
  EXPECT_EQ(ownerLocks(), InstanceLock::Acquired);
  EXPECT_EQ(lockFileEntry(game.path()), "");
}
