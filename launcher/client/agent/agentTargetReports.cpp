/*
 * Compares stat snapshots of target files with those last reported. A rescan prunes with keepOnly,
 * then per file takes a snapshot, asks known and calls remember after logging.
 */
#include "agent/agentTargetReports.h"

#include <sys/stat.h>

#include <iterator>

bool TargetFileState::operator==(const TargetFileState &o) const
{
  // The change time also catches a same-size rewrite whose modification time was set back.
  return dev == o.dev && ino == o.ino && mode == o.mode && size == o.size &&
         modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
         changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
}

TargetFileState target_file_state(const std::string &file)
{
  // Stays unfilled when both calls fail, so the zeroed state is returned before it is read.
  struct stat st;
  TargetFileState state;
  if (::stat(file.c_str(), &st) != 0 && ::lstat(file.c_str(), &st) != 0) return state;
  state.dev = st.st_dev;
  state.ino = st.st_ino;
  state.mode = st.st_mode;
  state.size = st.st_size;
  state.modified = st.st_mtim;
  state.changed = st.st_ctim;
  return state;
}

bool TargetReports::known(const std::string &file, const TargetFileState &state) const
{
  const auto it = reported_.find(file);
  return it != reported_.end() && it->second == state;
}

void TargetReports::remember(const std::string &file, const TargetFileState &state)
{
  reported_[file] = state;
}

void TargetReports::keepOnly(const TsSysPathSet &listed)
{
  // erase invalidates the erased iterator, so the loop continues from the one it returns.
  for (auto it = reported_.begin(); it != reported_.end();)
    it = listed.count(it->first) ? std::next(it) : reported_.erase(it);
}
