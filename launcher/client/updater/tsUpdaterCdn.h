// Download set-up of an update job: the trackers of the options, background probes for forced local
// peers and a developer tracker, and the CDN configuration of the project (trackers, weighted HTTP
// seeds, high-band seeds and speed thresholds) asked from the CDN configuration service.
//
//   auto loader = std::make_shared<UpdaterLoaderOf<ITessor2Downloader>>(downloader);
//   if (!tsUpdaterSetupTsload(updaterOptions, loader))
//     tsUpdaterPrintLine("Warning: download routine haven't been properly configured");
//
// The probes run on threads of the driver's probe pool and share the loader until they end; the
// downloader behind it must stay until then: tsUpdaterRun shuts that pool down before the run object
// (and with it the downloader) goes away.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct TsUpdaterOptions;

// The downloader operations the set-up and its probes call. They are called from the job's thread
// and from probe threads at the same time, so the downloader behind them must accept that.
class IUpdaterLoader
{
public:
  virtual void addTrackers(const char *const *urls, uint32_t count) = 0;
  virtual void addHttpSeed(const char *url, int weight) = 0;
  virtual void addHighBandSeed(const char *url) = 0;
  virtual void addLocalHttpSeed(const char *url) = 0;
  virtual void addForcedPeer(const char *host, uint16_t port) = 0;
  // Bytes per second.
  virtual void setSpeedThresholds(uint32_t minimal, uint32_t desired) = 0;

  virtual ~IUpdaterLoader() = default;
};

// An IUpdaterLoader that passes each call to a downloader object with the same operations (the
// package downloader's ITessor2Downloader). The downloader is not owned.
template <class Loader> class UpdaterLoaderOf final : public IUpdaterLoader
{
public:
  explicit UpdaterLoaderOf(Loader *loader) : loader_(loader) {}
  void addTrackers(const char *const *urls, uint32_t count) override { loader_->addTrackers(urls, count); }
  void addHttpSeed(const char *url, int weight) override { loader_->addHttpSeed(url, weight); }
  void addHighBandSeed(const char *url) override { loader_->addHighBandSeed(url); }
  void addLocalHttpSeed(const char *url) override { loader_->addLocalHttpSeed(url); }
  void addForcedPeer(const char *host, uint16_t port) override { loader_->addForcedPeer(host, port); }
  void setSpeedThresholds(uint32_t minimal, uint32_t desired) override
  {
    loader_->setSpeedThresholds(minimal, desired);
  }

private:
  Loader *loader_;
};

// Speed thresholds a reachable local peer sets in place of the CDN's (bytes per second).
constexpr uint32_t TS_UPDATER_LOCAL_PEER_MIN_SPEED = 8500000;
constexpr uint32_t TS_UPDATER_LOCAL_PEER_DESIRED_SPEED = 17000000;

// Prepares the loader for a download, in this order: the options' trackers; a "Discover P2P peer"
// probe per p2p_peers entry "host:port" (an entry without ':' logs the engine warning
// "Warning: incorrect peer: \"%s\", valid format is <hostname>:<port>"; an empty, zero or
// out-of-range port is ignored); a "Discover HTTP peer" probe per http_peers entry; a
// "Discover tracker" probe for dev_tracker; then a GET of "/launcher/cdn_conf.php" with "proj" and
// "tag" on the CDN configuration host (deployment role CdnConfig, over HTTPS), waited for until it
// ends or the job is stopped. An accepted answer (status "OK") adds its trackers, seeds and
// high-band seeds and sets its thresholds; an HTTP failure ("An error occured", UPDATER_ERROR_HTTP),
// an answer that is no JSON object ("Couldn't parse answer of %s: %s", UPDATER_ERROR_HTTP with why)
// or another status ("CDN config error: %s (%s)") adds nothing and sets the options' min_speed and
// desired_speed. Thresholds are left alone once a local peer of this process has set its own. True
// when the request ended, false when a stop cut it short (the options' thresholds are set then) or no
// loader is given. refusal, when given, gets the CDN configuration's refusal in words for an answer
// with another status ("the CDN configuration answered: maintenance (ERROR)"), else is emptied.
// Runs on the job's thread.
bool tsUpdaterSetupTsload(const TsUpdaterOptions &options, const std::shared_ptr<IUpdaterLoader> &loader,
                          std::string *refusal = nullptr);

// Starts a probe for a forced local peer: a "Discover P2P peer" probe of host and port when port is
// not 0, else a "Discover HTTP peer" probe of the URL in peer. A probe pings the host; when it
// answers, the peer is handed to the loader (addForcedPeer, or addLocalHttpSeed with the URL) and,
// for the first local peer of the process, the thresholds TS_UPDATER_LOCAL_PEER_MIN_SPEED and
// TS_UPDATER_LOCAL_PEER_DESIRED_SPEED are set. False for a null loader, an empty peer
// or a port outside 0..65535.
bool tsUpdaterFindLocalPeer(const std::shared_ptr<IUpdaterLoader> &loader, const std::string &peer, int port);
