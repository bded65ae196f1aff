#include "tessor2/base/tsFolder.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsString.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsWinError.h"
#include "tessor2/base/internal/tsDeleteLog.h"
#include "vnfs/folderTree.h"
#include "vnfs/heldFolder.h"

#include <cerrno>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>

namespace
{
// File-name patterns as the listing of the original platform reads them: "*.*" matches every name,
// "stem.*" matches a dotless "stem" too, otherwise '*' and '?' wildcards with letter case ignored.
class NameMask
{
public:
  explicit NameMask(const std::string &mask) : all(mask == "*.*" || mask == "*"), wide(tsUtf8ToWide(mask))
  {
    if (wide.size() >= 2 && wide.compare(wide.size() - 2, 2, u".*") == 0)
      stem = wide.substr(0, wide.size() - 2);
  }
  bool matches(const char *name) const
  {
    if (all) return true;
    const std::u16string w = tsUtf8ToWide(name);
    if (tsWildcardMatch(wide, w)) return true;
    return !stem.empty() && w.find(u'.') == std::u16string::npos && tsWildcardMatch(stem, w);
  }

private:
  bool all;
  std::u16string wide;
  std::u16string stem;
};

// Fills the set with the entries below the held folder (named folder) that the search finds.
void search(const vnfs::HeldFolder &held, const std::string &folder, const std::string &mask, bool recursive,
            bool wantFolders, TsSysPathSet &result)
{
  const NameMask nameMask(mask);
  // The folder as the caller named it and the names as the system gave them: a '\\' in either is part
  // of a name, never a separator to rewrite.
  held.walk(
      [&](const vnfs::WalkEntry &e)
      {
        const std::string name(e.name);
        if (!nameMask.matches(name.c_str())) return false;
        if (e.folder == wantFolders) result.insert(tsSysPathJoin(folder, e.rel));
        return recursive;
      },
      [&](const std::string &rel)
      { tsLog("Folder %s was already visited during search", tsSysPathJoin(folder, rel).c_str()); });
}
} // namespace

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
  search(vnfs::HeldFolder(folder.empty() ? std::string(".") : folder), folder, mask, recursive, false, result);
  return result;
}

TsSysPathSet tsListFolders(const std::string &folder, const std::string &mask, bool recursive)
{
  TsSysPathSet result;
  search(vnfs::HeldFolder(folder.empty() ? std::string(".") : folder), folder, mask, recursive, true, result);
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

// TsHeldFolder

TsHeldFolder::TsHeldFolder(const std::string &folder)
    : held_(std::make_unique<vnfs::HeldFolder>(folder)), path_(folder)
{
}

TsHeldFolder::TsHeldFolder(const TsHeldFolder &parent, const std::string &path)
    : held_(std::make_unique<vnfs::HeldFolder>(*parent.held_, std::string(tsSysPathBelow(path, parent.path_)),
                                               path)),
      path_(path)
{
}

TsHeldFolder::TsHeldFolder(TsHeldFolder &&) noexcept = default;
TsHeldFolder &TsHeldFolder::operator=(TsHeldFolder &&) noexcept = default;
TsHeldFolder::~TsHeldFolder() = default;

bool TsHeldFolder::held() const
{
  return held_->held();
}

int TsHeldFolder::error() const
{
  return held_->error();
}

std::string TsHeldFolder::emptyingRefusal(const std::string &gameFolder) const
{
  return held_->emptying_refusal(gameFolder);
}

void TsHeldFolder::list()
{
  if (listed_) return;
  listed_ = true;
  held_->walk(
      [&](const vnfs::WalkEntry &e)
      {
        (e.folder ? folders_ : files_).insert(tsSysPathJoin(path_, e.rel));
        return true;
      },
      [&](const std::string &rel)
      { tsLog("Folder %s was already visited during search", tsSysPathJoin(path_, rel).c_str()); });
}

TsSysPathSet TsHeldFolder::listFiles(const std::string &mask, bool recursive) const
{
  TsSysPathSet result;
  search(*held_, path_, mask, recursive, false, result);
  return result;
}

TsSysPathSet TsHeldFolder::listFolders(const std::string &mask, bool recursive) const
{
  TsSysPathSet result;
  search(*held_, path_, mask, recursive, true, result);
  return result;
}

const TsSysPathSet &TsHeldFolder::files()
{
  list();
  return files_;
}

const TsSysPathSet &TsHeldFolder::folders()
{
  list();
  return folders_;
}

bool TsHeldFolder::removeBelow(const std::string &path, bool folder)
{
  const std::string_view rel = tsSysPathBelow(path, path_);
  if (rel.empty())
  {
    errno = ENOENT;
    return false;
  }
  return held_->remove(std::string(rel), folder);
}

bool TsHeldFolder::deleteFile(const std::string &path)
{
  if (removeBelow(path, false)) return true;
  const int err = errno;
  ts_internal::logDeleteFailure(path, tsLastWinError(path.c_str()));
  errno = err;
  return false;
}

bool TsHeldFolder::removeFolder(const std::string &path)
{
  return removeBelow(path, true);
}

bool TsHeldFolder::moveTo(const std::string &path, const TsHeldFolder &to, const std::string &name)
{
  const std::string_view rel = tsSysPathBelow(path, path_);
  if (rel.empty())
  {
    errno = ENOENT;
    return false;
  }
  return held_->rename_to(std::string(rel), *to.held_, name);
}

bool TsHeldFolder::makeFolder(const std::string &name)
{
  return held_->make_folder(name, 0777);
}

bool TsHeldFolder::removeAll(const std::function<void(const std::string &, bool, bool)> &told)
{
  bool ok = true;
  for (const std::string &file : files())
  {
    const bool removed = deleteFile(file);
    told(file, false, removed);
    ok = ok && removed;
  }
  // A folder sorts before the paths inside it, so the reverse order removes the deepest first.
  for (auto it = folders().rbegin(); it != folders().rend(); ++it)
  {
    const bool removed = removeFolder(*it);
    told(*it, true, removed);
    ok = ok && removed;
  }
  return ok;
}
