// Settings packs: zip archives holding a game's settings defaults, named by a URL of the form
// scheme://archive#entry. The scheme "file" names a zip file (relative to updater_folder unless
// absolute); "tsp" names the game's manifest, whose top-level key "hovlan" carries the pack's bytes.
//
//   ZipFileSet pack;
//   if (MemGeneralLoadCB *defaults = app::get_settings_pack_file("file://packs/game.zip#cfg/a.blk", pack))
//   ...
#pragma once

#include <string>

class MemGeneralLoadCB;
class ZipFileSet;

namespace app
{
// Reads the settings pack the URL names into the file set and gives the stream of the named entry
// (owned by the set), or null. The archive part is what stands between "://" and the last '#'. Logs
// "Unknown protocol for settings pack file: %s" (the scheme) for a scheme other than "file" and "tsp",
// "Couldn't get content from tspfile: %s" (the URL) when the manifest carries no pack, and "Couldn't find
// an archive and an entry in settings pack URL: %s" for a URL without "://", '#' or an archive part
// (which names nothing to read). UI thread.
MemGeneralLoadCB *get_settings_pack_file(const std::string &url, ZipFileSet &files);

// The bytes of the settings pack carried in the manifest's top-level key "hovlan", owned by the kept
// manifest (app::current_tsp: the manifest path is parsed when none is kept, the kept one again when
// its file changed).
// Null, with "Failed to load custom tsp section, because tsp has not been parsed by the time of request:
// %s" when no manifest can be kept, or "Failed to load 'hovlan' section because it's not in the tsp: %s"
// when the key is missing (each with the manifest path). UI thread.
const std::string *load_custom_tsp_section(const std::string &manifestPath);
} // namespace app
