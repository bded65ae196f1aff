// Probe threads of the download set-up: each pings one host and, when it answers, hands the peer or
// tracker to the run's loader. The driver's probe pool owns them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tessor2/base/tsThread.h"

class IUpdaterLoader;

namespace updater_internal
{

// The reachability test of the probes (tsPingHost by default). Tests install their own; null
// restores the default. Set it while no probe runs.
using UpdaterPingFn = bool (*)(const char *host);
void setProbePing(UpdaterPingFn ping);

// One probe. The loader is reached only while the probe has not been asked to stop: a stopped probe
// belongs to a run that is ending.
class UpdaterProbe final : public TsBetterThread
{
public:
  // "Discover HTTP peer": a local HTTP seed, given as a URL; added with addLocalHttpSeed.
  static UpdaterProbe *findHttpPeer(const std::shared_ptr<IUpdaterLoader> &loader, std::string url);
  // "Discover P2P peer": a BitTorrent peer at host and port; added with addForcedPeer.
  static UpdaterProbe *findP2pPeer(const std::shared_ptr<IUpdaterLoader> &loader, std::string host,
                                   uint16_t port);
  // "Discover tracker": a developer tracker, given as a URL; added with addTrackers.
  static UpdaterProbe *findTracker(const std::shared_ptr<IUpdaterLoader> &loader, std::string url);

  // Stops and awaits the thread.
  ~UpdaterProbe() override;

protected:
  void run() override;

private:
  enum class Kind
  {
    HttpPeer,
    P2pPeer,
    Tracker,
  };
  UpdaterProbe(Kind kind, std::shared_ptr<IUpdaterLoader> loader, std::string address, uint16_t port);

  const Kind kind_;
  const std::shared_ptr<IUpdaterLoader> loader_;
  const std::string address_; // the URL, or the host of a P2P peer
  const uint16_t port_;       // P2P peers only
};

} // namespace updater_internal
