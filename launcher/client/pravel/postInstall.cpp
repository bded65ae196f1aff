// The post-install steps: package.blk, the launcher path, shortcuts and obsolete files.
#include "pravel/updatingJob.h"

#include "pravel/programState.h"
#include "pravel/stats.h"

#include "engine2/ioSys/blkConfinedIncludes.h"
#include "tessor2/base/TsHeldFolder.h"
#include "tessor2/base/tsBlkFile.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsString.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace pravel
{
namespace
{
// A relative path from package.blk in the launcher folder's form; empty when it could lead out of the
// launcher folder (logged with what).
std::string confined_path(const char *text, const char *what)
{
  std::string path = tsPathInit(text);
  if (tsPathIsConfined(path)) return path;
  tsLog("Warning: %s %s leads outside the launcher folder, ignored", what, text);
  return std::string();
}

bool matches_any(const std::string &rel, const std::set<std::string> &masks)
{
  if (rel.empty()) return false;
  const std::string name = tsSysPathGetFileName(rel);
  for (const std::string &mask : masks)
    if (tsPathMatchesMask(rel, mask) || tsPathMatchesMask(name, mask)) return true;
  return false;
}

// Gives a regular file the execute bit wherever it has the read bit.
void make_executable(const std::string &path, bool optional)
{
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
  {
    if (!optional) tsLog("Warning: executable %s is missing", path.c_str());
    return;
  }
  const mode_t mode = st.st_mode & 07777;
  const mode_t wanted = mode | ((mode & 0444) >> 2);
  if (wanted != mode && ::chmod(path.c_str(), wanted) != 0)
    tsLog("Warning: couldn't make %s executable, error %d", path.c_str(), errno);
}
} // namespace

void PostInstallJob::execute()
{
  initPaths();
  postInstall();
}

bool UpdatingJob::postInstall()
{
  ProgramState &st = state();
  tsLog("Running post install operations...");
  tsLog("=======");

  packageConfig.reset();
  // package.blk comes with the archive: its includes may read only files beside it. Read as the
  // launcher folder is named (a '\\' there is part of a name).
  bool loaded;
  {
    BlkConfinedIncludes confined;
    loaded = tsLoadBlkFile(packageConfig, st.packageBlkPath);
  }
  if (loaded)
  {
    for (const char *blockName : {"optional_executables", "executables"})
    {
      const DataBlock *block = packageConfig.getBlockByName(packageConfig.getNameId(blockName));
      const int count = block ? block->paramCount() : 0;
      tsLog("Number of executables according to package config is %d", count);
      for (int i = 0; i < count; i++)
      {
        if (block->getParamType(i) != DataBlock::TYPE_STRING)
        {
          tsLog("Warning: parameter %d of block %s is not a string, skipped", i, blockName);
          continue;
        }
        // The archive may come from a system that keeps no execute bits.
        const std::string rel = confined_path(block->getStr(i), "executable");
        if (!rel.empty()) make_executable(tsSysPathJoin(launcherFolder, rel), blockName[0] == 'o');
      }
    }

    if (const char *guiApp = packageConfig.getStr("gui_app_path", nullptr))
    {
      tsLog("New gui app executable name from package description: %s", guiApp);
      if (const std::string rel = confined_path(guiApp, "gui app path"); !rel.empty()) st.execPath = rel;
    }
    fixShortcut(packageConfig.getStr("shortcut_rel_path", ""), false);
    fixShortcut(packageConfig.getStr("desktop_shortcut_rel_path", ""), true);
  }
  else
  {
    tsLog("Failed to load package config datablock from file: %s", st.packageBlkPath.c_str());
    tsLog("Cannot do post update tasks (fixing permissions, cleaning up obsolete files, fixing shortcuts, "
          "etc)");
    send_stat("error_load_package_config");
  }

  tsLog("Will now cleanup obsolete files");
  removeObsoleteFiles();

  if (!tsDeleteFile(st.packageBlkPath)) tsLog("Failed to remove file: %s", st.packageBlkPath.c_str());
  tsLog("Update complete.");
  status = PRAVEL_JOB_UPDATED;
  return true;
}

void UpdatingJob::addDeletionMask(const std::string &mask)
{
  const std::string normal = tsPathInit(mask);
  if (!tsPathIsConfined(normal))
  {
    tsLog("Warning: deletion mask %s leads outside the launcher folder, ignored", mask.c_str());
    return;
  }
  deletionMasks.insert(normal);
}

bool UpdatingJob::removeObsoleteFiles()
{
  const DataBlock *remove = packageConfig.getBlockByName(packageConfig.getNameId("remove"));
  const int count = remove ? remove->paramCount() : 0;
  tsLog("Number of files to remove according to package config is %d", count);
  for (int i = 0; i < count; i++)
  {
    if (remove->getParamType(i) != DataBlock::TYPE_STRING)
    {
      tsLog("Warning: parameter %d of block %s is not a string, skipped", i, "remove");
      continue;
    }
    const std::string mask = tsPathInit(tsTrim(tsPathInit(remove->getStr(i))));
    if (mask.empty()) continue;
    tsLog("Path mask staged for deletion: %s", mask.c_str());
    addDeletionMask(mask);
  }
  if (deletionMasks.empty()) return true;

  // Only what a listing of the launcher folder finds can match (relative names, links never entered),
  // and each is deleted below the launcher folder's descriptor without following links, so nothing
  // outside it is deleted, also when a folder is swapped for a link after the listing.
  bool result = true;
  auto removeFile = [&](TsHeldFolder &in, const std::string &file)
  {
    if (in.deleteFile(file))
      tsLog("Removed obsolete file %s", file.c_str());
    else
    {
      tsLog("Couldn't remove obsolete file %s", file.c_str());
      result = false;
    }
  };
  TsHeldFolder launcher(launcherFolder);
  for (const std::string &file : launcher.files())
    if (matches_any(std::string(tsSysPathBelow(file, launcherFolder)), deletionMasks)) removeFile(launcher, file);

  for (const std::string &folder : launcher.folders())
  {
    if (!matches_any(std::string(tsSysPathBelow(folder, launcherFolder)), deletionMasks)) continue;
    // Held below the launcher folder without following a link: a folder swapped for one since the
    // listing is not emptied, nor what the link names.
    TsHeldFolder obsolete(launcher, folder);
    if (!obsolete.held() && obsolete.error() == ENOENT) continue;
    // A folder is emptied only where the folder guard allows it.
    std::string why = obsolete.emptyingRefusal();
    if (why.empty() && !obsolete.held()) why = std::string("it is no folder now (") + strerror(obsolete.error()) + ")";
    if (!why.empty())
    {
      tsLog("Couldn't remove obsolete folder %s: %s", folder.c_str(), why.c_str());
      result = false;
      continue;
    }
    for (const std::string &file : obsolete.files()) removeFile(obsolete, file);
    if (launcher.removeFolder(folder))
      tsLog("Removed obsolete folder %s", folder.c_str());
    else
    {
      tsLog("Couldn't remove obsolete folder %s", folder.c_str());
      result = false;
    }
  }
  return result;
}
} // namespace pravel
