#include "tessor2/base/tsFolder.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsString.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// tsPathLess order, with names that differ only in letter case kept apart (byte order between
// them). A case-sensitive file system may hold "a.txt" and "A.txt" side by side; a tree removal
// must see both.
struct PathLessKeepCase
{
  bool operator()(const std::string &a, const std::string &b) const
  {
    if (tsPathLess(a, b)) return true;
    if (tsPathLess(b, a)) return false;
    return a < b;
  }
};
using ExactPathSet = std::set<std::string, PathLessKeepCase>;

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

// One search: the sets it fills and what it looks for.
template <class Set> struct Search
{
  const NameMask &mask;
  bool recursive;
  bool wantFolders;
  Set &result;
  std::set<std::pair<dev_t, ino_t>> visited; // folders entered, by identity (loop guard)

  // Lists the open folder dirFd (whose path is folder); takes ownership of dirFd.
  void run(int dirFd, const std::string &folder)
  {
    DIR *dir = ::fdopendir(dirFd);
    if (!dir)
    {
      ::close(dirFd);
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
      const std::string full = tsPathJoin(folder, name);
      if (recursive && isFolder) enter(::dirfd(dir), name, full);
      if (isFolder == wantFolders) result.insert(full);
    }
    ::closedir(dir);
  }

  void enter(int parentFd, const char *name, const std::string &full)
  {
    // O_NOFOLLOW: a folder swapped for a link after the listing is not entered either.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0)
    {
      ::close(fd);
      return;
    }
    if (!visited.insert({st.st_dev, st.st_ino}).second)
    {
      tsLog("Folder %s was already visited during search", full.c_str());
      ::close(fd);
      return;
    }
    run(fd, full);
  }
};

template <class Set>
void search(const std::string &folder, const std::string &mask, bool recursive, bool wantFolders, Set &result)
{
  const NameMask nameMask(mask);
  Search<Set> s{nameMask, recursive, wantFolders, result, {}};
  // The folder itself may be reached through a link (the caller named it); nothing below it is.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0) s.visited.insert({st.st_dev, st.st_ino});
  s.run(fd, folder);
}
} // namespace

bool tsMakeFolder(const std::string &path)
{
  return ::mkdir(path.c_str(), 0777) == 0;
}

bool tsCreateFolderTree(const std::string &path)
{
  const std::vector<std::string> prefixes = tsPathAncestors(path);
  if (prefixes.empty()) return false;
  for (const std::string &prefix : prefixes)
  {
    if (!prefix.empty() && tsIsFolder(prefix)) continue;
    // An empty prefix (empty path, network path) is never created. A folder that another thread or
    // process created between the test and the creation is as good as one made here.
    if (prefix.empty() || (!tsMakeFolder(prefix) && !tsIsFolder(prefix)))
    {
      tsLog("Couldn't create folder %s", prefix.c_str());
      return false;
    }
  }
  return true;
}

bool tsRemoveFolder(const std::string &path)
{
  return ::rmdir(path.c_str()) == 0;
}

TsPathSet tsListFiles(const std::string &folder, const std::string &mask, bool recursive)
{
  TsPathSet result;
  search(folder, mask, recursive, false, result);
  return result;
}

TsPathSet tsListFolders(const std::string &folder, const std::string &mask, bool recursive)
{
  TsPathSet result;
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
  bool ok = true;
  ExactPathSet files;
  search(folder, "*.*", true, false, files);
  for (const std::string &file : files)
  {
    if (tsDeleteFile(file))
      tsLog("File %s removed", file.c_str());
    else
    {
      tsLog("Couldn't remove file %s", file.c_str());
      ok = false;
    }
  }
  ExactPathSet folders;
  search(folder, "*.*", true, true, folders);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
  {
    if (tsRemoveFolder(*it))
      tsLog("Folder %s removed", it->c_str());
    else
    {
      tsLog("Couldn't remove folder %s", it->c_str());
      ok = false;
    }
  }
  if (!keepFolder && !tsRemoveFolder(folder))
  {
    tsLog("Couldn't remove folder %s", folder.c_str());
    ok = false;
  }
  return ok;
}
