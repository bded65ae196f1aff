/*
 * Holds what all downloads share: one libtorrent session with its alert dispatcher, the HTTP
 * seeds, the tracker lists, forced peers, limits and the open projects. Setters store their value
 * under configMutex_. getSession builds the session from the stored values when it is first asked
 * for; after that some setters also push their change into it, while others count only for a
 * session still to be made. Projects sit in a map under projectsLock_, one per name and folder.
 * Teardown goes projects, storage, dispatcher, session, so that nothing outlives what it uses.
 */
#include "tessor2/downloader/TsdLoader.h"

#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/TsdAlertDispatcher.h"
#include "tessor2/downloader/TsdOrderedDiskIo.h"
#include "tessor2/downloader/TsdProject.h"
#include "tessor2/downloader/tsdFiles.h"

#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netdb.h>
#include <new>
#include <sys/socket.h>

namespace
{
constexpr char kDefaultStatsEnvironment[] = "production";
constexpr uint16_t kDefaultStatsPort = 20010;
constexpr uint32_t kDefaultSpeedCheckTime = 60;
constexpr char kDhtRouterPort[] = "6881";
// How long getStats waits for the session's fresh counters.
constexpr int kStatsWaitMs = 1000;

// A steady clock, so setting the system time can't distort the differences taken from it.
int64_t monotonicMs()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
    .count();
}

std::string defaultStatsHost()
{
  return tsDeploymentValue(TsDeployRole::Statsd);
}

// The DHT bootstrap router of this deployment as "host:port" (port 6881 when the setting has none).
std::string dhtRouter()
{
  std::string router = tsDeploymentValue(TsDeployRole::DhtRouter);
  if (router.empty()) return router;
  const size_t bracket = router.rfind(']');
  const size_t colon = router.rfind(':');
  // A colon inside the brackets of an IPv6 address is no port separator: "[::1]" has its last
  // colon before the ']' and becomes "[::1]:6881", while "[::1]:7000" and "host:7000" stay as they
  // are.
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket))
    router += std::string(":") + kDhtRouterPort;
  return router;
}

// A deployment switch: false when the deployment says "off" (or "0").
bool deploymentAllows(TsDeployRole role)
{
  const std::string value = tsDeploymentValue(role);
  // Compared exactly: whatever is neither of these two words, an empty value included, leaves the
  // feature on.
  return value != "off" && value != "0";
}

// UPnP and NAT-PMP stay off when the deployment says "off" (closed networks, tests).
bool portMappingAllowed()
{
  return deploymentAllows(TsDeployRole::PortMapping);
}

// Local service discovery stays off, whatever enableLsd asks, when the deployment says "off": on a
// closed network, and in tests, where every session shares the loopback interface and a download
// would otherwise meet the sessions of other tests fetching the same game.
bool localDiscoveryAllowed()
{
  return deploymentAllows(TsDeployRole::LocalDiscovery);
}

// The first IPv4 address of the host; false when it has none.
bool resolveIpv4(const char *host, lt::address_v4 &address)
{
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One socket type, or getaddrinfo would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  bool ok = false;
  for (addrinfo *a = found; a && !ok; a = a->ai_next)
    if (a->ai_family == AF_INET)
    {
      address = lt::address_v4(ntohl(reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr));
      ok = true;
    }
  freeaddrinfo(found);
  return ok;
}
} // namespace

// A standard exception from the constructor ends here as a log line and a null result, so the
// caller has to check for null. The object is given back through release().
ITessor2Downloader *tsCreateDownloader()
{
  try
  {
    return new TsdLoader();
  }
  catch (const std::exception &e)
  {
    tsLog("Couldn't create downloader: %s", e.what());
    return nullptr;
  }
}

// The order of the projects map: by name, then by folder, so one game can be open in two folders
// as two projects.
bool TsdLoader::ProjectKeyLess::operator()(const ProjectKey &a, const ProjectKey &b) const
{
  // char_traits compare the bytes unsigned; a folder is a system path, so only its bytes make it one.
  if (a.name != b.name) return a.name < b.name;
  return a.folder < b.folder;
}

