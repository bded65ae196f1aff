/*
 * Finds one entry of a settings pack from its URL. The URL is split into scheme, archive and
 * entry; the archive is then opened either from a zip file on disk or from bytes held in the kept
 * game manifest, and the entry is looked up in the caller's file set. Failures detected here are
 * logged and give null.
 */
#include "hovlan/launcher/settingsPack.h"

#include "hovlan/launcher/ZipFileSet.h"
#include "hovlan/launcher/appInit.h"
#include "hovlan/launcher/parsedTsp.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/tsdTsp.h"

#include <string_view>

namespace app
{
MemGeneralLoadCB *get_settings_pack_file(const std::string &url, ZipFileSet &files)
{
  const size_t colon = url.find(':');
  // Without a colon the whole text becomes the scheme, so a bare "file" passes the check below and
  // is refused later, when rest turns out empty.
  const std::string scheme = url.substr(0, colon);
  if (scheme != "file" && scheme != "tsp")
  {
    logdbg("Unknown protocol for settings pack file: %s", scheme.c_str());
    return nullptr;
  }
  const std::string_view rest = std::string_view(url).substr(colon == std::string::npos ? url.size() : colon);
  const size_t hash = rest.rfind('#');
  // Separators alone name no archive either: a lookup URL made by appending "/#<entry>" to an empty
  // pack URL has just that one.
  if (!rest.starts_with("://") || hash == std::string_view::npos ||
      rest.substr(3, hash - 3).find_first_not_of("/\\") == std::string_view::npos)
  {
    // Nothing names an archive: refused rather than read as a folder or an empty path.
    logdbg("Couldn't find an archive and an entry in settings pack URL: %s", url.c_str());
    return nullptr;
  }
  std::string archive = page_path(std::string(rest.substr(3, hash - 3)));
  const std::string entry(rest.substr(hash + 1));

  if (scheme == "file")
  {
    if (!tsPathIsAbsolute(archive)) archive = tsSysPathJoinName(updater_folder, archive);
    files.openFile(archive);
    return files.get(entry);
  }
  // For "tsp" the archive part is a manifest name, so it isn't joined to updater_folder here.
  const std::string *pack = load_custom_tsp_section(archive);
  if (!pack)
  {
    logdbg("Couldn't get content from tspfile: %s", url.c_str());
    return nullptr;
  }
  files.openMemory(pack->data(), pack->size());
  return files.get(entry);
}

const std::string *load_custom_tsp_section(const std::string &manifestPath)
{
  const TsdTspData *manifest = current_tsp(manifestPath);
  if (!manifest)
  {
    logdbg("Failed to load custom tsp section, because tsp has not been parsed by the time of request: %s",
           manifestPath.c_str());
    return nullptr;
  }
  // Extra top-level keys are present only because parse_file loads the manifest with
  // TSD_TSP_KEEP_EXTRA.
  const auto it = manifest->extraKeys.find("hovlan");
  if (it == manifest->extraKeys.end())
  {
    logdbg("Failed to load 'hovlan' section because it's not in the tsp: %s", manifestPath.c_str());
    return nullptr;
  }
  // Points into the kept manifest: a later current_tsp call that reads the file again, or
  // free_parsed_tsp, leaves it dangling.
  return &it->second;
}
} // namespace app
