// Locks of the suite's programs: an exclusive lock on a named file in the user's runtime folder
// ($XDG_RUNTIME_DIR/vornak, mode 0700), for single instances of this user's session, or a folder's
// lock, for work that one process at a time may do there whoever runs it (an update job on a game
// folder). The lock lives as long as the holder keeps it (or the process runs); programs it starts
// never inherit it (the file is opened close-on-exec).
//
//   InstanceLock lock;
//   if (lock.acquire("VornakPravel") == InstanceLock::Busy) return 0;   // another instance runs
//   if (lock.acquireFolderWaiting(gameFolder, stopEvent) == InstanceLock::Busy) return;   // stopped first
#pragma once

#include <string>
#include <sys/types.h>

class TsEvent;

// The name of a folder's lock file (acquireFolder): a hidden file in the folder, removed when the lock is
// released (one left by a killed holder is taken over by the next). Whatever cleans a game folder
// (purify, the clean masks) leaves it alone.
extern const char kTsFolderLockFile[];

// The user's runtime folder of the suite: "$XDG_RUNTIME_DIR/vornak" when XDG_RUNTIME_DIR is an absolute
// path, else "/tmp/vornak-<uid>". Created with mode 0700 when missing. Empty (with a library-log line)
// when it cannot be created or is not a folder of this user that only this user can enter (a symbolic
// link does not count).
std::string vn_runtime_folder();

class InstanceLock
{
public:
  enum Result
  {
    Acquired, // this object holds the lock now
    Busy,     // another holder has it
    Failed,   // the lock file or folder could not be opened (logged)
  };

  InstanceLock() = default;
  // release().
  ~InstanceLock();
  InstanceLock(const InstanceLock &) = delete;
  InstanceLock &operator=(const InstanceLock &) = delete;

  // Takes the lock "<runtime folder>/<name>.lock" without waiting. Acquired at once when this object
  // holds it already.
  Result acquire(const std::string &name);
  // Takes the lock, waiting while another holder has it (looking again every pollMs milliseconds)
  // until stop is set: Busy when stop came first (or was set already), else as acquire.
  Result acquireWaiting(const std::string &name, TsEvent &stop, int pollMs = 200);
  // Takes the folder's lock without waiting (a link on the way to the folder is followed). The folder's
  // owner, and root, lock the file kTsFolderLockFile in it: a regular file of the folder's owner that
  // only the owner may open (mode 0600, made when missing, handed to the owner when root makes it), so
  // a user who may only read the folder (or write it) can never hold it, while every job of the owner
  // or of root meets it whatever its runtime folder. What stands at that name otherwise (a file of
  // another user or with other rights, a link) is replaced first; a folder, device, FIFO or socket there
  // is not (vnfs::check_replace). They also flock the folder itself when it is free, without waiting
  // for it, so that the jobs of other users meet theirs. Other users, and the owner wherever the lock
  // file cannot be made or used (a read-only folder, no space left, a folder, FIFO or socket at its
  // name, a file system that keeps no owners or rights, a name that keeps changing; logged but for
  // the read-only folder), lock the folder itself: a flock on a read-only descriptor of it, which
  // every holder of that folder meets, Busy while another has it. Nothing else of the suite flocks a
  // folder. The lock file goes when the lock is released. Failed (logged) when the folder cannot be
  // opened or is no folder, or cannot be locked at all. Acquired at once when this object holds a lock
  // already.
  Result acquireFolder(const std::string &folder);
  // acquireFolder, waiting as acquireWaiting does.
  Result acquireFolderWaiting(const std::string &folder, TsEvent &stop, int pollMs = 200);
  // Takes over the lock "<runtime folder>/<name>.lock" that the program which started this one handed
  // down as the open descriptor fd: Acquired when fd is a descriptor of that lock file and holds the lock
  // (or takes it at once); it is then made close-on-exec and kept (closed by release). Busy when another
  // holder has the lock. Failed when fd is no descriptor of that file (it is left alone), or this object
  // holds a lock already.
  Result adopt(const std::string &name, int fd);
  // The descriptor of the held lock (-1 when none), to hand the lock to a started program: the lock
  // lasts while that program keeps its copy, whatever this object does.
  int descriptor() const { return fd_; }
  bool held() const { return fd_ >= 0; }
  // Gives the lock up.
  void release();
  // True when some holder has the lock "<runtime folder>/<name>.lock" now. Looks by taking a shared lock
  // and giving it up at once, so an acquire of that name made at the same instant may find it Busy.
  // False when the lock file cannot be opened.
  static bool busy(const std::string &name);
  // The error number of the last acquire that gave Busy (EWOULDBLOCK) or Failed (0 when the runtime
  // folder could not be had).
  int error() const { return error_; }

private:
  // Locks the freshly opened descriptor of path, a "file" or "folder" for the log (the descriptor is
  // closed unless it becomes the held lock).
  Result lockOpened(int fd, const char *kind, const std::string &path);
  // The folder lock file in the open folder dir (folder), of the folder's owner: Acquired (held in fd_,
  // dir kept in folder_), Busy, or Unusable when the folder cannot take the file or the file cannot be
  // used as the lock (logged when the folder could be written, once per reason while this object asks
  // again): then the folder itself is the lock.
  enum class FileLock
  {
    Acquired,
    Busy,
    Unusable,
  };
  FileLock lockFileIn(int dir, const std::string &folder, uid_t owner);
  // Calls attempt until it gives anything but Busy, looking again every pollMs until stop is set.
  template <class Attempt> static Result waitWhileBusy(TsEvent &stop, int pollMs, Attempt attempt);

  int fd_ = -1;
  int error_ = 0;
  // With the folder lock file held: the folder (its own flock too when that was free), where the file
  // is removed at the release.
  int folder_ = -1;
  // Why the lock file could not be used, as last logged (empty when it could).
  std::string lockFileProblem_;
};
