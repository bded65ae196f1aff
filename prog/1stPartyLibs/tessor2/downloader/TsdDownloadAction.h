// TsdProject::Download ("Files download"): brings the game folder to its manifest over BitTorrent.
//
// The action adds the manifest's torrent to the downloader's session with the game folder as save
// path, lets the session check what is installed and fetch the rest from forced peers, trackers and
// HTTP seeds, follows the torrent through its states (preparing, checking, downloading, finished,
// seeding), runs the finishing steps once the data is on disk (file times, archives, pack version
// files) and keeps seeding until it is stopped. A stop saves the torrent's resume data beside the
// manifest (".resume"), so the next start does not hash the installed files again.
//
//   project.queueAction(std::make_unique<TsdProject::Download>(project, loader.storage()));
#pragma once

#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/TsdAlertDispatcher.h"
#include "tessor2/downloader/TsdProjectAction.h"
#include "tessor2/downloader/TsdStallReport.h"
#include "tessor2/downloader/tsdTypes.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class TsdStorage;

class TsdProject::Download : public TsdProject::Action
{
public:
  class PeerBalancer; // TsdPeerBalancer.h
  class Stats;        // TsdStatistics.h

  Download(TsdProject &project, TsdStorage *storage);
  // The actions built on the download (update, seed, uninstall) under their own names.
  Download(TsdProject &project, TsdStorage *storage, std::string name);
  ~Download() override;

  void *cast(int typeId) override;

  // The base preparation, then the torrent information built from the manifest bytes. False, for the
  // project's manifest error, when the manifest cannot be read or names no project or version, when
  // the torrent parser refuses it ("LT error: %s" with the parser's message), or when the torrent would
  // lay out other files than the manifest lists.
  bool init() override;
  void run() override;

  void addForcedPeer(const TsdEndpointSet &peers) override;
  void pause() override;
  void resume() override;
  bool isPaused() override;
  // Applies the priority (above 7 taken as 7) to the pack's files of the running torrent; "-" stands
  // for the files outside every pack and is left alone when only packs are wanted.
  void setPackPriority(const char *pack, uint32_t priority) override;
  bool copyDownloadStatus(TsdDownloadStatus &out) override;
  // The torrent's connected peers, one record each; null before the torrent is added.
  ITessor2DownloaderPeers *makePeers() override;
  bool processEntry(zip_file *entry, const std::string &target, const struct zip_stat &info,
                    int archiveKind) override;
  // Makes the archive's folder, or records it while the clean-up collects the archives' entries.
  bool processFolderEntry(const std::string &target) override;
  // Removes the torrent from the session (saving its resume data while it downloads), then reports
  // the stop.
  void onStopped() override;

  // Sets the project's error; once the statistics plug-in is attached, its metric goes with it.
  void reportError(int code);
  // stopRunningExecutables, reporting its failure: a game folder whose programs the folder guard does
  // not let it stop as the error TSD_ERROR_UNKNOWN with the refusal as the error detail (nothing runs
  // that could not be stopped), any other failure as TSD_ERROR_RUNNING. True when the programs stopped.
  bool stopProgramsOrReport();
  // Deletes the resume file; "Obsolete resume info has been removed" when log is set.
  void removeResumeFile(bool log);

  // Fills the game folder from other installed folders of the project before the torrent is added:
  // every wanted file that is missing or out of date is copied when another folder holds it
  // (copyFileFromOtherProject); unwanted files are marked so. Reports status 3 (copying) and progress
  // once the first file is copied.
  void copyFromOtherProjects();
  // Copies the manifest file from another installed folder to target unless the target is up to date
  // (size and time): "Copied %s to %s". The copy replaces the target only when its SHA-1 is the
  // manifest's; otherwise the target stays as it was and the file is left to the download. The first
  // copy of a pass (copying clear) sets copying and the project's status 3. True when it copied.
  bool copyFileFromOtherProject(size_t index, const std::string &target, bool &copying);

protected:
  // Fills params from the resume file when it is usable (same torrent, same file selection). False
  // when there is none or it cannot be used; an unusable file is deleted so the session rechecks.
  virtual bool loadResumeData(lt::add_torrent_params &params);
  // The previous state of the synthetic state change made after the torrent is resumed.
  virtual int resumeFromState() const { return 1; }

