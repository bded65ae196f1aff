// Opening a file for reading without blocking and keeping it only when it is a regular file.
#pragma once

#include <stdio.h>

namespace df_internal
{
// Opens path for reading without blocking (a FIFO without a writer, a device) and with close-on-exec.
// Returns the descriptor, or -1 with errno set.
int open_nonblocking(const char *path);

// Makes a run-time file of a descriptor opened by open_nonblocking when it is a regular file,
// switching it back to blocking reads. Otherwise (or when that fails) the descriptor is closed and
// null returned, errno EINVAL for a file that is not a regular one.
FILE *regular_file_from(int fd);
} // namespace df_internal
