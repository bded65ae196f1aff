// The actions of an update job as the downloader's project reports them: one object per action the
// job waits for, the proxy the project reports to, and the last download status the caller sees.
//
// The job gives its project one ProjectCbProxy. Before it starts an action on the project it binds
// the action's object to the proxy; every project callback then reaches that object under the proxy
// lock, until the job unbinds it after the wait. Callbacks made while nothing is bound are dropped.
//
//   FastCheckCb check(updater);
//   proxy.bind(&check);
//   project->startCheck();
//   updater.waitAction(check);   // waits, unbinds, reports 100% on success
#pragma once

#include <cstdint>

#include "tessor2/base/tsCriticalSection.h"
#include "tessor2/base/tsEvent.h"
#include "gameLibs/gameResPatcher/gameResPatcher.h"
#include "tessor2/downloader/ITessor2DownloaderProject.h"

class TsUpdater;

// The downloader's last download status, handed to IUpdaterCallback::onProgress by address. Until
// the first status of the run arrives it holds zeros and an unknown time left (-1).
struct TsUpdaterState
{
  TsCriticalSection lock;
  TsdDownloadStatus status{};

  TsUpdaterState() { status.secondsLeft = -1; }
  // Copies a status under the lock.
  void store(const TsdDownloadStatus &next);
};

// The UpdaterError a downloader error code (TsdError) is reported as: UPDATER_ERROR for codes
// outside 1..8.
int tsUpdaterMapDownloaderError(int tsdError);

// One action of the job that can be waited for.
class UpdaterAction
{
public:
  explicit UpdaterAction(TsUpdater &owner) : owner_(owner) {}
  virtual ~UpdaterAction() = default;
  UpdaterAction(const UpdaterAction &) = delete;
  UpdaterAction &operator=(const UpdaterAction &) = delete;

  // Waits without a time limit until the job's stop event or done is set.
  virtual void wait();
  // Reports the percent with no download status.
  virtual void setProgress(int percent);

  // Set when the action has ended, whether it succeeded or not.
  TsEvent done;
  // Written by the callbacks under the proxy lock; read by the job after it has unbound the action.
  bool succeeded = false;
  // The last whole percent reported.
  int progress = 0;

protected:
  // Sets done unless it is set already.
  void finish();

  TsUpdater &owner_;
};

// An action that runs in the project: default handling of the project's callbacks. A project going
// idle ends the action without success unless it has ended already; an error is reported mapped
// and ends it; progress is reported when the whole percent changes; the list of files still to
// download goes to the caller. Everything else is ignored (lists handed to it are released).
class UpdaterProjectCb : public ITessor2DownloaderProjectCB, public UpdaterAction
{
public:
  explicit UpdaterProjectCb(TsUpdater &owner) : UpdaterAction(owner) {}

  void onStatus(int newStatus, int oldStatus) override;
  void onProgress(float percent) override;
  void onNetStatus(const TsdDownloadStatus *) override {}
  void onPackComplete(const char *) override {}
  void onTerminated() override {}
  void onCheckDone(ITessor2Strings *files) override;
  void onCheckOk() override {}
  void onDownloadDone() override {}
  void onUninstallDone() override {}
  void onPurifyDone() override {}
  void onError(int error) override;
  void onTorrentPause(bool) override {}
  void onFilesToDownload(ITessor2Strings *files) override;
};

// The fast check: succeeds when the project finds every file current.
class FastCheckCb final : public UpdaterProjectCb
{
public:
  using UpdaterProjectCb::UpdaterProjectCb;
  // Files found to differ: the check fails.
  void onCheckDone(ITessor2Strings *files) override;
  void onCheckOk() override;
};

// Seeding: runs until the job is stopped; reports every download status with 0 percent.
class SeedingCb final : public UpdaterProjectCb
{
public:
  using UpdaterProjectCb::UpdaterProjectCb;
  void onNetStatus(const TsdDownloadStatus *status) override;
};

