// The servers of the download benchmark, made once per run inside a private network namespace: the
// generated game with its manifest and torrent, one python3-libtorrent seeder announcing to
// opentracker, and nginx serving the game as a web seed.
//
//   std::string error;
//   if (!benchEnterPrivateNetwork(error)) ...
//   BenchWorld world;                      // before any thread starts (it sets the environment)
//   if (!world.setUp(size_t(1) << 30)) ... world.error ...
#pragma once

#include "benchGame.h"
#include "support/bt/TestBtPeer.h"
#include "support/bt/TestOpenTracker.h"
#include "support/downloader/TestLoaderScope.h"
#include "support/net/TestNginx.h"
#include "support/net/TestTempDir.h"

#include <atomic>
#include <memory>
#include <string>

// Moves this process into a network namespace of its own with the loopback interface up, so that
// nothing of the run is seen from, or disturbed by, the machine's network. Needs root.
bool benchEnterPrivateNetwork(std::string &error);

// Set by SIGINT and SIGTERM: every wait of the benchmark gives up, and the run cleans up.
extern std::atomic<bool> gBenchInterrupted;
void benchCatchInterrupts();

// Waits up to ms milliseconds, polling every pollMs, for the condition; false on time-out or
// interrupt. The polls take CPU from the downloads measured: poll rarely unless the moment itself is
// measured.
template <class Condition> bool benchWaitFor(int64_t ms, Condition condition, int pollMs = 20);

// Seconds of the monotonic clock (std::chrono::steady_clock, Python's time.monotonic()).
double benchNow();

struct BenchWorld
{
  // The seeder's own loopback address, apart from the downloaders' 127.0.0.1.
  static constexpr const char *kSeederAddress = "127.0.0.2";
  static constexpr const char *kProject = "bench";
  static constexpr const char *kVersion = "1.0.0";

  // Generates the game, its manifest (pieceBytes per piece) and starts the servers; false with error
  // set when any of it fails.
  bool setUp(int64_t gameBytes, int pieceBytes);

  std::string tspPath() const { return dir.file("game.tsp"); }
  std::string torrentPath() const { return dir.file("game.torrent"); }
  // The web seed's base URL: the game lies at <base>/<project>/<version>/game/<path>.
  std::string webSeedBase() const { return web->url("/content"); }
  // The downloader's log (every tsLog line of the run).
  std::string logPath() const { return dir.file("downloader.log"); }

  // Where a transfer starts, seen by the server for every downloader alike: the seeder's first
  // incoming connection at or after the time given, and the start of the earliest web-seed request
  // logged past the given size of the web seed's log; 0 when there is none. Times are seconds of the
  // monotonic clock (benchNow()).
  double firstAcceptedSince(double since) const;
  size_t webLogSize() const;
  double firstWebRequestSince(size_t logSize) const;

  TestLoaderScope scope; // first: it sets the environment the downloader reads
  TestTempDir dir;
  BenchGame game;
  std::unique_ptr<TestOpenTracker> tracker;
  std::unique_ptr<TestBtPeer> seeder;
  std::unique_ptr<TestNginx> web;
  std::string error;
};

#include <chrono>
#include <thread>

template <class Condition> bool benchWaitFor(int64_t ms, Condition condition, int pollMs)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!gBenchInterrupted)
  {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return false;
}
