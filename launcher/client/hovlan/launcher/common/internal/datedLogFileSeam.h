// Test seam of the dated log file's retention: lets a test make the times of a log folder entry
// unreadable, as they are when the entry vanishes or the folder loses its search right while the
// retention walks it. Programs never call it.
#pragma once

struct stat;

namespace hovlan_internal
{
// Reads the times of one entry of the log folder, as lstat does (0, or -1 with errno set).
using LogStatSeam = int (*)(const char *path, struct stat *st);

// nullptr restores lstat. Call while no other thread sets up a log file.
void set_log_stat_seam(LogStatSeam seam);
} // namespace hovlan_internal
