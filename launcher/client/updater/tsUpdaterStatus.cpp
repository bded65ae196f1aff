#include "updater/tsUpdaterStatus.h"

#include "engine2/ioSys/dataBlock.h"
#include "tessor2/base/tsBlkFile.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/ITessor2Tsp.h"
#include "tessor2/downloader/tsdTsp.h"
#include "updater/TsUpdaterOptions.h"
#include "updater/tsUpdater.h"
#include "vnfs/guard.h"

std::string tsUpdaterStatusBlkPath(const std::string &folder, const std::string &project)
{
  std::string name = project;
  tsPathSetExtension(name, ".blk");
  // The game folder as it is named: the launcher reads the file of a folder whatever its name holds.
  return tsSysPathJoinName(tsSysPathJoin(folder, "content"), name);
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
  // saveToTextFile writes beside the target and renames, so readers never see a partial file.
  if (status.saveToTextFile(path.c_str()))
    tsLog("%s saved", path.c_str());
  else
    tsLog("Couldn't save %s", path.c_str());
}

void tsUpdaterClearCacheFolders(const TsUpdaterOptions &options)
{
  for (const std::string &folder : options.cacheFolderPaths)
  {
    // The parse asked too, but the folders may have changed since (a link swapped in).
    if (const std::string why = vnfs::folder_emptying_refusal(folder, options.folder); !why.empty())
    {
      tsUpdaterPrintLine("Not emptying cache folder %s: %s", folder.c_str(), why.c_str());
      continue;
    }
    const TsSysPathSet files = tsListFiles(folder, "*.*", true);
    const TsSysPathSet folders = tsListFolders(folder, "*.*", true);
    if (files.empty() && folders.empty()) continue;
    tsUpdaterPrintLine("Removing %s...", folder.c_str());
    for (const std::string &file : files)
      if (!tsDeleteFile(file)) tsUpdaterPrintLine("Couldn't remove file %s", file.c_str());
    // A folder sorts before the paths inside it, so the reverse order removes children first.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
      if (!tsRemoveFolder(*it)) tsUpdaterPrintLine("Couldn't remove folder %s", it->c_str());
  }
}
