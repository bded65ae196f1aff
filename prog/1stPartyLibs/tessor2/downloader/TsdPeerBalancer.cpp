#include "tessor2/downloader/TsdPeerBalancer.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/downloader/TsdHttpSeeds.h"
#include "tessor2/downloader/TsdLoader.h"

#include <libtorrent/torrent_status.hpp>

#include <algorithm>
#include <cstdio>

namespace
{
constexpr size_t kMaxWebSeeds = 8;
constexpr int kHighBandPeriod = 300; // seconds between re-evaluations of the high-band seed

// A seed's URL as the torrent names it: the probe adds a '/' for the torrent's name and files to follow.
std::string asOnTorrent(const std::string &url)
{
  return url.ends_with('/') ? url : url + "/";
}
} // namespace

TsdProject::Download::PeerBalancer::Settings
TsdProject::Download::PeerBalancer::settingsFrom(TsdLoader &loader, const std::string &project,
                                                 const std::string &version)
{
  Settings s;
  s.minimal = loader.speedMin();
  s.desired = loader.speedDesired();
  // Speeds above the download limit can never be reached.
  if (const uint32_t limit = loader.sessionConfig().downloadLimit)
  {
    s.minimal = std::min(s.minimal, limit);
    s.desired = std::min(s.desired, limit);
  }
  s.lowSpeedTimeout = int(std::min<uint32_t>(loader.lowSpeedTimeout(), INT32_MAX));
  const uint32_t check = loader.speedCheckTime();
  s.speedCheckTime = check ? int(std::min<uint32_t>(check, INT32_MAX)) : kTsdPluginMinute;
  s.project = project;
  s.version = version;
  return s;
}

std::string TsdProject::Download::PeerBalancer::formatSpeed(uint64_t v)
{
  if (v == 0) return "0 B/sec";
  char text[64];
  const double d = double(v);
  if (d / double(1ull << 30) > 0.5)
    std::snprintf(text, sizeof text, "%.1fGB/sec", d / double(1ull << 30));
  else if (d / double(1u << 20) > 0.5)
    std::snprintf(text, sizeof text, "%.1fMB/sec", d / double(1u << 20));
  else if (d / double(1u << 10) > 0.5)
    std::snprintf(text, sizeof text, "%.1fKB/sec", d / double(1u << 10));
  else
    std::snprintf(text, sizeof text, "%dB/sec", int(v));
  return text;
}

TsdProject::Download::PeerBalancer::PeerBalancer(std::unique_ptr<TsdTorrentProbe> probe, TsdHttpSeeds &seeds,
                                                 Settings settings)
    : probe_(std::move(probe)), seeds_(seeds), settings_(std::move(settings))
{
}

TsdProject::Download::PeerBalancer::~PeerBalancer()
{
  // The torrent goes with the plug-in: the seeds it holds are free for other downloads again.
  for (const std::string &url : taken_) seeds_.releaseSeed(url);
  if (!highBandSeed_.empty()) seeds_.releaseSeed(highBandSeed_);
}

std::shared_ptr<lt::peer_plugin>
TsdProject::Download::PeerBalancer::new_connection(const lt::peer_connection_handle &connection)
{
  probe_->onConnection(connection);
  return nullptr;
}

void TsdProject::Download::PeerBalancer::tick()
{
  retryFailedSeeds();
  for (int i = 0, n = tsdPluginSecondsPerTick(); i < n; ++i) second();
}

TsdProject::Download::PeerBalancer::Retries TsdProject::Download::PeerBalancer::retries() const
{
  std::lock_guard<std::mutex> lock(retriesMutex_);
  return retries_;
}

void TsdProject::Download::PeerBalancer::retryFailedSeeds()
{
  const std::vector<TsdSeedConnectFailure> failures = probe_->takeSeedConnectFailures();
  if (!failures.empty())
  {
    std::vector<std::string> seeds = probe_->webSeeds();
    for (const TsdSeedConnectFailure &f : failures)
    {
      // The seed the failed connection served; none when it is off the torrent already (a second
      // failure of the same seed) or was a redirect's target.
      const auto seed = std::find_if(seeds.begin(), seeds.end(),
                                     [&](const std::string &s)
                                     { return f.url == s || (s.ends_with('/') && f.url.starts_with(s)); });
      if (seed == seeds.end()) continue;
      const std::string url = *seed;
      seeds.erase(seed);
      const bool highBand = seeds_.isHighBandSeed(url);
      // A seed of no list (a redirect's target) is left to the session's own wait.
      const int rest = seeds_.seedFailed(url);
      if (rest < 0) continue;
      probe_->removeWebSeed(url);
      std::erase_if(taken_, [&](const std::string &t) { return t == url || t + "/" == url; });
      seedWindows_.erase(url);
      if (!highBand)
        ++places_;
      else if (highBandSeed_ == url || highBandSeed_ + "/" == url)
      {
        highBandSeed_.clear();
        highBandPlace_ = true;
      }
      tsLog("HTTP seed %s failed (%s); next try in %d s", url.c_str(), f.reason.c_str(), rest);
      std::lock_guard<std::mutex> lock(retriesMutex_);
      ++retries_.failures;
      retries_.nextTries[asOnTorrent(url)] = seeds_.nowMs() + int64_t(rest) * 1000;
    }
  }
  fillPlaces();
}

