#include "tessor2/base/tsInstanceLock.h"

#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "vnfs/guard.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char kTsFolderLockFile[] = ".vornak-update.lock";

namespace
{
// How often the folder lock file is looked for again when its name keeps changing under the attempt
// (another job made it, or removed it at its end, meanwhile).
constexpr int kLockFileTries = 8;

int flock_now(int fd, int operation)
{
  int rc;
  do rc = flock(fd, operation | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// Whether an open lock file is the folder owner's own: a regular file of the owner that no one else
// may open and that has no other name.
bool owners_lock_file(const struct stat &st, uid_t owner)
{
  return S_ISREG(st.st_mode) && st.st_uid == owner && (st.st_mode & 077) == 0 && st.st_nlink == 1;
}

bool same_file(const struct stat &a, const struct stat &b)
{
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A private folder of this user: created 0700 when missing; an existing one must be a real folder of
// this user, and is closed to others when it is not yet.
bool private_folder(const std::string &path)
{
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
  {
    tsLog("Couldn't create folder %s, error %d", path.c_str(), errno);
    return false;
  }
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
  {
    tsLog("Folder %s is not a private folder of this user", path.c_str());
    return false;
  }
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
  {
    tsLog("Couldn't restrict access to folder %s, error %d", path.c_str(), errno);
    return false;
  }
  return true;
}
} // namespace

std::string vn_runtime_folder()
{
  const char *runtime = getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (runtime && runtime[0] == '/')
    folder = std::string(runtime) + "/vornak";
  else
    folder = "/tmp/vornak-" + std::to_string(getuid());
  return private_folder(folder) ? folder : std::string();
}

InstanceLock::~InstanceLock()
{
  release();
}

InstanceLock::Result InstanceLock::acquire(const std::string &name)
{
  if (fd_ >= 0) return Acquired;
  error_ = 0;
  const std::string folder = vn_runtime_folder();
  if (folder.empty()) return Failed;
  const std::string path = folder + "/" + name + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
  {
    error_ = errno;
    tsLog("Couldn't open lock file %s, error %d", path.c_str(), error_);
    return Failed;
  }
  return lockOpened(fd, "file", path);
}

InstanceLock::Result InstanceLock::acquireFolder(const std::string &folder)
{
  if (fd_ >= 0) return Acquired;
  error_ = 0;
  // A folder opens for reading only; that is all a flock needs, so a read-only folder locks too.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (dir < 0 || fstat(dir, &st) != 0)
  {
    error_ = errno;
    if (dir >= 0) close(dir);
    tsLog("Couldn't open folder %s to lock it, error %d", folder.c_str(), error_);
    return Failed;
  }
  // Anyone who may read the folder may flock it: the jobs of its owner (and of root) lock a file in it
  // that only the owner may open, so that no other user can hold them waiting.
  if (geteuid() == st.st_uid || geteuid() == 0)
  {
    switch (lockFileIn(dir, folder, st.st_uid))
    {
    case FileLock::Acquired:
      // The folder's own lock too, when it is free, so that jobs of other users (who lock the folder
      // itself) wait for this one; never waited for, since any reader may hold it.
      flock_now(dir, LOCK_EX);
      folder_ = dir;
      return Acquired;
    case FileLock::Busy:
      close(dir);
      return Busy;
    case FileLock::Unusable:
      break;
    }
  }
  return lockOpened(dir, "folder", folder);
}

InstanceLock::FileLock InstanceLock::lockFileIn(int dir, const std::string &folder, uid_t owner)
{
  const std::string path = tsSysPathJoin(folder, kTsFolderLockFile);
  const auto unusable = [&](const std::string &why, int error)
  {
    error_ = error;
    const std::string problem = path + ": " + why;
    // A waiting job asks again and again; the same reason is told once.
    if (problem != lockFileProblem_)
      tsLog("Couldn't use lock file %s, error %d; locking folder %s itself", problem.c_str(), error, folder.c_str());
    lockFileProblem_ = problem;
    return FileLock::Unusable;
  };
  for (int attempt = 0; attempt < kLockFileTries; ++attempt)
  {
    struct stat named;
    int fd = -1;
    bool created = false;
    if (fstatat(dir, kTsFolderLockFile, &named, AT_SYMLINK_NOFOLLOW) != 0)
    {
      if (errno != ENOENT) return unusable("couldn't look at it", errno);
      fd = openat(dir, kTsFolderLockFile, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0)
      {
        if (errno == EEXIST) continue; // another job made it meanwhile
        if (errno == EACCES || errno == EPERM || errno == EROFS)
        {
          // A folder that cannot be written: its own flock is the lock, as for every other reader.
          error_ = errno;
          return FileLock::Unusable;
        }
        return unusable("couldn't create it", errno); // no space, quota, ...
      }
      created = true;
      // The owner's own whatever the umask, and root's handed to the owner, whose jobs must open it.
      if (fchmod(fd, 0600) != 0 || (geteuid() != owner && fchown(fd, owner, gid_t(-1)) != 0))
      {
        const int err = errno;
        unlinkat(dir, kTsFolderLockFile, 0);
        close(fd);
        return unusable("couldn't hand it over to the folder's owner", err);
      }
    }
    else if (S_ISREG(named.st_mode))
    {
      // Never a link (O_NOFOLLOW), never held open by a FIFO (O_NONBLOCK).
      fd = openat(dir, kTsFolderLockFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;
    }
    struct stat opened;
    if (fd >= 0 && fstat(fd, &opened) == 0 && owners_lock_file(opened, owner))
    {
      if (flock_now(fd, LOCK_EX) != 0)
      {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK)
        {
          error_ = err;
          return FileLock::Busy;
        }
        return unusable("couldn't lock it", err);
      }
      // The lock is the one of the file the name names: the holder before removes it at its end, and
      // another job may have made the next one since.
      if (fstatat(dir, kTsFolderLockFile, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, opened))
      {
        fd_ = fd;
        lockFileProblem_.clear();
        return FileLock::Acquired;
      }
      close(fd);
      continue;
    }
    if (fd >= 0) close(fd);
    if (created)
    {
      // Made just now, and still not a file only the owner may open: the file system keeps no owners
      // or rights (every file shows 0777 on some), and any user could open and hold it.
      unlinkat(dir, kTsFolderLockFile, 0);
      return unusable("the file system keeps no owner or rights for it", EPERM);
    }
    // Not the owner's lock file (another user's, one with other rights or names, a link): whoever made
    // it keeps nothing of the lock; the owner's own takes its place. A folder, device, FIFO or socket
    // stays as it is.
    if (const vnfs::ReplaceCheck check = vnfs::check_replace(path, false); !check)
      return unusable(check.reason, check.error);
    if (unlinkat(dir, kTsFolderLockFile, 0) != 0 && errno != ENOENT) return unusable("couldn't replace it", errno);
  }
  return unusable("it keeps changing", EAGAIN);
}

InstanceLock::Result InstanceLock::lockOpened(int fd, const char *kind, const std::string &path)
{
  if (flock_now(fd, LOCK_EX) != 0)
  {
    int err = errno;
    close(fd);
    error_ = err;
    if (err == EWOULDBLOCK) return Busy;
    tsLog("Couldn't lock %s %s, error %d", kind, path.c_str(), err);
    return Failed;
  }
  fd_ = fd;
  return Acquired;
}

InstanceLock::Result InstanceLock::adopt(const std::string &name, int fd)
{
  if (fd_ >= 0 || fd < 0) return Failed;
  error_ = 0;
  const std::string folder = vn_runtime_folder();
  if (folder.empty()) return Failed;
  // Only the lock file itself, never another descriptor the starter may have left open.
  struct stat handed, file;
  const std::string path = folder + "/" + name + ".lock";
  if (fstat(fd, &handed) != 0 || lstat(path.c_str(), &file) != 0 || !S_ISREG(handed.st_mode) ||
      handed.st_dev != file.st_dev || handed.st_ino != file.st_ino)
    return Failed;
  // The open file holds the lock already when the starter took it; then this succeeds at once.
  if (flock_now(fd, LOCK_EX) != 0)
  {
    error_ = errno;
    return error_ == EWOULDBLOCK ? Busy : Failed;
  }
  // Programs this one starts never inherit it.
  const int flags = fcntl(fd, F_GETFD);
  if (flags < 0 || fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0)
  {
    error_ = errno;
    return Failed;
  }
  fd_ = fd;
  return Acquired;
}

template <class Attempt>
InstanceLock::Result InstanceLock::waitWhileBusy(TsEvent &stop, int pollMs, Attempt attempt)
{
  for (;;)
  {
    if (stop.isSet()) return Busy;
    const Result result = attempt();
    if (result != Busy) return result;
    stop.wait(pollMs);
  }
}

InstanceLock::Result InstanceLock::acquireWaiting(const std::string &name, TsEvent &stop, int pollMs)
{
  return waitWhileBusy(stop, pollMs, [&] { return acquire(name); });
}

InstanceLock::Result InstanceLock::acquireFolderWaiting(const std::string &folder, TsEvent &stop, int pollMs)
{
  return waitWhileBusy(stop, pollMs, [&] { return acquireFolder(folder); });
}

bool InstanceLock::busy(const std::string &name)
{
  const std::string folder = vn_runtime_folder();
  if (folder.empty()) return false;
  const int fd = open((folder + "/" + name + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = flock_now(fd, LOCK_SH) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

void InstanceLock::release()
{
  if (fd_ < 0) return;
  if (folder_ >= 0)
  {
    // The lock file goes while it is still held, so the folder is left as it was: a job that opened it
    // meanwhile finds its name gone once it has the lock, and starts again.
    struct stat held, named;
    if (fstat(fd_, &held) == 0 && fstatat(folder_, kTsFolderLockFile, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(held, named))
      unlinkat(folder_, kTsFolderLockFile, 0);
    close(folder_);
    folder_ = -1;
  }
  close(fd_);
  fd_ = -1;
}