// The cap of 3600 is applied while the number is still a long, so that a huge setting can't wrap
// when narrowed to int: 5000000000 becomes 3600. setRetryDelay itself raises values below 1 to 1.
// The start time set here is replaced once getSession has made the session.
TsdLoader::TsdLoader()
  : statsEnvironment_(kDefaultStatsEnvironment), statsHost_(defaultStatsHost()), statsPort_(kDefaultStatsPort),
    startTicks_(monotonicMs())
{
  // How long a web seed that failed rests before it is tried again is the deployment's to set.
  seeds_.setRetryDelay(int(std::min<long>(tsDeploymentNumber(TsDeployRole::WebSeedRetry), 3600)));
}

TsdLoader::~TsdLoader()
{
  {
    // Projects go first, while the session is still there. configMutex_ isn't held meanwhile, so a
    // project that is stopping can still call the getters that take it.
    std::lock_guard<TsCriticalSection> lock(projectsLock_);
    // Key order; each project stops its action and its threads.
    for (auto &entry : projects_) entry.second.reset();
    projects_.clear();
  }
  storage_.stop();
  std::unique_ptr<lt::session> session;
  std::unique_ptr<TsdAlertDispatcher> dispatcher;
  {
    // Both are only moved out under the lock; the slow shutdown below runs without it.
    std::lock_guard<std::mutex> lock(configMutex_);
    session = std::move(session_);
    dispatcher = std::move(dispatcher_);
  }
  if (session)
  {
    // Stopping announces wait for the trackers at most this long.
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::tracker_completion_timeout, 1);
    pack.set_int(lt::settings_pack::tracker_receive_timeout, 1);
    pack.set_int(lt::settings_pack::stop_tracker_timeout, 1);
    session->apply_settings(pack);
    tsLog("Releasing LT session...");
    dispatcher.reset(); // its thread reads the session: it ends first
    session.reset();    // waits for the session's own shutdown
    tsLog("LT session deleted");
  }
}

// Destroys the object, so it must have come from new, and the pointer is dead afterwards. The call
// blocks until the destructor has shut everything down.
void TsdLoader::release()
{
  delete this;
}

// Makes the session on the first call and answers the same one from then on. The lock is held
// throughout, so threads asking at the same time can't make two. A failure answers null and stores
// nothing, so the next call tries again. The pointer stays the loader's and holds until the
// destructor.
lt::session *TsdLoader::getSession(std::string *error)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  if (session_) return session_.get();
  try
  {
    // A copy, so the deployment's restrictions shape this session only and config_ keeps what the
    // callers asked for.
    TsdSessionConfig config = config_;
    config.portMapping = portMappingAllowed();
    config.lsd = config.lsd && localDiscoveryAllowed();
    config.dhtRouter = dhtRouter();
    if (config.trackerExchange) tsLog("Tracker exchange isn't available, not enabled");
    // No default extensions: only those the switches ask for.
    lt::session_params params(tsdSessionSettings(config), {});
    // A piece that failed its hash check must be fetched again, however late its last write is
    // reported (TsdOrderedDiskIo.h).
    params.disk_io_constructor = tsdSessionDiskIo();
    auto session = std::make_unique<lt::session>(std::move(params));
    if (config.peerExchange) session->add_extension(&lt::create_ut_pex_plugin);
    if (config.metadataExchange) session->add_extension(&lt::create_ut_metadata_plugin);
    session->add_extension(&lt::create_smart_ban_plugin);
    // Declared after the session it refers to, so when start() fails and both are dropped, the
    // dispatcher is destroyed first.
    auto dispatcher = std::make_unique<TsdAlertDispatcher>(*session);
    if (!dispatcher->start())
    {
      if (error) *error = "couldn't start the alert dispatcher";
      return nullptr;
    }
    // The members are set only once both parts work; a non-null session_ therefore implies a
    // dispatcher, which getStats relies on.
    session_ = std::move(session);
    dispatcher_ = std::move(dispatcher);
    startTicks_ = monotonicMs();
    return session_.get();
  }
  catch (const std::exception &e)
  {
    if (error) *error = e.what();
    return nullptr;
  }
}

// Null until getSession has succeeded.
TsdAlertDispatcher *TsdLoader::alerts()
{
  std::lock_guard<std::mutex> lock(configMutex_);
  return dispatcher_.get();
}

