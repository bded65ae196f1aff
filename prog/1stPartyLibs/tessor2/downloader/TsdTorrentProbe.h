// TsdTorrentProbe: what the torrent plug-ins see of, and do to, the torrent they are attached to.
//
// The plug-ins' rules (peer balancing, statistics) work on this small interface only, so that they can
// be driven tick by tick against a scripted torrent. tsdMakeTorrentProbe gives the one that reads the
// session's torrent. Every call is made on the thread that ticks the plug-in (the session's own
// thread for an attached plug-in).
//
//   std::unique_ptr<TsdTorrentProbe> probe = tsdMakeTorrentProbe(handle);
//   if (probe->state() == lt::torrent_status::downloading) { TsdTorrentRates r = probe->rates(); ... }
#pragma once

#include <libtorrent/fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A try of a web seed that failed: its connection could not be made, or the server answered an
// error status. The seed's URL and why.
struct TsdSeedConnectFailure
{
  std::string url;
  std::string reason; // "couldn't connect (Connection refused)", "503 Service Unavailable"
  // The server answered with an error status. The session posts an alert of the seed for these
  // (with the server's own words), not for a connection that could not be made.
  bool answered = false;
};

// Payload download rates of the torrent's current connections, bytes per second.
struct TsdTorrentRates
{
  uint64_t p2p = 0;  // BitTorrent peers
  uint64_t http = 0; // web seeds and HTTP seeds
  // Web seed URL (as webSeeds() gives it) -> rate of its connection; only seeds that have one.
  std::map<std::string, uint64_t> webSeeds;
};

class TsdTorrentProbe
{
public:
  virtual ~TsdTorrentProbe() = default;

  // The torrent's state (lt::torrent_status::state_t); -1 when the torrent is gone.
  virtual int state() = 0;
  // The torrent's web seed URLs, in the torrent's order.
  virtual std::vector<std::string> webSeeds() = 0;
  virtual TsdTorrentRates rates() = 0;
  // Adds or removes a web seed. A URL without a trailing '/' gets one: the torrent's name and each
  // file's path follow it.
  virtual void addWebSeed(const std::string &url) = 0;
  virtual void removeWebSeed(const std::string &url) = 0;
  virtual void addTracker(const std::string &url) = 0;

  // A connection of the torrent was made (the plug-in's new_connection); the probe may keep it to
  // read its rate later.
  virtual void onConnection(const lt::peer_connection_handle &) {}
  // True once the session has made a connection to the web seed of this URL (the session made it only
  // after its own address rules let the seed through). Callable from any thread.
  virtual bool webSeedConnected(const std::string &url) { return false; }
  // The tries of web seeds that failed since the last call, oldest first: connections that failed
  // before they were made (refused, unreachable, timed out), which the session reports as no alert of
  // the seed, so a download would otherwise never learn why a seed sends nothing; and error statuses
  // the servers answered. Callable from any thread.
  virtual std::vector<TsdSeedConnectFailure> takeSeedConnectFailures() { return {}; }
};

// The probe of a session's torrent.
std::unique_ptr<TsdTorrentProbe> tsdMakeTorrentProbe(const lt::torrent_handle &torrent);

// Seconds of plug-in time that one tick of the session stands for: 1, except in live tests, which raise
// it so that the plug-ins' minute-long rules run within seconds.
int tsdPluginSecondsPerTick();
// Seconds of plug-in time in a minute, the period of the plug-ins' minute-long rules.
inline constexpr int kTsdPluginMinute = 60;
void tsdSetPluginSecondsPerTick(int seconds);
