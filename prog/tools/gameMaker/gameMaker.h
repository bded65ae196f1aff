// Game publishing helpers: the manifest of a game folder as the package master serves it, and
// deterministic sample games for the tests and the demo.
//
//   GameManifest m;
//   m.project = "game";
//   m.version = "2";
//   std::string error;
//   if (!makeGameManifest("/srv/v2/game", "/srv/game.tsp", m, "/srv/v2/game.torrent", &error)) ...
//
//   makeSampleGame("/srv/v1/game", 300 << 20, 1, &error); // version 1, about 300 MiB
//   makeSampleGame("/srv/v2/game", 300 << 20, 2, &error); // some files changed, one added, one gone
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct GameManifest
{
  std::string project = "proj";
  std::string version = "1.0.5";
  std::map<std::string, std::vector<std::string>> tags; // tag name -> path patterns
  int pieceSize = 16384;                                // bytes, a power of two; 0 picks one by size
  std::map<std::string, std::string> extraEntries;      // further top-level byte strings ("hovlan": a zip)
};

// Writes the manifest (format 2) of gameFolder to tspPath: a v1-only torrent of the folder with file
// times and each file's SHA-1, plus the "tsp" dictionary (project, version, tags) and the extra
// top-level entries. The torrent's name is the folder's name. When torrentPath is not empty the plain
// torrent (without "tsp" and the extra entries), which a seeder serves, is written there too. Both
// files are replaced atomically. False, with a reason in *error when given, when the folder has no
// files or cannot be hashed, the project or version is empty, or a file cannot be written.
bool makeGameManifest(const std::string &gameFolder, const std::string &tspPath, const GameManifest &manifest,
                      const std::string &torrentPath = "", std::string *error = nullptr);

struct SampleFile
{
  std::string path; // relative to the game folder, '/' separated
  uint64_t size = 0;
};

// The files of a sample game of about totalBytes in the given version (1 and up), in a fixed order.
// Every version from 2 on differs from version 1 in three files (a region of the largest pack, the
// executable and the read-me), adds "content/extra.bin" and drops "docs/notes_v1.txt".
std::vector<SampleFile> sampleGameFiles(uint64_t totalBytes, int version);

// Writes the sample game's files into folder (created when missing). The content depends only on the
// path, the size and the version, so two runs give the same bytes. A file of version 1 that the version
// drops is removed when present. False, with a reason in *error when given, on a write failure or a
// version below 1.
bool makeSampleGame(const std::string &folder, uint64_t totalBytes, int version,
                    std::string *error = nullptr);
