// The update and forced-seeding actions: what changed between the installed and the new version, the
// obsolete files, and the resume data handed to the download.
#include "tessor2/downloader/TsdUpdateAction.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/internal/tsdFolderGuard.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdGameFolder.h"

TsdProject::Update::Update(TsdProject &project, TsdStorage *storage)
    : Update(project, storage, "Files update")
{
}

TsdProject::Update::Update(TsdProject &project, TsdStorage *storage, std::string name)
    : Download(project, storage, std::move(name))
{
}

TsdProject::Update::~Update()
{
  closeOpenFile();
}

bool TsdProject::Update::stopped()
{
  return stopEvent().isSet();
}

void TsdProject::Update::run()
{
  const std::string &tspPath = project_.tspPath();
  // A list the client wrote as it installed the manifest marks the game unfinished while its files are
  // still the previous manifest's: no update of them was cut short.
  const bool fromInstall = project_.takeUpdateListFromInstall();
  const bool interrupted = !fromInstall && tsdUpdateUnfinished(tspPath);
  std::vector<std::string> wantedPaths;
  for (size_t i = 0; i < project_.tspData().files.size(); ++i)
    if (isWanted(i)) wantedPaths.push_back(project_.tspData().files[i].path);
  // Until the comparison knows better, every wanted file counts as still to fetch: an update cut
  // short from here on makes the next start check every file.
  tsdWriteUpdateList(tspPath, wantedPaths);
  if (stopped()) return onStopped();
  removeResumeFile(true);
  if (stopped()) return onStopped();

  TsdTspData previous;
  std::vector<uint8_t> changed;
  if (!selectChangedFiles(changed, &previous))
  {
    if (stopped()) return onStopped();
    // Without the previous manifest nothing is known about the installed files: the session checks
    // them all.
    return Download::run();
  }
  if (stopped()) return onStopped();
  if (!stopProgramsOrReport())
  {
    project_.notifyTerminated();
    return;
  }
  deleteObsoleteFiles(previous);
  if (stopped()) return onStopped();
  if (interrupted)
    tsLog("Already updating, fast update skipped, full files check must be performed");
  else if (!createUpdateResume(changed, previous))
  {
    resume_.clear();
    tsLog("Breaked in resume info calculation");
    if (stopped()) return onStopped();
  }
  if (stopped()) return onStopped();
  Download::run();
}

void TsdProject::Update::deleteObsoleteFiles(const TsdTspData &previous)
{
  const std::string &folder = project_.folder();
  TsPathSet current;
  for (const TsdTspFileRecord &f : project_.tspData().files) current.insert(f.path);
  TsPathSet obsolete;
  for (const TsdTspFileRecord &f : previous.files)
    if (!current.count(f.path) && !tsPathEquals(tsPathGetFileName(f.path), "dbghelp.dll"))
      obsolete.insert(f.path);
  for (const std::string &relative : obsolete)
  {
    if (stopped()) return;
    // The previous manifest is outside input like the new one: only paths that stay inside the game
    // folder, reached without symbolic links, are deleted.
    const std::string path = tsPathJoin(folder, relative);
    if (!tsPathIsConfined(relative) || !tsdReachedWithoutLinks(folder, path))
    {
      tsLog("Couldn't delete file: %s", relative.c_str());
      continue;
    }
    tsLog("File to delete: %s", path.c_str());
    if (tsPathExists(path) && !tsDeleteFile(path)) tsLog("Couldn't delete file: %s", relative.c_str());
  }
}

