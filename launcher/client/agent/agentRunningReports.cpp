/*
 * Compares the programs running in a folder with the set remembered from the previous call,
 * returns the new ones and then replaces that set.
 */
#include "agent/agentRunningReports.h"

#include <iterator>

std::vector<TsdProcessInfo> RunningReports::fresh(const std::string &folder,
                                                  const std::vector<TsdProcessInfo> &running)
{
  std::set<std::pair<int, std::string>> now;
  std::vector<TsdProcessInfo> untold;
  std::set<std::pair<int, std::string>> &told = told_[folder];
  for (const TsdProcessInfo &p : running)
  {
    now.emplace(p.pid, p.exe);
    if (!told.count({p.pid, p.exe})) untold.push_back(p);
  }
  // Replaced, not merged: an ended program drops out, so a reused process id with the same image
  // is reported again.
  told = std::move(now);
  return untold;
}

void RunningReports::keepOnly(const TsSysPathSet &scanned)
{
  for (auto it = told_.begin(); it != told_.end();)
    it = scanned.count(it->first) ? std::next(it) : told_.erase(it);
}
