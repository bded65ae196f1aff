#include "updater/internal/updaterActions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdTypes.h"
#include "updater/TsUpdater.h"
#include "updater/internal/runEnd.h"
#include "updater/internal/updaterGlobals.h"
#include "updater/internal/writeFailure.h"
#include "updater/tsUpdater.h"

namespace
{
using Lock = std::lock_guard<TsCriticalSection>;

// The detail of a downloader error: for a file the game folder could not take (a refused write, a
// full disk, another failure of the disk) what could not be written and why; any other detail as the
// downloader gave it. The reason of a refused write and of a full disk is the one the downloader
// sorted the failure by; the folder that refuses files is found out (tsUpdaterWriteFailure).
std::string writeFailureDetail(const std::string &folder, int error, const std::string &detail)
{
  int reason;
  switch (error)
  {
  case UPDATER_ERROR_FILE_ACCESS:
    reason = EACCES;
    break;
  case UPDATER_ERROR_DISK_SPACE:
    reason = ENOSPC;
    break;
  case UPDATER_ERROR_DISK:
    reason = 0;
    break;
  default:
    return detail;
  }
  // One file only: a list (an archive's files) stays a list.
  if (detail.empty() || detail.find('\n') != std::string::npos) return detail;
  const std::string file = detail[0] == '/' ? detail : tsPathJoin(folder, detail);
  return tsUpdaterWriteFailure(file, reason);
}

// The share of the wanted bytes that are in place, in whole percent; -1 for a status that tells none
// (the empty record from before the downloader's first status).
int wantedShare(const TsdDownloadStatus &status)
{
  if (status.totalWanted <= 0) return -1;
  const int64_t present = std::clamp<int64_t>(status.totalWanted - status.remaining, 0, status.totalWanted);
  return static_cast<int>(present * 100 / status.totalWanted);
}

// Prints "header" with the list's count, then, verbose, every name; releases the list.
void printList(const TsUpdaterOptions &options, ITessor2Strings *files, const char *header)
{
  const uint32_t count = files ? files->count() : 0;
  tsUpdaterPrintLine(header, static_cast<int>(count));
  if (options.verbose)
    for (uint32_t i = 0; i < count; i++)
      if (const char *name = files->get(i)) tsUpdaterPrintLine("%s", name);
  if (files) files->release();
}
} // namespace

void TsUpdaterState::store(const TsdDownloadStatus &next)
{
  Lock g(lock);
  status = next;
}

int tsUpdaterMapDownloaderError(int tsdError)
{
  static constexpr struct
  {
    int from, to;
  } kMap[] = {
      {TSD_ERROR_ACCESS, UPDATER_ERROR_FILE_ACCESS},  {TSD_ERROR_SPACE, UPDATER_ERROR_DISK_SPACE},
      {TSD_ERROR_RUNNING, UPDATER_ERROR_EXE_RUNNING}, {TSD_ERROR_TSP, UPDATER_ERROR_TSP},
      {TSD_ERROR_DISK, UPDATER_ERROR_DISK},           {TSD_ERROR_UNZIP, UPDATER_ERROR_ZIP},
      {TSD_ERROR_LOCKED, UPDATER_ERROR_LOCK},         {TSD_ERROR_NETWORK, UPDATER_ERROR_NETWORK},
  };
  for (const auto &m : kMap)
    if (m.from == tsdError) return m.to;
  return UPDATER_ERROR;
}

// UpdaterAction

void UpdaterAction::wait()
{
  TsEvent *const events[] = {&updaterStopEvent, &done};
  TsEvent::waitAny(events, 2, -1);
}

void UpdaterAction::setProgress(int percent)
{
  updaterCallback.onProgress(percent, nullptr);
}

void UpdaterAction::finish()
{
  if (!done.isSet()) done.set();
}

// UpdaterProjectCb

void UpdaterProjectCb::onStatus(int newStatus, int)
{
  if (newStatus == TSD_STATUS_IDLE) finish();
}

void UpdaterProjectCb::onProgress(float percent)
{
  // A value outside 0..100 (or not a number) from the project is held to the range.
  const int p = std::isnan(percent) || percent < 0 ? 0 : percent > 100 ? 100 : static_cast<int>(percent);
  if (p == progress) return;
  progress = p;
  setProgress(p);
}

void UpdaterProjectCb::onCheckDone(ITessor2Strings *files)
{
  if (files) files->release();
}

void UpdaterProjectCb::onError(int error)
{
  ITessor2DownloaderProject *project = owner_.project();
  const int mapped = tsUpdaterMapDownloaderError(error);
  const char *given = project ? project->getErrorDetail() : nullptr;
  const std::string detail = writeFailureDetail(owner_.options().folder, mapped, given ? given : "");
  const char *told = detail.empty() && !given ? nullptr : detail.c_str();
  updater_internal::reportError(mapped, told, "\nAn error occured: " + tsUpdaterErrorReason(mapped, told));
  finish();
}

void UpdaterProjectCb::onFilesToDownload(ITessor2Strings *files)
{
  updaterCallback.onFilesToDownload(files);
}

// FastCheckCb