bool TsdProject::Update::createUpdateResume(const std::vector<uint8_t> &changed, const TsdTspData &previous)
{
  tsLog("Creating resume info for updated files...");
  project_.setStatus(TSD_STATUS_CHECKING, false);
  project_.notifyProgress(0.0f);
  const std::vector<TsdTspFileRecord> &files = project_.tspData().files;
  std::vector<uint8_t> toUpdate = changed;
  toUpdate.resize(files.size(), 0);
  TsPathMap<size_t> previousIndex;
  for (size_t i = 0; i < previous.files.size(); ++i) previousIndex.emplace(previous.files[i].path, i);
  const bool fat = project_.fat32();

  for (size_t i = 0; i < files.size(); ++i)
  {
    if (stopped()) return false;
    const TsdTspFileRecord &record = files[i];
    const std::string path = tsPathJoin(project_.folder(), record.path);
    if (!isWanted(i))
    {
      toUpdate[i] = 0;
      continue;
    }
    // A link another user put at the file (or on its way) is no installed file: it is replaced, and
    // the file fetched anew.
    const int replaced = tsdReplaceForeignLinks(project_.folder(), record.path);
    if (replaced < 0) return false;
    if (replaced > 0 && !toUpdate[i])
    {
      toUpdate[i] = 1;
      tsLog("File to update due to a link of another user: %s", path.c_str());
      continue;
    }
    if (toUpdate[i])
    {
      tsLog("File to update due to hash changed: %s", path.c_str());
      continue;
    }
    if (!tsPathExists(path))
    {
      toUpdate[i] = 1;
      tsLog("File to update due to file inexistent: %s", path.c_str());
      continue;
    }
    const int64_t size = tsGetFileSize(path);
    if (size != record.size)
    {
      if (!project_.onlyChanged())
      {
        tsLog("File %s size mismatch (%lld instead of %lld), full files check must be performed",
              record.path.c_str(), (long long)size, (long long)record.size);
        resume_.clear();
        return true;
      }
      tsLog("File %s size mismatch", record.path.c_str());
      continue;
    }
    const int64_t time = tsGetFileTime(path);
    if (tsdFileTimesMatch(record.mtime, time, fat)) continue;
    const auto was = previousIndex.find(record.path);
    if (was == previousIndex.end()) return false;
    if (tsdFileTimesMatch(previous.files[was->second].mtime, time, fat))
    {
      // Installed from the previous version with the same content: only its time is new.
      if (tsSetFileTime(path, record.mtime))
        tsLog("Set file %s time %lld", path.c_str(), (long long)record.mtime);
      else
      {
        toUpdate[i] = 1;
        tsLog("Couldn't set time for file %s", path.c_str());
      }
      continue;
    }
    toUpdate[i] = 1;
    tsLog("File to update due to time mismatch: %s", path.c_str());
  }

  // A file another installed folder of the project holds as the new manifest wants it is copied
  // from there (kept only when its digest matches) and is no longer to fetch; the rest is listed.
  std::vector<std::string> pending;
  bool copying = false;
  for (size_t i = 0; i < files.size(); ++i)
  {
    if (!toUpdate[i]) continue;
    if (stopped()) return false;
    if (copyFileFromOtherProject(i, tsPathJoin(project_.folder(), files[i].path), copying))
      toUpdate[i] = 0;
    else
      pending.push_back(files[i].path);
    if (copying) project_.notifyProgress(float(double(i) * 100.0 / double(files.size())));
  }
  if (!pending.empty())
  {
    tsLog("Total %u files to update", unsigned(pending.size()));
    tsdWriteUpdateList(project_.tspPath(), pending);
  }
  if (stopped()) return false;
  if (copying)
  {
    // Back from copying to checking, for the resume data built next.
    project_.notifyProgress(100.0f);
    project_.setStatus(TSD_STATUS_CHECKING, false);
    project_.notifyProgress(0.0f);
  }
  return buildResumeData(toUpdate) && !stopped();
}

TsdProject::Seed::Seed(TsdProject &project, TsdStorage *storage) : Update(project, storage, "Forced seeding")
{
  setSeedFlag();
}

TsdProject::Seed::~Seed() = default;

void TsdProject::Seed::run()
{
  tsLog("Creating resume info for forced seeding...");
  project_.setStatus(TSD_STATUS_CHECKING, false);
  project_.notifyProgress(0.0f);
  if (buildResumeData({}))
    Download::run();
  else if (stopEvent().isSet())
    onStopped();
  else
    project_.notifyTerminated();
}
