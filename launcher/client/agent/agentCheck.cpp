// The update-check cycle: one version request per tick while no game runs, and what a result does.
#include "agent/agentApp.h"
#include "agent/agentLaunch.h"
#include "agent/agentMetric.h"
#include "agent/agentSettings.h"

#include "hovlan/agentSupport/launcherExit.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdProcess.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

namespace
{
// "<project>" or "<project> <tag>", as the log lines name a target.
std::string target_title(const AgentTarget &t)
{
  return t.tag.empty() ? t.project : t.project + " " + t.tag;
}

void send_target_metric(const AgentTarget &target, const char *event)
{
  agent_send_metric(agent_target_metric_name(target, event).c_str());
}
} // namespace

std::string agent_target_metric_name(const AgentTarget &target, const char *event)
{
  if (target.tag.empty()) return "target." + target.project + "." + event;
  return "target." + target.project + "_" + target.tag + "." + event;
}

bool AgentApp::hasUncheckedTargets()
{
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (const auto &entry : targets_)
    if (!entry.second.checked) return true;
  return false;
}

void AgentApp::checkNextTarget()
{
  if (!session_ || !hasUncheckedTargets() || !findRunningGameProcesses(nullptr, nullptr)) return;
  std::string folder;
  AgentTarget target;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!takeNextTarget(folder, target)) return;
  }
  // A game registered while a launcher runs (the player ticked the box in it) is left to that launcher
  // until it ends; its first check comes at the first tick after, not a whole interval later.
  const bool deferred = target.lastCheck == 0 && anyLauncherRuns();
  // The request starts outside the lock: a result may arrive on a worker thread before it returns.
  const bool sent = !deferred && sendRequest(folder, target);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (deferred) current_.checked = true; // idle again; the target stays unchecked
  if (sent)
  {
    auto it = targets_.find(folder);
    if (it != targets_.end()) it->second.checked = true;
    if (retryAfter_ == folder) retryAfter_.clear();
  }
  else
    retryAfter_ = folder;
}

bool AgentApp::takeNextTarget(std::string &folder, AgentTarget &target)
{
  if (!current_.checked) return false; // a request runs
  // The first unchecked entry after the one that failed last, then from the start: a target whose
  // request keeps failing before it starts never holds back the others.
  auto pick = targets_.end();
  if (!retryAfter_.empty())
    for (auto it = targets_.upper_bound(retryAfter_); it != targets_.end() && pick == targets_.end(); ++it)
      if (!it->second.checked) pick = it;
  for (auto it = targets_.begin(); it != targets_.end() && pick == targets_.end(); ++it)
    if (!it->second.checked) pick = it;
  if (pick == targets_.end()) return false;
  folder = pick->first;
  target = pick->second;
  currentFolder_ = folder;
  current_ = target;
  current_.icon = nullptr;
  current_.checked = false; // busy
  return true;
}

bool AgentApp::sendRequest(const std::string &folder, const AgentTarget &t)
{
  const std::string manifest = localManifestPath();
  Tessor2AsyncCall call;
  call.callback = this;
  ITessor2ItemProc *items = session_->getItemProc();
  Tessor2Result code;
  if (tsPathExists(manifest))
  {
    code = t.tag.empty() ? items->checkVersionAsync(folder.c_str(), t.project.c_str(), &call)
                         : items->checkVersionTagAsync(folder.c_str(), t.project.c_str(), t.tag.c_str(), &call);
    if (code != Tessor2Result::OK) logdbg("Couldn't check version of %s, error %d", manifest.c_str(), int(code));
  }
  else
  {
    logdbg("File %s doesn't exist", manifest.c_str());
    code = items->getVersionAsync(t.project.c_str(), t.tag.c_str(), &call);
    if (code != Tessor2Result::OK)
      logdbg("Couldn't get remote version of %s, error %d (%s)", target_title(t).c_str(), int(code),
             tsResultCodeName(code, true));
  }
  if (code == Tessor2Result::OK) return true;
  finishCheck(CheckEnd::Failed);
  return false;
}

bool AgentApp::anyLauncherRuns()
{
  TsSysPathSet launchers;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (const auto &entry : targets_) launchers.insert(entry.second.execute);
  }
  for (const std::string &launcher : launchers)
    if (tsdFindRunningProcess(launcher) != 0) return true;
  return false;
}

