#include "hovlan/launcher/parsedTsp.h"

#include "hovlan/launcher/appInit.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/tsdTsp.h"

#include <memory>

namespace app
{
namespace
{
std::unique_ptr<TsdTspData> kept_manifest;
} // namespace

bool parse_tsp(const std::string &name)
{
  std::string path = tsPathJoin(updater_folder, name);
  tsPathSetExtension(path, "tsp");
  kept_manifest.reset();
  auto manifest = std::make_unique<TsdTspData>();
  if (!tsdLoadTspFile(path, *manifest, TSD_TSP_KEEP_EXTRA))
  {
    logdbg("Error: couldn't parse tsp file: %s", path.c_str());
    return false;
  }
  kept_manifest = std::move(manifest);
  return true;
}

const TsdTspData *parsed_tsp()
{
  return kept_manifest.get();
}

void free_parsed_tsp()
{
  kept_manifest.reset();
}
} // namespace app