  // Seeding what is installed (forced seeding): the programs in the game folder keep running, file
  // completions are not reported and the torrent only moves the status to finished and seeding. The
  // session clears it when it refuses the resume data, and the action then downloads.
  void setSeedFlag() { seed_ = true; }
  bool seedFlag() const { return seed_; }

  // A state change of the torrent (lt::torrent_status::state_t), from an alert or made up: moves the
  // project's status on and starts the finishing steps once the transfer ends. A "downloading" state
  // that arrives after the transfer ended is stale and ignored.
  void onState(int state);

  // Called at each status refresh (once a second). A finished torrent that the project still shows as
  // downloading for more than five refreshes (its state change was lost) counts "error.finish" and is
  // moved on to finished and seeding.
  void checkFinishStuck(const lt::torrent_status &st);

  // Called at each status refresh. While the torrent downloads and no new verified data comes, says
  // why (TsdStallReport), naming each web seed that failed with when it is tried next: the report goes
  // to the library log and to the client (onStalled); data that comes again after a report is logged
  // and told to the client as an empty report. Also counts how long the download has had no source
  // at all, which the download status tells (sourcelessSeconds).
  void checkStall(const lt::torrent_status &st);
  // Called at each status refresh. The session follows a web seed's redirect only for the file that
  // was asked for: the target's origin becomes a web seed of its own (a URL without a trailing '/')
  // that serves the redirected files alone; it is dropped while it holds no whole piece, and a piece
  // that spans files may never come. Once the session has connected to such a target (its address
  // rules let it through), the target's origin with the path of each web seed of the download is
  // added as a web seed of every file ("Web seed redirected to %s, which now serves every file at
  // %s").
  void followSeedRedirects();

  // The torrent information init built (valid after a successful init).
  const lt::torrent_info &torrentInfo() const { return *torrentInfo_; }
  // Per torrent file: its path inside the game folder.
  const std::vector<std::string> &relativePaths() const { return relativePaths_; }

private:
  // torrentInfo_ from the manifest bytes; false, logged, when the parser refuses them.
  bool makeTorrentInfo(const std::vector<uint8_t> &bytes);
  // True when the torrent's files (pad files aside) are the manifest's, in order, at the same paths
  // and of the same sizes; otherwise logs the first difference and drops torrentInfo_.
  bool torrentMatchesManifest();
  // Gives every torrent file its owner's write permission back (tsdClearReadOnly).
  void clearReadOnly();
  // Whether the game folder and the folder of every existing torrent file are writable.
  bool checkWritePermissions();
  // The wanted files not on disk yet ("Update file %s", their state pending), stored as the update
  // list and handed to the client; files already complete are reported complete. Runs when the torrent
  // starts downloading.
  void announceFilesToDownload();
  // The files announceFilesToDownload lists; false when the action was stopped meanwhile.
  bool listFilesToDownload(std::vector<std::string> &files);
  // The clean-up after the download: files that neither the manifest nor its archives list are moved
  // aside when the project's clean masks name them.
  void cleanUnlistedFiles();
  // Adds the downloader's tracker list of the kind (TSD_TRACKERS_*) to the torrent.
  void addTrackers(int kind);
  bool addTorrent();
  // Attaches the statistics and peer balancer plug-ins to the torrent.
  void attachPlugins(const std::string &version);
  void drainAlerts();
  void onAlert(const TsdAlert &alert);
  void onFileError(const TsdAlert &alert);
  void onCacheFlushed();
  void flushCache();
  // A file of the torrent is on disk (checked: found by the session's check, not downloaded). Marks
  // its manifest record complete and collects the packs this completes for their finishing steps.
  void onFileComplete(lt::file_index_t file, bool checked);
  // onFileComplete for the file of manifest index m (-1: none, ignored).
  void markFileComplete(int m, bool checked);
  // True when every piece of every file of the pack is on disk; resumes where the last call stopped.
  bool packComplete(const std::string &pack);
  // The manifest indexes of the pack's files; "-": the files outside every pack.
  const std::vector<int32_t> &packFiles(const std::string &pack);
  // File times, archives and the version file of a completed pack.
  bool packFinalSteps(const std::string &pack);
  void onLockedFile(const std::string &path);
  bool torrentFinalSteps();
  bool postDownloadSteps();
  bool setManifestFileTime(size_t index, const std::string &path);
  bool unpackWantedArchive(size_t index, const std::string &path);
  void writeVersionFiles();
  void pauseTorrent(bool wait);
  void saveResumeData(bool wait);
  void removeTorrent();
  // Drains alerts until the event is set; false after limitMs (negative: no limit).
  bool waitEvent(TsEvent &event, int limitMs);
  void updateStatus(const lt::torrent_status &st);
  // The torrent's peer balancer; null before it is attached. Any thread.
  std::shared_ptr<PeerBalancer> balancer() const;
  // By seed URL, the clock time ("14:05:12") at which a failed web seed is tried next.
  std::map<std::string, std::string> seedNextTries() const;
  // The manifest index of a torrent file; -1 for an index outside the torrent or a pad file.
  int toManifestIndex(lt::file_index_t file) const;
  // The handle as other threads see it (pause, status, priorities come from the client's thread).
  lt::torrent_handle handle() const;
  void setHandle(const lt::torrent_handle &h);
  std::string resumePath() const;

