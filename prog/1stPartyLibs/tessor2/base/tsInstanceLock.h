// Locks of the suite's programs: an exclusive lock on a named file in the user's runtime folder
// ($XDG_RUNTIME_DIR/vornak, mode 0700), for single instances of this user's session, or on a folder
// itself, for work that one process at a time may do there whoever runs it (an update job on a game
// folder). The lock lives as long as the holder keeps it (or the process runs); programs it starts
// never inherit it (the file is opened close-on-exec).
//
//   InstanceLock lock;
//   if (lock.acquire("VornakPravel") == InstanceLock::Busy) return 0;   // another instance runs
//   if (lock.acquireFolderWaiting(gameFolder, stopEvent) == InstanceLock::Busy) return;   // stopped first
#pragma once

#include <string>

class TsEvent;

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
  // Takes an exclusive lock on the folder itself without waiting: a flock on a read-only descriptor
  // of it (close-on-exec; a link on the way is followed). Every holder of the same folder meets it,
  // whatever its runtime folder, its user or the name it reaches the folder by, and a folder that can
  // be read but not written (a read-only mount) is locked as well. Nothing else of the suite flocks a
  // folder: such a lock would meet this one. Failed (logged) when the folder cannot be opened or is no
  // folder. Acquired at once when this object holds a lock already.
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
  // Calls attempt until it gives anything but Busy, looking again every pollMs until stop is set.
  template <class Attempt> static Result waitWhileBusy(TsEvent &stop, int pollMs, Attempt attempt);

  int fd_ = -1;
  int error_ = 0;
};
