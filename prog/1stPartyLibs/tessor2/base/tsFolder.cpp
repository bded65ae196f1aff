#include "tessor2/base/tsFolder.h"

#include "tessor2/base/TsHeldFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/internal/tsFolderSearch.h"
#include "vnfs/folderTree.h"
#include "vnfs/heldFolder.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>


bool tsMakeFolder(const std::string &path)
{
  return ::mkdir(path.c_str(), 0777) == 0;
}

bool tsCreateFolderTree(const std::string &path)
{
  // An empty first level (empty path, network path "//server/...") is never created.
  if (path.empty() || path.starts_with("//"))
  {
    tsLog("Couldn't create folder %s", "");
    errno = ENOENT;
    return false;
  }
  // The levels are those the system sees: '/' alone separates them, a '\\' belongs to a name.
  std::string failed;
  if (vnfs::make_folder_tree(tsSysPathInit(path), 0777, 0, &failed)) return true;
  const int err = errno;
  tsLog("Couldn't create folder %s", failed.c_str());
  errno = err;
  return false;
}

bool tsRemoveFolder(const std::string &path)
{
  return ::rmdir(path.c_str()) == 0;
}

TsSysPathSet tsListFiles(const std::string &folder, const std::string &mask, bool recursive)
{
  TsSysPathSet result;
  // The folder itself may be reached through a link (the caller named it); nothing below it is.
  ts_internal::search(vnfs::HeldFolder(folder.empty() ? std::string(".") : folder), folder, mask, recursive, false, result);
  return result;
}

TsSysPathSet tsListFolders(const std::string &folder, const std::string &mask, bool recursive)
{
  TsSysPathSet result;
  ts_internal::search(vnfs::HeldFolder(folder.empty() ? std::string(".") : folder), folder, mask, recursive, true, result);
  return result;
}

namespace
{
// The tree removal of the held folder: asks the guard about it, then deletes everything below it.
// False, with nothing deleted, when the guard refuses.
bool removeBelowHeld(TsHeldFolder &held, bool &ok)
{
  // The root, the home folder and the folders above it hold far more than whatever asked for this.
  if (const std::string why = held.emptyingRefusal(); !why.empty())
  {
    tsLog("Refusing to remove the contents of %s: %s", held.path().c_str(), why.c_str());
    return false;
  }
  ok = held.removeAll(
      [](const std::string &path, bool isFolder, bool removed)
      {
        if (removed)
          tsLog(isFolder ? "Folder %s removed" : "File %s removed", path.c_str());
        else
          tsLog(isFolder ? "Couldn't remove folder %s" : "Couldn't remove file %s", path.c_str());
      });
  return true;
}
} // namespace

bool tsRemoveTree(const std::string &folder, bool keepFolder)
{
  // An empty path would be searched as the working folder: a folder setting that was never filled
  // in must not make an uninstall empty whatever folder the program runs in.
  if (folder.empty())
  {
    tsLog("Couldn't remove folder %s", folder.c_str());
    return false;
  }
  TsHeldFolder held(folder);
  bool ok = true;
  if (!removeBelowHeld(held, ok)) return false;
  if (!keepFolder && !tsRemoveFolder(folder))
  {
    tsLog("Couldn't remove folder %s", folder.c_str());
    ok = false;
  }
  return ok;
}

bool tsRemoveTree(TsHeldFolder &parent, const std::string &path, bool keepFolder)
{
  TsHeldFolder held(parent, path);
  if (!held.held())
  {
    tsLog("Couldn't remove folder %s", path.c_str());
    return false;
  }
  bool ok = true;
  if (!removeBelowHeld(held, ok)) return false;
  if (!keepFolder && !parent.removeFolder(path))
  {
    tsLog("Couldn't remove folder %s", path.c_str());
    ok = false;
  }
  return ok;
}
