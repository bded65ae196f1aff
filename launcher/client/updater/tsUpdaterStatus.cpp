#include "updater/tsUpdaterStatus.h"

#include "engine2/ioSys/dataBlock.h"
#include "tessor2/base/tsBlkFile.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsTspPath.h"
#include "tessor2/downloader/ITessor2Tsp.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdGameFolder.h"
#include "tessor2/downloader/tsdTsp.h"
#include "tessor2/session/tsTspVersion.h"
#include "updater/TsUpdaterOptions.h"
#include "updater/tsUpdater.h"

#include <sys/stat.h>

namespace
{
// The top-level parameter of the status file that names the version the game was last whole at.
constexpr char kInstalledVersion[] = "installed_version";

// The status file's name in the game folder's "content" folder.
std::string statusBlkName(const std::string &project)
{
  return tsProjectFileName(project, ".blk");
}

// Whether the file at later was modified no earlier than the one at earlier (false when either is
// missing).
bool notOlder(const std::string &later, const std::string &earlier)
{
  struct stat a, b;
  if (stat(later.c_str(), &a) != 0 || stat(earlier.c_str(), &b) != 0) return false;
  return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                              : a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec;
}

bool complete(int state)
{
  return state == TSD_FILE_COMPLETE || state == TSD_FILE_UNWANTED;
}

bool saysComplete(const DataBlock &status, size_t fileCount)
{
  const int fileName = status.getNameId("file");
  size_t files = 0;
  for (int i = 0; i < status.blockCount(); i++)
  {
    const DataBlock *file = status.getBlock(i);
    if (file->getBlockNameId() != fileName) continue;
    files++;
    if (!complete(file->getInt("status", TSD_FILE_UNKNOWN))) return false;
  }
  return files == fileCount;
}
} // namespace

std::string tsUpdaterStatusBlkPath(const std::string &folder, const std::string &project)
{
  // The game folder as it is named: the launcher reads the file of a folder whatever its name holds.
  return tsSysPathJoinName(tsSysPathJoin(folder, "content"), statusBlkName(project));
}

std::string tsUpdaterStatusBlkPath(const TsUpdaterOptions &options, bool createFolder)
{
  const std::string content = tsPathJoin(options.folder, "content");
  if (createFolder && !tsIsFolder(content)) tsMakeFolder(content);
  return tsUpdaterStatusBlkPath(options.folder, options.project);
}

bool tsUpdaterStatusSaysComplete(const std::string &path, size_t fileCount)
{
  // Read as the game folder is named: the file of the '/' spelling of a folder holding a '\\' is
  // another game's.
  DataBlock status;
  return tsLoadBlkFile(status, path) && saysComplete(status, fileCount);
}

std::string tsUpdaterInstalledVersion(const std::string &statusPath, const std::string &tspPath,
                                      const std::string &version, size_t fileCount)
{
  DataBlock status;
  const bool read = tsLoadBlkFile(status, statusPath);
  if (read)
  {
    const int param = status.findParam(status.getNameId(kInstalledVersion));
    if (param >= 0 && status.getParamType(param) == DataBlock::TYPE_STRING) return status.getStr(param);
  }
  // A status file from before it kept the version (or none) is judged by its files. One older than the
  // manifest describes the manifest this one replaced (a download installed this one and has not begun
  // to fetch its files), whose version the previous manifest names.
  if (read && notOlder(statusPath, tspPath) && saysComplete(status, fileCount)) return version;
  const std::string previous = tsReadTspVersion(tsdOldTspPath(tspPath));
  return previous != version ? previous : std::string();
}

void tsUpdaterSaveTspStatus(const TsUpdaterOptions &options, ITessor2Tsp *view)
{
  const std::string path = tsUpdaterStatusBlkPath(options, true);
  if (!view)
  {
    tsLog("Couldn't get .tsp status for project %s", options.project.c_str());
    return;
  }
  DataBlock status;
  const int count = view->getFileCount();
  bool whole = true;
  for (int i = 0; i < count; i++)
  {
    ITessor2TspFile *file = view->getFile(i);
    if (!file) continue;
    DataBlock *block = status.addNewBlock("file");
    const char *filePath = file->getPath();
    block->setStr("path", tsPathToForwardSlashes(tsPathInit(filePath ? filePath : "")).c_str());
    block->setInt64("size", file->getSize());
    block->setInt("status", file->getState());
    whole = whole && complete(file->getState());
    const int tagCount = file->getTagCount();
    if (tagCount <= 0) continue;
    DataBlock *tags = block->addNewBlock("tags");
    for (int t = 0; t < tagCount; t++)
      if (const char *tag = file->getTag(t)) tags->addStr("tag", tag);
  }
  const char *viewVersion = view->getVersion();
  const std::string version = viewVersion ? viewVersion : "";
  view->release();
  // The file is written through a link at its name (the player may have moved the file); a link
  // another user put there is replaced first, before the version it holds is read.
  bool saved = false;
  if (tsdReplaceForeignLinks(options.folder, "content/" + statusBlkName(options.project)) >= 0)
  {
    // A repair of the installed version keeps it installed; an update to a new version keeps the
    // previous one installed until the new one is whole.
    const std::string installed =
        whole ? version
              : tsUpdaterInstalledVersion(path, tsTspPath(options.folder, options.project), version,
                                          size_t(count));
    status.setStr(kInstalledVersion, installed.c_str());
    // saveToTextFile writes beside the target and renames, so readers never see a partial file.
    saved = status.saveToTextFile(path.c_str());
  }
  if (saved)
    tsLog("%s saved", path.c_str());
  else
    tsLog("Couldn't save %s", path.c_str());
}

TsUpdaterCacheFolders::TsUpdaterCacheFolders(const TsUpdaterOptions &options) : options_(options)
{
  for (const std::string &folder : options.cacheFolderPaths)
  {
    TsHeldFolder held(folder);
    if (held.held() || !held.emptyingRefusal().empty()) folders_.push_back(std::move(held));
  }
}

TsUpdaterCacheFolders::~TsUpdaterCacheFolders() = default;

void TsUpdaterCacheFolders::clear()
{
  for (TsHeldFolder &held : folders_)
  {
    const std::string &folder = held.path();
    // The parse asked too, but the folder may have moved since: the guard is asked about it as held.
    if (const std::string why = held.emptyingRefusal(options_.folder); !why.empty())
    {
      tsUpdaterPrintLine("Not emptying cache folder %s: %s", folder.c_str(), why.c_str());
      continue;
    }
    if (held.files().empty() && held.folders().empty()) continue;
    tsUpdaterPrintLine("Removing %s...", folder.c_str());
    held.removeAll(
        [](const std::string &path, bool isFolder, bool removed)
        {
          if (!removed) tsUpdaterPrintLine(isFolder ? "Couldn't remove folder %s" : "Couldn't remove file %s", path.c_str());
        });
  }
}

void tsUpdaterClearCacheFolders(const TsUpdaterOptions &options)
{
  TsUpdaterCacheFolders(options).clear();
}