void FastCheckCb::onCheckDone(ITessor2Strings *files)
{
  owner_.saveTspStatus();
  printList(owner_.options(), files, "\nFound %d update candidates");
  finish();
}

void FastCheckCb::onCheckOk()
{
  owner_.saveTspStatus();
  succeeded = true;
  finish();
}

// SeedingCb

void SeedingCb::onNetStatus(const TsdDownloadStatus *status)
{
  TsUpdaterState &state = owner_.state();
  if (status) state.store(*status);
  Lock g(state.lock);
  updaterCallback.onProgress(0, &state.status);
}

// UpdateCb

void UpdateCb::onStatus(int newStatus, int oldStatus)
{
  tsLog("Project state changed from %d to %d", oldStatus, newStatus);
  downloading = false;
  if (newStatus == TSD_STATUS_IDLE)
  {
    progress = 0;
    // A finished download stays successful.
    finish();
    return;
  }
  if (oldStatus == TSD_STATUS_CHECKING || oldStatus == TSD_STATUS_COPYING)
  {
    progress = 100;
    setProgress(100);
    tsUpdaterConsole("\n");
  }
  int stage = -1;
  switch (newStatus)
  {
  case TSD_STATUS_CHECKING:
    stage = UPDATER_CHECKING;
    break;
  case TSD_STATUS_COPYING:
    // Copying files from other installed folders of the game: a stage of its own, so that its
    // progress is not taken for the stage before it.
    stage = UPDATER_COPYING;
    break;
  case TSD_STATUS_DOWNLOADING:
    owner_.saveTspStatus();
    downloading = true;
    stage = UPDATER_DOWNLOADING;
    break;
  case TSD_STATUS_SEEDING:
    // Only a job that seeds tells of it (the launcher takes the seeding stage for the end of the run);
    // otherwise the project passes through seeding on its way to the stop the finished download asked for.
    if (owner_.seeds()) stage = UPDATER_SEEDING;
    break;
  default:
    break;
  }
  if (stage >= 0)
  {
    // A new stage counts from 0, the download from the share of the game already in place: a download
    // resumed after an earlier run goes on from where that one stopped.
    progress = stage == UPDATER_DOWNLOADING ? shareInPlace() : 0;
    updaterCallback.onStage(stage);
    setProgress(progress);
  }
  else if (oldStatus == TSD_STATUS_DOWNLOADING && newStatus == TSD_STATUS_FINISHED)
  {
    // The transfer is complete. A status without a stage of its own (preparing, finished) goes on
    // in the stage before it, whose percentage must not start again from 0.
    progress = 100;
    setProgress(100);
  }
}

void UpdateCb::onNetStatus(const TsdDownloadStatus *status)
{
  if (!downloading) return;
  if (status)
  {
    owner_.state().store(*status);
    // Never back within the download: a piece that failed its hash check is fetched again.
    progress = std::max(progress, wantedShare(*status));
  }
  setProgress(progress);
  if (status) giveUpWithoutSource(*status);
}

void UpdateCb::giveUpWithoutSource(const TsdDownloadStatus &status)
{
  const int limit = owner_.options().source_wait;
  if (limit <= 0 || gaveUp_) return;
  if (status.sourcelessSeconds < limit)
  {
    awaitingTry_ = false;
    return;
  }
  // A web seed that waits for its next try is a source still to be tried: the bound gives it that one
  // try. The wait ends once that try has failed, or when it has not come in time; a source ends it
  // the other way.
  if (!awaitingTry_ && status.seedRetrySeconds >= 0)
  {
    awaitingTry_ = true;
    boundFailures_ = status.seedFailures;
    boundEndSeconds_ = status.sourcelessSeconds + status.seedRetrySeconds + kSeedTrySeconds;
    tsLog("No source for %d s; waiting for the web seed tried again in %d s", status.sourcelessSeconds,
          status.seedRetrySeconds);
    return;
  }
  if (awaitingTry_ && status.seedFailures == boundFailures_ && status.sourcelessSeconds < boundEndSeconds_)
    return;
  gaveUp_ = true;
  std::string why = "the download has had no source (no peer, no web seed, no tracker answer) for " +
                    std::to_string(status.sourcelessSeconds) + " s";
  if (const std::string reason = owner_.noSourceReason(); !reason.empty()) why += ": " + reason;
  updater_internal::reportError(UPDATER_ERROR, why.c_str(),
                                "\nAn error occured: " + tsUpdaterErrorReason(UPDATER_ERROR, why.c_str()));
  // The download stops where it is: the list of files still to fetch stays, and the game unfinished.
  if (ITessor2DownloaderProject *project = owner_.project()) project->stop();
}

void UpdateCb::onProgress(float percent)
{
  // While downloading the project counts the bytes of this run alone; the share in place comes with
  // each download status instead (onNetStatus).
  if (!downloading) UpdaterProjectCb::onProgress(percent);
}

int UpdateCb::shareInPlace()
{
  TsdDownloadStatus status{};
  ITessor2DownloaderProject *project = owner_.project();
  if (!project || !project->getDownloadStatus(&status)) return 0;
  owner_.state().store(status);
  return std::max(wantedShare(status), 0);
}

