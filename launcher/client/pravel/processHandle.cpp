#include "pravel/processHandle.h"

#include "tessor2/base/tsEvent.h"
#include "vnfs/pidfd.h"

#include <errno.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace pravel
{
ProcessHandle::~ProcessHandle()
{
  close();
}

void ProcessHandle::reset(int pidfd, pid_t pid, bool child)
{
  close();
  pidfd_ = pidfd;
  pid_ = pid;
  child_ = child;
}

void ProcessHandle::close()
{
  if (child_ && pid_ > 0)
  {
    int status;
    waitpid(pid_, &status, WNOHANG);
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = 0;
  child_ = false;
}

int ProcessHandle::release()
{
  int fd = pidfd_;
  pidfd_ = -1;
  pid_ = 0;
  child_ = false;
  return fd;
}

bool ProcessHandle::waitEnded(TsEvent *stop)
{
  if (pidfd_ < 0) return true;
  for (;;)
  {
    pollfd p{pidfd_, POLLIN, 0};
    // Short slices only when someone may ask the wait to end.
    int rc = poll(&p, 1, stop ? 200 : -1);
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return true;
    if (stop && stop->isSet()) return false;
  }
}

int open_pidfd(pid_t pid)
{
  return vnfs::pidfd_open(pid);
}

bool pidfd_alive(int pidfd)
{
  return vnfs::pidfd_send_signal(pidfd, 0) == 0;
}

bool process_start_time(pid_t pid, unsigned long long &ticks)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The name field may hold blanks and parentheses; the fields after the last ')' are plain.
  size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return false;
  std::istringstream fields(line.substr(nameEnd + 1));
  std::string field;
  // Field 3 (state) is the first after the name; the start time is field 22.
  for (int i = 3; i <= 22; i++)
    if (!(fields >> field)) return false;
  try
  {
    ticks = std::stoull(field);
  }
  catch (...)
  {
    return false;
  }
  return true;
}
} // namespace pravel
