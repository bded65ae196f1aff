// A scripted torrent for the plug-in tests: its state, web seeds and rates are set by the test between
// ticks, and every change the plug-in makes to it is recorded. Also the log filter both tests use.
#pragma once

#include "support/tsLogCapture.h"
#include "tessor2/downloader/TsdTorrentProbe.h"

#include <libtorrent/torrent_status.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct FakeTorrent
{
  int state = lt::torrent_status::downloading;
  uint64_t p2p = 0;
  uint64_t otherHttp = 0;                    // HTTP rate of connections that are no web seed
  std::vector<std::string> seeds;            // web seeds, in the torrent's order
  std::map<std::string, uint64_t> seedRates; // connected web seeds and their rates
  std::vector<std::string> trackers;
  std::vector<std::string> changes; // "add <url>", "remove <url>", "tracker <url>"
  std::vector<TsdSeedConnectFailure> failures; // tries of web seeds that failed, not taken yet

  bool hasSeed(const std::string &url) const
  {
    return std::find(seeds.begin(), seeds.end(), url) != seeds.end();
  }
};

class FakeTorrentProbe final : public TsdTorrentProbe
{
public:
  explicit FakeTorrentProbe(std::shared_ptr<FakeTorrent> torrent) : t_(std::move(torrent)) {}

  int state() override { return t_->state; }
  std::vector<std::string> webSeeds() override { return t_->seeds; }
  TsdTorrentRates rates() override
  {
    TsdTorrentRates r;
    r.p2p = t_->p2p;
    r.http = t_->otherHttp;
    for (const auto &[url, rate] : t_->seedRates)
      if (t_->hasSeed(url))
      {
        r.webSeeds[url] = rate;
        r.http += rate;
      }
    return r;
  }
  void addWebSeed(const std::string &url) override
  {
    t_->changes.push_back("add " + url);
    if (!t_->hasSeed(url)) t_->seeds.push_back(url);
  }
  void removeWebSeed(const std::string &url) override
  {
    t_->changes.push_back("remove " + url);
    std::erase(t_->seeds, url);
  }
  void addTracker(const std::string &url) override
  {
    t_->changes.push_back("tracker " + url);
    t_->trackers.push_back(url);
  }
  std::vector<TsdSeedConnectFailure> takeSeedConnectFailures() override { return std::exchange(t_->failures, {}); }

private:
  std::shared_ptr<FakeTorrent> t_;
};

// The captured log lines that begin with the text.
inline std::vector<std::string> linesStartingWith(const TsLogCapture &log, const std::string &prefix)
{
  std::vector<std::string> out;
  for (const std::string &l : log.calls())
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}
