/*
 * Selects the manifest files an action works on and provides steps that several actions share.
 * init loads the manifest, then fills one flag per file, either from the pack selection or, with
 * onlyChanged, from a comparison with the previous manifest. The comparison tests the stop event
 * between its steps and gives up with false.
 */
#include "tessor2/downloader/TsdProjectAction.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/downloader/tsdFiles.h"

#include <mutex>

bool tsdPackSelectionWants(const TsdTspFileRecord &file, const TsdNameSet &enabledTags, bool onlyPacks)
{
  // onlyPacks has no say over a pack file: without an enabled tag it is left out even when
  // onlyPacks is false.
  return file.inPack ? file.hasAnyTag(enabledTags) : !onlyPacks;
}

TsdProject::Action::Action(TsdProject &project, std::string name) : project_(project), name_(std::move(name))
{
}

TsdProject::Action::~Action()
{
  tsLog("%s destructor", name_.c_str());
}

bool TsdProject::Action::init()
{
  if (!project_.loadTsp(true)) return false;
  const std::vector<TsdTspFileRecord> &files = project_.tspData().files;
  // Flags share their index with the manifest's files, so they can be sized only after loadTsp has
  // filled the list.
  wanted_.assign(files.size(), 0);
  if (project_.onlyChanged())
  {
    if (!selectChangedFiles(wanted_, nullptr) || stopEvent_.isSet()) return false;
    for (size_t i = 0; i < files.size(); ++i)
      if (!wanted_[i]) tsLog("Skipped file %s", files[i].path.c_str());
    return true;
  }
  const TsdNameSet tags = project_.enabledTags();
  const bool onlyPacks = project_.onlyPacks();
  for (size_t i = 0; i < files.size(); ++i)
  {
    if (tsdPackSelectionWants(files[i], tags, onlyPacks))
      wanted_[i] = 1;
    else
      tsLog("Skipped file %s", files[i].path.c_str());
  }
  return true;
}

bool TsdProject::Action::selectChangedFiles(std::vector<uint8_t> &flags, TsdTspData *previous)
{
  const std::vector<TsdTspFileRecord> &files = project_.tspData().files;
  flags.assign(files.size(), 0);
  TsdTspData local;
  TsdTspData &old = previous ? *previous : local;
  if (!loadPreviousTsp(old) || stopEvent_.isSet()) return false;

  // Path -> index of every current file the pack selection lets through (a later duplicate wins).
  const TsdNameSet tags = project_.enabledTags();
  const bool onlyPacks = project_.onlyPacks();
  TsPathMap<size_t> candidates;
  for (size_t i = 0; i < files.size(); ++i)
    if (tsdPackSelectionWants(files[i], tags, onlyPacks)) candidates[files[i].path] = i;
  if (stopEvent_.isSet()) return false;

  // Unchanged files (the same hash text, letter case included) drop out.
  for (const TsdTspFileRecord &was : old.files)
  {
    auto it = candidates.find(was.path);
    // What stays in candidates is new or changed. A path found only in the old manifest has no
    // effect, and a renamed file counts as new.
    if (it != candidates.end() && files[it->second].hash == was.hash) candidates.erase(it);
  }
  // Of several records with one path, only the last can be flagged.
  for (const auto &entry : candidates) flags[entry.second] = 1;
  return true;
}

bool TsdProject::Action::loadPreviousTsp(TsdTspData &out)
{
  std::string path = project_.previousTspPath();
  // The project's own path takes precedence; the "_old" name is derived only when that is empty.
  if (path.empty()) path = tsdOldTspPath(project_.tspPath());
  if (!tsPathExists(path))
  {
    tsLog("File %s doesn't exist", path.c_str());
    return false;
  }
  if (stopEvent_.isSet()) return false;
  if (!tsdLoadTspFile(path, out, 0))
  {
    tsLog("Couldn't load %s", path.c_str());
    return false;
  }
  return true;
}

void TsdProject::Action::onStopped()
{
  tsLog("Action \"%s\" stopped", name_.c_str());
  project_.notifyTerminated();
}
