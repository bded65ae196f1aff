// TsdProject::Download::Stats: the torrent plug-in that reports a download's health as statsd metrics.
//
// While the torrent seeds it sends "p2p.seeder" once a minute (from its fifth minute of seeding, when
// it also adds the downloader's seed trackers to the torrent). While it downloads it sends
// "error.stuck" for a minute averaging under 1 KiB/s, and every minute one gauge per HTTP seed host,
// "http.hosts.<host with '_' for '.'>.speed", with the host's average rate in KiB/s. The download sends
// its own counters (errors, a finish it missed) through sendCounter and sendError.
//
//   auto stats = std::make_shared<TsdProject::Download::Stats>(tsdMakeTorrentProbe(handle), seedTrackers);
//   handle.add_extension([stats](const lt::torrent_handle &, lt::client_data_t) { return stats; });
//   stats->sendError(TSD_ERROR_SPACE);   // "error.space"
//
// The session ticks it on its own thread; sendCounter and sendError may be called from any thread at
// the same time (they only send).
#pragma once

#include "tessor2/downloader/TsdDownloadAction.h"
#include "tessor2/downloader/TsdSpeedWindow.h"
#include "tessor2/downloader/TsdTorrentProbe.h"

#include <libtorrent/extensions.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

class TsdProject::Download::Stats final : public lt::torrent_plugin
{
public:
  // seedTrackers: the downloader's seed tracker list, added once the torrent has seeded five minutes.
  Stats(std::unique_ptr<TsdTorrentProbe> probe, std::vector<std::string> seedTrackers);
  ~Stats() override;

  // Sends the counter with the value 1 and logs "Stats \"<name>\" sent".
  static void sendCounter(const char *name);
  // Sends the counter of a project error code ("error.unknown" to "error.network"); a code outside
  // them sends "error.metric_lost" after "Error code %d is out of metrics name range".
  static void sendError(int code);
  // The gauge metric of an HTTP seed host.
  static std::string hostMetric(const std::string &host);

  // Whether the session has connected to the web seed of this URL (any thread).
  bool webSeedConnected(const std::string &url) { return probe_->webSeedConnected(url); }
  // The web seed connections that failed before they were made, since the last call (any thread).
  std::vector<TsdSeedConnectFailure> takeSeedConnectFailures() { return probe_->takeSeedConnectFailures(); }

  // Hands the connection to the probe; no per-peer plug-in.
  std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle &connection) override;
  // One tick of the session: tsdPluginSecondsPerTick() seconds of the rules.
  void tick() override;

private:
  void second();
  void sampleDownload();
  void sendMinute();

  std::unique_ptr<TsdTorrentProbe> probe_;
  std::vector<std::string> seedTrackers_;
  bool seedTrackersAdded_ = false;
  std::map<std::string, TsdSpeedWindow> hostWindows_; // HTTP seed host -> its rate per second
  TsdSpeedWindow window_{60};                         // one (p2p, HTTP) sample per second of downloading
  int seedSeconds_ = 0;                               // consecutive seconds finished or seeding
  int downloadSeconds_ = 0;                           // consecutive seconds downloading
};
