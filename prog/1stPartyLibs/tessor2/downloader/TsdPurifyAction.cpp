// The purify action: every file and folder below the game folder that the manifest's current
// selection and the keep list do not account for is removed.
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tessor2/base/TsHeldFolder.h"
#include "tessor2/base/TsStrings.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsInstanceLock.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/TsdKeptFiles.h"
#include "tessor2/downloader/TsdUninstallAction.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdLauncherFolder.h"

namespace
{
// Keeps the file and the folders that lead to it, split as the system names them: a '\\' in a kept
// file's path is part of a name.
void keepInto(TsPathSet &files, TsPathSet &folders, const std::string &path)
{
  files.insert(path);
  for (std::string folder = tsSysPathGetParent(path); !folder.empty(); folder = tsSysPathGetParent(folder))
    folders.insert(folder);
}
} // namespace

TsdProject::Purify::Purify(TsdProject &project, const TsPathSet &keep) : Action(project, "Purify")
{
  // An absolute name is a file as the system names it; a relative one a name of the game's files.
  for (const std::string &name : keep)
  {
    const std::string path = name.starts_with('/') ? name : tsSysPathJoinName(project.folder(), name);
    keepFile(path);
    keepPaths_.push_back(path);
  }
  keepFiles_.insert(project.tspPath());
  keepFiles_.insert(tsdOldTspPath(project.tspPath()));
  // The lock of the job that runs this purify is no file of the game to clean.
  keepFiles_.insert(tsSysPathJoin(project.folder(), kTsFolderLockFile));
}

void TsdProject::Purify::keepFile(const std::string &path)
{
  keepInto(keepFiles_, keepFolders_, path);
}

bool TsdProject::Purify::processEntry(zip_file *, const std::string &target, const struct zip_stat &, int)
{
  keepFile(target);
  return true;
}

bool TsdProject::Purify::processFolderEntry(const std::string &target)
{
  for (std::string &folder : tsPathAncestors(target)) keepFolders_.insert(std::move(folder));
  return true;
}

void TsdProject::Purify::run()
{
  const auto stopped = [this]
  {
    if (!stopEvent().isSet()) return false;
    onStopped();
    return true;
  };
  if (stopped()) return;
  const std::string &folder = project_.folder();
  // Listed and deleted below the game folder's descriptor: the listings never enter symbolic links (a
  // link is one more file, removed as a link), and no delete follows a folder swapped for one since.
  TsHeldFolder game(folder);
  if (tsdRefuseCleaning(project_, game)) return;
  project_.notifyProgress(0.0f);
  std::vector<std::string> failed;

  const TsSysPathSet &files = game.files();
  const TsSysPathSet &folders = game.folders();
  if (stopped()) return;

  const std::vector<TsdTspFileRecord> &records = project_.tspData().files;
  for (size_t i = 0; i < records.size(); ++i)
    if (isWanted(i) && records[i].archive)
      unpackArchive(tsPathJoin(folder, records[i].path), records[i].archiveKind);
  if (stopped()) return;

  TsPathSet keptFiles = keepFiles_;
  TsPathSet keptFolders = keepFolders_;
  const std::string requests = project_.packRequestFolder();
  if (!requests.empty())
  {
    for (const char *mask : {"*.rq2", "*.ver"})
      for (const std::string &file : tsListFiles(requests, mask, false)) keptFiles.insert(file);
  }
  if (stopped()) return;
  for (size_t i = 0; i < records.size(); ++i)
    if (isWanted(i)) keepInto(keptFiles, keptFolders, tsPathJoin(folder, records[i].path));

  // A kept file named in another spelling than the listing's ("saves//a", "x/../game/saves/a", through
  // a link to the game folder) is still the file it names, and a file the game reaches through the
  // player's link (content linked to content_real beside it) is still the game's: every kept path is
  // known by its identity as well, and so are the links on its way, which stay as the game's paths.
  // No link is walked through: the listing lists a link as itself, and a kept link is never deleted,
  // so what it leads to outside the game folder is never reached.
  TsdKeptFiles keptById(folder);
  for (const std::string &path : keepPaths_) keptById.add(path);
  for (const std::string &path : keptFiles) keptById.add(path);

  // A game folder that is also the launcher's folder keeps the launcher's own files: they are no
  // leftovers of the game, and the launcher could not start again without them.
  const bool launcherFolder = tsdFolderHoldsLauncher(folder);
  if (launcherFolder) tsLog("The game folder holds the launcher: its files are kept");
  const auto launcherFile = [&](const std::string &path)
  { return launcherFolder && tsdIsLauncherFile(folder, path); };

  size_t x = 0;
  for (const std::string &path : files)
  {
    if (stopped()) return;
    project_.notifyProgress(float(double(x++) * 100.0 / double(files.size())));
    if (keptFiles.count(path)) continue;
    if (launcherFile(path) || keptById.keeps(path))
    {
      keepInto(keptFiles, keptFolders, path);
      continue;
    }
    tsLog("File to clean: %s", path.c_str());
    if (!game.deleteFile(path))
    {
      tsLog("Couldn't remove file %s", path.c_str());
      failed.push_back(path);
    }
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
  {
    if (stopped()) return;
    if (keptFolders.count(*it) || launcherFile(*it)) continue;
    tsLog("Folder to clean: %s", it->c_str());
    if (!game.removeFolder(*it)) tsLog("Couldn't remove folder %s", it->c_str());
  }
  if (stopped()) return;
  project_.notifyProgress(100.0f);
  if (const std::vector<std::string> missing = missingWanted(files); !missing.empty())
    reportNotWhole(missing);
  else if (failed.empty())
    project_.notifyPurifyDone();
  else
    project_.notifyCheckDone(new TsStrings(std::move(failed)));
  project_.resetStatus();
}

std::vector<std::string> TsdProject::Purify::missingWanted(const TsSysPathSet &listed) const
{
  const std::string &folder = project_.folder();
  // A wanted file on disk in another letter case than the manifest's is that file, as the keeping
  // above took it: the listing gives its spelling.
  std::optional<TsPathMap<std::string>> spelled;
  const auto present = [&](const std::string &path)
  {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return true;
    if (!spelled)
    {
      spelled.emplace();
      for (const std::string &file : listed) spelled->emplace(file, file);
    }
    const auto it = spelled->find(path);
    return it != spelled->end() && ::stat(it->second.c_str(), &st) == 0;
  };
  std::vector<std::string> missing;
  const std::vector<TsdTspFileRecord> &records = project_.tspData().files;
  for (size_t i = 0; i < records.size(); ++i)
    if (isWanted(i) && !present(tsPathJoin(folder, records[i].path))) missing.push_back(records[i].path);
  return missing;
}

void TsdProject::Purify::reportNotWhole(const std::vector<std::string> &missing)
{
  constexpr size_t kNamed = 10;
  std::string names;
  for (size_t i = 0; i < missing.size(); ++i)
  {
    tsLog("File %s of the game is missing after the purify",
          tsPathJoin(project_.folder(), missing[i]).c_str());
    if (i < kNamed) names += (i ? ", " : "") + missing[i];
  }
  if (missing.size() > kNamed) names += " and " + std::to_string(missing.size() - kNamed) + " more";
  // Not done: the game must not be taken for installed while files it needs are gone.
  project_.setErrorDetail("the game is not whole after the purify: " + std::to_string(missing.size()) +
                          (missing.size() == 1 ? " file it needs is" : " files it needs are") + " missing (" +
                          names + ")");
  project_.setError(TSD_ERROR_UNKNOWN, true);
}
