// One download of the benchmark's game by one side, timed alike for every side:
//   start-up  from the side's launch (its process started, or for ours the loader made) until the
//             server sees the transfer start (the seeder's first incoming connection, or the start
//             of the web seed's earliest request);
//   transfer  from there until every byte is verified and written to the files (ours: the seeding
//             status, after the session's flush; the libtorrent leecher: its flush done; aria2c and
//             curl: their exit);
//   cpu       CPU seconds (user and system) of the side's whole life.
// Each download goes into a folder of its own, is compared with the manifest afterwards (not timed)
// and removed.
//
//   BenchRun run = benchRunSide(world, "ours/peer");
//   if (run.error.empty()) ... run.transfer ...
#pragma once

#include "benchWorld.h"

#include <cstdio>
#include <string>
#include <vector>

struct BenchRun
{
  std::string side;
  double load = -1;    // one-minute load average at the start
  double startup = 0;  // seconds
  double transfer = 0; // seconds
  double cpu = 0;      // CPU seconds
  std::string detail;  // the side's own breakdown, for the run's line
  std::string error;   // empty when the download is whole and right
};

// The sides, in the order of a round: "ours/peer", "libtorrent", "aria2c" (all from the seeder),
// "ours/webseed" and "curl" (from nginx).
const std::vector<std::string> &benchSides();

// Downloads the game once by the named side.
BenchRun benchRunSide(BenchWorld &world, const std::string &side);

// Where the downloader's log lines go (nullptr: nowhere).
void benchSetLog(FILE *log);
