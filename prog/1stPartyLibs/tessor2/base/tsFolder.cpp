#include "tessor2/base/tsFolder.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsString.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsWinError.h"
#include "tessor2/base/internal/tsDeleteLog.h"
#include "vnfs/folderTree.h"
#include "vnfs/guard.h"
#include "vnfs/uniqueFd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

// Removal set: full path (as logged) -> the raw names below the removed folder, '/'-joined, by which
// the entry is deleted relative to the folder's descriptor.
using RemovalMap = TsSysPathMap<std::string>;

void addFound(TsSysPathSet &set, const std::string &full, const std::string &)
{
  set.insert(full);
}
void addFound(RemovalMap &map, const std::string &full, const std::string &rel)
{
  map.emplace(full, rel);
}

// One search: the sets it fills and what it looks for.
template <class Set> struct Search
{
  const NameMask &mask;
  bool recursive;
  bool wantFolders;
  Set &result;
  std::set<std::pair<dev_t, ino_t>> visited; // folders entered, by identity (loop guard)

  // Lists the open folder dirFd (whose path is folder and whose raw names below the searched folder are
  // rel); takes ownership of dirFd.
  void run(int dirFd, const std::string &folder, const std::string &rel)
  {
    DIR *dir = ::fdopendir(dirFd);
    if (!dir)
    {
      vnfs::UniqueFd unused(dirFd);
      return;
    }
    while (const dirent *e = ::readdir(dir))
    {
      const char *name = e->d_name;
      if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0)) continue;
      if (!mask.matches(name)) continue;
      // A real folder only: the type of a symbolic link is the link's, never its target's.
      bool isFolder = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN)
      {
        struct stat st;
        isFolder = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      // The folder as the caller named it and the name as the system gave it: a '\\' in either is
      // part of a name, never a separator to rewrite.
      const std::string full = tsSysPathJoin(folder, name);
      const std::string entryRel = rel.empty() ? std::string(name) : rel + '/' + name;
      if (recursive && isFolder) enter(::dirfd(dir), name, full, entryRel);
      if (isFolder == wantFolders) addFound(result, full, entryRel);
    }
    ::closedir(dir);
  }

  void enter(int parentFd, const char *name, const std::string &full, const std::string &rel)
  {
    // O_NOFOLLOW: a folder swapped for a link after the listing is not entered either.
    vnfs::UniqueFd fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return;
    if (!visited.insert({st.st_dev, st.st_ino}).second)
    {
      tsLog("Folder %s was already visited during search", full.c_str());
      return;
    }
    run(fd.release(), full, rel);
  }
};

// The folder itself may be reached through a link (the caller named it); nothing below it is.
vnfs::UniqueFd openSearchRoot(const std::string &folder)
{
  return vnfs::UniqueFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Searches the open folder rootFd (named folder); rootFd stays open.
template <class Set>
void searchAt(int rootFd, const std::string &folder, const std::string &mask, bool recursive,
              bool wantFolders, Set &result)
{
  vnfs::UniqueFd fd(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (!fd.valid()) return;
  const NameMask nameMask(mask);
  Search<Set> s{nameMask, recursive, wantFolders, result, {}};
  struct stat st;
  if (::fstat(fd.get(), &st) == 0) s.visited.insert({st.st_dev, st.st_ino});
  // The duplicate shares the position of rootFd, which an earlier listing moved.
  ::lseek(fd.get(), 0, SEEK_SET);
  s.run(fd.release(), folder, std::string());
}

template <class Set>
void search(const std::string &folder, const std::string &mask, bool recursive, bool wantFolders, Set &result)
{
  const vnfs::UniqueFd root = openSearchRoot(folder);
  if (root.valid()) searchAt(root.get(), folder, mask, recursive, wantFolders, result);
}

// Deletes entries named by their raw path below a held folder descriptor. Each folder on the way is
// opened with O_NOFOLLOW relative to its parent's descriptor, so a folder that was swapped for a
// symbolic link after the listing makes that delete fail instead of reaching outside the tree. The
// descriptors of the last path's folders are kept, since neighbouring entries share them.
class BeneathDeleter
{
public:
  explicit BeneathDeleter(int rootFd) : root(rootFd) {}

  // unlinkat of rel (flags 0 or AT_REMOVEDIR); false with errno set.
  bool remove(const std::string &rel, int flags)
  {
    const size_t slash = rel.rfind('/');
    const int dirFd = slash == std::string::npos ? root : folderFd(std::string_view(rel).substr(0, slash));
    if (dirFd < 0) return false;
    const char *name = rel.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    return ::unlinkat(dirFd, name, flags) == 0;
  }

private:
  struct Level
  {
    std::string name;
    vnfs::UniqueFd fd;
  };

  // The descriptor of the folder at the '/'-joined raw names, opened along the way; -1 with errno.
  int folderFd(std::string_view folder)
  {
    size_t depth = 0;
    size_t start = 0;
    for (;;)
    {
      const size_t slash = folder.find('/', start);
      const std::string_view part =
          folder.substr(start, slash == std::string_view::npos ? slash : slash - start);
      if (depth < chain.size() && chain[depth].name != part) chain.resize(depth);
      if (depth == chain.size())
      {
        const int parent = depth == 0 ? root : chain[depth - 1].fd.get();
        std::string name(part);
        vnfs::UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) return -1;
        chain.push_back({std::move(name), std::move(fd)});
      }
      ++depth;
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    chain.resize(depth);
    return chain.back().fd.get();
  }

  int root;
  std::vector<Level> chain;
};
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
  search(folder, mask, recursive, false, result);
  return result;
}

TsSysPathSet tsListFolders(const std::string &folder, const std::string &mask, bool recursive)
{
  TsSysPathSet result;
  search(folder, mask, recursive, true, result);
  return result;
}

bool tsRemoveTree(const std::string &folder, bool keepFolder)
{
  // An empty path would be searched as the working folder: a folder setting that was never filled
  // in must not make an uninstall empty whatever folder the program runs in.
  if (folder.empty())
  {
    tsLog("Couldn't remove folder %s", folder.c_str());
    return false;
  }
  // The root, the home folder and the folders above it hold far more than whatever asked for this.
  if (const std::string why = vnfs::folder_emptying_refusal(folder); !why.empty())
  {
    tsLog("Refusing to remove the contents of %s: %s", folder.c_str(), why.c_str());
    return false;
  }
  bool ok = true;
  // Everything below the folder is listed and deleted relative to this one descriptor of it.
  const vnfs::UniqueFd root = openSearchRoot(folder);
  if (root.valid())
  {
    BeneathDeleter deleter(root.get());
    RemovalMap files;
    searchAt(root.get(), folder, "*.*", true, false, files);
    for (const auto &[file, rel] : files)
    {
      if (deleter.remove(rel, 0))
        tsLog("File %s removed", file.c_str());
      else
      {
        ts_internal::logDeleteFailure(file, tsLastWinError(file.c_str()));
        tsLog("Couldn't remove file %s", file.c_str());
        ok = false;
      }
    }
    RemovalMap folders;
    searchAt(root.get(), folder, "*.*", true, true, folders);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    {
      if (deleter.remove(it->second, AT_REMOVEDIR))
        tsLog("Folder %s removed", it->first.c_str());
      else
      {
        tsLog("Couldn't remove folder %s", it->first.c_str());
        ok = false;
      }
    }
  }
  if (!keepFolder && !tsRemoveFolder(folder))
  {
    tsLog("Couldn't remove folder %s", folder.c_str());
    ok = false;
  }
  return ok;
}
