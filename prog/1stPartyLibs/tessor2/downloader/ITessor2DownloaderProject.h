// ITessor2DownloaderProject and ITessor2DownloaderProjectCB: one game folder managed by the downloader,
// and the client's callback that receives its reports.
//
// A project is opened by ITessor2Downloader::openProject and destroyed only by the downloader's
// release(). It runs one action at a time (check, download, update, seed, uninstall, purify) on its
// own thread and reports status, progress, errors and completion to the callback: directly on the
// action thread, or, when the callback wants polling, through a queue the client drains with poll().
//
//   struct Callback : ITessor2DownloaderProjectCB { ... };
//   ITessor2DownloaderProject *p = loader->openProject("game", folder, &cb);   // cb.onStatus(0, 0) already ran
//   p->enablePack("hq");
//   p->startDownload();
//
// Lists and status records handed to the client: see each operation. Texts are UTF-8 C texts.
#pragma once

#include "tessor2/base/ITessor2Strings.h"
#include "tessor2/downloader/ITessor2Tsp.h"

#include <cstdint>

// Status of a running download (getDownloadStatus, onNetStatus); copied whole.
struct TsdDownloadStatus
{
  float progress;       // 0..1: downloaded payload / bytes to fetch while downloading, else the torrent's own
  uint8_t paused;       // the torrent is paused
  int64_t torrentSize;  // all files of the torrent, padding included
  int64_t remaining;    // wanted bytes not present yet
  int64_t totalWanted;  // bytes of the wanted files
  int64_t downloaded;   // payload bytes downloaded since the torrent was added
  int64_t uploaded;     // payload bytes uploaded since the torrent was added
  int32_t peers;        // connected peers
  int32_t bittorrentPeers; // connected peers that are not HTTP seeds
  int32_t httpSeeds;    // connected web and HTTP seeds
  int32_t uploadRate;   // payload bytes per second sent to all peers
  int32_t p2pRate;      // payload bytes per second from BitTorrent peers
  int32_t httpRate;     // payload bytes per second from HTTP seeds
  int32_t secondsLeft;  // remaining / (p2pRate + httpRate); -1 without any rate
  int32_t activeTime;   // seconds the torrent has been active
  int32_t finishedTime; // seconds the torrent has been finished
  int32_t seedingTime;  // seconds the torrent has been seeding
  // Seconds the running transfer has had no source at all: no connected peer or web seed, and no
  // tracker that has answered; 0 while it has one, and while it is not transferring.
  int32_t sourcelessSeconds;
  // Seconds until a web seed of the download that failed is tried again; -1 while none waits.
  int32_t seedRetrySeconds;
  // Tries of the download's web seeds that failed (error answers, connections refused or timed out).
  int32_t seedFailures;
};

// One connected peer of a running download (ITessor2DownloaderPeers).
struct TsdPeerRecord
{
  char address[32]; // IP address text, cut to 31 characters
  int32_t port;
  int32_t downloadRate; // payload bytes per second from the peer
  int32_t uploadRate;   // payload bytes per second to the peer
  int64_t downloaded;
  int64_t uploaded;
  // Where the peer was learnt.
  uint8_t fromTracker, fromDht, fromPex, fromLsd, fromResumeData;
  // Connection flags, 0 or 1.
  uint8_t choked, remoteChoked, localConnection, queued, connecting, handshake, onParole, snubbed,
    holepunched, seed;
  int32_t failCount;
  char client[512];       // the peer's client name, cut to 511 characters
  int32_t connectionKind; // 0 BitTorrent over TCP, 1 over uTP, 2 web seed, 3 HTTP seed
  int32_t sendQuota;
  int32_t downloadRatePeak;
  int32_t rtt; // milliseconds
};

// The peers of a running download; belongs to the receiver, who releases it.
class ITessor2DownloaderPeers
{
public:
  virtual int getCount() = 0;
  // The record at index; null when index is negative or not below getCount().
  virtual const TsdPeerRecord *getPeer(int index) = 0;
  virtual void release() = 0;

protected:
  ~ITessor2DownloaderPeers() = default;
};

