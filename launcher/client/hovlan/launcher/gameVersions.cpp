#include "hovlan/launcher/gameVersions.h"

#include "hovlan/launcher/parsedTsp.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdTsp.h"
#include "updater/tsUpdaterStatus.h"

#include <sys/stat.h>

namespace app
{
namespace
{
// Whether the file at later was modified no earlier than the one at earlier (false when either is
// missing).
bool not_older(const std::string &later, const std::string &earlier)
{
  struct stat a, b;
  if (stat(later.c_str(), &a) != 0 || stat(earlier.c_str(), &b) != 0) return false;
  return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                              : a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec;
}
} // namespace

GameVersions game_versions(const std::string &name)
{
  GameVersions versions;
  const TsdTspData *manifest = current_tsp(name);
  if (!manifest) return versions;
  const std::string path = parsed_tsp_path();
  // The status file of the project the manifest was found for, by the rule that named the manifest.
  const std::string status = tsUpdaterStatusBlkPath(tsSysPathGetParent(path), parsed_tsp_project());
  // A status file older than the manifest describes the manifest it replaced: a download installed
  // this one and has not begun to fetch its files.
  if (not_older(status, path) && tsUpdaterStatusSaysComplete(status, manifest->files.size()))
  {
    versions.installed = manifest->version;
    return versions;
  }
  versions.fetching = manifest->version;
  const std::string previousPath = tsdOldTspPath(path);
  TsdTspData previous;
  if (tsPathExists(previousPath) && tsdLoadTspFile(previousPath, previous, 0) &&
      previous.version != manifest->version)
    versions.installed = previous.version;
  return versions;
}
} // namespace app
