/*
 * Takes system paths apart and joins them with '/' as the only separator. Parent and file name
 * both work on the text without its trailing separators, so a folder gives the same answer with or
 * without them. Only the library name passed to tsSysPathJoinName is normalised by the library
 * rules.
 */
#include "tessor2/base/tsSysPath.h"

#include "tessor2/base/tsPath.h"
#include "vnfs/pathBelow.h"

namespace
{
// The length of the path without its trailing separators; the root "/" keeps its one.
size_t trimmedSize(std::string_view path)
{
  // Stopping at one byte turns "///" into "/" and leaves an empty path empty.
  size_t n = path.size();
  while (n > 1 && path[n - 1] == '/') --n;
  return n;
}
} // namespace

std::string tsSysPathInit(std::string_view text)
{
  std::string_view path = text.substr(0, trimmedSize(text));
  if (path.size() > 2 && path.starts_with("./")) path.remove_prefix(2);
  return std::string(path);
}

std::string tsSysPathGetParent(std::string_view path)
{
  const std::string_view trimmed = path.substr(0, trimmedSize(path));
  const size_t sep = trimmed.rfind('/');
  if (sep == std::string_view::npos || trimmed == "/") return {};
  // The text before this separator is empty, so the root has to be returned by name.
  if (sep == 0) return "/";
  // "a//b": the separators before the name all go.
  return tsSysPathInit(trimmed.substr(0, sep));
}

std::string tsSysPathGetFileName(std::string_view path)
{
  const std::string_view trimmed = path.substr(0, trimmedSize(path));
  const size_t sep = trimmed.rfind('/');
  if (trimmed == "/") return {};
  return std::string(sep == std::string_view::npos ? trimmed : trimmed.substr(sep + 1));
}

std::string tsSysPathJoin(std::string_view folder, std::string_view name)
{
  std::string path(folder);
  if (name.empty()) return path;
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
}

std::string tsSysPathJoinName(std::string_view folder, std::string_view libraryPath)
{
  return tsSysPathJoin(folder, tsPathInit(libraryPath));
}

bool tsSysPathFitsLibrary(std::string_view path)
{
  return path.find('\\') == std::string_view::npos;
}

std::string_view tsSysPathBelow(std::string_view path, std::string_view folder)
{
  return vnfs::path_below(path, folder);
}

bool tsSysPathIsBelow(std::string_view path, std::string_view folder)
{
  return !tsSysPathBelow(path, folder).empty();
}

// When neither path sorts first by the library's order they differ at most in letter case, and
// bytes decide: "/GAME" comes before "/game".
bool TsSysPathLess::operator()(std::string_view a, std::string_view b) const
{
  if (tsPathLess(a, b)) return true;
  if (tsPathLess(b, a)) return false;
  return a < b;
}
