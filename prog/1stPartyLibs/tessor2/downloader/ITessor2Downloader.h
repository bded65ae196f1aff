// ITessor2Downloader: the package downloader as its client (the game updater driver) sees it.
//
// One downloader owns the process's BitTorrent session, the HTTP seed list, the tracker lists, the
// forced peers and the shared-projects registry. The client configures it, opens one project per
// game folder and releases it at the end, which destroys every project it opened:
//
//   ITessor2Downloader *loader = tsCreateDownloader();
//   loader->addHttpSeed("http://cdn1.example/content", 1);
//   loader->setDownloadLimit(2 * 1048576);
//   ITessor2DownloaderProject *project = loader->openProject("game", "/home/u/Games/game", &callback);
//   project->startDownload();
//   ...
//   loader->release();
//
// Texts are UTF-8 C texts. A "set" operation only stores its value, unless its comment says that it
// also changes a running session; the listen ports and the extension switches take effect only when
// the session is created (by the first action that needs it). No operation throws. The client calls
// the operations from one thread; the projects' action threads use the session meanwhile.
#pragma once

#include <cstdint>

class ITessor2DownloaderProject;
class ITessor2DownloaderProjectCB;

// Totals of the session (getStats).
struct TsdSessionStats
{
  int64_t payloadDownloaded; // payload bytes downloaded by the session so far
  int64_t payloadUploaded;   // payload bytes uploaded by the session so far
  int64_t seconds;           // whole seconds since the session was created
};

class ITessor2Downloader
{
public:
  // Destroys every open project (in name, then folder order), stops the registry's loader, shuts the
  // session down (waiting for its trackers at most a second) and frees the downloader.
  virtual void release() = 0;

  // Fills stats from the session's counters. False when stats is null or no session exists yet.
  virtual bool getStats(TsdSessionStats *stats) = 0;

  // HTTP seeds shared by all projects: weight 1 and above (0 or below becomes 1), high-band seeds
  // (handed out only on request) and local HTTP peers (tried first).
  virtual void addHttpSeed(const char *url, int weight) = 0;
  virtual void addHighBandSeed(const char *url) = 0;
  virtual void addLocalHttpSeed(const char *url) = 0;

  // The range of TCP ports the session tries to listen on, from first up to last (27032 to 27042 by
  // default). Used when the session is created.
  virtual void setListenPorts(uint16_t first, uint16_t last) = 0;

  // Add each non-null URL to the global, local or seeding tracker list (sorted, no duplicates).
  virtual void addTrackers(const char *const *urls, uint32_t count) = 0;
  virtual void addLocalTrackers(const char *const *urls, uint32_t count) = 0;
  virtual void addSeedTrackers(const char *const *urls, uint32_t count) = 0;

  // Speed thresholds (bytes per second) and times (seconds) read by the projects' download actions.
  virtual void setSpeedThresholds(uint32_t minimal, uint32_t desired) = 0;
  virtual void setLowSpeedTimeout(uint32_t seconds) = 0;
  // 0 stores 60.
  virtual void setSpeedCheckTime(uint32_t seconds) = 0;

  // Logs "Silent mode on" or "Silent mode off". Silent mode uses the silent download limit (the
  // normal one while that is 0), the silent connection limit and no uTP; leaving it restores the
  // normal limits, 50 connections and the uTP switch. Applied at once to a running session.
  virtual void setSilentMode(bool silent) = 0;
  virtual void setSilentModeLimits(uint32_t downloadLimit, uint32_t connectionsLimit) = 0;

  // Resolves the host to its first IPv4 address and adds the endpoint to the forced peers, which
  // are then handed to every open project (its running download connects to them). An unresolvable
  // host changes nothing.
  virtual void addForcedPeer(const char *host, uint16_t port) = 0;

  // DHT (with its bootstrap router) and local service discovery; applied at once to a running
  // session.
  virtual void enableDht(bool enable) = 0;
  virtual void enableLsd(bool enable) = 0;
  // Extensions, used when the session is created. Tracker exchange is not available in this
  // BitTorrent library: enabling it only logs that at creation.
  virtual void enablePeerExchange(bool enable) = 0;
  virtual void enableMetadataExchange(bool enable) = 0;
  virtual void enableTrackerExchange(bool enable) = 0;
  // Incoming and outgoing uTP; applied at once to a running session, also in silent mode.
  virtual void enableUtp(bool enable) = 0;

  // Protocol encryption, applied at once to a running session: a forced policy refuses plaintext
  // connections, otherwise encryption is only offered; the allowed level is 1 plaintext, 2 RC4,
  // 3 both.
  virtual void setForceIncomingEncryption(bool force) = 0;
  virtual void setForceOutgoingEncryption(bool force) = 0;
  virtual void setEncryptionLevel(int level) = 0;
  virtual void setPreferRc4(bool prefer) = 0;

  // Rate limits in bytes per second, 0 for none. Log "Set download limit to %u (%.2f MB/sec)" or
  // "Set upload limit to %u (%.2f MB/sec)"; applied at once to a running session (the download
  // limit also in silent mode, until the next setSilentMode).
  virtual void setDownloadLimit(uint32_t bytesPerSecond) = 0;
  virtual void setUploadLimit(uint32_t bytesPerSecond) = 0;

  // Statistics destination read by the download plug-ins. A null or empty environment stores
  // "production"; a null or empty host stores the deployment's statsd host, port 0 stores 20010.
  virtual void setStatsEnvironment(const char *environment) = 0;
  virtual void setStatsServer(const char *host, uint16_t port) = 0;

  // The project of the game folder: the one already open for the same name and folder (a folder is a
  // system path, compared byte for byte after its trailing '/'; a different callback is then logged and
  // not used), or a new one that reports to the callback. Null when the name or folder is null or
  // empty, the callback is null, the name is not a plain file name (no separator, not "." or ".."),
  // or the folder's path holds a '\\' ("Project %s refused: its folder %s holds a backslash ..."; the
  // game's paths would be made in the folder of the '/' spelling). The project belongs
  // to the downloader and lives until release().
  virtual ITessor2DownloaderProject *openProject(const char *name, const char *folder,
                                                 ITessor2DownloaderProjectCB *callback) = 0;

protected:
  ~ITessor2Downloader() = default;
};

// A new downloader with the default settings; null when it cannot be allocated.
ITessor2Downloader *tsCreateDownloader();