// The update of the game files: stages from the project's status, progress with the download
// status, and success once the download is done. While downloading the percentage is the share of the
// wanted bytes in place, from the project's download status as the download begins (a resumed
// download starts at what an earlier run fetched) and with each status after, never going back. The
// status file is written when the download begins, after each finished pack and once the download is
// done, so that it tells a complete game from one still being fetched. With the seed option the
// project goes on seeding after the download until the job is stopped, told as the seeding stage;
// otherwise it is stopped and its going idle ends the action. With the source_wait option, a download
// that has had no source at all for that many seconds fails: the error names how long and why there
// is none (the CDN configuration's refusal), and the project is stopped. A web seed waiting for its
// next try then still gets that try: the download fails once it has failed too (or no seed waits).
class UpdateCb final : public UpdaterProjectCb
{
public:
  using UpdaterProjectCb::UpdaterProjectCb;
  void onStatus(int newStatus, int oldStatus) override;
  void onProgress(float percent) override;
  void onNetStatus(const TsdDownloadStatus *status) override;
  void onPackComplete(const char *pack) override;
  void onDownloadDone() override;
  // The downloader's report of a download that gets no data goes to the console, with why the
  // download may have no source when that is known (TsUpdater::noSourceReason).
  void onStalled(const char *report) override;
  // Reports the percent with the last download status.
  void setProgress(int percent) override;

  // The project is downloading: download statuses are reported.
  bool downloading = false;

private:
  // The share of the wanted bytes in place as the download begins, from the project's download status
  // (kept as the last status); 0 when the project tells none.
  int shareInPlace();
  // Fails the download once the status tells it has had no source for source_wait seconds and no web
  // seed waits for a try, or the one that waited then has failed its try.
  void giveUpWithoutSource(const TsdDownloadStatus &status);

  // How long a web seed's try may take past its time (a connect that hangs until it times out).
  static constexpr int kSeedTrySeconds = 30;

  bool gaveUp_ = false;      // the download failed for want of a source
  bool awaitingTry_ = false; // the bound was reached while a web seed waited for its next try
  int boundFailures_ = 0;    // the seeds' failed tries then
  int boundEndSeconds_ = 0;  // the time without a source by which that try must have failed

};

// Purify: succeeds when every unknown file has been removed.
class PurifyCb final : public UpdaterProjectCb
{
public:
  using UpdaterProjectCb::UpdaterProjectCb;
  // Files that cannot be removed: purify fails.
  void onCheckDone(ITessor2Strings *files) override;
  void onPurifyDone() override;
};

// Uninstall: succeeds once the project has removed the game and the leftovers moved aside have
// been deleted.
class UninstallCb final : public UpdaterProjectCb
{
public:
  using UpdaterProjectCb::UpdaterProjectCb;
  // Files that cannot be removed: uninstall fails.
  void onCheckDone(ITessor2Strings *files) override;
  void onUninstallDone() override;
};

// The manifest download: an action without project callbacks. The resource patcher that follows the
// download reports its progress to it, and asks it whether the job has been stopped.
class DownloadTsp final : public UpdaterAction, public IGameResPatchProgressBar
{
public:
  using UpdaterAction::UpdaterAction;
  // A patcher phase begins: the percentage starts again from 0.
  void resetProgress(int phase) override;
  // Tenths of a percent (0..1000); reported when the whole percent changes.
  void setPatchProgress(int value) override;
  // Whether the job has been stopped.
  bool isCancelled() override;
};

// The project's callback for the whole job: passes each report to the bound action.
class ProjectCbProxy final : public ITessor2DownloaderProjectCB
{
public:
  ProjectCbProxy() = default;
  ProjectCbProxy(const ProjectCbProxy &) = delete;
  ProjectCbProxy &operator=(const ProjectCbProxy &) = delete;

  // Makes action (null: none) the receiver of the following reports. Returns once no report is
  // running in the action bound before. Lists handed over while nothing is bound are released.
  //
  // The project reports an action's end first and goes idle after it. When the action bound before
  // has ended but the project has not reported idle yet, that idle status still belongs to the old
  // action: it is not passed to the new one, which would take it for its own end.
  void bind(ITessor2DownloaderProjectCB *action);

  void onStatus(int newStatus, int oldStatus) override;
  void onProgress(float percent) override;
  void onNetStatus(const TsdDownloadStatus *status) override;
  void onPackComplete(const char *pack) override;
  void onTerminated() override;
  void onCheckDone(ITessor2Strings *files) override;
  void onCheckOk() override;
  void onDownloadDone() override;
  void onUninstallDone() override;
  void onPurifyDone() override;
  void onError(int error) override;
  void onTorrentPause(bool paused) override;
  void onFilesToDownload(ITessor2Strings *files) override;
  void onStalled(const char *report) override;

private:
  // Held while a report runs in the bound action and while the action is changed.
  TsCriticalSection lock_;
  ITessor2DownloaderProjectCB *current_ = nullptr;
  // The project's status as last reported (opening a project reports idle).
  int status_ = 0;
  // The next idle status ends the action bound before, not the current one.
  bool idleOfPrevious_ = false;
};