void UpdateCb::onStalled(const char *report)
{
  // The downloader has logged it; the console gets it too, and the caller, since a download that
  // waits must say why. An empty report (data comes again) only clears what the caller shows.
  if (!report || !*report)
  {
    updaterCallback.onStalled("");
    return;
  }
  std::string line = report;
  if (const std::string reason = owner_.noSourceReason(); !reason.empty()) line += "; " + reason;
  tsUpdaterConsole((line + "\n").c_str());
  updaterCallback.onStalled(line.c_str());
}

void UpdateCb::onPackComplete(const char *)
{
  owner_.saveTspStatus();
}

void UpdateCb::onDownloadDone()
{
  tsLog("Download complete");
  // Every file is complete now; the file written when the download began still lists them as
  // wanted, and a launcher reading it would take the game for one still being fetched.
  owner_.saveTspStatus();
  succeeded = true;
  if (owner_.seeds())
    tsLog("Will seed after download");
  else if (ITessor2DownloaderProject *project = owner_.project())
    project->stop();
}

void UpdateCb::setProgress(int percent)
{
  TsUpdaterState &state = owner_.state();
  Lock g(state.lock);
  updaterCallback.onProgress(percent, &state.status);
}

// PurifyCb and UninstallCb

void PurifyCb::onCheckDone(ITessor2Strings *files)
{
  printList(owner_.options(), files, "\n%d files won't be removed");
  finish();
}

void PurifyCb::onPurifyDone()
{
  tsLog("Purify complete");
  succeeded = true;
  finish();
}

void UninstallCb::onCheckDone(ITessor2Strings *files)
{
  printList(owner_.options(), files, "\n%d files won't be removed");
  finish();
}

void UninstallCb::onUninstallDone()
{
  const std::string &folder = owner_.options().folder;
  tsdRemoveObsolete(folder, &updaterStopEvent);
  if (updaterStopEvent.isSet())
  {
    finish();
    return;
  }
  const std::string obsolete = tsPathJoin(folder, ".obsolete");
  if (tsIsFolder(obsolete) && !tsRemoveFolder(obsolete)) tsLog("Couldn't remove folder %s", obsolete.c_str());
  tsLog("Uninstall complete");
  succeeded = true;
  finish();
}

// DownloadTsp

void DownloadTsp::resetProgress(int)
{
  progress = 0;
  setProgress(0);
}

void DownloadTsp::setPatchProgress(int value)
{
  const int p = value < 0 ? 0 : value > 1000 ? 100 : value / 10;
  if (p == progress) return;
  progress = p;
  setProgress(p);
}

bool DownloadTsp::isCancelled()
{
  return updaterStopEvent.isSet();
}

// ProjectCbProxy

void ProjectCbProxy::bind(ITessor2DownloaderProjectCB *action)
{
  Lock g(lock_);
  current_ = action;
  idleOfPrevious_ = action && status_ != TSD_STATUS_IDLE;
}

void ProjectCbProxy::onStatus(int newStatus, int oldStatus)
{
  Lock g(lock_);
  status_ = newStatus;
  if (idleOfPrevious_)
  {
    idleOfPrevious_ = false;
    if (newStatus == TSD_STATUS_IDLE) return;
  }
  if (current_) current_->onStatus(newStatus, oldStatus);
}

#define VN_FORWARD(call)                                                                                     \
  Lock g(lock_);                                                                                             \
  if (current_) current_->call

void ProjectCbProxy::onProgress(float percent)
{
  VN_FORWARD(onProgress(percent));
}
void ProjectCbProxy::onNetStatus(const TsdDownloadStatus *status)
{
  VN_FORWARD(onNetStatus(status));
}
void ProjectCbProxy::onPackComplete(const char *pack)
{
  VN_FORWARD(onPackComplete(pack));
}
void ProjectCbProxy::onTerminated()
{
  VN_FORWARD(onTerminated());
}
void ProjectCbProxy::onCheckOk()
{
  VN_FORWARD(onCheckOk());
}
void ProjectCbProxy::onDownloadDone()
{
  VN_FORWARD(onDownloadDone());
}
void ProjectCbProxy::onUninstallDone()
{
  VN_FORWARD(onUninstallDone());
}
void ProjectCbProxy::onPurifyDone()
{
  VN_FORWARD(onPurifyDone());
}
void ProjectCbProxy::onError(int error)
{
  VN_FORWARD(onError(error));
}
void ProjectCbProxy::onTorrentPause(bool paused)
{
  VN_FORWARD(onTorrentPause(paused));
}
void ProjectCbProxy::onStalled(const char *report)
{
  VN_FORWARD(onStalled(report));
}

#undef VN_FORWARD

// The receiver owns a list, so one that no action takes is released here.
void ProjectCbProxy::onCheckDone(ITessor2Strings *files)
{
  Lock g(lock_);
  if (current_)
    current_->onCheckDone(files);
  else if (files)
    files->release();
}

void ProjectCbProxy::onFilesToDownload(ITessor2Strings *files)
{
  Lock g(lock_);
  if (current_)
    current_->onFilesToDownload(files);
  else if (files)
    files->release();
}