// The caller must hold configMutex_. Without a session the pack is dropped, which loses nothing as
// long as the setter has stored its value in config_ first, from where getSession takes it.
void TsdLoader::applyLocked(const lt::settings_pack &pack)
{
  if (session_) session_->apply_settings(pack);
}

// False, with the stats untouched, for a null pointer or before there is a session. The time
// counts from the session's creation in whole seconds, rounded down: 1999 ms give 1.
bool TsdLoader::getStats(TsdSessionStats *stats)
{
  if (!stats) return false;
  TsdAlertDispatcher *dispatcher;
  int64_t start;
  {
    std::lock_guard<std::mutex> lock(configMutex_);
    if (!session_) return false;
    dispatcher = dispatcher_.get();
    start = startTicks_;
  }
  int64_t downloaded = 0, uploaded = 0;
  // Called without the lock: it may wait up to kStatsWaitMs, and every setter and getter would
  // wait with it.
  dispatcher->payloadTotals(downloaded, uploaded, kStatsWaitMs);
  stats->payloadDownloaded = downloaded;
  stats->payloadUploaded = uploaded;
  stats->seconds = (monotonicMs() - start) / 1000;
  return true;
}

void TsdLoader::addHttpSeed(const char *url, int weight)
{
  // Weights of 0 and below have special meanings in the seed list, so they become 1 here: a caller
  // passing 0 gets an ordinary seed, not a high-band one.
  if (url) seeds_.add(url, weight <= 0 ? 1 : weight);
}

void TsdLoader::addHighBandSeed(const char *url)
{
  if (url) seeds_.add(url, TsdHttpSeeds::kHighBandWeight);
}

void TsdLoader::addLocalHttpSeed(const char *url)
{
  // The weight of -1 sorts before the ordinary ones, so getNextSeedUrl tries local seeds first.
  if (url) seeds_.add(url, TsdHttpSeeds::kLocalWeight);
}

// Only stored: a running session isn't told, so the ports must be set before getSession makes it.
void TsdLoader::setListenPorts(uint16_t first, uint16_t last)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.listenPortFirst = first;
  config_.listenPortLast = last;
}

// The kind indexes trackers_ unchecked, so callers must pass one of the TSD_TRACKERS_ constants.
// Null entries are skipped. Open projects aren't notified; the lists are read through trackers().
void TsdLoader::addTrackerList(int kind, const char *const *urls, uint32_t count)
{
  if (!urls) return;
  std::lock_guard<std::mutex> lock(configMutex_);
  for (uint32_t i = 0; i < count; ++i)
    if (urls[i]) trackers_[kind].insert(urls[i]);
}

void TsdLoader::addTrackers(const char *const *urls, uint32_t count)
{
  addTrackerList(TSD_TRACKERS_GLOBAL, urls, count);
}

void TsdLoader::addLocalTrackers(const char *const *urls, uint32_t count)
{
  addTrackerList(TSD_TRACKERS_LOCAL, urls, count);
}

void TsdLoader::addSeedTrackers(const char *const *urls, uint32_t count)
{
  addTrackerList(TSD_TRACKERS_SEED, urls, count);
}

void TsdLoader::setSpeedThresholds(uint32_t minimal, uint32_t desired)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  speedMin_ = minimal;
  speedDesired_ = desired;
}

void TsdLoader::setLowSpeedTimeout(uint32_t seconds)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  lowSpeedTimeout_ = seconds;
}

void TsdLoader::setSpeedCheckTime(uint32_t seconds)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  // 0 selects the default of 60 seconds, not a check without pause.
  speedCheckTime_ = seconds ? seconds : kDefaultSpeedCheckTime;
}

void TsdLoader::setSilentMode(bool silent)
{
  tsLog("Silent mode %s", silent ? "on" : "off");
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.silent = silent;
  // The pack is made from config_, so the new flag has to be stored before this call.
  applyLocked(tsdSilentModeSettings(config_));
}

// Only stored: a session already in silent mode gets no new settings until the next setSilentMode.
void TsdLoader::setSilentModeLimits(uint32_t downloadLimit, uint32_t connectionsLimit)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.silentDownloadLimit = downloadLimit;
  config_.silentConnectionsLimit = connectionsLimit;
}

