#include "hovlan/launcher/singleInstance.h"

#include "hovlan/launcher/common/ScopedHandle.h"
#include "tessor2/base/tsInstanceLock.h"
#include "hovlan/launcher/exeInfo.h"
#include "hovlan/pageHost/PageHost.h"
#include "tessor2/base/tsSysPath.h"

#include "engine2/kernel/debug.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr char ACTIVATE[] = "activate";

// A process directory's name is its id: digits only.
uint32_t pid_of_entry(const char *name)
{
  if (!*name) return 0;
  uint32_t pid = 0;
  for (const char *p = name; *p; ++p)
  {
    if (*p < '0' || *p > '9' || pid > (UINT32_MAX - 9) / 10) return 0;
    pid = pid * 10 + uint32_t(*p - '0');
  }
  return pid;
}

// Fills the socket address; false when the path does not fit.
bool socket_address(const std::string &path, sockaddr_un &address)
{
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The process id an activation socket's name "hovlan-<pid>.sock" carries; 0 for any other name.
uint32_t pid_of_socket_name(std::string_view name)
{
  constexpr std::string_view prefix = "hovlan-", suffix = ".sock";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return 0;
  const std::string digits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
  const uint32_t pid = pid_of_entry(digits.c_str());
  // Only the name a launcher gives its socket ("hovlan-012.sock" is none).
  return pid && std::to_string(pid) == digits ? pid : 0;
}

// Whether a process with that id runs (one of another user's too).
bool process_runs(uint32_t pid)
{
  return pid <= uint32_t(INT_MAX) && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Whether the socket file at path has nobody bound to it: a datagram connection to it is refused.
bool nobody_listens(const std::string &path)
{
  sockaddr_un address;
  if (!socket_address(path, address)) return false;
  ScopedHandle fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  return connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 &&
         errno == ECONNREFUSED;
}

// The socket itself (never through a link): its identity, false for any other kind of entry.
bool socket_entry(int folder, const char *name, struct stat &st)
{
  return fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode) &&
         st.st_uid == getuid();
}
} // namespace

std::string instance_lock_name()
{
  struct stat self;
  if (stat("/proc/self/exe", &self) != 0) return "hovlan";
  return "hovlan-" + std::to_string(uint64_t(self.st_dev)) + "-" + std::to_string(uint64_t(self.st_ino));
}

std::string launcher_folder()
{
  const std::string exe = get_exe_file_name();
  return exe.empty() ? std::string() : tsSysPathGetParent(exe);
}

