// Whole-file writes that never leave a half-written file: the content goes to a temporary file beside
// the target, which then replaces the target in one rename. A failure at any point leaves the target
// as it was and removes the temporary file.
//
//   const vnfs::WriteResult r = vnfs::write_file_atomically(
//       path, [&](int fd) { return vnfs::write_all(fd, text.data(), text.size()); });
//   if (r != vnfs::WriteResult::Written) ...   // errno says why
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vnfs
{
enum class WriteResult
{
  Written,     // the target holds the new content
  NoTemporary, // no temporary file could be made beside the target (missing or unwritable folder,
               // name too long) or given its permission bits; nothing was changed
  Failed,      // the content, its permission bits, flush, close or the rename failed; nothing was
               // changed and the temporary file is gone
  Refused,     // the entry to replace may not be replaced by a file (vnfs::check_replace: a folder, a
               // device, a FIFO or a socket); nothing was made or changed
};

struct WriteOptions
{
  // Permission bits of a new file; -1 means 0666 less the process's umask.
  int newFileMode = -1;
  // A regular file that is replaced keeps its permission bits (without setuid, setgid and sticky).
  bool keepExistingMode = true;
  // A target that is a symbolic link is replaced itself, as a rename does, so a write into a folder
  // tree never lands outside it. With writeThroughLink the link stays and the file at the end of its
  // chain of links (final_link_target) is replaced instead, as a write in place would change it.
  bool writeThroughLink = false;
};

// Writes target atomically:
// - a target that is a symbolic link is replaced, or written through (WriteOptions);
// - first the guard is asked whether the entry to replace (the target, or the end of its links) may be
//   replaced by a file (vnfs::check_replace); when not, the answer is Refused and *refusal, when
//   given, gets its reason;
// - the temporary file is made in the folder of the file replaced, named after it plus ".tmpXXXXXX" (the name
//   shortened at a UTF-8 character boundary when needed to stay within the file-name limit), and
//   opened with O_CLOEXEC, so a program started meanwhile never inherits it;
// - fill writes the content to the temporary file's descriptor and answers false (errno set) when
//   that fails; it must not close the descriptor;
// - then the permission bits are set (WriteOptions), the data synced to the disk, the file closed
//   and renamed over the target, each step checked.
// errno tells why the write failed. Safe to call from any thread.
WriteResult write_file_atomically(const std::string &target, const std::function<bool(int fd)> &fill,
                                  const WriteOptions &options = {}, std::string *refusal = nullptr);

// The temporary file of write_file_atomically, for a caller that writes and renames it itself: a new,
// empty file beside path (path itself, no link followed), named and opened as described there, with the
// permission bits the options give. Returns the read-write descriptor and the temporary path, or -1 with
// errno set (nothing is left behind then).
int create_temp_beside(const std::string &path, std::string &tempPath, const WriteOptions &options = {});

// The name of the file that a temporary file of write_file_atomically or create_temp_beside was made
// for, read from the temporary's file name: "<name>.tmpXXXXXX", the last six characters letters or
// digits. Empty when the name is not such a temporary's. (A name that had to be shortened gives the
// shortened name.) Lets a program remove the temporaries that a killed write left behind.
std::string_view temp_file_target(std::string_view fileName);

// Writes all len bytes, going on after short writes and interruptions. False with errno set.
bool write_all(int fd, const void *data, size_t len);

// The file a write to path should replace: path itself, or, when it is a symbolic link, the end of its
// chain of links (which need not exist yet), a relative link resolved against the folder of the link.
// Empty, with errno ELOOP, when the chain is longer than 40 links.
std::string final_link_target(const std::string &path);

// The process's file-creation mask, read without changing it (umask() would race with other threads
// creating files).
mode_t process_umask();
} // namespace vnfs
