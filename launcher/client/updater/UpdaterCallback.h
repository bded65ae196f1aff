// UpdaterCallback: an IUpdaterCallback that forwards every report to a target callback.
//
// The driver keeps one as the target of all its reports (updaterCallback, internal/updaterGlobals.h):
// a report made while no target is set is dropped, and replacing the target waits until reports
// already passed to the old one have returned, so a caller may free its callback once
// tsUpdaterMain has returned even if a worker thread was reporting at that moment.
//
//   UpdaterCallback forward(&myCallback);
//   forward.onStage(UPDATER_DOWNLOADING);   // myCallback.onStage(UPDATER_DOWNLOADING)
#pragma once

#include <atomic>

#include "updater/IUpdaterCallback.h"

class UpdaterCallback final : public IUpdaterCallback
{
public:
  explicit UpdaterCallback(IUpdaterCallback *target = nullptr) : target_(target) {}
  ~UpdaterCallback() = default;
  UpdaterCallback(const UpdaterCallback &) = delete;
  UpdaterCallback &operator=(const UpdaterCallback &) = delete;

  // Each passes its arguments unchanged to the target's operation when a target is set, and does
  // nothing otherwise, except that a dropped file list is released (its receiver owns it). Any
  // thread; a report may be made from inside another report.
  void onStage(int stage) override;
  void onProgress(int percent, const TsdDownloadStatus *status) override;
  void onError(int error, const char *detail) override;
  void onFilesToDownload(ITessor2Strings *files) override;
  void onLog(const char *line) override;
  void onNoSourceReason(const char *reason) override;
  void onStalled(const char *report) override;

  // Makes target (null: none) the target of later reports, then waits until every report still
  // running in the old target on another thread has returned (reports the calling thread is
  // making itself are not waited for). Any thread.
  void setTarget(IUpdaterCallback *target);

  IUpdaterCallback *target() const { return target_.load(); }

private:
  // Counts a report in flight for setTarget's wait while it reads and calls the target.
  class Call;

  std::atomic<IUpdaterCallback *> target_;
  std::atomic<int> inFlight_{0};
};
