// What the log has told about the programs running in the game folders, so that each is told once
// while it runs instead of at every tick: while a program runs below a game folder the check cycle
// looks every 5 seconds, and a launcher the player keeps open for an hour would fill the log.
//
//   const std::vector<TsdProcessInfo> fresh = reports.fresh(folder, running);   // under the lock
//   for (const TsdProcessInfo &p : fresh) logdbg("%s is running in %s [%u %s]", ...);
#pragma once

#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/tsdProcess.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

class RunningReports
{
public:
  // The programs of running (those found below the game folder now) not told yet for that folder;
  // from now on the folder's told programs are exactly those of running, so one that ends and starts
  // again (another process) is told again. A program is its process id and image.
  std::vector<TsdProcessInfo> fresh(const std::string &folder, const std::vector<TsdProcessInfo> &running);
  // Forgets the folders not in scanned (no game any more).
  void keepOnly(const TsSysPathSet &scanned);

private:
  TsSysPathMap<std::set<std::pair<int, std::string>>> told_;
};
