// The real ITsdSystem: /proc, pidfds, statfs, mountinfo and uname.
#include "tessor2/downloader/ITsdSystem.h"

#include "tessor2/base/tsPath.h"
#include "vnfs/pidfd.h"
#include "vnfs/uniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
std::string procPath(int pid, const char *entry)
{
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// Reads a small /proc file whole; false with errno.
bool readProcFile(const std::string &path, std::string &out)
{
  const vnfs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  out.clear();
  char buf[4096];
  for (;;)
  {
    const ssize_t n = ::read(fd.get(), buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, size_t(n));
  }
}

// Calls fn(name) for every numeric entry of the folder (process ids, descriptor numbers).
template <class Fn> bool forEachNumber(const std::string &folder, Fn fn)
{
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return false;
  while (dirent *e = ::readdir(dir))
  {
    char *end = nullptr;
    const long n = std::strtol(e->d_name, &end, 10);
    if (end != e->d_name && *end == '\0') fn(n, e->d_name);
  }
  ::closedir(dir);
  return true;
}

// True when some entry of the folder (descriptors or mapped files of a process) is the file.
bool folderHoldsFile(const std::string &folder, dev_t device, ino_t inode)
{
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (!found)
  {
    dirent *e = ::readdir(dir);
    if (!e) break;
    if (e->d_name[0] == '.') continue;
    struct stat st;
    // fstatat follows the entry's link to the open (or mapped) file itself.
    if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && st.st_dev == device && st.st_ino == inode)
      found = true;
  }
  ::closedir(dir);
  return found;
}

// The mount type name of the device from /proc/self/mountinfo (the last mount of it wins, as later
// mounts cover earlier ones); empty when not found.
std::string mountTypeOf(dev_t device)
{
  std::string text;
  if (!readProcFile("/proc/self/mountinfo", text)) return std::string();
  std::string type;
  size_t start = 0;
  while (start < text.size())
  {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    unsigned major = 0, minor = 0;
    if (std::sscanf(line.c_str(), "%*d %*d %u:%u", &major, &minor) != 2) continue;
    if (makedev(major, minor) != device) continue;
    // Optional fields end at " - ", then come the type, the source and the options.
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const size_t typeStart = dash + 3;
    type = line.substr(typeStart, line.find(' ', typeStart) - typeStart);
  }
  return type;
}

class LinuxSystem final : public ITsdSystem
{
public:
  bool listProcesses(std::vector<int> &pids) override
  {
    pids.clear();
    if (!forEachNumber("/proc", [&](long n, const char *) { pids.push_back(int(n)); })) return false;
    std::sort(pids.begin(), pids.end());
    return true;
  }

  bool processExe(int pid, std::string &exe) override
  {
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink(procPath(pid, "exe").c_str(), buf, PATH_MAX);
    if (n < 0) return false;
    exe.assign(buf, size_t(n));
    return true;
  }

  std::string processName(int pid) override
  {
    std::string name;
    if (!readProcFile(procPath(pid, "comm"), name)) return std::string();
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }

  int hasDisplay(int pid) override
  {
    std::string env;
    if (!readProcFile(procPath(pid, "environ"), env)) return -1;
    size_t start = 0;
    while (start < env.size())
    {
      size_t end = env.find('\0', start);
      if (end == std::string::npos) end = env.size();
      const std::string_view var(env.data() + start, end - start);
      if (var.starts_with("DISPLAY=") || var.starts_with("WAYLAND_DISPLAY=")) return 1;
      start = end + 1;
    }
    return 0;
  }

  int openProcess(int pid) override { return vnfs::pidfd_open(pid_t(pid)); }

  bool signalProcess(int handle, int signal) override
  {
    return vnfs::pidfd_send_signal(handle, signal) == 0;
  }

  bool waitProcessExit(int handle, int ms) override
  {
    pollfd p{handle, POLLIN, 0};
    for (;;)
    {
      const int r = ::poll(&p, 1, ms);
      if (r < 0 && errno == EINTR) continue;
      return r > 0;
    }
  }

  void closeProcess(int handle) override
  {
    if (handle >= 0) ::close(handle);
  }

  bool fileHolders(dev_t device, ino_t inode, std::vector<int> &pids) override
  {
    std::vector<int> all;
    if (!listProcesses(all)) return false;
    pids.clear();
    for (int pid : all)
      if (folderHoldsFile(procPath(pid, "fd"), device, inode) ||
          folderHoldsFile(procPath(pid, "map_files"), device, inode))
        pids.push_back(pid);
    return true;
  }

  bool volumeType(const std::string &path, int64_t &magic, std::string &typeName) override
  {
    // A game folder may not exist yet: its volume is the one of its nearest existing ancestor.
    std::string probe = path;
    struct statfs fs;
    struct stat st;
    while (::statfs(probe.c_str(), &fs) != 0 || ::stat(probe.c_str(), &st) != 0)
    {
      if (errno != ENOENT && errno != ENOTDIR) return false;
      const std::string parent = tsPathGetParent(probe);
      if (parent.empty() || parent == probe)
      {
        errno = ENOENT;
        return false;
      }
      probe = parent;
    }
    magic = int64_t(fs.f_type);
    typeName = mountTypeOf(st.st_dev);
    return true;
  }

  std::string machine() override
  {
    struct utsname u;
    if (::uname(&u) != 0) return std::string();
    return u.machine;
  }
};

LinuxSystem g_linuxSystem;
std::atomic<ITsdSystem *> g_system{&g_linuxSystem};
} // namespace

ITsdSystem &tsdSystem()
{
  return *g_system.load();
}

ITsdSystem *tsdSetSystem(ITsdSystem *system)
{
  return g_system.exchange(system ? system : &g_linuxSystem);
}
