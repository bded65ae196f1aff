// Keeping a file that is in the way: it is moved to a new name beside it that says why, and nothing
// already there is ever replaced.
//
//   const std::string kept = vnfs::move_aside(path, "unreadable", time(nullptr));
//   if (kept.empty()) ...   // errno says why it stayed where it was
#pragma once

#include <ctime>
#include <string>

namespace vnfs
{
// Moves the entry at path (a symbolic link itself, never what it leads to) to a new name in the same
// folder: "<name>.<label>-<YYYY-MM-DD_hh-mm-ss>" of when in local time, or with "-2", "-3", ... "-99"
// after it while the name is taken. An entry already at a name is never replaced (the move and the
// test are one step). Returns the new path, or empty with errno set when nothing was moved (EEXIST when
// every name was taken). Any thread.
std::string move_aside(const std::string &path, const std::string &label, time_t when);
} // namespace vnfs
