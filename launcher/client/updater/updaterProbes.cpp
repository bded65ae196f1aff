/*
 * Pings the host of a possible peer or tracker and hands its address to the loader only when the
 * host answers. The find functions fix the kind, address and port of a probe, and run does the
 * ping and picks the matching loader call. Probes share the replaceable ping function and the flag
 * that lets one local peer of the process set the speed thresholds.
 */
#include "updater/internal/updaterProbes.h"

#include <atomic>

#include "tessor2/base/tsPing.h"
#include "tessor2/base/tsUrl.h"
#include "updater/internal/updaterGlobals.h"
#include "updater/tsUpdaterCdn.h"

namespace updater_internal
{
namespace
{
std::atomic<UpdaterPingFn> g_ping{nullptr};
} // namespace

void setProbePing(UpdaterPingFn ping)
{
  g_ping.store(ping);
}

UpdaterProbe::UpdaterProbe(Kind kind, std::shared_ptr<IUpdaterLoader> loader, std::string address,
                           uint16_t port)
    : TsBetterThread(kind == Kind::HttpPeer  ? "Discover HTTP peer"
                     : kind == Kind::P2pPeer ? "Discover P2P peer"
                                             : "Discover tracker"),
      kind_(kind), loader_(std::move(loader)), address_(std::move(address)), port_(port)
{
}

UpdaterProbe *UpdaterProbe::findHttpPeer(const std::shared_ptr<IUpdaterLoader> &loader, std::string url)
{
  return new UpdaterProbe(Kind::HttpPeer, loader, std::move(url), 0);
}

UpdaterProbe *UpdaterProbe::findP2pPeer(const std::shared_ptr<IUpdaterLoader> &loader, std::string host,
                                        uint16_t port)
{
  return new UpdaterProbe(Kind::P2pPeer, loader, std::move(host), port);
}

UpdaterProbe *UpdaterProbe::findTracker(const std::shared_ptr<IUpdaterLoader> &loader, std::string url)
{
  return new UpdaterProbe(Kind::Tracker, loader, std::move(url), 0);
}

UpdaterProbe::~UpdaterProbe()
{
  // The stop is set first, so a probe still in its ping adds nothing afterwards. The wait belongs
  // in this destructor because loader_ and address_, which run uses, are destroyed right after its
  // body.
  stopEvent().set();
  waitFinished(-1);
}

void UpdaterProbe::run()
{
  // A P2P probe holds a bare host with a separate port; the other kinds hold a URL, from which the
  // host must be taken.
  const std::string host = kind_ == Kind::P2pPeer ? address_ : tsUrlGetHost(address_);
  const UpdaterPingFn ping = g_ping.load();
  const bool answered = ping ? ping(host.c_str()) : tsPingHost(host.c_str());
  // The stop is read after the ping, so one that came during it still counts.
  if (!answered || stopEvent().isSet()) return;

  const char *address = address_.c_str();
  switch (kind_)
  {
  // Returns instead of breaking: a tracker is no local peer and must not set the thresholds below.
  case Kind::Tracker:
    loader_->addTrackers(&address, 1);
    return;
  case Kind::HttpPeer:
    loader_->addLocalHttpSeed(address);
    break;
  case Kind::P2pPeer:
    loader_->addForcedPeer(address, port_);
    break;
  }
  // The first local peer of the process sets the fixed thresholds; two probes finishing together
  // could both have set them, which would be harmless.
  if (!localPeerThresholdsSet.exchange(true))
    loader_->setSpeedThresholds(TS_UPDATER_LOCAL_PEER_MIN_SPEED, TS_UPDATER_LOCAL_PEER_DESIRED_SPEED);
}

} // namespace updater_internal
