// The target registry: reading the targets folder into the target map, merging it with what the agent
// knew, and removing targets.
#include "agent/agentApp.h"
#include "agent/agentFolders.h"
#include "agent/agentIcon.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"
#include "hovlan/agentSupport/tsAgent.h"
#include "tessor2/base/tsBlkFile.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsTspPath.h"

namespace
{
// A target file is a few lines; anything much larger is not one. The files it includes count toward the
// same size, so that a rescan, which runs on the UI thread, reads a bounded amount of text.
constexpr int64_t kMaxTargetFileSize = 64 * 1024;

// Loads a target file as BLK text (tsLoadBlkTextFile: in the agent's engine a stream error ends the
// program): a file that is not plain BLK text (binary or
// too large) counts as unreadable.
bool load_target_file(const std::string &file, DataBlock &blk)
{
  return tsLoadBlkTextFile(blk, file, kMaxTargetFileSize);
}

void delete_target_file(const std::string &file)
{
  if (!tsDeleteFile(file)) logdbg("Couldn't remove %s", file.c_str());
}

enum class TargetRead
{
  Target,     // the file gave a target
  Unreadable, // the file is no BLK text: kept (logged)
  Dropped,    // the file names no usable target: deleted (logged)
};

// The target of one file, or why there is none.
TargetRead read_target(const std::string &file, std::string &folder, AgentTarget &target)
{
  DataBlock blk;
  if (!load_target_file(file, blk))
  {
    logdbg("Couldn't load DataBlock %s", file.c_str());
    return TargetRead::Unreadable;
  }
  // Folders and programs the launcher wrote as the system names them: a '\\' there is part of a name.
  folder = tsSysPathInit(blk.getStr("folder", ""));
  if (folder.empty())
  {
    logdbg("Bad \"folder\" record in target %s", file.c_str());
    delete_target_file(file);
    return TargetRead::Dropped;
  }
  if (!tsIsFolder(folder))
  {
    logdbg("Folder %s doesn't exist in target %s", folder.c_str(), file.c_str());
    delete_target_file(file);
    return TargetRead::Dropped;
  }
  target.project = blk.getStr("project", "");
  target.tag = blk.getStr("tag", "");
  target.execute = tsSysPathInit(blk.getStr("execute", ""));
  target.params = blk.getStr("params", "");
  target.bg_parameter = blk.getStr("bg_parameter", "");
  target.fileTime = tsGetFileTime(file);
  target.checked = false;
  if (target.project.empty())
    logdbg("\"project\" record lost in target %s", file.c_str());
  else if (target.execute.empty())
    logdbg("\"execute\" record lost in target %s", file.c_str());
  else if (!tsPathExists(target.execute))
    logdbg("Launcher %s doesn't exist in target %s", target.execute.c_str(), file.c_str());
  else
    return TargetRead::Target;
  delete_target_file(file);
  return TargetRead::Dropped;
}

// Whether a fresh entry is the known one unchanged (the background argument is not compared: the
// launcher rewrites it with every registration).
bool same_target(const AgentTarget &a, const AgentTarget &b)
{
  return a.project == b.project && a.tag == b.tag && a.params == b.params && a.execute == b.execute &&
         a.fileTime == b.fileTime;
}
} // namespace

void AgentApp::rescanTargets()
{
  AgentTargetMap fresh;
  const std::string folder = agent_targets_folder();
  TsSysPathSet files, others;
  if (!folder.empty()) files = tsAgentListTargets(folder, &others);
  TsSysPathSet listed = files;
  listed.insert(others.begin(), others.end());
  reports_.keepOnly(listed);
  for (const std::string &file : others)
  {
    const TargetFileState state = target_file_state(file);
    if (reports_.known(file, state)) continue;
    logdbg("Target %s is not a regular file: skipped", file.c_str());
    reports_.remember(file, state);
  }
  for (const std::string &file : files)
  {
    // A file that could not be read, unchanged since, is neither read nor logged again.
    const TargetFileState state = target_file_state(file);
    if (reports_.known(file, state)) continue;
    std::string gameFolder;
    AgentTarget target;
    const TargetRead read = read_target(file, gameFolder, target);
    if (read == TargetRead::Unreadable) reports_.remember(file, state);
    if (read != TargetRead::Target) continue;
    // A later file naming the same folder replaces an earlier one.
    fresh.erase(gameFolder);
    fresh.emplace(gameFolder, std::move(target));
  }

  std::unique_lock<std::recursive_mutex> lock(lock_);
  for (auto &[gameFolder, target] : fresh)
  {
    auto old = targets_.find(gameFolder);
    if (old == targets_.end())
      logTarget(gameFolder, target);
    else
    {
      target.lastCheck = old->second.lastCheck;
      target.lastCheckFailed = old->second.lastCheckFailed;
      target.failures = old->second.failures;
      target.retryRescans = old->second.retryRescans;
      target.recheck = old->second.recheck;
      target.unfinishedRuns = old->second.unfinishedRuns;
      if (same_target(target, old->second))
      {
        target.icon = old->second.icon;
        // A failed check is asked again by the rescan timer's retryFailedChecks, at its own pace.
        target.checked = old->second.checked;
      }
      else
        logTarget(gameFolder, target);
    }
    if (!target.icon) target.icon = agent_icon(target.execute);
  }
  targets_ = std::move(fresh);
  const bool none = targets_.empty();
  lock.unlock();
  if (none) tsAgentRemoveAutorun();
}

void AgentApp::logTarget(const std::string &folder, const AgentTarget &t)
{
  logdbg("Target folder %s", folder.c_str());
  const char *project = t.project.c_str(), *execute = t.execute.c_str(), *bg = t.bg_parameter.c_str();
  if (t.tag.empty() && t.params.empty())
    logdbg("Project %s. Run \"%s\" %s for update", project, execute, bg);
  else if (t.tag.empty())
    logdbg("Project %s. Run \"%s\" %s %s for update", project, execute, t.params.c_str(), bg);
  else if (t.params.empty())
    logdbg("Project %s %s. Run \"%s\" %s for update", project, t.tag.c_str(), execute, bg);
  else
    logdbg("Project %s %s. Run \"%s\" %s %s for update", project, t.tag.c_str(), execute, t.params.c_str(), bg);
}

void AgentApp::removeTarget(const std::string &folder)
{
  if (folder.empty()) return;
  tsAgentRemoveTarget(folder);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  targets_.erase(folder);
}

std::string AgentApp::localManifestPath()
{
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return manifestPath(currentFolder_, current_);
}

std::string AgentApp::manifestPath(const std::string &folder, const AgentTarget &target)
{
  return tsTspPath(folder, target.project);
}

AgentTargetMap AgentApp::targets()
{
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return targets_;
}
