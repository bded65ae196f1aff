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
#include <mutex>
#include <string>

struct TsUpdaterOptions;
struct TsUpdaterState;
class ITessor2Session;
class ITessor2Downloader;
class ITessor2DownloaderProject;
class ProjectCbProxy;
class TsUpdaterCacheFolders;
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
  // 0), false otherwise (exit code 4, also when a stop ended it).
  // A version check without an answer (no answer, refused, an error status) leaves open whether a
  // newer version exists: the installed files are checked (and repaired from the installed manifest)
  // all the same, without seeding, and the run then fails with UPDATER_ERROR_HTTP, naming the package
  // master and why, unless it reported an error of its own or a manifest downloaded later in the run
  // told the version after all.
  virtual bool run();

  // Whether the job seeds once the game's files are current: the seed option, unless the version
  // check of the run failed (the run fails then, and seeding would tell the caller it was done).
  bool seeds() const;

  // Set when run() succeeded with the game's files as its manifest wants them but a version was
  // published meanwhile (clear on, found by the check after the update): the job starts over,
  // tsUpdaterRun running a new run object with the same options, which installs that version and
  // purifies then. Only while allowRestart() lets it; otherwise the sequence goes on to purify.
  virtual bool restartAsked() const { return restartAsked_; }
  // Whether run() may ask for a restart (it may unless told otherwise). Call before run().
  void allowRestart(bool allowed) { restartAllowed_ = allowed; }

  const TsUpdaterOptions &options() const { return options_; }
  // The project of the game folder; null before init.
  ITessor2DownloaderProject *project() const { return project_; }
  // The last download status, reported with the update's progress.
  TsUpdaterState &state() { return *state_; }

  // Why the download may find no source (the CDN configuration's refusal in words); empty when
  // nothing is known. Any thread.
  std::string noSourceReason() const;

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
  // Empties the cache folders of the options, as they were when this object was made.
  virtual void clearCacheFolders();
  // Keeps why the download may find no source (empty: nothing known) and tells the report target
  // (IUpdaterCallback::onNoSourceReason). setupTsload calls it.
  void setNoSourceReason(const std::string &reason);

  ITessor2Session *session() const { return session_; }
  ITessor2Downloader *downloader() const { return downloader_; }

private:
  bool uninstall();
  // What run() does once it has ruled out an uninstall.
  bool sequence();
  // True when the package service knows a newer version. A failed check answers false and keeps why
  // in versionFailure_; one that got its answer clears it.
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
  // The cache folders, held from the job's start: a clean-up empties them and nothing their paths
  // lead to later.
  std::unique_ptr<TsUpdaterCacheFolders> cacheFolders_;
  // Why the last version check of the run got no answer: "the version check at the package master
  // HOST failed: REASON", or "no installed manifest PATH"; empty while the version is known.
  std::string versionFailure_;
  bool restartAllowed_ = true;
  bool restartAsked_ = false;
  mutable std::mutex noSourceLock_;
  std::string noSourceReason_; // guarded by noSourceLock_
};

namespace updater_internal
{
// Makes the run object of a run. Tests install their own sequence this way; null restores the
// default (a plain TsUpdater). Set it while no run is active.
using TsUpdaterFactory = std::unique_ptr<TsUpdater> (*)(const TsUpdaterOptions &options);
void setUpdaterFactory(TsUpdaterFactory factory);
std::unique_ptr<TsUpdater> makeUpdater(const TsUpdaterOptions &options);
} // namespace updater_internal
