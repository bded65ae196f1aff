// makeTestManifest: a game manifest (format 2) made from a folder on disk, as the package master
// serves it: a v1-only torrent of the folder with file times and each file's SHA-1, plus the "tsp"
// dictionary (project, version, tags).
//
//   TestManifest m;
//   m.tags["pack_hq"] = {"hq/*"};
//   ASSERT_TRUE(makeTestManifest(seed + "/game", folder + "/game.tsp", m, dir.file("game.torrent")));
//
// The torrent's name is the folder's name; the torrent file (without "tsp") is what a seeder serves.
#pragma once

#include <map>
#include <string>
#include <vector>

struct TestManifest
{
  std::string project = "proj";
  std::string version = "1.0.5";
  std::map<std::string, std::vector<std::string>> tags; // tag name -> path patterns
  int pieceSize = 16384;
};

// Writes the manifest to tspPath and, when torrentPath is not empty, the plain torrent beside it.
// False when the folder cannot be hashed or a file cannot be written.
bool makeTestManifest(const std::string &gameFolder, const std::string &tspPath, const TestManifest &manifest,
  const std::string &torrentPath = "");
