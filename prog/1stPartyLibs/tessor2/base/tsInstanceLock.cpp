#include "tessor2/base/tsInstanceLock.h"

#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsLog.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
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
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
  {
    error_ = errno;
    tsLog("Couldn't open folder %s to lock it, error %d", folder.c_str(), error_);
    return Failed;
  }
  return lockOpened(fd, "folder", folder);
}

InstanceLock::Result InstanceLock::lockOpened(int fd, const char *kind, const std::string &path)
{
  int rc;
  do rc = flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0)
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
  int rc;
  do rc = flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0)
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
  int rc;
  do rc = flock(fd, LOCK_SH | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  const bool held = rc != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

void InstanceLock::release()
{
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}
