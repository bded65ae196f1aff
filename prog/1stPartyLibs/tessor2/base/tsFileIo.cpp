// Whole-file read and write, copy, move and delete of tsFile.h.
#include "tessor2/base/tsFile.h"

#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsWinError.h"
#include "tessor2/base/internal/tsDeleteLog.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Closes a descriptor on scope exit unless released.
struct Fd
{
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd()
  {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  // close() whose error counts: a delayed write error shows up here.
  bool close()
  {
    const int f = fd;
    fd = -1;
    return ::close(f) == 0;
  }
};

bool write_all(int fd, const uint8_t *data, size_t len)
{
  while (len > 0)
  {
    const ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
    {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    len -= size_t(n);
  }
  return true;
}

mode_t current_umask()
{
  // Setting the umask to read it would race with other threads creating files; the kernel reports
  // it in /proc/self/status instead.
  static const mode_t mask = []
  {
    mode_t m = 022;
    if (FILE *f = ::fopen("/proc/self/status", "re"))
    {
      char line[256];
      while (::fgets(line, sizeof(line), f))
        if (::sscanf(line, "Umask: %o", &m) == 1) break;
      ::fclose(f);
    }
    return m;
  }();
  return mask;
}

// A temporary file beside the target (same folder, so a rename moves it into place), named after the
// target plus ".tmpXXXXXX". The target's name is shortened (at a UTF-8 character boundary) when the
// suffix would push the temporary name past the file system's name limit, so a target whose name
// is near that limit can still be written.
int make_temp_beside(const std::string &target, std::string &tempPath)
{
  constexpr std::string_view kSuffix = ".tmpXXXXXX";
  constexpr size_t kNameMax = NAME_MAX;
  const size_t nameStart = target.find_last_of('/') + 1; // 0 when there is no folder part
  size_t keep = target.size() - nameStart;
  if (keep + kSuffix.size() > kNameMax)
  {
    keep = kNameMax - kSuffix.size();
    while (keep > 0 && (static_cast<unsigned char>(target[nameStart + keep]) & 0xC0) == 0x80) --keep;
  }
  tempPath.assign(target, 0, nameStart + keep);
  tempPath += kSuffix;
  return ::mkostemp(tempPath.data(), O_CLOEXEC);
}

// Copies the bytes of one descriptor to another.
bool copy_data(int in, int out)
{
  char buf[64 * 1024];
  for (;;)
  {
    const ssize_t n = ::read(in, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all(out, reinterpret_cast<const uint8_t *>(buf), size_t(n))) return false;
  }
}

// Copies a regular file through a temporary file renamed over the target; the copy keeps the
// source's permission bits and access and modification times. errno tells why it failed.
bool copy_regular_file(const std::string &source, const std::string &target)
{
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode))
  {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  std::string temp;
  Fd out(make_temp_beside(target, temp));
  if (out.fd < 0) return false;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  bool ok =
      copy_data(in.fd, out.fd) && ::fchmod(out.fd, st.st_mode & 0777) == 0 && ::futimens(out.fd, times) == 0;
  ok = out.close() && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
  const int err = errno;
  ::unlink(temp.c_str());
  errno = err;
  return false;
}

// The target's folder must exist, or be created when asked. A target without a folder part has an
// empty parent: copying then fails (as the platform's copy does), moving needs no parent.
bool ensure_parent(const std::string &target, bool createFolders, bool emptyParentOk)
{
  const std::string parent = tsPathGetParent(target);
  if (parent.empty() && emptyParentOk) return true;
  if (tsIsFolder(parent)) return true;
  return createFolders && tsCreateFolderTree(parent);
}
} // namespace

int tsCreateTempBeside(const std::string &target, std::string &tempPath)
{
  mode_t perms = 0666 & ~current_umask();
  struct stat old;
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) perms = old.st_mode & 0777;
  const int fd = make_temp_beside(target, tempPath);
  if (fd < 0) return -1;
  if (::fchmod(fd, perms) != 0)
  {
    const int err = errno;
    ::close(fd);
    ::unlink(tempPath.c_str());
    errno = err;
    return -1;
  }
  return fd;
}

void ts_internal::logDeleteFailure(const std::string &path, int code)
{
  tsLog("Couldn't delete file %s", path.c_str());
  switch (code)
  {
  case TS_ERROR_FILE_NOT_FOUND:
    tsLog("Error: File not found");
    break;
  case TS_ERROR_PATH_NOT_FOUND:
    tsLog("Error: Path not found");
    break;
  case TS_ERROR_ACCESS_DENIED:
    tsLog("Error: Access denied");
    break;
  default:
    tsLog("Unknown error %d", code);
    break;
  }
}

bool tsReadFile(const std::string &path, std::vector<uint8_t> &bytes)
{
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  bytes.resize(size_t(st.st_size));
  size_t done = 0;
  while (done < bytes.size())
  {
    const ssize_t n = ::read(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool tsWriteFile(const std::string &path, const std::vector<uint8_t> &bytes, TsWriteMode mode)
{
  if (mode == TsWriteMode::InPlace)
  {
    Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (f.fd < 0)
    {
      tsLog("Couldn't open file %s, error %d", path.c_str(), tsLastWinError(path.c_str()));
      return false;
    }
    if (!write_all(f.fd, bytes.data(), bytes.size()) || !f.close())
    {
      tsLog("Couldn't write file %s, error %d", path.c_str(), tsLastWinError());
      return false;
    }
    return true;
  }

  // Atomic: the new bytes reach the disk in a temporary file before it replaces the target. A
  // replaced file keeps its permission bits; a new one gets 0666 less the umask.
  std::string temp;
  Fd f(tsCreateTempBeside(path, temp));
  if (f.fd < 0)
  {
    tsLog("Couldn't open file %s, error %d", path.c_str(), tsLastWinError(path.c_str()));
    return false;
  }
  bool ok = write_all(f.fd, bytes.data(), bytes.size()) && ::fsync(f.fd) == 0;
  ok = f.close() && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok)
  {
    const int code = tsLastWinError();
    ::unlink(temp.c_str());
    tsLog("Couldn't write file %s, error %d", path.c_str(), code);
  }
  return ok;
}

bool tsWriteTextFile(const std::string &path, const std::string &text, TsWriteMode mode)
{
  return tsWriteFile(path, std::vector<uint8_t>(text.begin(), text.end()), mode);
}

bool tsDeleteFile(const std::string &path)
{
  if (::unlink(path.c_str()) == 0) return true;
  ts_internal::logDeleteFailure(path, tsLastWinError(path.c_str()));
  return false;
}

bool tsCopyFile(const std::string &source, const std::string &target, bool createFolders)
{
  if (!tsPathExists(source)) return false;
  if (!ensure_parent(target, createFolders, false)) return false;
  return copy_regular_file(source, target);
}

bool tsMoveFile(const std::string &source, const std::string &target, bool createFolders)
{
  if (!ensure_parent(target, createFolders, true)) return false;
  // rename replaces an existing target atomically, so the target is never deleted beforehand: a
  // failed move leaves it as it was.
  if (::rename(source.c_str(), target.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  // Another file system: copy, then delete the source. Only regular files move this way (a folder
  // cannot, a symbolic link would be copied as its target's bytes).
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!copy_regular_file(source, target)) return false;
  // Both copies exist when the source cannot be removed: nothing is lost, but the move failed.
  return ::unlink(source.c_str()) == 0;
}
