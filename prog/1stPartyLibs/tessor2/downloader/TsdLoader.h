// TsdLoader: the downloader object behind ITessor2Downloader (see there for the client's view).
//
// Besides the interface it serves the projects it opened and their actions: the BitTorrent session
// (created on first use, with its alert dispatcher), the HTTP seed list, the shared-projects
// registry, the tracker lists, the forced peers and the speed and statistics settings.
//
//   lt::session *session = loader.getSession(&error);       // null: error says why
//   auto alerts = loader.alerts()->subscribe(info->info_hashes());
//   for (const std::string &url : loader.trackers(TSD_TRACKERS_LOCAL)) ...
//
// Every operation is thread-safe: the client configures the downloader from its thread while the
// projects' action threads read the settings and use the session.
#pragma once

#include "tessor2/base/tsCriticalSection.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/ITessor2Downloader.h"
#include "tessor2/downloader/TsdHttpSeeds.h"
#include "tessor2/downloader/TsdStorage.h"
#include "tessor2/downloader/tsdSessionSettings.h"

#include <libtorrent/fwd.hpp>
#include <libtorrent/socket.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class TsdAlertDispatcher;
class TsdProject;

// A forced peer: IPv4 address and TCP port.
using TsdEndpoint = lt::tcp::endpoint;
using TsdEndpointSet = std::set<TsdEndpoint>;

// The tracker lists.
enum TsdTrackerKind : int
{
  TSD_TRACKERS_GLOBAL = 0,
  TSD_TRACKERS_LOCAL = 1,
  TSD_TRACKERS_SEED = 2,
};

class TsdLoader final : public ITessor2Downloader
{
public:
  TsdLoader();
  // What release() does, without freeing the object itself.
  ~TsdLoader();
  TsdLoader(const TsdLoader &) = delete;
  TsdLoader &operator=(const TsdLoader &) = delete;

  // ITessor2Downloader
  void release() override;
  bool getStats(TsdSessionStats *stats) override;
  void addHttpSeed(const char *url, int weight) override;
  void addHighBandSeed(const char *url) override;
  void addLocalHttpSeed(const char *url) override;
  void setListenPorts(uint16_t first, uint16_t last) override;
  void addTrackers(const char *const *urls, uint32_t count) override;
  void addLocalTrackers(const char *const *urls, uint32_t count) override;
  void addSeedTrackers(const char *const *urls, uint32_t count) override;
  void setSpeedThresholds(uint32_t minimal, uint32_t desired) override;
  void setLowSpeedTimeout(uint32_t seconds) override;
  void setSpeedCheckTime(uint32_t seconds) override;
  void setSilentMode(bool silent) override;
  void setSilentModeLimits(uint32_t downloadLimit, uint32_t connectionsLimit) override;
  void addForcedPeer(const char *host, uint16_t port) override;
  void enableDht(bool enable) override;
  void enableLsd(bool enable) override;
  void enablePeerExchange(bool enable) override;
  void enableMetadataExchange(bool enable) override;
  void enableTrackerExchange(bool enable) override;
  void enableUtp(bool enable) override;
  void setForceIncomingEncryption(bool force) override;
  void setForceOutgoingEncryption(bool force) override;
  void setEncryptionLevel(int level) override;
  void setPreferRc4(bool prefer) override;
  void setDownloadLimit(uint32_t bytesPerSecond) override;
  void setUploadLimit(uint32_t bytesPerSecond) override;
  void setStatsEnvironment(const char *environment) override;
  void setStatsServer(const char *host, uint16_t port) override;
  ITessor2DownloaderProject *openProject(const char *name, const char *folder,
                                         ITessor2DownloaderProjectCB *callback) override;

  // The session, created with the current settings on the first call. Null when it cannot be created;
  // error (when given) then receives the reason, and the next call tries again. The session lives
  // until the downloader is released, after every project.
  lt::session *getSession(std::string *error = nullptr);

  // The session's alert dispatcher; null while there is no session.
  TsdAlertDispatcher *alerts();

  TsdHttpSeeds &seeds() { return seeds_; }
  TsdStorage &storage() { return storage_; }

  // A copy of a tracker list (TsdTrackerKind), sorted; empty for an unknown kind.
  std::vector<std::string> trackers(int kind);

  // A copy of the forced peers.
  TsdEndpointSet forcedPeers();

  // Settings read by the download actions and their plug-ins.
  uint32_t speedMin();
  uint32_t speedDesired();
  uint32_t lowSpeedTimeout();
  uint32_t speedCheckTime();
  std::string statsEnvironment();
  std::string statsHost();
  uint16_t statsPort();

  // The open project of this downloader behind the interface pointer; null for any other pointer.
  TsdProject *findOpenProject(const ITessor2DownloaderProject *project);

  // A copy of the settings that reach the session.
  TsdSessionConfig sessionConfig();

private:
  struct ProjectKey
  {
    std::string name;
    std::string folder; // normalised
  };
  // Names by byte order, then folders by the case-insensitive path order.
  struct ProjectKeyLess
  {
    bool operator()(const ProjectKey &a, const ProjectKey &b) const;
  };

  void addTrackerList(int kind, const char *const *urls, uint32_t count);
  // A copy of a field guarded by configMutex_.
  template <class T> T locked(const T &field);
  // Applies the pack when a session runs (under configMutex_).
  void applyLocked(const lt::settings_pack &pack);

  // Guards the settings, the tracker lists, the forced peers, the session and its dispatcher.
  std::mutex configMutex_;
  TsdSessionConfig config_;
  std::set<std::string> trackers_[3];
  TsdEndpointSet forcedPeers_;
  uint32_t speedMin_ = 0;
  uint32_t speedDesired_ = 0;
  uint32_t lowSpeedTimeout_ = 300;
  uint32_t speedCheckTime_ = 60;
  std::string statsEnvironment_;
  std::string statsHost_;
  uint16_t statsPort_;
  int64_t startTicks_; // monotonic milliseconds at construction, then at session creation

  TsdHttpSeeds seeds_;
  TsdStorage storage_;
  std::unique_ptr<lt::session> session_;
  std::unique_ptr<TsdAlertDispatcher> dispatcher_;

  // Re-entrant: a project reports its first status while openProject still runs, and the client may
  // call back into the downloader from that report.
  TsCriticalSection projectsLock_;
  std::map<ProjectKey, std::unique_ptr<TsdProject>, ProjectKeyLess> projects_;
};
