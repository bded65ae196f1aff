#include "vnfs/pathBelow.h"

namespace vnfs
{
std::string_view path_below(std::string_view path, std::string_view folder)
{
  // Trailing separators go; the root keeps its one.
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty()) return {};
  // The root ends with its separator already; any other folder needs one after it.
  const size_t start = folder == "/" ? 1 : folder.size() + 1;
  if (path.size() <= start || !path.starts_with(folder) || path[start - 1] != '/') return {};
  return path.substr(start);
}
} // namespace vnfs