void TsdLoader::addForcedPeer(const char *host, uint16_t port)
{
  lt::address_v4 address;
  // Resolved before any lock is taken, because a name lookup can block for long. A host without an
  // IPv4 address is dropped silently.
  if (!host || !*host || !resolveIpv4(host, address)) return;
  TsdEndpointSet peers;
  {
    std::lock_guard<std::mutex> lock(configMutex_);
    forcedPeers_.insert(TsdEndpoint(address, port));
    // Copied so that configMutex_ is released before projectsLock_ is taken; the two are never
    // held together here. Each open project then gets the whole set, not just the new peer.
    peers = forcedPeers_;
  }
  std::lock_guard<TsCriticalSection> lock(projectsLock_);
  for (auto &entry : projects_) entry.second->addForcedPeer(peers);
}

void TsdLoader::enableDht(bool enable)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.dht = enable;
  if (!session_) return;
  // The router goes into a copy, as in getSession, so config_ never holds a deployment value.
  TsdSessionConfig config = config_;
  config.dhtRouter = dhtRouter();
  applyLocked(tsdDhtSettings(config));
}

void TsdLoader::enableLsd(bool enable)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  // Stores the caller's wish even where the deployment forbids discovery; the restriction is
  // applied to the pack here and again in getSession.
  config_.lsd = enable;
  lt::settings_pack pack;
  pack.set_bool(lt::settings_pack::enable_lsd, enable && localDiscoveryAllowed());
  applyLocked(pack);
}

// Only stored: getSession adds the plugin when it makes the session, so a later change doesn't
// reach a running one. The same goes for enableMetadataExchange.
void TsdLoader::enablePeerExchange(bool enable)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.peerExchange = enable;
}

void TsdLoader::enableMetadataExchange(bool enable)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.metadataExchange = enable;
}

// Has no effect beyond a log line: getSession reports that the exchange isn't available and adds
// no plugin for it.
void TsdLoader::enableTrackerExchange(bool enable)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.trackerExchange = enable;
}

void TsdLoader::enableUtp(bool enable)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.utp = enable;
  lt::settings_pack pack;
  pack.set_bool(lt::settings_pack::enable_incoming_utp, enable);
  pack.set_bool(lt::settings_pack::enable_outgoing_utp, enable);
  applyLocked(pack);
}

// Like the other three encryption setters, it stores its field and then rebuilds the encryption
// settings from the whole config_, so the setters can be called in any order.
void TsdLoader::setForceIncomingEncryption(bool force)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.forceIncomingEncryption = force;
  applyLocked(tsdEncryptionSettings(config_));
}

void TsdLoader::setForceOutgoingEncryption(bool force)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.forceOutgoingEncryption = force;
  applyLocked(tsdEncryptionSettings(config_));
}

void TsdLoader::setEncryptionLevel(int level)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.encryptionLevel = level;
  applyLocked(tsdEncryptionSettings(config_));
}

void TsdLoader::setPreferRc4(bool prefer)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.preferRc4 = prefer;
  applyLocked(tsdEncryptionSettings(config_));
}

void TsdLoader::setDownloadLimit(uint32_t bytesPerSecond)
{
  // A megabyte is 1048576 bytes here: 2621440 is logged as 2.50 MB/sec.
  tsLog("Set download limit to %u (%.2f MB/sec)", bytesPerSecond, bytesPerSecond / 1048576.0);
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.downloadLimit = bytesPerSecond;
  // The new limit holds at once, also in silent mode, until the next setSilentMode.
  lt::settings_pack pack;
  pack.set_int(lt::settings_pack::download_rate_limit, tsdRateSetting(bytesPerSecond));
  applyLocked(pack);
}

void TsdLoader::setUploadLimit(uint32_t bytesPerSecond)
{
  tsLog("Set upload limit to %u (%.2f MB/sec)", bytesPerSecond, bytesPerSecond / 1048576.0);
  std::lock_guard<std::mutex> lock(configMutex_);
  config_.uploadLimit = bytesPerSecond;
  lt::settings_pack pack;
  pack.set_int(lt::settings_pack::upload_rate_limit, tsdRateSetting(bytesPerSecond));
  applyLocked(pack);
}

void TsdLoader::setStatsEnvironment(const char *environment)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  statsEnvironment_ = environment && *environment ? environment : kDefaultStatsEnvironment;
}