void TsdProject::Download::PeerBalancer::fillPlaces()
{
  while (places_ > 0)
  {
    const std::string url = seeds_.getNextSeedUrl(settings_.project, settings_.version);
    if (url.empty()) break;
    --places_;
    taken_.insert(url);
    probe_->addWebSeed(url);
    tsLog("HTTP seed %s added", url.c_str());
    std::lock_guard<std::mutex> lock(retriesMutex_);
    retries_.nextTries.erase(asOnTorrent(url));
  }
  // The high-band seed's place is filled while high-band use is on and no other has taken it.
  if (!highBandPlace_) return;
  if (!highBandOn_ || !highBandSeed_.empty())
  {
    highBandPlace_ = false;
    return;
  }
  highBandSeed_ = seeds_.getHighBandSeedUrl(settings_.project, settings_.version);
  if (highBandSeed_.empty()) return;
  highBandPlace_ = false;
  probe_->addWebSeed(highBandSeed_);
  tsLog("High-band HTTP seed %s added", highBandSeed_.c_str());
  std::lock_guard<std::mutex> lock(retriesMutex_);
  retries_.nextTries.erase(asOnTorrent(highBandSeed_));
}

void TsdProject::Download::PeerBalancer::second()
{
  // Only seconds of downloading count: a paused or finished torrent leaves every counter alone.
  if (probe_->state() != lt::torrent_status::downloading) return;
  ++seconds_;
  if (settings_.minimal && belowMinimal_ && ++slowSeconds_ == settings_.lowSpeedTimeout)
  {
    highBandOn_ = true;
    highBandSeconds_ = 0;
    tsLog("Couldn't reach average %s and turned on high-band HTTP seed",
          formatSpeed(settings_.minimal).c_str());
  }
  const std::string slowest = sample();
  if (seconds_ == settings_.speedCheckTime && settings_.speedCheckTime < kTsdPluginMinute) speedCheck();
  if (highBandOn_)
  {
    if (highBandSeconds_ % kHighBandPeriod == 0)
    {
      if (belowMinimal_)
        switchHighBandSeed();
      else
        dropHighBandSeed();
    }
    ++highBandSeconds_;
  }
  if (seconds_ % kTsdPluginMinute == 0) everyMinute(slowest);
}

std::string TsdProject::Download::PeerBalancer::sample()
{
  const TsdTorrentRates rates = probe_->rates();
  window_.push(tsdClampRate(rates.p2p), tsdClampRate(rates.http));
  const std::vector<std::string> seeds = probe_->webSeeds();
  // A seed that left the torrent (replaced high-band seed, removed elsewhere) is no longer a candidate.
  std::erase_if(seedWindows_, [&](const auto &entry)
                { return std::find(seeds.begin(), seeds.end(), entry.first) == seeds.end(); });
  for (const std::string &url : seeds)
  {
    if (seeds_.isHighBandSeed(url)) continue;
    const auto rate = rates.webSeeds.find(url);
    seedWindows_.try_emplace(url, 1).first->second.push(
        0, rate == rates.webSeeds.end() ? 0 : tsdClampRate(rate->second));
  }
  // A seed that sends data again has its failures in a row behind it.
  for (const auto &[url, rate] : rates.webSeeds)
    if (rate > 0) seeds_.seedServed(url);
  std::string slowest;
  uint32_t slowestRate = 0;
  for (const auto &[url, window] : seedWindows_)
  {
    if (seeds_.isHighBandSeed(url)) continue;
    const uint32_t rate = window.average().http;
    if (slowest.empty() || rate < slowestRate)
    {
      slowest = url;
      slowestRate = rate;
    }
  }
  return slowest;
}

