#include "tessor2/base/internal/tsFolderSearch.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsString.h"
#include "vnfs/heldFolder.h"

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

} // namespace

namespace ts_internal
{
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
        if (!nameMask.matches(name.c_str()) || passOverMountPoint(folder, e)) return false;
        if (e.folder == wantFolders) result.insert(tsSysPathJoin(folder, e.rel));
        return recursive;
      },
      [&](const std::string &rel)
      { tsLog("Folder %s was already visited during search", tsSysPathJoin(folder, rel).c_str()); });
}

bool passOverMountPoint(const std::string &folder, const vnfs::WalkEntry &entry)
{
  if (!entry.mount_point) return false;
  tsLog("Leaving mount point %s as it is", tsSysPathJoin(folder, entry.rel).c_str());
  return true;
}
} // namespace ts_internal
