// Opening files for reading without blocking, keeping regular files only, and by a path that must
// stay inside a folder.
#pragma once

#include <stdio.h>

namespace df_internal
{
// Opens rel ('/'-separated, relative) below the open folder dirFd for reading, non-blocking, with
// close-on-exec. The path may not leave the folder: a ".." part, an absolute symbolic link, or a
// relative one leading out of the folder fail with EXDEV (where the kernel cannot resolve paths beneath
// a folder, no symbolic link is followed at all: see open_beneath_by_parts). Returns the descriptor, or -1
// with errno set.
int open_beneath(int dirFd, const char *rel);

// What open_beneath falls back to where the kernel cannot resolve paths beneath a folder: one part at
// a time, following no symbolic link at all (ELOOP, or ENOTDIR for a link where a folder is expected).
// Exposed for its test.
int open_beneath_by_parts(int dirFd, const char *rel);

// Opens path for reading without blocking (a FIFO without a writer, a device) and with close-on-exec.
// Returns the descriptor, or -1 with errno set.
int open_nonblocking(const char *path);
// The same for a path relative to the open folder dirFd (where ".." parts and links may lead anywhere).
int open_nonblocking_at(int dirFd, const char *rel);

// Makes a run-time file of a descriptor opened by the two functions above when it is a regular file,
// switching it back to blocking reads. Otherwise (or when that fails) the descriptor is closed and
// null returned, errno EINVAL for a file that is not a regular one.
FILE *regular_file_from(int fd);
} // namespace df_internal
