// The ends of the launchers the check cycle starts in the background (with "-background"), handed from
// the threads that reap them to the agent's tick, which counts a failed run as a failed check: the
// launcher of a run that failed ends with a code of its own (launcher_run_end,
// hovlan/agentSupport/launcherExit.h), and the game is asked about again at a later rescan instead of
// a whole check interval later.
//
//   runLauncher(target, false, runs.watcher(folder));   // the start, any thread
//   for (const BackgroundRunEnd &end : runs.take()) ... // the tick, UI thread
//
// A launcher may outlive the agent: what it reports then goes into a list that nobody reads, freed
// with the last reaping thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct BackgroundRunEnd
{
  std::string folder; // the game folder whose launcher ended
  int status = 0;     // its wait status
};

class BackgroundRuns
{
public:
  // The function a background start hands to runLauncher: it records the end of the folder's
  // launcher with its wait status. Called on the reaping thread.
  std::function<void(int status)> watcher(const std::string &folder) const;
  // Records an end (again: one the tick cannot take yet). Any thread.
  void record(BackgroundRunEnd end);
  // The ends recorded since the last call, oldest first. Any thread.
  std::vector<BackgroundRunEnd> take();

private:
  struct Ended
  {
    std::mutex mutex;
    std::vector<BackgroundRunEnd> ends;
  };
  std::shared_ptr<Ended> ended_ = std::make_shared<Ended>();
};

// How the launcher ended, for the log: "exit code N" or "signal N".
std::string agent_wait_status_text(int status);
