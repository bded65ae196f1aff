// The generated game of the download benchmark, and the check of a downloaded copy.
//
//   benchMakeGame(seed + "/game", size_t(1) << 30);      // about 1 GiB, the same bytes every run
//   makeTestManifest(seed + "/game", tsp, manifest, torrent);
//   std::string error = benchCheckGame(tsp, out + "/game");  // empty: every file has its digest
#pragma once

#include <cstdint>
#include <string>

// What benchMakeGame wrote.
struct BenchGame
{
  int files = 0;
  int64_t bytes = 0;
};

// Writes a game of about totalBytes into folder (made, must not exist): a few large archives
// (about 60% of the bytes), some dozens of medium files of 1 to 8 MiB (25%) and thousands of small
// files of 1 to 64 KiB (15%) spread over folders of a hundred. Names, sizes and contents come from a
// fixed pseudo-random sequence, so every run makes the same game. Empty (files 0) on a write error.
BenchGame benchMakeGame(const std::string &folder, int64_t totalBytes);

// Compares every file of the manifest at tspPath with the copy under gameFolder (size and SHA-1).
// Empty when all match; otherwise the first difference found.
std::string benchCheckGame(const std::string &tspPath, const std::string &gameFolder);
