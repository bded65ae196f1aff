// Whole-file read and write, copy, move and delete of tsFile.h.
#include "tessor2/base/tsFile.h"

#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsWinError.h"
#include "tessor2/base/internal/tsDeleteLog.h"
#include "vnfs/atomicWrite.h"
#include "vnfs/guard.h"
#include "vnfs/uniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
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
    if (!vnfs::write_all(out, buf, size_t(n))) return false;
  }
}

// Copies a regular file through a temporary file renamed over the target; the copy keeps the
// source's permission bits (without setuid, setgid and sticky) and access and modification times.
// errno tells why it failed.
bool copy_regular_file(const std::string &source, const std::string &target)
{
  // O_NONBLOCK: a FIFO at the source never holds the open (only a regular file is copied; its reads
  // do not heed the flag).
  vnfs::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st;
  if (!in.valid() || ::fstat(in.get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode))
  {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  vnfs::WriteOptions options;
  options.newFileMode = int(st.st_mode & 0777);
  options.keepExistingMode = false;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  return vnfs::write_file_atomically(
             target, [&](int out) { return copy_data(in.get(), out) && ::futimens(out, times) == 0; },
             options) == vnfs::WriteResult::Written;
}

// The target's folder must exist, or be created when asked. A target without a folder part has an
// empty parent: copying then fails (as the platform's copy does), moving needs no parent. The parent is
// the folder the system opens the target in: a '\\' of the path belongs to a name there.
bool ensure_parent(const std::string &target, bool createFolders, bool emptyParentOk)
{
  const std::string parent = tsSysPathGetParent(target);
  if (parent.empty() && emptyParentOk) return true;
  if (tsIsFolder(parent)) return true;
  return createFolders && tsCreateFolderTree(parent);
}
} // namespace

int tsCreateTempBeside(const std::string &target, std::string &tempPath)
{
  return vnfs::create_temp_beside(target, tempPath);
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
  // A FIFO would block the open until a writer comes, a device may act on being opened: only a
  // regular file is opened. O_NONBLOCK and the second look at the open file cover an entry swapped
  // in between.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  vnfs::UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!f.valid() || ::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  bytes.resize(size_t(st.st_size));
  size_t done = 0;
  while (done < bytes.size())
  {
    const ssize_t n = ::read(f.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

namespace
{
// Logs a failed write and gives false, errno kept for the caller.
bool write_failed(const char *format, const std::string &path, int code)
{
  const int why = errno;
  tsLog(format, path.c_str(), code);
  errno = why;
  return false;
}

// Logs why the guard refused the write and gives false, errno set to the refusal's.
bool write_refused(const std::string &path, int error, const std::string &reason)
{
  tsLog("Couldn't write file %s: %s", path.c_str(), reason.c_str());
  errno = error;
  return false;
}

// Opens the file a write in place changes, creating or truncating it. A symbolic link at the path is
// followed only to a regular file or a name not taken yet (the guard: a write through links never
// reaches a folder, device, FIFO or socket they lead to), and then that file itself, not a link
// swapped in meanwhile. O_NONBLOCK: a FIFO at the path never holds the open. The descriptor (blocking
// again), or -1 with errno set (and the guard's reason in refusal when it refused).
int open_in_place(const std::string &path, std::string &refusal)
{
  std::string target = path;
  int follow = 0;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
  {
    const vnfs::ReplaceCheck check = vnfs::check_replace(path, true);
    if (!check)
    {
      refusal = check.reason;
      errno = check.error;
      return -1;
    }
    target = check.path;
    follow = O_NOFOLLOW;
  }
  vnfs::UniqueFd f(::open(target.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | follow, 0666));
  const int flags = f.valid() ? ::fcntl(f.get(), F_GETFL) : -1;
  if (flags < 0 || ::fcntl(f.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return f.release();
}
} // namespace

bool tsWriteFile(const std::string &path, const std::vector<uint8_t> &bytes, TsWriteMode mode)
{
  std::string refusal;
  if (mode == TsWriteMode::InPlace)
  {
    vnfs::UniqueFd f(open_in_place(path, refusal));
    if (!refusal.empty()) return write_refused(path, errno, refusal);
    if (!f.valid())
      return write_failed("Couldn't open file %s, error %d", path, tsLastWinError(path.c_str()));
    if (!vnfs::write_all(f.get(), bytes.data(), bytes.size()) || f.close() != 0)
      return write_failed("Couldn't write file %s, error %d", path, tsLastWinError());
    return true;
  }

  // Atomic: the new bytes reach the disk in a temporary file before it replaces the target. A
  // replaced file keeps its permission bits; a new one gets 0666 less the umask.
  const vnfs::WriteResult r = vnfs::write_file_atomically(
      path, [&bytes](int fd) { return vnfs::write_all(fd, bytes.data(), bytes.size()); }, {}, &refusal);
  if (r == vnfs::WriteResult::Written) return true;
  if (r == vnfs::WriteResult::Refused) return write_refused(path, errno, refusal);
  if (r == vnfs::WriteResult::NoTemporary)
    return write_failed("Couldn't open file %s, error %d", path, tsLastWinError(path.c_str()));
  return write_failed("Couldn't write file %s, error %d", path, tsLastWinError());
}

bool tsWriteTextFile(const std::string &path, const std::string &text, TsWriteMode mode)
{
  return tsWriteFile(path, std::vector<uint8_t>(text.begin(), text.end()), mode);
}

bool tsDeleteFile(const std::string &path)
{
  if (::unlink(path.c_str()) == 0) return true;
  const int err = errno;
  ts_internal::logDeleteFailure(path, tsLastWinError(path.c_str()));
  errno = err;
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
  // failed move leaves it as it was. A folder, device, FIFO or socket at the target is never replaced.
  if (vnfs::rename_over(source.c_str(), target.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  // Another file system: copy, then delete the source. Only regular files move this way (a folder
  // cannot, a symbolic link would be copied as its target's bytes).
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!copy_regular_file(source, target)) return false;
  // Both copies exist when the source cannot be removed: nothing is lost, but the move failed.
  return ::unlink(source.c_str()) == 0;
}
