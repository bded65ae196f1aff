#include "tessor2/downloader/tsdGameFolder.h"

#include "tessor2/base/TsHeldFolder.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsInstanceLock.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/downloader/TsdKeptFiles.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdLauncherFolder.h"
#include "vnfs/foreignLinks.h"
#include "vnfs/uniqueFd.h"

#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace
{
// Splits a relative path (normal form) into its components.
std::vector<std::string> components(const std::string &relativePath)
{
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relativePath.size())
  {
    const size_t slash = relativePath.find('/', start);
    const size_t end = slash == std::string::npos ? relativePath.size() : slash;
    if (end > start) parts.push_back(relativePath.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Removes the empty folders below sub (held below parent), deepest first, then sub itself.
bool removeEmptyFolders(TsHeldFolder &parent, TsHeldFolder &sub)
{
  const TsSysPathSet below = sub.listFolders("*.*", true);
  for (auto it = below.rbegin(); it != below.rend(); ++it) sub.removeFolder(*it);
  return parent.removeFolder(sub.path());
}

// tsdCleanUnlisted on the folder here, held below the game folder game: every listing, move and removal
// goes relative to their descriptors, so a folder swapped for a link after a listing leads nothing out
// of the game folder, and nothing outside is moved into it. In a game folder that holds the launcher
// (launcher), the launcher's own files are no unlisted files of the game. kept knows the wanted files by
// identity: a link of the player's at a wanted path and the files the game reaches through it are no
// unlisted files either.
void cleanUnlisted(TsHeldFolder &game, TsHeldFolder &here, const TsPathSet &wanted,
                   const TsPathSet &cleanMasks, const TsPathSet &keepMasks, bool launcher,
                   const TsdKeptFiles &kept, TsPathSet &visited)
{
  const std::string &gameFolder = game.path();
  if (!visited.insert(here.path()).second)
  {
    tsLog("Directory was already cleaned up: %s", here.path().c_str());
    return;
  }
  // The listings report symbolic links as files and never as folders: a link is moved aside as a
  // link and never entered.
  for (const std::string &file : here.listFiles("*.*", false))
  {
    const std::string rel = tsdRelativeToFolder(gameFolder, file);
    // The lock of the job that runs this clean-up is no unlisted file of the game.
    if (rel == kTsFolderLockFile || (launcher && tsdIsLauncherFile(gameFolder, file))) continue;
    if (!wanted.count(rel) && tsdPathMatchesAnyMask(rel, cleanMasks) &&
        !tsdPathMatchesAnyMask(rel, keepMasks) && !kept.keeps(file))
      tsdMoveToObsolete(game, file);
  }
  for (const std::string &sub : here.listFolders("*.*", false))
  {
    const std::string rel = tsdRelativeToFolder(gameFolder, sub);
    if (tsPathEquals(rel, ".obsolete") || tsdPathMatchesAnyMask(rel, keepMasks) ||
        (launcher && tsdIsLauncherFile(gameFolder, sub)))
      continue;
    TsHeldFolder below(here, sub);
    if (!tsdPathMatchesAnyMask(rel, cleanMasks))
    {
      cleanUnlisted(game, below, wanted, cleanMasks, keepMasks, launcher, kept, visited);
      continue;
    }
    bool anyWanted = false;
    for (const std::string &file : below.listFiles("*.*", true))
    {
      if (wanted.count(tsdRelativeToFolder(gameFolder, file)) || kept.keeps(file))
        anyWanted = true;
      else
        tsdMoveToObsolete(game, file);
    }
    if (anyWanted) continue;
    if (removeEmptyFolders(here, below))
      tsLog("Obsolete folder %s removed", sub.c_str());
    else
      tsLog("Couldn't remove folder %s", sub.c_str());
  }
}
} // namespace

std::string tsdRelativeToFolder(const std::string &gameFolder, const std::string &path)
{
  // Listings give paths that begin with the folder they list: the relative path is the rest, so no
  // length limit of the general relative path applies and a deep file is still recognised.
  if (const std::string_view below = tsSysPathBelow(path, gameFolder); !below.empty())
  {
    std::string rel(below);
    tsPathNormalize(rel);
    return rel;
  }
  return tsPathRelative(path, gameFolder);
}

bool tsdClearReadOnly(const std::string &folder, const std::string &relativePath)
{
  const std::vector<std::string> parts = components(relativePath);
  if (parts.empty()) return true;
  // Each folder on the way is opened relative to the one above it without following links, so a link
  // planted in the game folder cannot lead the change to a file outside it.
  vnfs::UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return true;
  for (size_t i = 0; i + 1 < parts.size(); ++i)
  {
    if (parts[i] == "..") return true;
    vnfs::UniqueFd next(::openat(dir.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return true;
    dir = std::move(next);
  }
  const char *name = parts.back().c_str();
  struct stat st;
  if (parts.back() == ".." || ::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR)) return true;
  // AT_SYMLINK_NOFOLLOW: should the file be swapped for a link meanwhile, the change fails instead of
  // reaching the link's target.
  if (::fchmodat(dir.get(), name, (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0) return true;
  tsLog("Couldn't remove Read Only attribute from %s", tsPathJoin(folder, relativePath).c_str());
  return false;
}

int tsdReplaceForeignLinks(const std::string &folder, const std::string &relativePath)
{
  const vnfs::ForeignLinks links = vnfs::replace_foreign_links(folder, relativePath);
  for (const std::string &path : links.replaced) tsLog("Link %s of another user replaced", path.c_str());
  if (links) return int(links.replaced.size());
  tsLog("%s", links.problem.c_str());
  return -1;
}

bool tsdCheckWritePermissions(const std::string &gameFolder, const std::vector<std::string> &relativePaths)
{
  TsPathSet folders{gameFolder};
  for (const std::string &rel : relativePaths)
  {
    const std::string path = tsPathJoin(gameFolder, rel);
    if (tsPathExists(path)) folders.insert(tsPathGetParent(path));
  }
  bool ok = true;
  for (const std::string &folder : folders)
  {
    if (tsCanWrite(folder)) continue;
    tsLog("No write permissions on folder %s", folder.c_str());
    ok = false;
  }
  return ok;
}

void tsdCleanUnlisted(const std::string &gameFolder, const std::string &folder, const TsPathSet &wanted,
                      const TsPathSet &cleanMasks, const TsPathSet &keepMasks, TsPathSet *visited)
{
  TsPathSet own;
  TsHeldFolder game(gameFolder);
  const bool launcher = tsdFolderHoldsLauncher(gameFolder);
  // Without clean masks nothing moves: the wanted files need not be looked at.
  TsdKeptFiles kept(gameFolder);
  if (!cleanMasks.empty())
    for (const std::string &rel : wanted) kept.add(tsPathJoin(gameFolder, rel));
  if (folder == gameFolder)
  {
    cleanUnlisted(game, game, wanted, cleanMasks, keepMasks, launcher, kept, visited ? *visited : own);
    return;
  }
  TsHeldFolder here(game, folder);
  cleanUnlisted(game, here, wanted, cleanMasks, keepMasks, launcher, kept, visited ? *visited : own);
}
