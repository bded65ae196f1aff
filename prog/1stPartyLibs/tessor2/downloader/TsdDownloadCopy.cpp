// The download's steps on the game folder before and after the transfer: copies from other installed
// folders of the project, the read-only state and write access of the files, and the clean-up of
// unlisted files.
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/TsdDownloadAction.h"
#include "tessor2/downloader/TsdStorage.h"
#include "tessor2/downloader/tsdCopy.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdGameFolder.h"
#include "tessor2/downloader/tsdTypes.h"

void TsdProject::Download::copyFromOtherProjects()
{
  clearReadOnly();
  bool copying = false;
  size_t count = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
    count = project_.tspData().files.size();
  }
  for (size_t i = 0; i < count && !stopEvent().isSet(); ++i)
  {
    if (isWanted(i))
    {
      std::string path;
      {
        std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
        path = project_.tspData().files[i].path;
      }
      copyFileFromOtherProject(i, tsPathJoin(project_.folder(), path), copying);
    }
    else
    {
      std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
      project_.tspData().files[i].state = TSD_FILE_UNWANTED;
    }
    if (copying) project_.notifyProgress(float(i * 100 / count));
  }
  if (!stopEvent().isSet() && copying) project_.notifyProgress(100.0f);
}

bool TsdProject::Download::copyFileFromOtherProject(size_t index, const std::string &target, bool &copying)
{
  if (!storage_) return false;
  TsdTspFileRecord record;
  {
    std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
    if (index >= project_.tspData().files.size()) return false;
    record = project_.tspData().files[index];
  }
  const std::string source = storage_->findCopySource(record.hash, project_.folder(), record.size);
  if (source.empty()) return false;
  if (tsdReplaceForeignLinks(project_.folder(), record.path) < 0) return false;
  if (tsPathExists(target) && !tsIsFolder(target) && tsGetFileSize(target) == record.size &&
      tsdFileTimesMatch(record.mtime, tsGetFileTime(target), project_.fat32()))
    return false;
  if (!copying)
  {
    copying = true;
    project_.setStatus(TSD_STATUS_COPYING, false);
  }
  // The target is replaced only by a copy whose digest is the manifest's, so an outdated target is
  // kept (the download reuses its matching pieces) when the copy fails or holds other bytes.
  switch (tsdCopyVerified(source, target, record.hash, record.size, record.mtime, &stopEvent()))
  {
  case TsdCopyResult::Copied:
    tsLog("Copied %s to %s", source.c_str(), target.c_str());
    return true;
  case TsdCopyResult::Mismatch:
    tsLog("File %s doesn't match the manifest, %s is left to the download", source.c_str(), target.c_str());
    return false;
  case TsdCopyResult::Stopped:
    return false;
  case TsdCopyResult::Failed:
    break;
  }
  tsLog("Couldn't copy %s to %s", source.c_str(), target.c_str());
  return false;
}

void TsdProject::Download::clearReadOnly()
{
  for (const std::string &rel : relativePaths_) tsdClearReadOnly(project_.folder(), rel);
}

bool TsdProject::Download::checkWritePermissions()
{
  return tsdCheckWritePermissions(project_.folder(), relativePaths_);
}

void TsdProject::Download::cleanUnlistedFiles()
{
  TsPathSet wanted;
  TsPathSet entries;
  collectedEntries_ = &entries;
  const size_t count = project_.tspData().files.size();
  for (size_t i = 0; i < count && !stopEvent().isSet(); ++i)
  {
    if (!isWanted(i)) continue;
    const TsdTspFileRecord &record = project_.tspData().files[i];
    tsdAddPath(wanted, record.path);
    if (record.archive) unpackArchive(tsPathJoin(project_.folder(), record.path), record.archiveKind);
  }
  collectedEntries_ = nullptr;
  if (stopEvent().isSet()) return;
  wanted.insert(entries.begin(), entries.end());
  // The project's own files beside the game's are never the clean-up's to move.
  const std::string tsp = project_.tspPath();
  for (const std::string &own : {tsp, tsdOldTspPath(tsp), tsdResumePath(tsp), tsdUpdatePath(tsp)})
    tsdAddPath(wanted, tsPathRelative(own, project_.folder()));
  tsdCleanUnlisted(project_.folder(), project_.folder(), wanted, project_.cleanMasks(), project_.keepMasks(),
                   nullptr);
}
