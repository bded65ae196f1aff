// What the log has told about the entries of the targets folder that cannot become targets (not regular
// files, or not readable as target files), so that each is reported once per change of it instead of
// at every rescan: the rescan runs every 5 minutes, and a broken file would fill the log.
//
//   const TargetFileState state = target_file_state(file);
//   if (reports.known(file, state)) continue;   // told already, unchanged since
//   ...                                         // read it; when it cannot be had:
//   reports.remember(file, state);
#pragma once

#include "tessor2/base/tsSysPath.h"

#include <sys/types.h>

#include <ctime>
#include <map>
#include <string>

// What tells one state of a file from another: its type and identity, size and change times (the
// file a link leads to, or the link itself when it leads nowhere). All zero when it cannot be looked at.
struct TargetFileState
{
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
  off_t size = 0;
  timespec modified = {};
  timespec changed = {};

  bool operator==(const TargetFileState &other) const;
};

// The state of the file now. Taken before the file is read, so that a change while it is read shows as
// a change at the next rescan.
TargetFileState target_file_state(const std::string &file);

class TargetReports
{
public:
  // Whether the file was reported in this very state.
  bool known(const std::string &file, const TargetFileState &state) const;
  // Notes that the file was reported in this state.
  void remember(const std::string &file, const TargetFileState &state);
  // Forgets the files not in listed (gone from the folder, or readable now).
  void keepOnly(const TsSysPathSet &listed);

private:
  std::map<std::string, TargetFileState> reported_;
};