bool AgentApp::findRunningGameProcesses(const std::string *filter, TsSysPathSet *running)
{
  const std::string own = tsGetDevicePath(tsGetExePath());
  std::vector<std::pair<std::string, std::string>> scanned; // folder, launcher
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (const auto &[folder, target] : targets_)
      if (!filter || *filter == folder) scanned.emplace_back(folder, target.execute);
  }
  bool launcherRuns = false;
  bool gameRuns = false;
  std::vector<TsdProcessInfo> processes;
  for (const auto &[folder, launcher] : scanned)
  {
    if (!launcherRuns && tsdFindRunningProcess(launcher) != 0) launcherRuns = true;
    if (!tsdFindProcessesUnder(folder, processes)) continue;
    std::erase_if(processes, [&](const TsdProcessInfo &p) { return !own.empty() && p.exe == own; });
    for (const TsdProcessInfo &p : processes)
    {
      gameRuns = true;
      if (running) running->insert(p.exe);
    }
    // Each program once per game while it runs: the ticks look every few seconds.
    std::vector<TsdProcessInfo> fresh;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      fresh = runningReports_.fresh(folder, processes);
    }
    for (const TsdProcessInfo &p : fresh)
      logdbg("%s is running in %s [%u %s]", tsSysPathGetFileName(p.exe).c_str(), folder.c_str(),
             unsigned(p.pid), p.exe.c_str());
  }
  if (!filter)
  {
    TsSysPathSet folders;
    for (const auto &scan : scanned) folders.insert(scan.first);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    runningReports_.keepOnly(folders);
  }
  if (launcherRuns)
  {
    // A running launcher handles its game's update itself: nothing to ask in this cycle. A game not
    // checked yet since it was registered keeps its first check (checkNextTarget).
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (const auto &scan : scanned)
    {
      auto it = targets_.find(scan.first);
      if (it != targets_.end() && it->second.lastCheck != 0) it->second.checked = true;
    }
  }
  return !gameRuns;
}

void AgentApp::onActionDone(Tessor2ActionType type, ITessor2Action *, Tessor2Result code, void *object)
{
  AgentTarget target;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    target = current_;
  }
  const std::string title = target_title(target);
  // Until a launcher is started: whether the check found the game current.
  CheckEnd end = CheckEnd::Succeeded;
  // A launcher started for the update ends the check as its run ends; one that cannot start fails it.
  const auto startLauncher = [&]
  {
    // While a game runs nothing starts, and nothing is decided.
    if (!findRunningGameProcesses(nullptr, nullptr))
      end = CheckEnd::Pending;
    else
      end = runCurrentTarget() ? CheckEnd::Started : CheckEnd::Failed;
  };
  if (code != Tessor2Result::OK)
  {
    end = CheckEnd::Failed;
    const std::string event = std::string("version.error.") + (code == Tessor2Result::EMPTY ? "NOITEM" : "ERROR");
    send_target_metric(target, event.c_str());
    logdbg("Couldn't check version of %s, error %d (%s)", title.c_str(), int(code), tsResultCodeName(code, true));
  }
  else if (type == Tessor2ActionType::CheckVersion)
  {
    // The object is only the session's marker that the versions differ: never kept or released.
    if (object)
    {
      send_target_metric(target, "version.new");
      logdbg("Newer version of %s available", title.c_str());
      startLauncher();
    }
    else if (tsdUpdateUnfinished(localManifestPath()))
    {
      // The manifest of the last update is installed before its files are fetched: an update cut short
      // (a logout, a crash) leaves the game part old, part new, and only its launcher finishes it.
      send_target_metric(target, "version.unfinished");
      logdbg("Update of %s didn't finish", title.c_str());
      startLauncher();
    }
    else
    {
      send_target_metric(target, "version.current");
      logdbg("%s seems current", title.c_str());
    }
  }
  else if (type == Tessor2ActionType::GetVersion && object && !tsPathExists(localManifestPath()))
  {
    send_target_metric(target, "version.restore_tsp");
    logdbg("Remote version available for %s and no local %s file found", title.c_str(),
           tsSysPathGetFileName(localManifestPath()).c_str());
    startLauncher();
  }
  // The version text is the receiver's: nothing of it is needed.
  if (type == Tessor2ActionType::GetVersion && object) static_cast<ITessor2String *>(object)->release();
  finishCheck(end);
}

int agent_retry_rescans(int failures, int rescanMs, int checkIntervalMs)
{
  const int64_t interval = checkIntervalMs == -1 ? kAgentDefaultCheckMs : checkIntervalMs;
  const int64_t most = std::max<int64_t>(1, interval / std::max(1, rescanMs));
  // 2^30 rescans exceed any interval: the doubling stops there.
  const int64_t doubled = int64_t(1) << std::clamp(failures - 1, 0, 30);
  return int(std::min(doubled, most));
}

