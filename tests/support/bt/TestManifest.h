// makeTestManifest: a game manifest (format 2) made from a folder on disk, as the package master
// serves it: a v1-only torrent of the folder with file times and each file's SHA-1, plus the "tsp"
// dictionary (project, version, tags). The tests use the publishers' maker (vn-make-game's library).
//
//   TestManifest m;
//   m.tags["pack_hq"] = {"hq/*"};
//   ASSERT_TRUE(makeTestManifest(seed + "/game", folder + "/game.tsp", m, dir.file("game.torrent")));
//
// The torrent's name is the folder's name; the torrent file (without "tsp") is what a seeder serves.
#pragma once

#include <string>

#include "tools/gameMaker/gameMaker.h"

using TestManifest = GameManifest;

// Writes the manifest to tspPath and, when torrentPath is not empty, the plain torrent beside it.
// False when the folder cannot be hashed or a file cannot be written.
inline bool makeTestManifest(const std::string &gameFolder, const std::string &tspPath,
                             const TestManifest &manifest, const std::string &torrentPath = "")
{
  return makeGameManifest(gameFolder, tspPath, manifest, torrentPath);
}