// Host and port fall back separately: a null host with port 9000 gives the deployment's host on
// port 9000, and port 0 gives 20010.
void TsdLoader::setStatsServer(const char *host, uint16_t port)
{
  std::string value = host && *host ? std::string(host) : defaultStatsHost();
  std::lock_guard<std::mutex> lock(configMutex_);
  statsHost_ = std::move(value);
  statsPort_ = port ? port : kDefaultStatsPort;
}

ITessor2DownloaderProject *TsdLoader::openProject(const char *name, const char *folder,
                                                  ITessor2DownloaderProjectCB *callback)
{
  if (!name || !*name || !folder || !*folder || !callback) return nullptr;
  if (!tsdIsPlainName(name))
  {
    tsLog("Invalid project name %s", name);
    return nullptr;
  }
  // The game's paths are made in the library's form, where '\\' separates: in a folder whose name holds
  // one, they would land in the folder of the '/' spelling.
  if (!tsSysPathFitsLibrary(folder))
  {
    tsLog("Project %s refused: its folder %s holds a backslash ('\\'), which the downloader cannot work with",
          name, folder);
    return nullptr;
  }
  // The folder is compared in the form tsSysPathInit gives it, so spellings it makes equal open
  // the same project.
  ProjectKey key{name, tsSysPathInit(folder)};
  // Held from the lookup to the insertion, so two threads opening the same game get one project.
  // The callback's wantsPolling() runs under this lock too and must not wait for a thread that
  // needs it.
  std::lock_guard<TsCriticalSection> lock(projectsLock_);
  auto it = projects_.find(key);
  if (it != projects_.end())
  {
    if (it->second->callback() != callback)
      tsLog("Project %s in %s is already open with another callback, the new one is not used", name,
            key.folder.c_str());
    return it->second.get();
  }
  storage_.queueProject(key.name);
  storage_.writeRecord(key.folder, key.name);
  std::unique_ptr<TsdProject> project =
    tsdCreateProject(*this, key.name, key.folder, callback, callback->wantsPolling());
  // Taken before the move, which empties the unique_ptr but leaves the project at its address. The
  // loader keeps ownership; the caller must not delete the result.
  TsdProject *opened = project.get();
  projects_.emplace(std::move(key), std::move(project));
  return opened;
}

// Compares addresses only and never reads through the argument, so a pointer to no open project
// simply gives null. The cast matters because the interface part of a project may lie at another
// address than the project itself.
TsdProject *TsdLoader::findOpenProject(const ITessor2DownloaderProject *project)
{
  std::lock_guard<TsCriticalSection> lock(projectsLock_);
  for (auto &entry : projects_)
    if (static_cast<const ITessor2DownloaderProject *>(entry.second.get()) == project)
      return entry.second.get();
  return nullptr;
}

std::vector<std::string> TsdLoader::trackers(int kind)
{
  if (kind < TSD_TRACKERS_GLOBAL || kind > TSD_TRACKERS_SEED) return {};
  std::lock_guard<std::mutex> lock(configMutex_);
  return std::vector<std::string>(trackers_[kind].begin(), trackers_[kind].end());
}

// The field comes by reference and is read only once the lock is held; the copy to return is made
// before the lock is released. The mutex isn't recursive, so code already holding configMutex_
// must not call this or the getters built on it.
template <class T> T TsdLoader::locked(const T &field)
{
  std::lock_guard<std::mutex> lock(configMutex_);
  return field;
}

TsdEndpointSet TsdLoader::forcedPeers()
{
  return locked(forcedPeers_);
}

uint32_t TsdLoader::speedMin()
{
  return locked(speedMin_);
}

uint32_t TsdLoader::speedDesired()
{
  return locked(speedDesired_);
}

uint32_t TsdLoader::lowSpeedTimeout()
{
  return locked(lowSpeedTimeout_);
}

uint32_t TsdLoader::speedCheckTime()
{
  return locked(speedCheckTime_);
}

std::string TsdLoader::statsEnvironment()
{
  return locked(statsEnvironment_);
}

std::string TsdLoader::statsHost()
{
  return locked(statsHost_);
}

uint16_t TsdLoader::statsPort()
{
  return locked(statsPort_);
}

// What the callers asked for, without the port mapping, discovery and router values that
// getSession puts into its own copy.
TsdSessionConfig TsdLoader::sessionConfig()
{
  return locked(config_);
}
