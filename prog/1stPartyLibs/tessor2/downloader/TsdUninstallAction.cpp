// The uninstall action: every file of the manifest and of its archives, then their empty folders.
#include "tessor2/downloader/TsdUninstallAction.h"

#include "tessor2/base/TsStrings.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/downloader/internal/tsdFolderGuard.h"

bool tsdRefuseCleaning(TsdProject &project, const TsHeldFolder &game)
{
  const std::string why = game.emptyingRefusal();
  if (why.empty()) return false;
  const std::string &folder = project.folder();
  tsLog("Refusing to remove files from %s: %s", folder.c_str(), why.c_str());
  // An error that says why: no file was left behind, nothing was tried.
  project.setErrorDetail("refusing to remove files from " + folder + ": " + why);
  project.setError(TSD_ERROR_UNKNOWN, true);
  project.resetStatus();
  return true;
}

TsdProject::Uninstall::Uninstall(TsdProject &project, TsdStorage *storage) : Download(project, storage, "Uninstall") {}

void TsdProject::Uninstall::removeFile(const std::string &path, const std::string &relative)
{
  // Below the game folder's descriptor: a symbolic link planted on the way cannot lead the deletion
  // out of the game folder.
  if (game_->deleteFile(path))
  {
    tsLog("Removed file %s", path.c_str());
    return;
  }
  tsLog("Couldn't remove file %s", path.c_str());
  failed_.push_back(relative);
}

void TsdProject::Uninstall::noteFolders(const std::string &path)
{
  // The climb ends at the game folder, or at the root for a path that is not below it.
  const std::string &folder = project_.folder();
  for (std::string parent = tsPathGetParent(path); parent.size() > folder.size() && !tsPathEquals(parent, folder);)
  {
    folders_.insert(parent);
    std::string up = tsPathGetParent(parent);
    if (up == parent) break;
    parent = std::move(up);
  }
}

void TsdProject::Uninstall::run()
{
  if (stopEvent().isSet())
  {
    onStopped();
    return;
  }
  const std::string &folder = project_.folder();
  game_.emplace(folder);
  if (tsdRefuseCleaning(project_, *game_)) return;
  project_.notifyProgress(0.0f);
  project_.addIgnoredExe("unins000.exe");
  stopRunningExecutables();

  const std::vector<TsdTspFileRecord> &files = project_.tspData().files;
  for (size_t i = 0; i < files.size(); ++i)
  {
    if (stopEvent().isSet())
    {
      onStopped();
      return;
    }
    const TsdTspFileRecord &record = files[i];
    const std::string path = tsPathJoin(folder, record.path);
    noteFolders(path);
    if (tsPathExists(path))
    {
      if (record.archive && tsdReachedWithoutLinks(folder, path)) unpackArchive(path, record.archiveKind);
      removeFile(path, record.path);
    }
    project_.notifyProgress(float(double(i) * 100.0 / double(files.size())));
  }
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
    if (!game_->removeFolder(*it)) tsLog("Couldn't remove folder %s", it->c_str());

  if (stopEvent().isSet())
  {
    onStopped();
    return;
  }
  project_.notifyProgress(100.0f);
  if (failed_.empty())
    project_.notifyUninstallDone();
  else
    project_.notifyCheckDone(new TsStrings(std::move(failed_)));
  project_.resetStatus();
}

bool TsdProject::Uninstall::processEntry(zip_file *, const std::string &target, const struct zip_stat &, int)
{
  noteFolders(target);
  if (!tsPathExists(target))
    tsLog("File %s already gone", target.c_str());
  else
    removeFile(target, tsPathRelative(target, project_.folder()));
  return true;
}

bool TsdProject::Uninstall::processFolderEntry(const std::string &target)
{
  folders_.insert(target);
  noteFolders(target);
  return true;
}
