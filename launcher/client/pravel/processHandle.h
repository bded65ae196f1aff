// A handle of another process: a pidfd, which keeps naming that very process even after its id is
// reused, so a wait cannot end on a stranger.
#pragma once

#include <sys/types.h>

class TsEvent;

namespace pravel
{
class ProcessHandle
{
public:
  ProcessHandle() = default;
  // close().
  ~ProcessHandle();
  ProcessHandle(const ProcessHandle &) = delete;
  ProcessHandle &operator=(const ProcessHandle &) = delete;

  // Takes a pidfd of process pid; child tells that this process started it (it is reaped once ended).
  // A handle held before is closed first.
  void reset(int pidfd, pid_t pid, bool child);
  // Closes the handle; a child that has ended is reaped.
  void close();
  // Gives the pidfd up without closing it; the handle becomes empty.
  int release();
  bool valid() const { return pidfd_ >= 0; }
  pid_t pid() const { return pid_; }

  // Waits until the process has ended. With a stop event, gives up (false) once it is set; true when the
  // process has ended (also when the handle is empty or the wait fails: there is nothing left to wait for).
  bool waitEnded(TsEvent *stop);

private:
  int pidfd_ = -1;
  pid_t pid_ = 0;
  bool child_ = false;
};

// Opens a pidfd of the process; -1 with errno set on failure.
int open_pidfd(pid_t pid);
// Start time of the process since boot, in clock ticks (/proc/<pid>/stat); false when unreadable.
bool process_start_time(pid_t pid, unsigned long long &ticks);
// True while the process behind the pidfd has not ended.
bool pidfd_alive(int pidfd);
} // namespace pravel
