/*
 * Works on path text alone, without looking at the file system. splitPath cuts a path into a root
 * and components, and both other functions build on it: relativePath compares two split paths,
 * canonicalPath folds one and joins it again. Either separator is accepted on input, and '/' is
 * written on output.
 */
#include "tessor2/base/internal/tsPathParts.h"

#include "tessor2/base/tsPath.h"

namespace ts_internal
{

// The components are views into path, so the caller's text must outlive the result. "C:\a\\b"
// gives root "C:/" with a and b; "C:a" keeps root "C:"; "//srv/x" gives root "//srv" with x.
PathParts splitPath(std::string_view path)
{
  PathParts parts;
  size_t pos = 0;
  if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':')
  {
    parts.root.assign(path.substr(0, 2));
    pos = 2;
    if (pos < path.size() && isSeparator(path[pos]))
    {
      parts.root += '/';
      ++pos;
    }
  }
  else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
  {
    size_t end = path.find_first_of("/\\", 2);
    if (end == std::string_view::npos) end = path.size();
    parts.root = "//";
    parts.root.append(path.substr(2, end - 2));
    pos = end;
  }
  else if (!path.empty() && isSeparator(path[0]))
  {
    parts.root = "/";
    pos = 1;
  }
  while (pos < path.size())
  {
    size_t end = path.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) parts.components.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// Climbs from base to the last shared folder, then descends to the file: "/a/b/f" against "/a/d"
// shares one folder and gives "../b/f", while base "/a/b" gives "./f". out is left alone on
// failure.
bool relativePath(std::string_view path, std::string_view base, std::string &out)
{
  if (path.size() >= kPathLimit || base.size() >= kPathLimit) return false;
  const PathParts to = splitPath(path);
  const PathParts from = splitPath(base);
  if (!tsPathEquals(to.root, from.root)) return false;
  // The path names a file: only its folder components can be shared with the base.
  const size_t toFolders = to.components.empty() ? 0 : to.components.size() - 1;
  size_t common = 0;
  while (common < toFolders && common < from.components.size() &&
         tsPathEquals(to.components[common], from.components[common]))
    ++common;
  if (to.root.empty() && common == 0)
    return false; // relative paths without a shared first folder have no common root

  std::string result;
  if (common == from.components.size()) result = ".";
  for (size_t i = common; i < from.components.size(); ++i) result += i == common ? ".." : "/..";
  for (size_t i = common; i < to.components.size(); ++i)
  {
    result += '/';
    result.append(to.components[i]);
  }
  if (result.size() >= kPathLimit) return false;
  out = std::move(result);
  return true;
}

std::string canonicalPath(std::string_view path)
{
  const PathParts parts = splitPath(path);
  // Used as a stack: a ".." removes the last kept name, but never another "..", so "a/../../b"
  // becomes "../b".
  std::vector<std::string_view> kept;
  for (std::string_view component : parts.components)
  {
    if (component == ".") continue;
    if (component == "..")
    {
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (parts.root.empty())
        kept.push_back(component); // a relative path may point above its start
      // at the root of an absolute path ".." has nowhere to go and is dropped
      continue;
    }
    kept.push_back(component);
  }
  std::string result = parts.root;
  if (result.size() == 2 && result[1] == ':' && kept.empty())
    result += '/'; // a bare drive gets its separator
  for (size_t i = 0; i < kept.size(); ++i)
  {
    // Between root and first name a separator is added only for a "//server" root. "/" and "C:/"
    // already end in one, and "C:" must stay without it, or "C:a" would turn into an absolute
    // path.
    if (i > 0 || (!result.empty() && result.back() != '/' && result.size() > 2 && result[0] == '/'))
      result += '/';
    result.append(kept[i]);
  }
  // Everything cancelled out, as in "a/..", which leaves the current folder.
  if (result.empty()) result = ".";
  return result;
}

} // namespace ts_internal
