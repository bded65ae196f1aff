// TsUpdater: the object of one update job, made by tsUpdaterRun after the options have been read.
//
// tsUpdaterRun calls init(), then run(), and destroys the object before it returns; the job's
// worker threads (probes, downloader, HTTP requests) have ended or been stopped by then. What the
// job reads and reports goes through the process-wide objects of internal/updaterGlobals.h: the
// options, the stop event (every wait of the job also ends when it is set) and the report target.
//
// init() creates the downloader with the options' settings, opens the project of the game folder
// and creates the account session. run() then runs, one after another, what the options and the
// installed files call for: uninstall; or a version check, then the manifest download, a fast check
// of the installed files, a full update, removal of unknown files and seeding.
#pragma once

#include <memory>
#include <string>

struct TsUpdaterOptions;
struct TsUpdaterState;
class ITessor2Session;
class ITessor2Downloader;
class ITessor2DownloaderProject;
class ProjectCbProxy;
class UpdaterProjectCb;

class TsUpdater
{
public:
  explicit TsUpdater(const TsUpdaterOptions &options);
  // Forgets the project (the downloader owns it), releases the downloader, then the session.
  virtual ~TsUpdater();
  TsUpdater(const TsUpdater &) = delete;
  TsUpdater &operator=(const TsUpdater &) = delete;

  // Creates the downloader with the options' settings, opens the project of the game folder and
  // creates the account session. False when one of them is missing afterwards, or when the previous
  // manifest named by old_tsp is missing with onlychanged (reported as UPDATER_ERROR_TSP); exit code 2.
  virtual bool init();

  // The update sequence the options ask for. True when every required action succeeded (exit code
  // 0), false otherwise (exit code 4, or 3 for a stop before any action on the game's files began).
  virtual bool run();

  const TsUpdaterOptions &options() const { return options_; }
  // The project of the game folder; null before init.
  ITessor2DownloaderProject *project() const { return project_; }
  // The last download status, reported with the update's progress.
  TsUpdaterState &state() { return *state_; }

  // Writes the status file of the game's files from the project's manifest.
  virtual void saveTspStatus();
  // The status file's path; with createFolder its folder is made when missing.
  virtual std::string statusBlkPath(bool createFolder);

protected:
  // The objects a job works with. Tests give doubles here.
  virtual ITessor2Downloader *createDownloader();
  virtual ITessor2Session *createSession();

  // Downloads and installs the project's manifest (and patches the game's resources); reports its
  // own errors.
  virtual bool updateTsp();
  // Prepares the downloader for a download: trackers, seeds, peers and speed thresholds.
  virtual bool setupTsload();
  // Empties the cache folders of the options.
  virtual void clearCacheFolders();

  ITessor2Session *session() const { return session_; }
  ITessor2Downloader *downloader() const { return downloader_; }

private:
  bool uninstall();
  bool checkVersion();
  bool checkPreviousTsp();
  bool fastCheck();
  bool updateGame();
  bool purify();
  void seed();
  // The full update that follows a failed or skipped fast check, or a new manifest.
  bool fullUpdate();
  // Binds the action, starts it with start, waits for it and unbinds it.
  template <class Start> bool runAction(UpdaterProjectCb &action, Start start);
  bool waitAction(UpdaterProjectCb &action);

  const TsUpdaterOptions &options_;
  ITessor2Session *session_ = nullptr;
  ITessor2Downloader *downloader_ = nullptr;
  ITessor2DownloaderProject *project_ = nullptr;
  std::unique_ptr<ProjectCbProxy> proxy_;
  std::unique_ptr<TsUpdaterState> state_;
};

namespace updater_internal
{
// Makes the run object of a run. Tests install their own sequence this way; null restores the
// default (a plain TsUpdater). Set it while no run is active.
using TsUpdaterFactory = std::unique_ptr<TsUpdater> (*)(const TsUpdaterOptions &options);
void setUpdaterFactory(TsUpdaterFactory factory);
std::unique_ptr<TsUpdater> makeUpdater(const TsUpdaterOptions &options);
} // namespace updater_internal
