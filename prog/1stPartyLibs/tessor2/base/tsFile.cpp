// Tests and queries of tsFile.h.
#include "tessor2/base/tsFile.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsWinError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

bool tsPathExists(const std::string &path)
{
  return ::access(path.c_str(), F_OK) == 0;
}

bool tsIsFolder(const std::string &path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t tsGetFileSize(const std::string &path)
{
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
  {
    tsLog("Couldn't get stat for file %s", path.c_str());
    return -1;
  }
  // A folder has no size of its own to report.
  return S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
}

int64_t tsGetFileTime(const std::string &path)
{
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return int64_t(st.st_mtime);
}

bool tsSetFileTime(const std::string &path, int64_t unixSeconds)
{
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  struct timespec times[2];
  times[0].tv_sec = time_t(unixSeconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

uint64_t tsGetFreeSpace(const std::string &path)
{
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return 0;
  // f_bavail is what an unprivileged user may still fill (reserved blocks excluded).
  return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
}

bool tsCanWrite(const std::string &path)
{
  // Checked with the effective ids, as the access check of a running program is.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string tsGetCurrentFolder()
{
  char *cwd = ::getcwd(nullptr, 0);
  if (!cwd) return ".";
  std::string result = cwd;
  ::free(cwd);
  return result;
}

std::string tsGetExePath()
{
  char buf[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return std::string();
  return std::string(buf, size_t(n));
}

std::string tsGetDevicePath(const std::string &path)
{
  if (!tsPathIsAbsolute(path))
  {
    tsLog("Path %s isn't full", path.c_str());
    return std::string();
  }
  // Drive ("X:") and network ("//server") paths name no device of this system.
  if (path[0] != '/' || path[1] == '/')
  {
    tsLog("Couldn't get device name for %s, error %d", path.c_str(), int(TS_ERROR_FILE_NOT_FOUND));
    return std::string();
  }
  // Resolve the longest existing prefix; the rest (not created yet) is appended as it is.
  std::string existing = path;
  std::string rest;
  for (;;)
  {
    char *real = ::realpath(existing.c_str(), nullptr);
    if (real)
    {
      std::string result = tsSysPathJoin(real, rest);
      ::free(real);
      return result;
    }
    if (existing == "/") break;
    const std::string parent = tsSysPathGetParent(existing);
    const std::string name = tsSysPathGetFileName(existing);
    rest = rest.empty() ? name : tsSysPathJoin(name, rest);
    existing = parent.empty() ? "/" : parent;
  }
  tsLog("Couldn't get device name for %s, error %d", path.c_str(), tsLastWinError());
  return std::string();
}
