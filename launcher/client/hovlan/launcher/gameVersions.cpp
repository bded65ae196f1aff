#include "hovlan/launcher/gameVersions.h"

#include "hovlan/launcher/parsedTsp.h"

#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/tsdTsp.h"
#include "updater/tsUpdaterStatus.h"

namespace app
{
GameVersions game_versions(const std::string &name)
{
  GameVersions versions;
  const TsdTspData *manifest = current_tsp(name);
  if (!manifest) return versions;
  const std::string path = parsed_tsp_path();
  // The status file of the project the manifest was found for, by the rule that named the manifest.
  const std::string status = tsUpdaterStatusBlkPath(tsSysPathGetParent(path), parsed_tsp_project());
  versions.installed = tsUpdaterInstalledVersion(status, path, manifest->version, manifest->files.size());
  // The installed manifest's files being checked or repaired are no other version being fetched.
  if (versions.installed != manifest->version) versions.fetching = manifest->version;
  return versions;
}
} // namespace app