  TsdStorage *storage_;
  std::shared_ptr<lt::torrent_info> torrentInfo_;
  std::vector<std::string> relativePaths_; // per torrent file: its path inside the game folder
  std::vector<int32_t> torrentToManifest_; // per torrent file: its manifest index, -1 for pad files
  std::vector<int32_t> manifestToTorrent_; // per manifest file: its torrent index
  lt::torrent_handle handle_;              // written on the action thread under handleLock_
  mutable std::mutex handleLock_;
  std::shared_ptr<TsdAlertQueue> alerts_;
  std::vector<std::string> takenSeeds_; // HTTP seeds handed to this torrent, returned when it is removed
  std::shared_ptr<Stats> stats_;        // the torrent's statistics plug-in, once attached
  std::shared_ptr<PeerBalancer> balancer_; // the torrent's peer balancer, once attached; under handleLock_

  bool finishHandled_ = false;
  bool downloadingSeen_ = false;
  bool complete_ = false;
  bool awaitingResume_ = false;
  bool globalTrackersAdded_ = false;
  bool fileErrorSeen_ = false; // a storage error: what the session holds as written may not be on disk
  std::atomic<int64_t> bytesToDownload_{0};
  std::atomic<int64_t> downloadedAtStart_{0};
  int finishCounter_ = 0;

  // Packs: done (finishing steps run), complete and waiting for a cache flush, and complete while a
  // flush for earlier packs was outstanding. "-" is the files outside every pack.
  TsdNameSet donePacks_;
  TsdNameSet finishingPacks_;
  TsdNameSet packsDuringFlush_;
  // How far each pack is known to be on disk: files before file are complete, and so are the pieces
  // of that file before piece. Pieces stay on disk once had, so a check never looks back.
  struct PackCursor
  {
    std::vector<int32_t> files; // manifest indexes
    size_t file = 0;
    int piece = -1;
  };
  std::map<std::string, PackCursor, TsdNameLess> packCursors_;

  std::mutex statusLock_;
  TsdDownloadStatus status_{};
  TsdStallReport stall_;
  // How long the transfer has had no source, as checkStall last saw it; read by updateStatus, which
  // other threads call too.
  std::atomic<int32_t> sourcelessSeconds_{0};
  std::set<std::string> followedRedirects_; // redirect targets added as web seeds of every file

  TsEvent resumeSaved_;
  TsEvent removed_;
  TsEvent pauseDone_;
  TsEvent pauseRequest_;
  TsEvent resumed_;
  int unpackError_ = TSD_ERROR_UNZIP;
  // While the clean-up collects the entries of the manifest's archives: the set processEntry fills.
  TsPathSet *collectedEntries_ = nullptr;
  bool seed_ = false;
};
