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
  const std::string_view below = path.substr(start);
  // Only names below: "..", "." or an empty part ("a//b", a trailing '/') would lead elsewhere or
  // name the folder itself, whatever the rest of the text looks like.
  for (size_t from = 0;;)
  {
    const size_t sep = below.find('/', from);
    const std::string_view part = below.substr(from, sep == std::string_view::npos ? sep : sep - from);
    if (part.empty() || part == "." || part == "..") return {};
    if (sep == std::string_view::npos) return below;
    from = sep + 1;
  }
}
} // namespace vnfs
