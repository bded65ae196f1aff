#include "tessor2/downloader/TsdKeptFiles.h"

#include "tessor2/base/tsSysPath.h"

#include <climits>
#include <cstdlib>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// As many links as the system follows in one path before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

// The names of a path, in order ('/'-separated; empty names left out).
void pushNames(std::deque<std::string> &names, std::string_view path, bool front)
{
  std::deque<std::string> parts;
  for (size_t start = 0; start <= path.size();)
  {
    const size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  if (front)
    names.insert(names.begin(), parts.begin(), parts.end());
  else
    names.insert(names.end(), parts.begin(), parts.end());
}
} // namespace

TsdKeptFiles::TsdKeptFiles(std::string gameFolder) : folder_(std::move(gameFolder)) {}

void TsdKeptFiles::keep(const struct stat &st)
{
  ids_.insert({st.st_dev, st.st_ino});
}

bool TsdKeptFiles::linkOnTheWay(std::string_view below)
{
  // Each folder on the way below the game folder, the one right below it first: whether it is a link
  // or lies behind one. lstat of a folder follows the links above it, so a link behind another one
  // is met too.
  bool linked = false;
  std::string folder = folder_;
  for (size_t start = 0, slash; (slash = below.find('/', start)) != std::string_view::npos; start = slash + 1)
  {
    folder = tsSysPathJoin(folder, below.substr(start, slash - start));
    const auto met = linkedFolders_.find(folder);
    if (met != linkedFolders_.end())
    {
      linked = met->second;
      continue;
    }
    struct stat st;
    linked = linkedFolders_[folder] = linked || (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  }
  return linked;
}

void TsdKeptFiles::follow(std::string_view below)
{
  // Name by name from the game folder's real form (a ".." in a link's target then climbs from where
  // the link really lies), as the system resolves a path: each link met is kept, and its target takes
  // its place.
  if (realFolder_.empty())
  {
    char *real = ::realpath(folder_.c_str(), nullptr);
    realFolder_ = real ? real : folder_;
    std::free(real);
  }
  std::string at = realFolder_;
  std::deque<std::string> names;
  pushNames(names, below, false);
  struct stat st;
  for (int links = 0; !names.empty();)
  {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name == ".") continue;
    if (name == "..")
    {
      at = tsSysPathGetParent(at);
      if (at.empty()) at = "/";
      continue;
    }
    const std::string next = tsSysPathJoin(at, name);
    if (::lstat(next.c_str(), &st) != 0) return;
    if (!S_ISLNK(st.st_mode))
    {
      at = next;
      continue;
    }
    keep(st);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(next.c_str(), target, sizeof(target));
    if (n <= 0 || size_t(n) >= sizeof(target) || ++links > kMaxLinks) return;
    const std::string_view to(target, size_t(n));
    if (to.starts_with('/')) at = "/";
    pushNames(names, to, true);
  }
  // What the path reaches in the end.
  if (::lstat(at.c_str(), &st) == 0) keep(st);
}

void TsdKeptFiles::add(const std::string &path)
{
  struct stat st;
  const bool there = ::lstat(path.c_str(), &st) == 0;
  if (there) keep(st);
  const std::string_view below = tsSysPathBelow(path, folder_);
  if (below.empty()) return;
  if (linkOnTheWay(below) || (there && S_ISLNK(st.st_mode))) follow(below);
}

bool TsdKeptFiles::keeps(const std::string &path) const
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && ids_.count({st.st_dev, st.st_ino}) > 0;
}
