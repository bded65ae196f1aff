/*
 * Replaces a file by filling a temporary one in the same folder and renaming it over the target,
 * so a reader finds either the old content or the new, not a mixture. write_file_atomically drives
 * the steps: check the target, create the temporary with its final mode, fill, flush, close,
 * rename. When a step after the creation fails, the temporary is removed and errno still tells the
 * cause. temp_file_target goes the other way and recognises the names given to such temporaries.
 */
#include "vnfs/atomicWrite.h"

#include "vnfs/guard.h"
#include "vnfs/uniqueFd.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vnfs
{
namespace
{
constexpr int kMaxLinks = 40; // the kernel's own limit on a chain of links
constexpr std::string_view kTempSuffix = ".tmpXXXXXX";

// A temporary file beside path: the same folder (so a rename moves it into place), named after the
// file plus the suffix, the name shortened at a UTF-8 boundary when it would pass NAME_MAX.
int make_temp_beside(const std::string &path, std::string &tempPath)
{
  const size_t nameStart = path.find_last_of('/') + 1; // 0 when there is no folder part
  size_t keep = path.size() - nameStart;
  if (keep + kTempSuffix.size() > NAME_MAX)
  {
    // With NAME_MAX at 255 and a suffix of 10 bytes, names of up to 245 bytes stay whole. The loop
    // looks at the first byte dropped: while it is a continuation byte, the cut lies inside a
    // character and moves back.
    keep = NAME_MAX - kTempSuffix.size();
    while (keep > 0 && (static_cast<unsigned char>(path[nameStart + keep]) & 0xC0) == 0x80) --keep;
  }
  tempPath.assign(path, 0, nameStart + keep);
  tempPath += kTempSuffix;
  // mkostemp replaces the six X in tempPath itself, so the caller gets the real name.
  return ::mkostemp(tempPath.data(), O_CLOEXEC);
}

// A regular file keeps its permission bits if the options ask for it. Otherwise newFileMode
// counts, and a negative one means the usual default: 0666 with umask 022 gives 0644.
mode_t mode_for(const std::string &path, const WriteOptions &options)
{
  struct stat st;
  if (options.keepExistingMode && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return st.st_mode & 0777;
  return options.newFileMode >= 0 ? mode_t(options.newFileMode) & 0777 : 0666 & ~process_umask();
}
} // namespace

// Follows the links one at a time and returns the first path that is not a link, even if nothing
// exists there yet. The 41st link in a chain ends the search with an empty string and ELOOP.
std::string final_link_target(const std::string &path)
{
  std::string current = path;
  for (int links = 0;; ++links)
  {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    if (links == kMaxLinks) break;
    // Some file systems, such as /proc, report a size of 0 for a link, hence the PATH_MAX buffer.
    std::string target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return current; // gone meanwhile: write where the caller said
    target.resize(size_t(n));
    if (target.empty() || target[0] != '/')
    {
      // A relative target counts from the link's own folder: "/a/b" pointing to "c" leads to
      // "/a/c".
      const size_t slash = current.find_last_of('/');
      if (slash != std::string::npos) target.insert(0, current, 0, slash + 1);
    }
    current = std::move(target);
  }
  errno = ELOOP;
  return std::string();
}

int create_temp_beside(const std::string &path, std::string &tempPath, const WriteOptions &options)
{
  const mode_t mode = mode_for(path, options);
  UniqueFd fd(make_temp_beside(path, tempPath));
  if (!fd.valid()) return -1;
  // mkostemp creates the file with mode 0600, and fchmod sets the wanted bits without the umask
  // taking part.
  if (::fchmod(fd.get(), mode) != 0)
  {
    const int err = errno;
    ::unlink(tempPath.c_str());
    errno = err;
    return -1;
  }
  // From here the caller owns the descriptor and has to rename or remove the file.
  return fd.release();
}

// "save.dat.tmpAb12Cd" gives "save.dat"; a name that is nothing but the suffix gives an empty
// view. For a name that was shortened, the result is the shortened form. The view points into
// fileName and lives no longer than its text.
std::string_view temp_file_target(std::string_view fileName)
{
  constexpr std::string_view stem = kTempSuffix.substr(0, kTempSuffix.size() - 6); // ".tmp"
  if (fileName.size() <= kTempSuffix.size()) return {};
  const size_t at = fileName.size() - kTempSuffix.size();
  if (fileName.substr(at, stem.size()) != stem) return {};
  for (const char c : fileName.substr(at + stem.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  return fileName.substr(0, at);
}

// Reads the mask from /proc because umask() can only return it by setting a new one, which would
// briefly affect files made by other threads. Without a "Umask:" line the result is 022.
mode_t process_umask()
{
  mode_t mask = 022;
  if (FILE *f = ::fopen("/proc/self/status", "re"))
  {
    char line[256];
    unsigned value = 0;
    while (::fgets(line, sizeof(line), f))
      if (::sscanf(line, "Umask: %o", &value) == 1)
      {
        mask = mode_t(value) & 0777;
        break;
      }
    ::fclose(f);
  }
  return mask;
}

bool write_all(int fd, const void *data, size_t len)
{
  const char *p = static_cast<const char *>(data);
  while (len > 0)
  {
    const ssize_t n = ::write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
    {
      // A write of 0 bytes sets no errno, so EIO is put there to give the caller a cause.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    len -= size_t(n);
  }
  return true;
}

WriteResult write_file_atomically(const std::string &target, const std::function<bool(int fd)> &fill,
                                  const WriteOptions &options, std::string *refusal)
{
  const ReplaceCheck check = check_replace(target, options.writeThroughLink);
  if (check.path.empty())
  {
    errno = check.error; // the links could not be followed: there is no folder to make the file in
    return WriteResult::NoTemporary;
  }
  if (!check)
  {
    if (refusal) *refusal = check.reason;
    errno = check.error;
    return WriteResult::Refused;
  }
  const std::string &path = check.path;
  std::string temp;
  UniqueFd fd(create_temp_beside(path, temp, options));
  if (!fd.valid()) return WriteResult::NoTemporary;
  // The flush comes before the rename, so that after a crash the name does not lead to content
  // that never reached the disk.
  bool ok = fill(fd.get()) && ::fsync(fd.get()) == 0;
  // close() stands first so that it runs even when filling failed; its own error also prevents the
  // rename.
  ok = fd.close() == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return WriteResult::Written;
  const int err = errno;
  ::unlink(temp.c_str());
  errno = err;
  return WriteResult::Failed;
}
} // namespace vnfs
