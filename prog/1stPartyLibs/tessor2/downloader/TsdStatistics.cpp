#include "tessor2/downloader/TsdStatistics.h"

#include "gameLibs/statsd/statsdGauge.h"
#include "gameLibs/statsd/statsd.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsUrl.h"

#include <libtorrent/torrent_status.hpp>

namespace
{
constexpr int kSeedTrackersAfter = 300; // seconds of seeding
constexpr size_t kHostWindow = 60;
constexpr uint64_t kStuckRate = 1024; // bytes per second over both sources

// Metric names of the project error codes, by code.
const char *const kErrorMetrics[] = {"error.unknown", "error.access", "error.space",
                                     "error.running", "error.tsp",    "error.disk",
                                     "error.unzip",   "error.locked", "error.network"};
} // namespace

TsdProject::Download::Stats::Stats(std::unique_ptr<TsdTorrentProbe> probe,
                                   std::vector<std::string> seedTrackers)
    : probe_(std::move(probe)), seedTrackers_(std::move(seedTrackers))
{
}

TsdProject::Download::Stats::~Stats() = default;

void TsdProject::Download::Stats::sendCounter(const char *name)
{
  statsd::counter(name, 1);
  tsLog("Stats \"%s\" sent", name);
}

void TsdProject::Download::Stats::sendError(int code)
{
  if (unsigned(code) >= std::size(kErrorMetrics))
  {
    tsLog("Error code %d is out of metrics name range", code);
    sendCounter("error.metric_lost");
    return;
  }
  sendCounter(kErrorMetrics[code]);
  tsLog("Stats \"%s\" sent", kErrorMetrics[code]);
}

std::string TsdProject::Download::Stats::hostMetric(const std::string &host)
{
  std::string name = host;
  // Dots would split the metric's path. A character that ends a statsd name or line (':', '|', '@',
  // '#', a blank or a control character, as an IPv6 address or a crafted seed URL brings) would break
  // the line: they become '_' too.
  for (char &c : name)
    if (c == '.' || c == ':' || c == '|' || c == '@' || c == '#' || static_cast<unsigned char>(c) <= ' ')
      c = '_';
  return "http.hosts." + name + ".speed";
}

std::shared_ptr<lt::peer_plugin>
TsdProject::Download::Stats::new_connection(const lt::peer_connection_handle &connection)
{
  probe_->onConnection(connection);
  return nullptr;
}

void TsdProject::Download::Stats::tick()
{
  for (int i = 0, n = tsdPluginSecondsPerTick(); i < n; ++i) second();
}

void TsdProject::Download::Stats::second()
{
  const int state = probe_->state();
  if (state == lt::torrent_status::finished || state == lt::torrent_status::seeding)
    ++seedSeconds_;
  else
    seedSeconds_ = 0;
  if (seedSeconds_ >= kSeedTrackersAfter)
  {
    if (!seedTrackersAdded_)
    {
      for (const std::string &url : seedTrackers_)
      {
        tsLog("Using seed tracker %s", url.c_str());
        probe_->addTracker(url);
      }
      seedTrackersAdded_ = true;
    }
    if (seedSeconds_ % kTsdPluginMinute == 0) sendCounter("p2p.seeder");
  }
  if (state != lt::torrent_status::downloading)
  {
    downloadSeconds_ = 0;
    return;
  }
  ++downloadSeconds_;
  sampleDownload();
  if (downloadSeconds_ % kTsdPluginMinute == 0) sendMinute();
}

void TsdProject::Download::Stats::sampleDownload()
{
  const TsdTorrentRates rates = probe_->rates();
  window_.push(tsdClampRate(rates.p2p), tsdClampRate(rates.http));
  // The rate of each host that has a connected seed now; a later seed of a host replaces an earlier one.
  std::map<std::string, uint64_t> current;
  for (const std::string &url : probe_->webSeeds())
    if (const auto rate = rates.webSeeds.find(url); rate != rates.webSeeds.end())
      current[tsUrlGetHost(url)] = rate->second;
  for (const auto &entry : current) hostWindows_.try_emplace(entry.first, kHostWindow);
  for (auto &[host, window] : hostWindows_)
  {
    const auto rate = current.find(host);
    window.push(0, rate == current.end() ? 0 : tsdClampRate(rate->second));
  }
  // A host that served nothing for a whole window is no longer reported.
  std::erase_if(hostWindows_,
                [](const auto &entry) { return entry.second.full() && entry.second.average().http == 0; });
}

void TsdProject::Download::Stats::sendMinute()
{
  const TsdSpeedSample avg = window_.average();
  if (uint64_t(avg.p2p) + avg.http < kStuckRate) sendCounter("error.stuck");
  for (const auto &[host, window] : hostWindows_)
  {
    const std::string metric = hostMetric(host);
    const int value = int(window.average().http / 1024);
    statsd::gauge(metric.c_str(), value);
    tsLog("Stats \"%s\" %d sent", metric.c_str(), value);
  }
}