// The client's callback. Slots 0 to 13 are reports; the project calls them on its action thread
// (a polled project: on the thread that calls poll()), except the first onStatus(0, 0), which
// arrives on the thread that opens the project, before openProject returns.
class ITessor2DownloaderProjectCB
{
public:
  virtual void onStatus(int newStatus, int oldStatus) = 0; // TsdProjectStatus values
  virtual void onProgress(float percent) = 0;              // 0 to 100
  virtual void onNetStatus(const TsdDownloadStatus *status) = 0; // valid only during the call
  virtual void onPackComplete(const char *pack) = 0;       // "-": the files outside every pack
  virtual void onTerminated() = 0;                         // the action was stopped before it finished
  virtual void onCheckDone(ITessor2Strings *files) = 0;    // the receiver releases the list
  virtual void onCheckOk() = 0;
  virtual void onDownloadDone() = 0;
  virtual void onUninstallDone() = 0;
  virtual void onPurifyDone() = 0;
  virtual void onError(int error) = 0; // TsdError values, reported when the code changes
  virtual void onTorrentPause(bool paused) = 0;
  virtual void onFilesToDownload(ITessor2Strings *files) = 0; // the receiver releases the list
  // A download that gets no new data tells why: once when that has lasted a while, then at most once
  // per report interval while it lasts. The report is one line (also in the library log): how long no
  // data came, which sources are connected (each peer with why nothing comes from it), how many pieces
  // are missing, and which web seeds failed, with their reasons and when each is tried next. Once data
  // comes again after a report, an empty report says so.
  virtual void onStalled(const char *report) {}
  // Asked while an archive of the manifest is unpacked: null keeps the target path, otherwise the
  // returned text replaces it (the unpacker releases it).
  virtual ITessor2String *translatePath(const char *targetPath, const char *entryPath, int archiveKind)
  {
    return nullptr;
  }
  // Asked once by openProject: true makes a polled project.
  virtual bool wantsPolling() { return false; }

protected:
  ~ITessor2DownloaderProjectCB() = default;
};

class ITessor2DownloaderProject
{
public:
  virtual int getStatus() = 0; // TsdProjectStatus
  // Copies the running download's status; false for a null pointer or without a download.
  virtual bool getDownloadStatus(TsdDownloadStatus *out) = 0;
  // The running download's peers (the caller releases the list); null without a download.
  virtual ITessor2DownloaderPeers *getPeers() = 0;
  // A snapshot of the manifest (the caller releases it); null when it cannot be loaded.
  virtual ITessor2Tsp *getTsp() = 0;
  virtual const char *getTspPath() = 0;
  // Delivers one queued report of a polled project; true while more are queued. Always false for a
  // project that reports directly.
  virtual bool poll() = 0;
  // Cancels the pending action, asks the current one to stop and clears the error; does not wait.
  virtual void stop() = 0;
  // As stop, keeping the error.
  virtual void stopAction() = 0;
  virtual bool pause() = 0;
  virtual bool resume() = 0;
  virtual bool isPaused() = 0;
  virtual void startCheck() = 0;
  virtual void startDownload() = 0;
  virtual void startUpdate() = 0;
  virtual void startSeed() = 0;
  virtual void startUninstall() = 0;
  // Removes every file not in the manifest, except the named ones.
  virtual void startPurify(const char *const *keep, uint32_t count) = 0;
  virtual void setPackRequestFolder(const char *folder) = 0;
  virtual void enablePack(const char *name) = 0;
  virtual void enableAllPacks() = 0;
  virtual void setPackPriority(const char *pack, uint32_t priority) = 0;
  virtual void setOnlyChanged() = 0;
  virtual void setOnlyPacks() = 0;
  virtual void disableWin64() = 0;
  virtual void setPreviousTsp(const char *path) = 0;
  virtual void addIgnoredExe(const char *path) = 0;
  virtual void copyPacksFrom(ITessor2DownloaderProject *other) = 0;
  virtual void addNameToSetA(const char *mask) = 0; // masks of unlisted files to clean up
  virtual void addNameToSetB(const char *mask) = 0; // masks of unlisted files to keep
  virtual const char *getErrorDetail() = 0;
  // The update list beside the manifest (tsdUpdatePath) was written as the client installed this
  // manifest, over no list, before any file of the game changed: the installed files are still the
  // previous manifest's. The next update compares them with both manifests as usual instead of taking
  // the list for an update cut short (which checks every file). Applies to the next update only.
  virtual void setUpdateListFromInstall() = 0;

protected:
  ~ITessor2DownloaderProject() = default;
};
