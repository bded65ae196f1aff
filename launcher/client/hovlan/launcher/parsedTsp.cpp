#include "hovlan/launcher/parsedTsp.h"

#include "hovlan/launcher/appInit.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/tsTspPath.h"
#include "tessor2/downloader/tsdTsp.h"

#include <memory>
#include <sys/stat.h>

namespace app
{
namespace
{
// What tells one state of a file from another.
struct FileIdentity
{
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileIdentity &o) const
  {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

bool identify(const std::string &path, FileIdentity &out)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  out = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return true;
}

std::unique_ptr<TsdTspData> kept_manifest;
std::string kept_path;
std::string kept_project;
FileIdentity kept_identity;

// Reads the manifest file of the project and keeps it. Its identity is taken before the read: a file
// replaced during the read differs from it and is read again at the next query (as is one that could
// not be identified, whose identity stays empty).
bool parse_file(const std::string &path, const std::string &project)
{
  kept_manifest.reset();
  FileIdentity identity;
  identify(path, identity);
  auto manifest = std::make_unique<TsdTspData>();
  if (!tsdLoadTspFile(path, *manifest, TSD_TSP_KEEP_EXTRA))
  {
    logdbg("Error: couldn't parse tsp file: %s", path.c_str());
    return false;
  }
  kept_manifest = std::move(manifest);
  kept_path = path;
  kept_project = project;
  kept_identity = identity;
  return true;
}
} // namespace

bool parse_tsp(const std::string &name)
{
  return parse_file(tsTspPath(updater_folder, name), name);
}

const TsdTspData *current_tsp(const std::string &name)
{
  if (kept_manifest)
  {
    FileIdentity now;
    if (identify(kept_path, now) && now == kept_identity) return kept_manifest.get();
    parse_file(std::string(kept_path), std::string(kept_project));
  }
  else
    parse_tsp(name);
  return kept_manifest.get();
}

const TsdTspData *parsed_tsp()
{
  return kept_manifest.get();
}

std::string parsed_tsp_path()
{
  return kept_manifest ? kept_path : std::string();
}

std::string parsed_tsp_project()
{
  return kept_manifest ? kept_project : std::string();
}

void free_parsed_tsp()
{
  kept_manifest.reset();
}
} // namespace app
