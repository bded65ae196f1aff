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
#include "tessor2/downloader/tsdGameFolder.h"
#include "tessor2/downloader/tsdTsp.h"
#include "updater/TsUpdaterOptions.h"
#include "updater/tsUpdater.h"

namespace
{
// The status file's name in the game folder's "content" folder.
std::string statusBlkName(const std::string &project)
{
  return tsProjectFileName(project, ".blk");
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
  if (!tsLoadBlkFile(status, path)) return false;
  const int fileName = status.getNameId("file");
  size_t files = 0;
  for (int i = 0; i < status.blockCount(); i++)
  {
    const DataBlock *file = status.getBlock(i);
    if (file->getBlockNameId() != fileName) continue;
    files++;
    const int state = file->getInt("status", TSD_FILE_UNKNOWN);
    if (state != TSD_FILE_COMPLETE && state != TSD_FILE_UNWANTED) return false;
  }
  return files == fileCount;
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
  for (int i = 0; i < count; i++)
  {
    ITessor2TspFile *file = view->getFile(i);
    if (!file) continue;
    DataBlock *block = status.addNewBlock("file");
    const char *filePath = file->getPath();
    block->setStr("path", tsPathToForwardSlashes(tsPathInit(filePath ? filePath : "")).c_str());
    block->setInt64("size", file->getSize());
    block->setInt("status", file->getState());
    const int tagCount = file->getTagCount();
    if (tagCount <= 0) continue;
    DataBlock *tags = block->addNewBlock("tags");
    for (int t = 0; t < tagCount; t++)
      if (const char *tag = file->getTag(t)) tags->addStr("tag", tag);
  }
  view->release();
  // saveToTextFile writes beside the target and renames, so readers never see a partial file. It
  // writes through a link at the file's name (the player may have moved the file); a link another
  // user put there is replaced first.
  if (tsdReplaceForeignLinks(options.folder, "content/" + statusBlkName(options.project)) >= 0 &&
      status.saveToTextFile(path.c_str()))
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