void TsdProject::Download::PeerBalancer::speedCheck()
{
  // The better second of the window: the one with most over HTTP or the one with most from peers.
  const TsdSpeedSample byHttp = window_.maxByHttp();
  const TsdSpeedSample byP2p = window_.maxByP2p();
  const uint64_t httpTotal = uint64_t(byHttp.p2p) + byHttp.http;
  const uint64_t p2pTotal = uint64_t(byP2p.p2p) + byP2p.http;
  const TsdSpeedSample best = httpTotal > p2pTotal ? byHttp : byP2p;
  const uint64_t total = std::max(httpTotal, p2pTotal);
  const bool low = settings_.minimal && total <= settings_.minimal;
  tsLog("After %d sec downloading max p2p: %s; http: %s; total: %s that is %s than minimal %s",
        settings_.speedCheckTime, formatSpeed(best.p2p).c_str(), formatSpeed(best.http).c_str(),
        formatSpeed(total).c_str(), low ? "less" : "more", formatSpeed(settings_.minimal).c_str());
  if (!low) return;
  tsLog("Turned on high-band HTTP seed usage");
  belowMinimal_ = true;
  highBandOn_ = true;
  highBandSeconds_ = 0;
}

void TsdProject::Download::PeerBalancer::everyMinute(const std::string &slowest)
{
  const TsdSpeedSample avg = window_.average();
  const uint64_t total = uint64_t(avg.p2p) + avg.http;
  tsLog("Avg speed: p2p: %s; http: %s; total: %s. Desired speed: %s", formatSpeed(avg.p2p).c_str(),
        formatSpeed(avg.http).c_str(), formatSpeed(total).c_str(),
        settings_.desired ? formatSpeed(settings_.desired).c_str() : "n/a");
  if (settings_.minimal)
  {
    // Hysteresis: a slow download counts as slow until it reaches the desired speed (the minimal one
    // when no desired speed is set); a good one turns slow only at or below the minimal speed.
    if (belowMinimal_)
      belowMinimal_ = total < (settings_.desired ? settings_.desired : settings_.minimal);
    else
      belowMinimal_ = total <= settings_.minimal;
    if (!belowMinimal_) slowSeconds_ = 0;
  }
  if (!settings_.desired) return;
  if (total >= settings_.desired)
  {
    if (!slowest.empty()) removeSlowestSeed(slowest);
    return;
  }
  if (probe_->webSeeds().size() >= kMaxWebSeeds && !slowest.empty()) removeSlowestSeed(slowest);
  if (probe_->webSeeds().size() >= kMaxWebSeeds) return;
  const std::string url = seeds_.getNextSeedUrl(settings_.project, settings_.version);
  if (url.empty()) return;
  taken_.insert(url);
  probe_->addWebSeed(url);
  tsLog("HTTP seed %s added", url.c_str());
}

void TsdProject::Download::PeerBalancer::removeSlowestSeed(const std::string &url)
{
  const auto window = seedWindows_.find(url);
  const uint32_t rate = window == seedWindows_.end() ? 0 : window->second.average().http;
  tsLog("Slowest HTTP seed %s with average speed %s", url.c_str(), formatSpeed(rate).c_str());
  probe_->removeWebSeed(url);
  seeds_.demoteSeed(url);
  std::erase_if(taken_, [&](const std::string &t) { return t == url || t + "/" == url; });
  tsLog("HTTP seed %s removed", url.c_str());
  if (window != seedWindows_.end()) seedWindows_.erase(window);
}

void TsdProject::Download::PeerBalancer::switchHighBandSeed()
{
  const std::string previous = highBandSeed_;
  if (!previous.empty()) seeds_.releaseSeed(previous);
  highBandSeed_ = seeds_.getHighBandSeedUrl(settings_.project, settings_.version);
  if (highBandSeed_ == previous) return;
  tsLog("Current high-band HTTP seed changed from %s to %s", previous.c_str(), highBandSeed_.c_str());
  if (!previous.empty()) probe_->removeWebSeed(previous);
  if (!highBandSeed_.empty()) probe_->addWebSeed(highBandSeed_);
}

void TsdProject::Download::PeerBalancer::dropHighBandSeed()
{
  if (!highBandOn_) return;
  tsLog("High-band HTTP seed %s removed", highBandSeed_.c_str());
  if (!highBandSeed_.empty())
  {
    probe_->removeWebSeed(highBandSeed_);
    seeds_.releaseSeed(highBandSeed_);
  }
  highBandOn_ = false;
  highBandSeed_.clear();
}
