/*
 * Isolates the process on a private loopback, builds the game with its manifest and torrent, and
 * starts a tracker, a seeder and a web server over it. The namespace comes first, so that the
 * servers' sockets are opened inside it. After setUp, the remaining methods read the seeder's
 * connection list and the web log to date a transfer's start on benchNow()'s clock.
 */
#include "benchWorld.h"

#include "support/bt/TestManifest.h"

#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtorrent/torrent_info.hpp>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>

std::atomic<bool> gBenchInterrupted{false};

namespace
{
void onInterrupt(int)
{
  // Storing to an atomic flag is all that is done here, since little else is allowed in a signal
  // handler; benchWaitFor sees it at its next poll.
  gBenchInterrupted = true;
}
} // namespace

double benchNow()
{
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void benchCatchInterrupts()
{
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool benchEnterPrivateNetwork(std::string &error)
{
  // unshare moves only the calling thread; threads and processes started afterwards inherit the
  // namespace, so this must run before any of them.
  if (unshare(CLONE_NEWNET) != 0)
  {
    error = std::string("cannot make a private network namespace (run as root): ") + std::strerror(errno);
    return false;
  }
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request = {};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0;
  // The flags were read first, so that setting IFF_UP keeps the others.
  request.ifr_flags = short(request.ifr_flags | IFF_UP);
  up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
  if (!up) error = std::string("cannot bring the loopback interface up: ") + std::strerror(errno);
  if (s >= 0) close(s);
  return up;
}

// The order matters: the tracker is given the torrent's hash, and the seeder the tracker's
// announce URL. After a failure, servers already started stay up until the world is destroyed.
bool BenchWorld::setUp(int64_t gameBytes, int pieceBytes)
{
  const std::string gameFolder = dir.file("seed/game");
  game = benchMakeGame(gameFolder, gameBytes);
  if (game.files == 0)
  {
    error = "cannot write the game under " + gameFolder;
    return false;
  }
  TestManifest manifest;
  manifest.project = kProject;
  manifest.version = kVersion;
  manifest.pieceSize = pieceBytes;
  if (!makeTestManifest(gameFolder, tspPath(), manifest, torrentPath()))
  {
    error = "cannot make the manifest of " + gameFolder;
    return false;
  }
  lt::error_code ec;
  const lt::torrent_info info(torrentPath(), ec);
  if (ec)
  {
    error = "cannot read " + torrentPath() + ": " + ec.message();
    return false;
  }
  std::ostringstream hash;
  hash << info.info_hashes().v1;

  // aria2c cannot be pointed at a peer: it learns the seeder from the tracker.
  tracker = std::make_unique<TestOpenTracker>(std::vector<std::string>{hash.str()});
  if (!tracker->ok())
  {
    error = "opentracker did not start: " + tracker->log();
    return false;
  }
  TestBtPeer::Options options;
  options.tracker = tracker->announceUrl();
  options.address = kSeederAddress;
  seeder = std::make_unique<TestBtPeer>(torrentPath(), dir.file("seed"), dir.path(), options);
  // The seeder checks every piece of the game before it serves it.
  if (!seeder->ok() ||
      !benchWaitFor(600000, [&] { return seeder->status().finished && seeder->status().announced; }))
  {
    error = "the seeder did not become ready: " + seeder->log();
    return false;
  }

  // The web seed logs when each request started, so that every downloader's transfer is timed from
  // the server's side alike.
  web = std::make_unique<TestNginx>(TestNginx::Options{.logAccess = true, .logTimes = true});
  std::error_code fsError;
  const std::string versionFolder = web->root() + "/content/" + kProject + "/" + kVersion;
  std::filesystem::create_directories(versionFolder, fsError);
  std::filesystem::create_directory_symlink(gameFolder, versionFolder + "/game", fsError);
  // A failed create_directories shows here too, because the link cannot then be made in the absent
  // folder.
  if (!web->ok() || fsError)
  {
    error = "nginx did not start: " + web->log() + fsError.message();
    return false;
  }
  // The first download must not share the disk with the write-back of the game just made.
  sync();
  return true;
}

double BenchWorld::firstAcceptedSince(double since) const
{
  for (const TestBtPeer::Accepted &a : seeder->status().accepted)
    if (a.at >= since) return a.at;
  return 0;
}

size_t BenchWorld::webLogSize() const
{
  return web->accessLog().size();
}

double BenchWorld::firstWebRequestSince(size_t logSize) const
{
  // The log's times are of the real-time clock: they are moved to the monotonic one by the two
  // clocks' difference now.
  using namespace std::chrono;
  const double realMinusMonotonic =
      duration<double>(system_clock::now().time_since_epoch()).count() - benchNow();
  const std::string log = web->accessLog();
  // A size at or past the log's end gives no lines, where substr past the end would throw.
  std::istringstream lines(log.size() > logSize ? log.substr(logSize) : std::string());
  std::string line;
  double first = 0;
  while (std::getline(lines, line))
  {
    double end = 0, duration = 0;
    if (std::sscanf(line.c_str(), "%lf %lf", &end, &duration) != 2) continue;
    // For example, end 1000.5, duration 0.5 and a clock difference of 900 give a start of 100.0.
    const double start = end - duration - realMinusMonotonic;
    // nginx logs a request when it ends, so a long one that began first can come after shorter
    // ones; hence the minimum, not the first line.
    if (first == 0 || start < first) first = start;
  }
  return first;
}