bool own_file_replaced()
{
  // The kernel marks the image of a process whose path has been renamed over or removed; a process
  // started from the file now at the path has no mark, so it never starts itself again.
  char image[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", image, sizeof(image) - 1);
  constexpr std::string_view deleted = " (deleted)";
  if (length <= ssize_t(deleted.size()) ||
      std::string_view(image, size_t(length)).substr(size_t(length) - deleted.size()) != deleted)
    return false;
  const std::string path = get_exe_file_name();
  struct stat self, now;
  if (path.empty() || stat("/proc/self/exe", &self) != 0 || stat(path.c_str(), &now) != 0 ||
      !S_ISREG(now.st_mode))
    return false;
  return self.st_dev != now.st_dev || self.st_ino != now.st_ino;
}

uint32_t is_another_instance_running()
{
  logdbg("Will check if another instance of this app is already running...");
  const std::string own = get_exe_file_name();
  logdbg("Current module module device name path: %s", own.c_str());
  struct stat self;
  if (stat("/proc/self/exe", &self) != 0) return 0; // nothing to compare with: no process can match

  DIR *proc = opendir("/proc");
  if (!proc)
  {
    logdbg("Couldn't get process snapshot, error %d", errno);
    return 0;
  }
  const uint32_t ownPid = uint32_t(getpid());
  uint32_t found = 0;
  while (const dirent *entry = readdir(proc))
  {
    const uint32_t pid = pid_of_entry(entry->d_name);
    if (!pid) continue;
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    char image[PATH_MAX];
    const ssize_t length = readlink(exe.c_str(), image, sizeof(image) - 1);
    if (length < 0)
    {
      // Another user's process, a kernel thread, or one that has ended meanwhile.
      if (errno != EACCES && errno != ESRCH && errno != ENOENT)
        logdbg("is_another_instance_running: Couldn't get command line for process %d, error %d", int(pid),
               errno);
      continue;
    }
    if (length == 0) continue;
    image[length] = '\0';
    logdbg("Checking process with module path: %s", image);
    struct stat other;
    if (stat(exe.c_str(), &other) != 0)
    {
      if (errno != EACCES && errno != ESRCH && errno != ENOENT)
        logdbg("is_another_instance_running: Couldn't get command line for process %d, error %d", int(pid),
               errno);
      continue;
    }
    if (other.st_dev == self.st_dev && other.st_ino == self.st_ino && pid != ownPid)
    {
      found = pid;
      break;
    }
  }
  closedir(proc);
  return found;
}

std::string activation_socket_path(uint32_t pid)
{
  const std::string folder = vn_runtime_folder();
  if (folder.empty()) return std::string();
  return folder + "/hovlan-" + std::to_string(pid) + ".sock";
}

bool activate_other_instance_windows(uint32_t pid)
{
  if (!pid) return false;
  sockaddr_un address;
  if (!socket_address(activation_socket_path(pid), address)) return false;
  std::string message = ACTIVATE;
  const char *token = getenv("XDG_ACTIVATION_TOKEN");
  if (!token || !*token) token = getenv("DESKTOP_STARTUP_ID");
  if (token && *token) message += std::string(" ") + token;
  ScopedHandle fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  return sendto(fd.get(), message.data(), message.size(), MSG_DONTWAIT,
                reinterpret_cast<sockaddr *>(&address), sizeof(address)) == ssize_t(message.size());
}

void remove_stale_activation_sockets()
{
  const std::string folder = vn_runtime_folder();
  if (folder.empty()) return;
  DIR *listing = opendir(folder.c_str());
  if (!listing) return;
  const int fd = dirfd(listing);
  const uint32_t own = uint32_t(getpid());
  while (const dirent *entry = readdir(listing))
  {
    const uint32_t pid = pid_of_socket_name(entry->d_name);
    struct stat before, now;
    if (!pid || pid == own || !socket_entry(fd, entry->d_name, before) || process_runs(pid)) continue;
    const std::string path = folder + "/" + entry->d_name;
    // The very socket looked at: a launcher that took the id meanwhile has made a new one.
    if (!nobody_listens(path) || !socket_entry(fd, entry->d_name, now) || now.st_dev != before.st_dev ||
        now.st_ino != before.st_ino)
      continue;
    if (unlinkat(fd, entry->d_name, 0) == 0)
      logdbg("Removed the activation socket of an ended launcher: %s", path.c_str());
    else
      logdbg("Couldn't remove the activation socket %s, error %d", path.c_str(), errno);
  }
  closedir(listing);
}

ActivationListener::ActivationListener(PageHost &page) : page_(page)
{
  path_ = activation_socket_path(uint32_t(getpid()));
  sockaddr_un address;
  if (!socket_address(path_, address))
  {
    logdbg("Couldn't make the activation socket %s", path_.c_str());
    path_.clear();
    return;
  }
  ScopedHandle fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // A file of that name belongs to an ended process that had our id: ours now.
  unlink(path_.c_str());
  if (!fd.valid() || bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
  {
    logdbg("Couldn't make the activation socket %s, error %d", path_.c_str(), errno);
    path_.clear();
    return;
  }
  fd_ = fd.release();
  source_ =
      g_unix_fd_add(fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&ActivationListener::onReadable), this);
}

ActivationListener::~ActivationListener()
{
  if (source_) g_source_remove(source_);
  if (fd_ >= 0) close(fd_);
  if (!path_.empty()) unlink(path_.c_str());
}

int ActivationListener::onReadable(int fd, unsigned, void *self)
{
  auto *listener = static_cast<ActivationListener *>(self);
  char buffer[1024];
  ssize_t length;
  while ((length = recv(fd, buffer, sizeof(buffer), 0)) >= 0)
  {
    const std::string message(buffer, size_t(length));
    if (message != ACTIVATE && !message.starts_with(std::string(ACTIVATE) + " ")) continue;
    logdbg("Received an activate request from another instance");
    const std::string token =
        message.size() > sizeof(ACTIVATE) ? message.substr(sizeof(ACTIVATE)) : std::string();
    listener->page_.present(token);
  }
  return G_SOURCE_CONTINUE;
}