void AgentApp::noteCheckEnd(AgentTarget &entry, CheckEnd end)
{
  entry.lastCheck = int64_t(time(nullptr));
  switch (end)
  {
  case CheckEnd::Succeeded:
    entry.lastCheckFailed = false;
    entry.failures = 0;
    entry.retryRescans = 0;
    entry.recheck = false;
    entry.unfinishedRuns = 0;
    break;
  case CheckEnd::Failed:
    entry.lastCheckFailed = true;
    entry.failures++;
    entry.retryRescans = agent_retry_rescans(entry.failures, rescanMs_, checkIntervalMs_);
    entry.recheck = false;
    break;
  case CheckEnd::Started:
    // The update is under way: the service answered and the launcher runs. Should its run fail, the
    // failure counts on from the ones before it, at the same lengthening pace; should it end with the
    // game unfinished again, so do those runs.
    entry.lastCheckFailed = false;
    entry.recheck = false;
    break;
  case CheckEnd::Pending:
    break;
  }
}

void AgentApp::noteUnfinishedRun(AgentTarget &entry)
{
  // No failure: nothing went wrong that the player should see. The first such end is asked again at
  // the next rescan; one run after another that ends so waits as failures in a row do, so that a run
  // that never finishes cannot start the launcher at every rescan.
  entry.lastCheck = int64_t(time(nullptr));
  entry.unfinishedRuns++;
  entry.recheck = true;
  entry.retryRescans = agent_retry_rescans(entry.unfinishedRuns, rescanMs_, checkIntervalMs_);
  entry.checked = true;
}

void AgentApp::finishCheck(CheckEnd end)
{
  std::lock_guard<std::recursive_mutex> lock(lock_);
  current_.checked = true;
  auto it = targets_.find(currentFolder_);
  if (it != targets_.end()) noteCheckEnd(it->second, end);
}

void AgentApp::retryFailedChecks()
{
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (auto &[folder, entry] : targets_)
  {
    // A request in flight for the entry is not sent twice.
    const bool inFlight = !current_.checked && tsPathEquals(currentFolder_, folder);
    if (!(entry.lastCheckFailed || entry.recheck) || !entry.checked || inFlight) continue;
    if (--entry.retryRescans <= 0) entry.checked = false;
  }
}

bool AgentApp::runCurrentTarget()
{
  AgentTarget target;
  std::string folder;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    target = current_;
    folder = currentFolder_;
  }
  return runLauncher(target, false, backgroundRuns_.watcher(folder));
}

void AgentApp::noteBackgroundRunEnds()
{
  for (const BackgroundRunEnd &end : backgroundRuns_.take())
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // The check that started the launcher is still writing its result: the end comes after it.
    if (!current_.checked && currentFolder_ == end.folder)
    {
      backgroundRuns_.record(end);
      continue;
    }
    auto it = targets_.find(end.folder);
    // A game unregistered meanwhile has nothing left to ask.
    const std::string title = it != targets_.end() ? target_title(it->second) : end.folder;
    const std::string how = agent_wait_status_text(end.status);
    const LauncherRunEnd runEnd = launcher_run_end(end.status);
    if (runEnd != LauncherRunEnd::Failed)
    {
      // Whatever the code says, the game says whether the update finished: a launcher stopped (a
      // logout, the window closed) after the new manifest was installed ends with 0 and leaves the
      // game marked unfinished.
      if (it != targets_.end() && tsdUpdateUnfinished(manifestPath(end.folder, it->second)))
      {
        noteUnfinishedRun(it->second);
        const int rescans = it->second.retryRescans;
        if (rescans == 1)
          logdbg("The background launcher of %s ended (%s) before the update finished: checked again at the "
                 "next rescan",
                 title.c_str(), how.c_str());
        else
          logdbg("The background launcher of %s ended (%s) before the update finished: checked again in %d "
                 "rescans",
                 title.c_str(), how.c_str(), rescans);
        continue;
      }
      logdbg("The background launcher of %s ended (%s)", title.c_str(), how.c_str());
      if (it != targets_.end()) it->second.unfinishedRuns = 0;
      // The launcher's update is the end of the check that started it; another launcher of the game
      // that runs has the update in hand.
      if (runEnd == LauncherRunEnd::Succeeded && it != targets_.end())
        noteCheckEnd(it->second, CheckEnd::Succeeded);
      continue;
    }
    if (it == targets_.end())
    {
      logdbg("The background launcher of %s failed (%s)", title.c_str(), how.c_str());
      continue;
    }
    // Its failure is the check's, shown and asked again as one whose request got no answer, at the pace
    // of the failures in a row; until then the game counts as checked, whatever came meanwhile.
    noteCheckEnd(it->second, CheckEnd::Failed);
    it->second.checked = true;
    const int rescans = it->second.retryRescans;
    if (rescans == 1)
      logdbg("The background launcher of %s failed (%s): checked again at the next rescan", title.c_str(),
             how.c_str());
    else
      logdbg("The background launcher of %s failed (%s): checked again in %d rescans", title.c_str(),
             how.c_str(), rescans);
  }
}
