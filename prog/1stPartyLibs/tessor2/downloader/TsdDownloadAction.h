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

#include "tessor2/downloader/TsdAlertDispatcher.h"
#include "tessor2/downloader/TsdProjectAction.h"
#include "tessor2/downloader/tsdTypes.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TsdStorage;

class TsdProject::Download : public TsdProject::Action
{
public:
  Download(TsdProject &project, TsdStorage *storage);
  // The actions built on the download (update, seed, uninstall) under their own names.
  Download(TsdProject &project, TsdStorage *storage, std::string name);
  ~Download() override;

  void *cast(int typeId) override;

  // The base preparation, then the torrent information built from the manifest bytes.
  bool init() override;
  void run() override;

  void addForcedPeer(const TsdEndpointSet &peers) override;
  void pause() override;
  void resume() override;
  bool isPaused() override;
  bool copyDownloadStatus(TsdDownloadStatus &out) override;
  bool processEntry(zip_file *entry, const std::string &target, const struct zip_stat &info,
                    int archiveKind) override;
  // Removes the torrent from the session (saving its resume data while it downloads), then reports
  // the stop.
  void onStopped() override;

  // Sets the project's error (a metric goes with it once the statistics plug-in is attached).
  void reportError(int code);
  // Deletes the resume file; "Obsolete resume info has been removed" when log is set.
  void removeResumeFile(bool log);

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

  // The torrent information init built (valid after a successful init).
  const lt::torrent_info &torrentInfo() const { return *torrentInfo_; }
  // Per torrent file: its path inside the game folder.
  const std::vector<std::string> &relativePaths() const { return relativePaths_; }

private:
  bool addTorrent();
  void drainAlerts();
  void onAlert(const TsdAlert &alert);
  void onState(int state);
  void onFileError(const TsdAlert &alert);
  void onCacheFlushed();
  void flushCache();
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
  int toManifestIndex(lt::file_index_t file) const;
  std::string resumePath() const;

  TsdStorage *storage_;
  std::shared_ptr<lt::torrent_info> torrentInfo_;
  std::vector<std::string> relativePaths_; // per torrent file: its path inside the game folder
  lt::torrent_handle handle_;
  std::shared_ptr<TsdAlertQueue> alerts_;
  std::vector<std::string> takenSeeds_; // HTTP seeds handed to this torrent, returned when it is removed

  bool finishHandled_ = false;
  bool downloadingSeen_ = false;
  bool complete_ = false;
  bool awaitingResume_ = false;
  int64_t bytesToDownload_ = 0;
  int64_t downloadedAtStart_ = 0;

  std::mutex statusLock_;
  TsdDownloadStatus status_{};

  TsEvent resumeSaved_;
  TsEvent removed_;
  TsEvent pauseDone_;
  TsEvent pauseRequest_;
  TsEvent resumed_;
  int unpackError_ = TSD_ERROR_UNZIP;
  bool seed_ = false;
};
